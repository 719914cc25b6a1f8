/*
 * Keeps the serial port choice in a one-line file. Reading accepts only COM1 to COM10; anything
 * else, or a missing or unreadable file, is replaced by COM1. Writing replaces the line whole.
 * Both go through choicePath to find the file and through writeLine, which saves the line with a
 * CR LF ending via plat::saveWhole and turns its plat::Error into false and a message.
 */
#include "PortChoice.h"

#include <Errors.h>
#include <FileSave.h>

#include <QDir>
#include <QFile>

namespace {

// With an empty folder the bare name is returned, so the file is resolved against the process's
// working folder.
QString choicePath(const QString &folder)
{
    const QString name = QStringLiteral("SRV.dat");
    return folder.isEmpty() ? name : QDir(folder).filePath(name);
}

bool accepted(const QByteArray &s)
{
    // Exact byte match only: "com1", "COM01" or "COM1 " with a trailing blank all fail and lead to
    // a rewrite.
    for (int i = 1; i <= 10; ++i)
        if (s == "COM" + QByteArray::number(i))
            return true;
    return false;
}

bool writeLine(const QString &path, const QByteArray &line, QString *why = nullptr)
{
    try {
        plat::saveWhole(path, line + "\r\n");
        return true;
    } catch (const plat::Error &e) {
        if (why)
            *why = e.message();
        return false;
    }
}

} // namespace

QString ReadPortChoice(const QString &folder, bool *fileOk)
{
    const QString path = choicePath(folder);
    if (fileOk)
        *fileOk = true;
    QFile f(path);
    if (f.open(QIODevice::ReadOnly)) {
        QByteArray line = f.readLine(4096);
        const bool readOk = f.error() == QFileDevice::NoError;
        f.close();
        if (line.endsWith('\n'))
            line.chop(1);
        if (line.endsWith('\r'))
            line.chop(1);
        if (readOk && accepted(line))
            return QString::fromLatin1(line);
        // Replaced in one step: a failed repair leaves the old line, never an empty file.
        if (readOk && writeLine(path, "COM1"))
            return QStringLiteral("COM1");
    }
    // Missing or unreadable, or the repair above failed: create the file anew.
    if (!writeLine(path, "COM1") && fileOk)
        *fileOk = false;
    return QStringLiteral("COM1");
}

bool WritePortChoice(const QString &text, const QString &folder, QString *why)
{
    return writeLine(choicePath(folder), text.toLatin1(), why);
}
