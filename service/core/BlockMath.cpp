#include "BlockMath.h"

#include <fftw3.h>

#include <QStringList>
#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <numbers>
#include <type_traits>

namespace srv {

namespace {

__extension__ typedef __int128 Wide;

// The cosine-sum terms a0 - a1 cos t + a2 cos 2t - a3 cos 3t of each window.
struct CosineTerms {
    double a0, a1, a2, a3;
};

CosineTerms termsOf(FftWindow w)
{
    switch (w) {
    case FftWindow::Hann:
        return {0.5, 0.5, 0, 0};
    case FftWindow::BlackmanHarris:
        return {0.35875, 0.48829, 0.14128, 0.01168};
    case FftWindow::Rectangular:
        break;
    }
    return {1, 0, 0, 0};
}

// FFTW's planner is not thread-safe (fftw_execute is): plans are made and destroyed one at a time.
std::mutex &plannerLock()
{
    static std::mutex m;
    return m;
}

struct FftwFree {
    void operator()(void *p) const { fftw_free(p); }
};

using Plan = std::shared_ptr<std::remove_pointer_t<fftw_plan>>;

// A real transform of n points. The plan of the last length is kept (planning costs about a
// fifth of a million-point transform) and destroyed once no transform uses it any more.
Plan planFor(int n)
{
    // Never destroyed: no plan is left to a static's destructor at the program's end.
    static auto *last = new Plan;
    static int lastN = 0;
    Plan stale; // released after the lock: its deleter takes the lock
    const std::lock_guard<std::mutex> lk(plannerLock());
    if (!*last || lastN != n) {
        // Arrays from fftw_alloc_* for the plan: any other such arrays have the same alignment.
        std::unique_ptr<double, FftwFree> in(fftw_alloc_real(static_cast<std::size_t>(n)));
        std::unique_ptr<fftw_complex, FftwFree> out(fftw_alloc_complex(static_cast<std::size_t>(n / 2 + 1)));
        if (!in || !out)
            throw std::bad_alloc();
        fftw_plan p = fftw_plan_dft_r2c_1d(n, in.get(), out.get(), FFTW_ESTIMATE);
        if (!p)
            throw std::runtime_error("FFTW made no plan");
        stale = std::move(*last);
        *last = Plan(p, [](fftw_plan q) {
            const std::lock_guard<std::mutex> l(plannerLock());
            fftw_destroy_plan(q);
        });
        lastN = n;
    }
    return *last;
}

double coefficient(const CosineTerms &a, qsizetype i, qsizetype n)
{
    const double t = std::cos(2 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n));
    // cos 2t and cos 3t from cos t: one cosine a point.
    return a.a0 - a.a1 * t + a.a2 * (2 * t * t - 1) - a.a3 * (4 * t * t * t - 3 * t);
}

// The bins DC and Nyquist (even n) stand for one frequency; every other bin for two.
bool edgeBin(qsizetype k, qsizetype n)
{
    return k == 0 || (n % 2 == 0 && k == n / 2);
}

} // namespace

QString OneDecimal(double v)
{
    QString s = QString::number(v, 'f', 1);
    if (s == QLatin1String("-0.0"))
        s.remove(0, 1);
    return s;
}

