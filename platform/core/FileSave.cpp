#include "FileSave.h"

#include "Errors.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <algorithm>

namespace plat {

namespace {

// In pieces, so a full disk is seen at the piece where it happens.
bool writeAll(QIODevice &f, const QByteArray &data)
{
    constexpr qint64 kChunk = 1 << 16;
    for (qint64 pos = 0; pos < data.size(); pos += kChunk) {
        const qint64 len = std::min(kChunk, data.size() - pos);
        if (f.write(data.constData() + pos, len) != len)
            return false;
    }
    return true;
}

} // namespace

void saveWhole(const QString &name, const QByteArray &data)
{
    saveWhole(name, [&](QIODevice &f) { return writeAll(f, data); });
}

void saveWhole(const QString &name, const std::function<bool(QIODevice &)> &write)
{
    const QFileInfo info(name);
    if (info.exists() && !info.isFile() && !info.isDir()) {
        // Nothing to keep and nothing to rename over: a device takes the bytes as they come.
        QFile f(name);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw Error(QStringLiteral("Cannot create file \"%1\": %2").arg(name, f.errorString()));
        bool ok = write(f) && f.flush();
        QString why = f.errorString();
        f.close();
        if (ok && f.error() != QFileDevice::NoError) {
            ok = false;
            why = f.errorString();
        }
        if (!ok)
            throw Error(QStringLiteral("Cannot write file \"%1\": %2. The file was closed.").arg(name, why));
        return;
    }
    QSaveFile f(name);
    // Unbuffered: a failure of the last buffered piece, written out by commit() itself, is not
    // seen by commit(), which would then rename a cut file over the earlier one.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        throw Error(QStringLiteral("Cannot create file \"%1\": %2").arg(name, f.errorString()));
    if (!write(f) || !f.flush() || f.error() != QFileDevice::NoError) {
        const QString why = f.errorString();
        f.cancelWriting();
        throw Error(QStringLiteral("Cannot write file \"%1\": %2. Nothing was replaced.").arg(name, why));
    }
    if (!f.commit())
        throw Error(QStringLiteral("Cannot write file \"%1\": %2. Nothing was replaced.").arg(name, f.errorString()));
}

void saveLines(const QString &name, qint64 count, const std::function<void(qint64, QByteArray &)> &line)
{
    saveWhole(name, [&](QIODevice &f) {
        constexpr qsizetype kBlock = 1 << 20;
        QByteArray bytes;
        for (qint64 i = 0; i < count; ++i) {
            line(i, bytes);
            bytes.append("\r\n");
            if (bytes.size() >= kBlock || i + 1 == count) {
                if (f.write(bytes) != bytes.size())
                    return false;
                bytes.clear();
            }
        }
        return true;
    });
}

} // namespace plat
