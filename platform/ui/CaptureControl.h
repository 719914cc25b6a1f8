#pragma once
// The window's way to the program's capture: "Capture to file…" and "Stop capture" for the
// lists' context menus, Ctrl+Shift+R to start or stop it, and a label saying where it goes and
// how big it is (or why it ended by itself). It follows a capture started by --capture too.
#include <QObject>
#include <QString>

class QAction;
class QLabel;
class QShortcut;
class QTimer;
class QWidget;

namespace plat {

class Memo;

class CaptureControl : public QObject {
    Q_OBJECT
public:
    // label is the window's; it is hidden while there is nothing to say.
    CaptureControl(QWidget *window, QLabel *label);

    // Adds both entries to the list's context menu.
    void attach(Memo *list);

    void CaptureToFile();
    void StopCapture();
    // Ctrl+Shift+R: stops a running capture, else asks where to start one.
    void ToggleCapture();
    // Brings the label and the entries up to date with the program's capture.
    void Refresh();

    QAction *ActionCAPTURE_START = nullptr; // "Capture to file…"
    QAction *ActionCAPTURE_STOP = nullptr;  // "Stop capture"
    QShortcut *ShortcutCAPTURE = nullptr;   // Ctrl+Shift+R
    QTimer *TimerCAPTURE = nullptr;         // the label's size, once a second while capturing

    // "Capture: PATH (SIZE)"; SIZE as "512 bytes", "12.3 kB", "4.5 MB".
    static QString labelText(const QString &path, qint64 bytes);

private:
    QWidget *window_;
    QLabel *label_;
};

} // namespace plat
