#pragma once
// A data block written out as CSV, NumPy .npy, WAV or the "DATA FROM BLACKFIN MEMORY" text,
// chosen by the file name's extension. The writers return bytes; saveBlockAs saves them whole.
#include "BlockMath.h"

#include <QByteArray>
#include <QString>
#include <QVector>

namespace srv {

// CSV lines end in CR LF (RFC 4180).
// "index,value", one line per word; the first word has index firstIndex.
QByteArray BlockCsv(const qint16 *words, qsizetype count, qsizetype firstIndex);
// "bin,frequency_hz,dbfs"; the frequency empty without a sample rate (Hz, 0 for none).
QByteArray SpectrumCsv(const Spectrum &s, double sampleRate);
// "value,count", one line per value from the lowest to the highest word.
QByteArray HistogramCsv(const qint16 *words, qsizetype count);
// NumPy format 1.0: little-endian 16-bit integers, one dimension.
QByteArray BlockNpy(const qint16 *words, qsizetype count);
// 16-bit mono PCM at the sample rate, 48 000 Hz when none (0) is given.
QByteArray BlockWav(const qint16 *words, qsizetype count, double sampleRate);
constexpr int kWavDefaultRate = 48000;

enum class BlockView { Time, Spectrum, Histogram };

struct BlockSaveOptions {
    BlockView view = BlockView::Time;
    // The words shown: from .. to - 1; to < 0 means to the end.
    qsizetype from = 0;
    qsizetype to = -1;
    FftWindow window = FftWindow::Hann;
    double sampleRate = 0;
    // The chart as shown, PNG-encoded; a ".png" name needs it.
    QByteArray chartPng;
};

// Saves what the options say is shown, in the format of the name's extension (case aside):
// ".csv" (the view's table), ".npy", ".wav", ".png", anything else the text file. The file is
// replaced whole or not at all; throws plat::Error naming the file and the cause.
void saveBlockAs(const QString &fileName, const QVector<qint16> &block, const BlockSaveOptions &options);

} // namespace srv