BlockStats StatsOf(const qint16 *words, qsizetype count)
{
    BlockStats s;
    s.n = count;
    if (count <= 0)
        return s;
    qint64 sum = 0;
    Wide sumSq = 0;
    int lo = words[0], hi = words[0];
    for (qsizetype i = 0; i < count; ++i) {
        const int v = words[i];
        sum += v;
        sumSq += static_cast<qint64>(v) * v;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    const double n = static_cast<double>(count);
    s.min = lo;
    s.max = hi;
    s.mean = static_cast<double>(sum) / n;
    s.rms = std::sqrt(static_cast<double>(sumSq) / n);
    // n^2 times the variance, exactly.
    const Wide spread = static_cast<Wide>(count) * sumSq - static_cast<Wide>(sum) * sum;
    s.std = std::sqrt(static_cast<double>(spread)) / n;
    return s;
}

QString StatsText(const BlockStats &s)
{
    if (s.n == 0)
        return QStringLiteral("n 0");
    return QStringLiteral("n %1  min %2  max %3  mean %4  RMS %5  std %6  p-p %7")
        .arg(s.n)
        .arg(s.min)
        .arg(s.max)
        .arg(OneDecimal(s.mean), OneDecimal(s.rms), OneDecimal(s.std))
        .arg(s.max - s.min);
}

std::vector<double> WindowCoefficients(FftWindow w, qsizetype n)
{
    const CosineTerms a = termsOf(w);
    std::vector<double> c(static_cast<std::size_t>(std::max<qsizetype>(n, 0)));
    for (qsizetype i = 0; i < n; ++i)
        c[static_cast<std::size_t>(i)] = coefficient(a, i, n);
    return c;
}

int MainLobeHalfWidth(FftWindow w)
{
    switch (w) {
    case FftWindow::Hann:
        return 2;
    case FftWindow::BlackmanHarris:
        return 4;
    case FftWindow::Rectangular:
        break;
    }
    return 1;
}

Spectrum SpectrumOf(const qint16 *words, qsizetype count, FftWindow w)
{
    Spectrum s;
    if (count <= 0)
        return s;
    if (count > std::numeric_limits<int>::max())
        throw std::length_error("block too long for one transform");
    s.n = count;
    const qsizetype bins = count / 2 + 1;
    qint64 sum = 0;
    for (qsizetype i = 0; i < count; ++i)
        sum += words[i];
    const double mean = static_cast<double>(sum) / static_cast<double>(count);

    const Plan plan = planFor(static_cast<int>(count));
    std::unique_ptr<double, FftwFree> in(fftw_alloc_real(static_cast<std::size_t>(count)));
    std::unique_ptr<fftw_complex, FftwFree> out(fftw_alloc_complex(static_cast<std::size_t>(bins)));
    if (!in || !out)
        throw std::bad_alloc();
    // The window is even about n/2: each coefficient serves points i and n - i.
    const CosineTerms terms = termsOf(w);
    double gain = 0, gainSq = 0;
    for (qsizetype i = 0; i <= count / 2; ++i) {
        const double c = coefficient(terms, i, count);
        const int uses = (i == 0 || 2 * i == count) ? 1 : 2;
        gain += uses * c;
        gainSq += uses * c * c;
        in.get()[i] = (words[i] - mean) * c;
        if (uses == 2)
            in.get()[count - i] = (words[count - i] - mean) * c;
    }
    // A plan may run on any thread and on other arrays (of the same alignment) at once.
    fftw_execute_dft_r2c(plan.get(), in.get(), out.get());

    s.power.resize(static_cast<std::size_t>(bins));
    s.dbfs.resize(static_cast<std::size_t>(bins));
    const double n = static_cast<double>(count);
    for (qsizetype k = 0; k < bins; ++k) {
        const double re = out.get()[k][0], im = out.get()[k][1];
        const double sides = edgeBin(k, count) ? 1 : 2;
        const double mag2 = re * re + im * im;
        s.power[static_cast<std::size_t>(k)] = gainSq > 0 ? sides * mag2 / (n * gainSq) : 0;
        // The amplitude sides * |X| / gain against full scale, in dB (squared: no root).
        const double amp2 = gain > 0 ? sides * sides * mag2 / (gain * gain) : 0;
        s.dbfs[static_cast<std::size_t>(k)] =
            amp2 > 0 ? std::max(kDbfsFloor, 10 * std::log10(amp2 / (kFullScale * kFullScale))) : kDbfsFloor;
    }
    return s;
}

ToneFigures ToneFiguresOf(const Spectrum &s, FftWindow w)
{
    ToneFigures f;
    const auto bins = static_cast<qsizetype>(s.power.size());
    const qsizetype h = MainLobeHalfWidth(w);
    if (bins <= h + 1)
        return f;
    const std::vector<double> &p = s.power;
    auto at = [&](qsizetype k) { return p[static_cast<std::size_t>(k)]; };
    qsizetype peak = h + 1;
    for (qsizetype k = h + 2; k < bins; ++k)
        if (at(k) > at(peak))
            peak = k;
    if (!(at(peak) > 0))
        return f;

    std::vector<char> used(static_cast<std::size_t>(bins), 0);
    auto lobe = [&](qsizetype centre, auto &&visit) {
        for (qsizetype k = std::max<qsizetype>(0, centre - h); k <= std::min(bins - 1, centre + h); ++k)
            if (!used[static_cast<std::size_t>(k)])
                visit(k);
    };
    // Power of the lobe about centre not yet given to DC, the tone or a harmonic; taken when asked.
    auto lobePower = [&](qsizetype centre, bool take) {
        double sum = 0;
        lobe(centre, [&](qsizetype k) {
            sum += at(k);
            if (take)
                used[static_cast<std::size_t>(k)] = 1;
        });
        return sum;
    };
    for (qsizetype k = 0; k <= h; ++k)
        used[static_cast<std::size_t>(k)] = 1;
    // The tone's frequency between bins, for where its harmonics fall.
    double moment = 0, weight = 0;
    lobe(peak, [&](qsizetype k) {
        moment += static_cast<double>(k) * at(k);
        weight += at(k);
    });
    const double tone = moment / weight;
    const double fundamental = lobePower(peak, true);

    const double n = static_cast<double>(s.n);
    double harmonics = 0, spur = 0;
    for (int m = 2; m <= 5; ++m) {
        double fold = std::fmod(m * tone, n);
        if (fold > n / 2)
            fold = n - fold;
        const double ph = lobePower(std::llround(fold), true);
        harmonics += ph;
        spur = std::max(spur, ph);
    }
    // What is left is noise; the bins taken held some too, so it is scaled up to the whole band.
    double noise = 0, noiseBins = 0;
    qsizetype loudest = -1;
    for (qsizetype k = 0; k < bins; ++k) {
        if (used[static_cast<std::size_t>(k)])
            continue;
        noise += at(k);
        noiseBins += edgeBin(k, s.n) ? 0.5 : 1;
        if (loudest < 0 || at(k) > at(loudest))
            loudest = k;
    }
    if (loudest >= 0)
        spur = std::max(spur, lobePower(loudest, false));
    if (noiseBins > 0)
        noise *= (n / 2) / noiseBins;

    f.valid = true;
    f.peakBin = peak;
    f.levelDbfs = 10 * std::log10(2 * fundamental / (kFullScale * kFullScale));
    f.snrDb = 10 * std::log10(fundamental / noise);
    f.sinadDb = 10 * std::log10(fundamental / (noise + harmonics));
    f.sfdrDb = 10 * std::log10(fundamental / spur);
    f.thdDb = 10 * std::log10(harmonics / fundamental);
    f.enob = (f.sinadDb - 1.76) / 6.02;
    return f;
}

QString ToneText(const ToneFigures &f, qsizetype n, double sampleRate)
{
    if (!f.valid)
        return QStringLiteral("no component besides DC");
    QString where = QString::number(f.peakBin);
    if (sampleRate > 0 && n > 0)
        where += QStringLiteral(" (%1 Hz)").arg(OneDecimal(static_cast<double>(f.peakBin) * sampleRate / static_cast<double>(n)));
    return QStringLiteral("peak bin %1  %2 dBFS  SNR %3 dB  SINAD %4 dB  SFDR %5 dB  THD %6 dB  ENOB %7")
        .arg(where, OneDecimal(f.levelDbfs), OneDecimal(f.snrDb), OneDecimal(f.sinadDb), OneDecimal(f.sfdrDb),
             OneDecimal(f.thdDb), QString::number(f.enob, 'f', 2));
}

Histogram CodeDensity(const qint16 *words, qsizetype count, int lo, int hi, int maxBins)
{
    Histogram h;
    h.first = lo;
    if (hi < lo || maxBins < 1)
        return h;
    const qint64 span = static_cast<qint64>(hi) - lo + 1;
    h.width = static_cast<int>((span + maxBins - 1) / maxBins);
    h.counts.assign(static_cast<std::size_t>((span + h.width - 1) / h.width), 0);
    for (qsizetype i = 0; i < count; ++i) {
        const int v = words[i];
        if (v >= lo && v <= hi)
            ++h.counts[static_cast<std::size_t>((v - lo) / h.width)];
    }
    return h;
}

} // namespace srv
