#pragma once
// Figures of a data block: statistics, window functions, the magnitude spectrum (FFTW 3),
// single-tone ADC figures as IEEE Std 1241 takes them, and the code density. No widgets;
// every function may run on any thread.
#include <QString>
#include <QtGlobal>
#include <vector>

namespace srv {

struct BlockStats {
    qsizetype n = 0;
    int min = 0;
    int max = 0;
    double mean = 0;
    double rms = 0;
    double std = 0; // about the mean, over n (not n - 1)
};
// Exact integer sums: no block of 16-bit words overflows them.
BlockStats StatsOf(const qint16 *words, qsizetype count);
// One decimal, never "-0.0".
QString OneDecimal(double v);
// "n N  min A  max B  mean M  RMS R  std S  p-p P"; just "n 0" for no words.
QString StatsText(const BlockStats &s);

enum class FftWindow { Hann, BlackmanHarris, Rectangular };
// The periodic (DFT-even) window of n points; the 4-term Blackman-Harris of -92 dB side lobes.
std::vector<double> WindowCoefficients(FftWindow w, qsizetype n);
// Bins from the main lobe's centre to its first zero.
int MainLobeHalfWidth(FftWindow w);

// 0 dBFS is a full-scale sine: amplitude 32767.
constexpr double kFullScale = 32767;
// What a bin of no magnitude at all is drawn at.
constexpr double kDbfsFloor = -200;

struct Spectrum {
    qsizetype n = 0; // words transformed; bins 0 .. n/2
    // Per bin: the power it holds (a sine of amplitude A spreads A^2/2 over its main lobe; the
    // bins of white noise of variance s^2 add up to s^2), and the amplitude in dBFS with the
    // window's coherent gain corrected (a sine on a bin reads its amplitude there).
    std::vector<double> power;
    std::vector<double> dbfs;
};
// The mean removed, the window applied, a real FFT.
Spectrum SpectrumOf(const qint16 *words, qsizetype count, FftWindow w);

struct ToneFigures {
    bool valid = false; // false: nothing but DC
    qsizetype peakBin = 0;
    double levelDbfs = 0;
    double snrDb = 0;
    double sinadDb = 0;
    double sfdrDb = 0;
    double thdDb = 0;
    double enob = 0;
};
// The strongest component beyond DC taken as the fundamental, its power summed over the main
// lobe; harmonics 2 to 5 folded into the first Nyquist zone; noise scaled up to the whole band
// for the bins the tone, its harmonics and DC take.
ToneFigures ToneFiguresOf(const Spectrum &s, FftWindow w);
// "peak bin K (F Hz)  L dBFS  SNR a dB  SINAD b dB  SFDR c dB  THD d dB  ENOB e", the part in
// brackets only with a sample rate (Hz, 0 for none).
QString ToneText(const ToneFigures &f, qsizetype n, double sampleRate);

struct Histogram {
    int first = 0; // the lowest value of bin 0
    int width = 1; // values per bin
    std::vector<qint64> counts;
};
// How often each value in lo..hi occurs: one bin per value, or per `width` values so that at
// most maxBins bins cover the range. Words outside lo..hi are not counted.
Histogram CodeDensity(const qint16 *words, qsizetype count, int lo, int hi, int maxBins);

} // namespace srv
