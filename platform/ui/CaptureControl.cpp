/*
 * Connects the window to the program-wide capture. The actions and the shortcut start or stop it
 * through startCapture and stopCapture, and Refresh reads currentCapture to set which action is
 * enabled and what the label says. A one-second timer calls Refresh only while a capture runs, so
 * the size shown keeps up. Every change of state ends in Refresh.
 */
#include "CaptureControl.h"

#include "CaptureWriter.h"
#include "Handler.h"
#include "Memo.h"
#include "Widgets.h"

#include <QAction>
#include <QLabel>
#include <QLocale>
#include <QShortcut>
#include <QTimer>

namespace plat {

CaptureControl::CaptureControl(QWidget *window, QLabel *label) : QObject(window), window_(window), label_(label)
{
    setObjectName(QStringLiteral("CaptureControl"));
    // Both actions carry the same keys, and Refresh keeps exactly one of them enabled, while the
    // window-wide shortcut does the toggling.
    const QKeySequence keys(Qt::CTRL | Qt::SHIFT | Qt::Key_R);
    ActionCAPTURE_START = new QAction(QStringLiteral("Capture to file…"), this);
    ActionCAPTURE_START->setObjectName(QStringLiteral("ActionCAPTURE_START"));
    ActionCAPTURE_START->setShortcut(keys);
    ActionCAPTURE_STOP = new QAction(QStringLiteral("Stop capture"), this);
    ActionCAPTURE_STOP->setObjectName(QStringLiteral("ActionCAPTURE_STOP"));
    ActionCAPTURE_STOP->setShortcut(keys);
    connectHandler(ActionCAPTURE_START, &QAction::triggered, this, [this] { CaptureToFile(); });
    connectHandler(ActionCAPTURE_STOP, &QAction::triggered, this, [this] { StopCapture(); });
    ShortcutCAPTURE = new QShortcut(keys, window);
    ShortcutCAPTURE->setObjectName(QStringLiteral("ShortcutCAPTURE"));
    connectHandler(ShortcutCAPTURE, &QShortcut::activated, this, [this] { ToggleCapture(); });
    TimerCAPTURE = new QTimer(this);
    TimerCAPTURE->setObjectName(QStringLiteral("TimerCAPTURE"));
    TimerCAPTURE->setInterval(1000);
    connectHandler(TimerCAPTURE, &QTimer::timeout, this, [this] { Refresh(); });
    label_->setObjectName(QStringLiteral("LabelCAPTURE"));
    // Picks up a capture that is already running when the window is built.
    Refresh();
}

void CaptureControl::attach(Memo *list)
{
    list->addContextAction(ActionCAPTURE_START);
    list->addContextAction(ActionCAPTURE_STOP);
}

void CaptureControl::CaptureToFile()
{
    const QString path = saveFileDialog(window_, QStringLiteral("Capture to file"), QStringLiteral("capture.pcapng"),
                                        QStringLiteral("Captures (*.pcapng);;All files (*)"));
    if (path.isEmpty())
        return;
    QString err;
    if (!startCapture(path, &err))
        messageBox(window_, err);
    // This runs after a failed start too, so the entries and the label follow whatever capture
    // state resulted.
    Refresh();
}

void CaptureControl::StopCapture()
{
    stopCapture();
    Refresh();
}

void CaptureControl::ToggleCapture()
{
    const auto w = currentCapture();
    if (w && w->isRunning())
        StopCapture();
    else
        CaptureToFile();
}

void CaptureControl::Refresh()
{
    const auto w = currentCapture();
    const bool running = w && w->isRunning();
    ActionCAPTURE_START->setEnabled(!running);
    ActionCAPTURE_STOP->setEnabled(running);
    // A stopped capture keeps a visible label only when it recorded a failure; otherwise the old
    // text stays but the label is hidden.
    if (running)
        label_->setText(labelText(w->path(), w->size()));
    else if (w && !w->failure().isEmpty())
        label_->setText(w->failure());
    label_->setVisible(running || (w && !w->failure().isEmpty()));
    // The tooltip repeats the text while the label is visible within its parent and is cleared
    // otherwise.
    label_->setToolTip(label_->isVisibleTo(label_->parentWidget()) ? label_->text() : QString());
    // Ticks only while there is a size to follow.
    setTimerEnabled(TimerCAPTURE, running);
}

QString CaptureControl::labelText(const QString &path, qint64 bytes)
{
    // The C locale keeps the number format the same whatever the user's locale; sizes use one
    // decimal and powers of 1024.
    return QStringLiteral("Capture: %1 (%2)")
        .arg(path, QLocale::c().formattedDataSize(bytes, 1, QLocale::DataSizeTraditionalFormat));
}

} // namespace plat
