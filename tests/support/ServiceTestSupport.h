#pragma once
// Shared by the service tool's tests: a port fed from memory, data block bytes (and words a
// refused block skips), and answers and blocks taken through the thread's hand-over.
#include "MemoryPort.h"
#include <SerialPort.h>
#include <thrd1.h>

#include <QByteArray>
#include <QElapsedTimer>
#include <QStringList>
#include <QVector>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>

// The service tests feed their thread from memory.
using MemoryIo = MemoryPort;

// ">" + count (little-endian) + the words; count may differ from the words given.
inline QByteArray blockBytes(const QVector<quint16> &w, quint32 count)
{
    QByteArray b(1, '>');
    for (int i = 0; i < 4; ++i)
        b.append(static_cast<char>((count >> (8 * i)) & 0xFF));
    for (quint16 v : w) {
        b.append(static_cast<char>(v & 0xFF));
        b.append(static_cast<char>(v >> 8));
    }
    return b;
}
inline QByteArray blockBytes(const QVector<quint16> &w) { return blockBytes(w, static_cast<quint32>(w.size())); }

// Words of a refused block that would read as messages: answers, and headers of blocks that
// would be refused again. The last byte is ":", so a skip one byte short starts an answer.
inline QByteArray wordsLikeMessages(int words)
{
    const QByteArray piece = QByteArray(":00000009 IN;>") + QByteArray("\xC0\xC6\x2D\x00", 4);
    QByteArray b;
    b.reserve(2 * words);
    while (b.size() < 2 * words)
        b += piece;
    b.truncate(2 * words - 1);
    b += ':';
    return b;
}

// A short key for a block: its length and a hash of its words.
template <typename Word>
QString blockKey(const Word *w, int n)
{
    quint32 sum = 0;
    for (int i = 0; i < n; ++i)
        sum = sum * 31 + static_cast<quint16>(w[i]);
    return QStringLiteral("B:%1:%2").arg(n).arg(sum);
}
inline QString blockKey(const QVector<quint16> &w) { return blockKey(w.constData(), static_cast<int>(w.size())); }

// Takes messages through the window's hand-over until `want` are seen or time runs out.
inline QStringList takeMessages(TMyCOMServiceThread &t, int want, int ms)
{
    QStringList seen;
    QElapsedTimer clock;
    clock.start();
    QByteArray answer;
    QVector<qint16> block;
    while (seen.size() < want && clock.elapsed() < ms) {
        if (t.TakeAnswer(answer, 1, &seen))
            seen << "A:" + QString::fromLatin1(answer);
        if (t.TakeBlock(block, 1, &seen))
            seen << blockKey(block.constData(), static_cast<int>(block.size()));
    }
    return seen;
}
