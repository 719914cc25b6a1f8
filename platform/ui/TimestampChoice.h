#pragma once
// The one time margin every list of the program shows: chosen in the lists' context menus
// ("Timestamps"), cycled by Ctrl+Shift+T, or given by --timestamps for one run; remembered
// between runs.
#include "TimeMargin.h"

#include <QList>
#include <QObject>

#include <optional>

class QAction;
class QActionGroup;
class QWidget;

namespace plat {

class TimestampChoice : public QObject {
    Q_OBJECT
public:
    static TimestampChoice *instance();

    TimeMode mode() const { return mode_; }
    // A choice of the user's: saved when the program remembers its choice.
    void setMode(TimeMode mode);
    // The next mode, after the last one "None" again.
    void cycle();

    // At the program's start: the choice saved in QSettings(settingsName) is taken, unless
    // forRun (the command line) names one for this run only; every later choice is saved.
    void start(const QString &settingsName, std::optional<TimeMode> forRun = std::nullopt);

    // The four checkable, exclusive entries of the "Timestamps" submenu.
    QList<QAction *> modeActions() const;
    // Ctrl+Shift+T: to be added to a window so that it works whichever list has the focus.
    QAction *cycleAction() const { return cycle_; }
    // Adds the cycle action to window once.
    void addShortcutTo(QWidget *window) const;

signals:
    void modeChanged(plat::TimeMode mode);

private:
    explicit TimestampChoice(QObject *parent);
    void apply(TimeMode mode, bool save);

    TimeMode mode_ = TimeMode::None;
    QString settingsName_; // empty: nothing is saved
    QActionGroup *group_ = nullptr;
    QAction *cycle_ = nullptr;
};

} // namespace plat
