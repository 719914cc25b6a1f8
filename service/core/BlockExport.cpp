/*
 * Turns a block of 16-bit words into the bytes of a file: a CSV of the words, of their spectrum or
 * of their value counts, a NumPy array, a mono WAV, a chart image made beforehand, or the text
 * from SaveFileText. Each writer builds and returns a QByteArray without touching disk.
 * saveBlockAs cuts the chosen range out of the block, picks the writer by the lowercased extension
 * and hands the bytes to plat::saveWhole. The little-endian helpers write header fields and
 * samples byte by byte, whatever the host's byte order.
 */
#include "BlockExport.h"

#include "ServiceFrames.h"

#include <Errors.h>
#include <FileSave.h>

#include <QFileInfo>
#include <QtEndian>
#include <algorithm>
#include <cmath>
#include <limits>

namespace srv {

namespace {

void putLe16(QByteArray &out, quint16 v)
{
    out.append(static_cast<char>(v & 0xFF));
    out.append(static_cast<char>(v >> 8));
}

// Low half first, so 0x00012345 is written as 45 23 01 00.
void putLe32(QByteArray &out, quint32 v)
{
    putLe16(out, static_cast<quint16>(v & 0xFFFF));
    putLe16(out, static_cast<quint16>(v >> 16));
}

void putWords(QByteArray &out, const qint16 *words, qsizetype count)
{
    // The array grows once, then each word is stored in place at offset at + 2i, low byte first.
    const qsizetype at = out.size();
    out.resize(at + 2 * count);
    for (qsizetype i = 0; i < count; ++i)
        qToLittleEndian<qint16>(words[i], out.data() + at + 2 * i);
}

} // namespace

QByteArray BlockCsv(const qint16 *words, qsizetype count, qsizetype firstIndex)
{
    QByteArray out("index,value\r\n");
    out.reserve(out.size() + count * 16);
    for (qsizetype i = 0; i < count; ++i) {
        out += QByteArray::number(firstIndex + i);
        out += ',';
        out += QByteArray::number(words[i]);
        out += "\r\n";
    }
    return out;
}

QByteArray SpectrumCsv(const Spectrum &s, double sampleRate)
{
    QByteArray out("bin,frequency_hz,dbfs\r\n");
    const auto bins = static_cast<qsizetype>(s.dbfs.size());
    out.reserve(out.size() + bins * 32);
    for (qsizetype k = 0; k < bins; ++k) {
        out += QByteArray::number(k);
        out += ',';
        if (sampleRate > 0)
            out += QByteArray::number(static_cast<double>(k) * sampleRate / static_cast<double>(s.n), 'g', 15);
        out += ',';
        out += QByteArray::number(s.dbfs[static_cast<std::size_t>(k)], 'f', 3);
        out += "\r\n";
    }
    return out;
}

QByteArray HistogramCsv(const qint16 *words, qsizetype count)
{
    QByteArray out("value,count\r\n");
    if (count == 0)
        return out;
    // Asking for hi - lo + 1 bins gives each value its own bin of width 1: words from -3 to 4 give
    // 8 lines, starting at -3. The empty check above matters because dereferencing
    // minmax_element's result on an empty range is undefined.
    const auto [lo, hi] = std::minmax_element(words, words + count);
    const Histogram h = CodeDensity(words, count, *lo, *hi, *hi - *lo + 1);
    for (std::size_t b = 0; b < h.counts.size(); ++b) {
        out += QByteArray::number(h.first + static_cast<int>(b));
        out += ',';
        out += QByteArray::number(h.counts[b]);
        out += "\r\n";
    }
    return out;
}

QByteArray BlockNpy(const qint16 *words, qsizetype count)
{
    // Magic, version, header length, then the dictionary padded with blanks and a line feed so
    // that the data starts on a multiple of 64 bytes.
    QByteArray dict = "{'descr': '<i2', 'fortran_order': False, 'shape': (" + QByteArray::number(count) + ",), }";
    // The 10 fixed bytes are magic (6), version (2) and header length (2). A dictionary of 73
    // bytes gives 10 + 73 + 1 = 84, so the pad is 44 and the data starts at byte 128.
    const qsizetype pad = (64 - (10 + dict.size() + 1) % 64) % 64;
    dict += QByteArray(pad, ' ') + '\n';
    // The length is given because the literal holds a zero byte, which would otherwise end it.
    QByteArray out("\x93NUMPY\x01\x00", 8);
    putLe16(out, static_cast<quint16>(dict.size()));
    out += dict;
    putWords(out, words, count);
    return out;
}

QByteArray BlockWav(const qint16 *words, qsizetype count, double sampleRate)
{
    const double rate = sampleRate > 0 ? std::round(sampleRate) : kWavDefaultRate;
    // The byte rate (twice the sample rate) is a 32-bit field too.
    if (rate < 1 || rate > std::numeric_limits<qint32>::max())
        throw plat::Error(QStringLiteral("A WAV file cannot hold the sample rate %1 Hz").arg(QString::number(sampleRate, 'g', 15)));
    const qint64 dataBytes = 2 * static_cast<qint64>(count);
    // The RIFF size counts the 36 header bytes after that field ("WAVE", the 24-byte format chunk,
    // "data" and its size) plus the samples, all in 32 bits.
    if (dataBytes > std::numeric_limits<quint32>::max() - 36)
        throw plat::Error(QStringLiteral("A block of %1 words is too long for a WAV file").arg(count));
    const auto hz = static_cast<quint32>(rate);
    QByteArray out("RIFF");
    putLe32(out, static_cast<quint32>(36 + dataBytes));
    out += "WAVEfmt ";
    putLe32(out, 16);      // format chunk size
    putLe16(out, 1);       // PCM
    putLe16(out, 1);       // mono
    putLe32(out, hz);      // samples a second
    putLe32(out, hz * 2);  // bytes a second
    putLe16(out, 2);       // bytes a frame
    putLe16(out, 16);      // bits a sample
    out += "data";
    putLe32(out, static_cast<quint32>(dataBytes));
    putWords(out, words, count);
    return out;
}

void saveBlockAs(const QString &fileName, const QVector<qint16> &block, const BlockSaveOptions &options)
{
    const qsizetype n = block.size();
    // The range is clamped so count is never negative: with 100 words, from 120 and to 50 become
    // 100 and 100, and nothing is written.
    const qsizetype from = std::clamp<qsizetype>(options.from, 0, n);
    const qsizetype to = options.to < 0 ? n : std::clamp<qsizetype>(options.to, from, n);
    const qint16 *words = block.constData() + from;
    const qsizetype count = to - from;
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    QByteArray data;
    if (suffix == QLatin1String("csv")) {
        switch (options.view) {
        case BlockView::Spectrum:
            // The spectrum is taken over the selected words only, with the options' window.
            data = SpectrumCsv(SpectrumOf(words, count, options.window), options.sampleRate);
            break;
        case BlockView::Histogram:
            data = HistogramCsv(words, count);
            break;
        case BlockView::Time:
            data = BlockCsv(words, count, from);
            break;
        }
    } else if (suffix == QLatin1String("npy")) {
        data = BlockNpy(words, count);
    } else if (suffix == QLatin1String("wav")) {
        data = BlockWav(words, count, options.sampleRate);
    } else if (suffix == QLatin1String("png")) {
        // The image is encoded by the caller; only its bytes are written here.
        if (options.chartPng.isEmpty())
            throw plat::Error(QStringLiteral("Cannot write image \"%1\": there is no chart to draw").arg(fileName));
        data = options.chartPng;
    } else {
        data = SaveFileText(words, static_cast<int>(count));
    }
    plat::saveWhole(fileName, data);
}

} // namespace srv
