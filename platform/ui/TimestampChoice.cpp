/*
 * Holds the program-wide time-margin mode in one object, created on first use and owned by the
 * application. It offers one checkable action per mode in an exclusive group, plus a cycle action.
 * Every change goes through apply, which may write the mode's name to QSettings, then checks the
 * matching action and emits modeChanged only when the mode differs. start sets the settings name;
 * before it runs, choices are not saved.
 */
#include "TimestampChoice.h"

#include "Handler.h"

#include <QAction>
#include <QActionGroup>
#include <QCoreApplication>
#include <QPointer>
#include <QSettings>
#include <QWidget>

namespace plat {

namespace {

const char kSettingsKey[] = "lists/timestamps";

// One name per mode value, in the enum's order, because apply finds a mode's action by its integer
// value.
const char *const kActionNames[kTimeModeCount] = {"actTimestampsNone", "actTimestampsTime", "actTimestampsStart",
                                                  "actTimestampsDelta"};

} // namespace

TimestampChoice *TimestampChoice::instance()
{
    // Owned by the application object: its actions go before the GUI does.
    static QPointer<TimestampChoice> one;
    // QPointer turns null if the object is deleted, so a later call creates a fresh one.
    if (!one)
        one = new TimestampChoice(QCoreApplication::instance());
    return one;
}

TimestampChoice::TimestampChoice(QObject *parent) : QObject(parent)
{
    setObjectName(QStringLiteral("TimestampChoice"));
    group_ = new QActionGroup(this);
    group_->setExclusive(true);
    for (int m = 0; m < kTimeModeCount; ++m) {
        const auto mode = static_cast<TimeMode>(m);
        auto *a = new QAction(timeModeText(mode), this);
        a->setObjectName(QString::fromLatin1(kActionNames[m]));
        a->setCheckable(true);
        a->setChecked(mode == mode_);
        group_->addAction(a);
        connectHandler(a, &QAction::triggered, this, [this, mode] { setMode(mode); });
    }
    cycle_ = new QAction(QStringLiteral("Next timestamps"), this);
    cycle_->setObjectName(QStringLiteral("actTimestampsNext"));
    cycle_->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_T));
    cycle_->setShortcutContext(Qt::WindowShortcut);
    connectHandler(cycle_, &QAction::triggered, this, [this] { cycle(); });
}

QList<QAction *> TimestampChoice::modeActions() const
{
    return group_->actions();
}

void TimestampChoice::addShortcutTo(QWidget *window) const
{
    if (window && !window->actions().contains(cycle_))
        window->addAction(cycle_);
}

void TimestampChoice::setMode(TimeMode mode)
{
    apply(mode, true);
}

void TimestampChoice::cycle()
{
    // Wraps around: with four modes, mode 3 goes to (3 + 1) % 4 = 0.
    setMode(static_cast<TimeMode>((static_cast<int>(mode_) + 1) % kTimeModeCount));
}

void TimestampChoice::start(const QString &settingsName, std::optional<TimeMode> forRun)
{
    settingsName_ = settingsName;
    if (forRun) {
        apply(*forRun, false);
        return;
    }
    const QString saved = QSettings(settingsName_).value(QLatin1String(kSettingsKey)).toString();
    // A missing or unrecognised saved name falls back to None.
    apply(timeModeFromName(saved).value_or(TimeMode::None), false);
}

void TimestampChoice::apply(TimeMode mode, bool save)
{
    if (save && !settingsName_.isEmpty())
        QSettings(settingsName_).setValue(QLatin1String(kSettingsKey), timeModeName(mode));
    // The action is checked even when the mode is unchanged, so the group still shows the right
    // entry at start.
    group_->actions().at(static_cast<int>(mode))->setChecked(true);
    if (mode == mode_)
        return;
    mode_ = mode;
    emit modeChanged(mode);
}

} // namespace plat
