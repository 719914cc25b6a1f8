/*
 * Keeps four swappable modal handlers (an error box, a message box, a save dialog and an open
 * dialog), each held in a function-local static std::function whose default shows a Qt dialog.
 * Each setter moves the current function out, installs the new one and returns the old, so a
 * caller can put it back. showError sends a message to the error handler, and the reporters turn
 * caught exceptions into such messages while swallowing anything thrown on the way.
 * closeAllWindowsUnattended swaps both boxes for stderr writers before it closes every window.
 */
#include "Handler.h"
#include "Errors.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>

#include <cstdio>

namespace plat {

namespace {

bool g_boxOpen = false;

ErrorBoxFn &errorBox()
{
    static ErrorBoxFn fn = [](const QString &message) {
        // Parented to the active window, which is null when no window of the application is
        // active.
        QMessageBox box(QMessageBox::Critical, QApplication::applicationName(), message, QMessageBox::Ok,
                        QApplication::activeWindow());
        box.exec();
    };
    return fn;
}

MessageBoxFn &msgBox()
{
    static MessageBoxFn fn = [](QWidget *parent, const QString &text, const QString &detail) {
        QMessageBox box(QMessageBox::NoIcon, QApplication::applicationName(), text, QMessageBox::Ok, parent);
        box.setDetailedText(detail);
        box.exec();
    };
    return fn;
}

SaveDialogFn &saveDlg()
{
    static SaveDialogFn fn = [](QWidget *parent, const QString &title, const QString &initialName,
                                const QString &filter) {
        // As the Windows save dialogue by default: no overwrite prompt.
        return QFileDialog::getSaveFileName(parent, title, initialName, filter, nullptr,
                                            QFileDialog::DontConfirmOverwrite);
    };
    return fn;
}

OpenDialogFn &openDlg()
{
    static OpenDialogFn fn = [](QWidget *parent, const QString &title, const QString &filter) {
        return QFileDialog::getOpenFileName(parent, title, QString(), filter);
    };
    return fn;
}

} // namespace

ErrorBoxFn setErrorBox(ErrorBoxFn fn)
{
    ErrorBoxFn old = std::move(errorBox());
    errorBox() = std::move(fn);
    return old;
}

void closeAllWindowsUnattended()
{
    auto toStderr = [](const QString &message) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(QCoreApplication::applicationName()), qPrintable(message));
    };
    setErrorBox(toStderr);
    // Only the text reaches stderr; the detail is dropped.
    setMessageBox([toStderr](QWidget *, const QString &text, const QString &) { toStderr(text); });
    QApplication::closeAllWindows();
}

void showError(const QString &message)
{
    // A repeating timer meets its error at every tick: one box at a time.
    if (g_boxOpen)
        return;
    g_boxOpen = true;
    // The flag is cleared after the box even when the handler throws, since the throw is swallowed
    // here, so one failing box never silences later errors.
    try {
        errorBox()(message);
    } catch (...) {
    }
    g_boxOpen = false;
}

void reportException(const std::exception &e) noexcept
{
    try {
        // An Error gives its own message; any other exception's what() is read as local 8-bit
        // text.
        if (auto *pe = dynamic_cast<const Error *>(&e))
            showError(pe->message());
        else
            showError(QString::fromLocal8Bit(e.what()));
    } catch (...) {
    }
}

void reportUnknown() noexcept
{
    try {
        showError(QStringLiteral("Unknown error"));
    } catch (...) {
    }
}

MessageBoxFn setMessageBox(MessageBoxFn fn)
{
    MessageBoxFn old = std::move(msgBox());
    msgBox() = std::move(fn);
    return old;
}

void messageBox(QWidget *parent, const QString &text, const QString &detail)
{
    msgBox()(parent, text, detail);
}

SaveDialogFn setSaveDialog(SaveDialogFn fn)
{
    SaveDialogFn old = std::move(saveDlg());
    saveDlg() = std::move(fn);
    return old;
}

QString saveFileDialog(QWidget *parent, const QString &title, const QString &initialName, const QString &filter)
{
    return saveDlg()(parent, title, initialName, filter);
}

OpenDialogFn setOpenDialog(OpenDialogFn fn)
{
    OpenDialogFn old = std::move(openDlg());
    openDlg() = std::move(fn);
    return old;
}

QString openFileDialog(QWidget *parent, const QString &title, const QString &filter)
{
    return openDlg()(parent, title, filter);
}

} // namespace plat
