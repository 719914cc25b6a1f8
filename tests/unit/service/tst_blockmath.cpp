// Block maths against blocks whose answers are known: statistics, window gains, spectrum levels,
// single-tone figures against their formulas, code density.
#include <BlockMath.h>

#include <QtTest>
#include <cmath>
#include <numbers>
#include <atomic>
#include <random>
#include <thread>

namespace {

// A sine of amplitude a with cycles whole periods in n words, plus its m-th harmonic of
// amplitude am, plus Gaussian noise of deviation sigma, plus offset; rounded to words.
QVector<qint16> tone(int n, int cycles, double a, int m = 0, double am = 0, double sigma = 0, double offset = 0)
{
    // The fixed seed makes every call with the same arguments return the same words.
    // dcAndFlatBlocks relies on this: its plain and offset blocks carry identical noise and differ
    // only by the offset.
    std::mt19937 gen(12345);
    // std::normal_distribution needs a positive deviation, so a zero sigma is replaced by 1. In
    // that case no draw is ever made below, so the block stays noise-free.
    std::normal_distribution<double> noise(0, sigma > 0 ? sigma : 1);
    QVector<qint16> w(n);
    for (int i = 0; i < n; ++i) {
        // The phase covers exactly `cycles` whole periods over n words, so the tone falls squarely
        // on bin `cycles` with no leakage. For example, n 4096 and cycles 211 put the fundamental
        // at bin 211.
        const double t = 2 * std::numbers::pi * static_cast<double>(cycles) * i / n;
        // The harmonic uses m·t, so it sits at bin m·cycles before any folding. The two phases
        // differ so the tone and harmonic do not start together. With the defaults m 0 and am 0
        // the harmonic term adds nothing.
        double v = offset + a * std::sin(t + 0.3) + am * std::sin(m * t + 1.1);
        if (sigma > 0)
            v += noise(gen);
        // std::lround returns long, hence the long bounds. Clamping keeps out-of-range sums at the
        // qint16 limits instead of wrapping. The rounding itself adds the 1/12-step² noise that
        // toneFigures counts.
        w[i] = static_cast<qint16>(std::clamp(std::lround(v), -32768L, 32767L));
    }
    return w;
}

// This converts a power ratio to decibels, for example 100 → 20 dB. Amplitude ratios elsewhere use
// 20·log10 instead.
double db(double ratio)
{
    return 10 * std::log10(ratio);
}

} // namespace

// Registering FftWindow with Qt's metatype system lets QTest::addColumn and QFETCH carry it as a
// data column.
Q_DECLARE_METATYPE(srv::FftWindow)

class TestBlockMath : public QObject {
    Q_OBJECT
private slots:
    // Each *_data slot fills the table that QtTest runs row by row through the slot of the same
    // name.
    void stats_data();
    void stats();
    void windowGains_data();
    void windowGains();
    void sineLevel_data();
    void sineLevel();
    void toneFigures_data();
    void toneFigures();
    void noiseOverTheWholeBand();
    void dcAndFlatBlocks();
    void toneText();
    void spectraOnSeveralThreads();
    void codeDensity_data();
    void codeDensity();
};

void TestBlockMath::stats_data()
{
    // The expected text shows the figures StatsText prints. Mean, RMS and std have one decimal,
    // and std is the population deviation. For 1 to 4: mean 2.5, RMS √7.5 ≈ 2.74, std √(7.5 −
    // 6.25) ≈ 1.12.
    QTest::addColumn<QVector<qint16>>("words");
    QTest::addColumn<QString>("text");
    // Even indices get −32768 and odd ones 32767. With 1 000 001 words that is 500 001 lows and
    // 500 000 highs, so the mean is −532 768 / 1 000 001 ≈ −0.53, printed −0.5.
    auto alternate = [](int n) {
        QVector<qint16> w(n);
        for (int i = 0; i < n; ++i)
            w[i] = i % 2 ? 32767 : -32768;
        return w;
    };
    // With no words only the count is printed, so no division by zero is reached.
    QTest::newRow("none") << QVector<qint16>{} << "n 0";
    QTest::newRow("one word") << QVector<qint16>{5} << "n 1  min 5  max 5  mean 5.0  RMS 5.0  std 0.0  p-p 0";
    QTest::newRow("1 to 4") << QVector<qint16>{1, 2, 3, 4} << "n 4  min 1  max 4  mean 2.5  RMS 2.7  std 1.1  p-p 3";
    // Peak-to-peak 65535 does not fit in qint16, so the range must be worked out in a wider type.
    QTest::newRow("both extremes") << QVector<qint16>{-32768, 32767}
                                   << "n 2  min -32768  max 32767  mean -0.5  RMS 32767.5  std 32767.5  p-p 65535";
    // The mean is −1/21 ≈ −0.048, which rounds to zero and must print as 0.0 rather than −0.0. RMS
    // is √(1/21) ≈ 0.22.
    QTest::newRow("mean just below zero reads 0.0") << (QVector<qint16>{-1} + QVector<qint16>(20, 0))
                                                    << "n 21  min -1  max 0  mean 0.0  RMS 0.2  std 0.2  p-p 1";
    // The sum here is −32768 × 1 000 001 ≈ −3.3·10¹⁰ and the squares reach about 1.07·10¹⁵. Both
    // are beyond 32-bit range, so StatsOf has to accumulate in a wider type.
    QTest::newRow("1 000 001 words at -32768") << QVector<qint16>(1000001, -32768)
                                              << "n 1000001  min -32768  max -32768  mean -32768.0  RMS 32768.0  "
                                                 "std 0.0  p-p 0";
    QTest::newRow("1 000 001 words at 32767") << QVector<qint16>(1000001, 32767)
                                             << "n 1000001  min 32767  max 32767  mean 32767.0  RMS 32767.0  "
                                                "std 0.0  p-p 0";
    QTest::newRow("1 000 001 words, extremes in turn")
        << alternate(1000001) << "n 1000001  min -32768  max 32767  mean -0.5  RMS 32767.5  std 32767.5  p-p 65535";
}

void TestBlockMath::stats()
{
    QFETCH(QVector<qint16>, words);
    QFETCH(QString, text);
    // StatsOf takes a pointer and a count, and the resulting figures are checked only through
    // their formatted text.
    QCOMPARE(srv::StatsText(srv::StatsOf(words.constData(), words.size())), text);
}

void TestBlockMath::windowGains_data()
{
    QTest::addColumn<srv::FftWindow>("window");
    QTest::addColumn<int>("n");
    QTest::addColumn<double>("coherentGain");
    QTest::addColumn<double>("enbw"); // equivalent noise bandwidth in bins
    // This is the equivalent noise bandwidth of a periodic cosine-sum window. The mean of w² is
    // a0² + (a1² + a2² + a3²)/2 and the mean of w is a0, so ENBW = that ratio over a0², about 2.00
    // bins.
    const double bh = (0.35875 * 0.35875 + (0.48829 * 0.48829 + 0.14128 * 0.14128 + 0.01168 * 0.01168) / 2) /
                      (0.35875 * 0.35875);
    // An even and an odd length are both checked; with odd n the periodic window has no sample
    // exactly at n/2.
    for (int n : {4096, 4095}) {
        // Hann is 0.5 − 0.5·cos. Its mean is 0.5 and its mean square is 0.25 + 0.125 = 0.375, so
        // ENBW = 0.375/0.25 = 1.5.
        QTest::addRow("Hann %d", n) << srv::FftWindow::Hann << n << 0.5 << 1.5;
        QTest::addRow("Blackman-Harris %d", n) << srv::FftWindow::BlackmanHarris << n << 0.35875 << bh;
        QTest::addRow("rectangular %d", n) << srv::FftWindow::Rectangular << n << 1.0 << 1.0;
    }
}

void TestBlockMath::windowGains()
{
    QFETCH(srv::FftWindow, window);
    QFETCH(int, n);
    QFETCH(double, coherentGain);
    QFETCH(double, enbw);
    // WindowCoefficients must return exactly n coefficients for any length, odd or even.
    const std::vector<double> w = srv::WindowCoefficients(window, n);
    QCOMPARE(static_cast<int>(w.size()), n);
    double sum = 0, sumSq = 0;
    for (double c : w) {
        sum += c;
        sumSq += c * c;
    }
    // The coherent gain is the coefficients' mean. The 1e-12 bound holds only for a window
    // periodic in n; one symmetric over n − 1 points would give a Hann mean of 0.5·(n−1)/n.
    QVERIFY2(std::abs(sum / n - coherentGain) < 1e-12, qPrintable(QString::number(sum / n, 'g', 15)));
    // ENBW in bins is n·Σw²/(Σw)². For the rectangular window this is n·n/n² = 1.
    QVERIFY2(std::abs(n * sumSq / (sum * sum) - enbw) < 1e-9, qPrintable(QString::number(n * sumSq / (sum * sum), 'g', 15)));
    // Periodic: symmetric about n/2, the first point its lowest.
    for (int i = 1; i < n; ++i)
        QVERIFY(std::abs(w[i] - w[n - i]) < 1e-12);
    // For Hann the first point is 0. For the rectangular window all points are equal, so this
    // check holds trivially.
    QVERIFY(*std::min_element(w.begin(), w.end()) == w[0]);
}

void TestBlockMath::sineLevel_data()
{
    QTest::addColumn<srv::FftWindow>("window");
    QTest::addColumn<int>("n");
    QTest::addColumn<int>("bin");
    QTest::addColumn<double>("amplitude");
    for (auto [w, name] : {std::pair{srv::FftWindow::Hann, "Hann"}, {srv::FftWindow::BlackmanHarris, "Blackman-Harris"},
                           {srv::FftWindow::Rectangular, "rectangular"}}) {
        // This is a full-scale cosine of 32767 at bin 100 of 1024 words, which should read 0 dBFS.
        QTest::addRow("%s, full scale, even", name) << w << 1024 << 100 << 32767.0;
        // 3276.7 is a tenth of full scale, so −20 dBFS, here on an odd length.
        QTest::addRow("%s, -20 dBFS, odd", name) << w << 1023 << 77 << 3276.7;
    }
    // With a window the mirror image's lobe overlaps a tone at Nyquist: read without one.
    QTest::newRow("rectangular, Nyquist") << srv::FftWindow::Rectangular << 1024 << 512 << 10000.0;
}

void TestBlockMath::sineLevel()
{
    QFETCH(srv::FftWindow, window);
    QFETCH(int, n);
    QFETCH(int, bin);
    QFETCH(double, amplitude);
    QVector<qint16> w(n);
    for (int i = 0; i < n; ++i)
        w[i] = static_cast<qint16>(std::lround(amplitude * std::cos(2 * std::numbers::pi * bin * i / n)));
    // The same expected level is used for every window, so SpectrumOf must remove each window's
    // coherent gain.
    const srv::Spectrum s = srv::SpectrumOf(w.constData(), n, window);
    QCOMPARE(s.n, qsizetype(n));
    // The one-sided spectrum has n/2 + 1 bins with integer division: 1024 gives 513 and 1023 gives
    // 512.
    QCOMPARE(static_cast<int>(s.dbfs.size()), n / 2 + 1);
    // Level is amplitude over 32767 in dB: 32767 → 0, 3276.7 → −20, 10000 → about −10.3.
    const double expected = 20 * std::log10(amplitude / 32767);
    QVERIFY2(std::abs(s.dbfs[bin] - expected) < 0.01, qPrintable(QString::number(s.dbfs[bin])));
    // The bin holds the strongest reading; one beyond the main lobe is far below it.
    QCOMPARE(static_cast<int>(std::max_element(s.dbfs.begin(), s.dbfs.end()) - s.dbfs.begin()), bin);
    // This is the first bin just outside the main lobe, below the tone.
    const int beyond = bin - srv::MainLobeHalfWidth(window) - 1;
    QVERIFY2(s.dbfs[beyond] < expected - 40, qPrintable(QString::number(s.dbfs[beyond])));
}

void TestBlockMath::toneFigures_data()
{
    QTest::addColumn<srv::FftWindow>("window");
    QTest::addColumn<int>("n");
    QTest::addColumn<int>("cycles");
    QTest::addColumn<double>("amplitude");
    QTest::addColumn<int>("harmonic");
    QTest::addColumn<double>("harmonicAmplitude");
    QTest::addColumn<double>("sigma");
    for (auto [w, name] : {std::pair{srv::FftWindow::Hann, "Hann"}, {srv::FftWindow::BlackmanHarris, "Blackman-Harris"},
                           {srv::FftWindow::Rectangular, "rectangular"}}) {
        // 20/20000 is one thousandth in amplitude, so the harmonic sits at −60 dB. Noise of
        // deviation 4 is added on top.
        QTest::addRow("%s, 3rd harmonic at -60 dB, even", name) << w << 4096 << 211 << 20000.0 << 3 << 20.0 << 4.0;
        // 160/16000 gives −40 dB. The 2nd harmonic of 401 cycles lands at bin 802 of 4095.
        QTest::addRow("%s, 2nd harmonic at -40 dB, odd", name) << w << 4095 << 401 << 16000.0 << 2 << 160.0 << 2.0;
        // 3 x 1500 = 4500 cycles in 4096 words show at bin 4500 - 4096 = 404, 3 x 1200 = 3600
        // at 4096 - 3600 = 496.
        QTest::addRow("%s, 3rd harmonic beyond the sampling rate", name)
            << w << 4096 << 1500 << 20000.0 << 3 << 200.0 << 3.0;
        QTest::addRow("%s, 3rd harmonic beyond Nyquist", name) << w << 4096 << 1200 << 20000.0 << 3 << 200.0 << 3.0;
        // The 5th harmonic of 97 cycles falls at bin 485, and 30/30000 is −60 dB.
        QTest::addRow("%s, 5th harmonic", name) << w << 8192 << 97 << 30000.0 << 5 << 30.0 << 1.0;
        // Only the rounding's own noise: 1/12 of a squared step.
        QTest::addRow("%s, 1 000 001 words, quantisation only", name)
            << w << 1000001 << 12345 << 29490.0 << 0 << 0.0 << 0.0;
    }
}

void TestBlockMath::toneFigures()
{
    QFETCH(srv::FftWindow, window);
    QFETCH(int, n);
    QFETCH(int, cycles);
    QFETCH(double, amplitude);
    QFETCH(int, harmonic);
    QFETCH(double, harmonicAmplitude);
    QFETCH(double, sigma);
    // The tone is built with whole cycles, so the fundamental lies exactly on bin `cycles`
    // whatever the window.
    const QVector<qint16> w = tone(n, cycles, amplitude, harmonic, harmonicAmplitude, sigma);
    const srv::ToneFigures f = srv::ToneFiguresOf(srv::SpectrumOf(w.constData(), n, window), window);
    QVERIFY(f.valid);
    // Even when the harmonic folds back, the fundamental must be found as the peak.
    QCOMPARE(f.peakBin, qsizetype(cycles));

    // The textbook values: powers of the tone, the harmonic and the noise (with rounding's 1/12).
    const double signal = amplitude * amplitude / 2;
    // This is the harmonic's power, A²/2.
    const double distortion = harmonicAmplitude * harmonicAmplitude / 2;
    // For the first row, σ 4 gives noise 16.083. For the quantisation-only row the noise is just
    // 1/12, so SNR = db(29490²/2 · 12) ≈ 97.2 dB.
    const double noise = sigma * sigma + 1.0 / 12;
    // For the first row: signal 2·10⁸, distortion 200 and noise 16.083 give SINAD
    // db(2·10⁸/216.083) ≈ 59.66 dB and SNR ≈ 70.95 dB.
    const double sinad = db(signal / (noise + distortion));
    // QVERIFY can only return from a void function, so the lambda reports through its bool.
    // qWarning shows measured and formula values before the outer QVERIFY fails.
    auto near = [](double got, double want, double tol, const char *what) {
        if (std::abs(got - want) <= tol)
            return true;
        qWarning("%s: %.3f, formula %.3f", what, got, want);
        return false;
    };
    QVERIFY(near(f.levelDbfs, 20 * std::log10(amplitude / 32767), 0.05, "level"));
    QVERIFY(near(f.snrDb, db(signal / noise), 0.5, "SNR"));
    QVERIFY(near(f.sinadDb, sinad, 0.5, "SINAD"));
    // ENOB's tolerance is the SINAD tolerance of 0.5 dB turned into bits at 6.02 dB per bit.
    QVERIFY(near(f.enob, (sinad - 1.76) / 6.02, 0.5 / 6.02, "ENOB"));
    if (harmonic > 0) {
        // With a single harmonic, THD and SFDR are the same ratio with opposite signs, for example
        // −60 and 60 dB.
        QVERIFY(near(f.thdDb, db(distortion / signal), 0.5, "THD"));
        QVERIFY(near(f.sfdrDb, db(signal / distortion), 0.5, "SFDR"));
    } else {
        // With no harmonic the distortion figures must stay beyond ±100 dB.
        QVERIFY2(f.thdDb < -100, qPrintable(QString::number(f.thdDb)));
        QVERIFY2(f.sfdrDb > 100, qPrintable(QString::number(f.sfdrDb)));
    }
}

void TestBlockMath::noiseOverTheWholeBand()
{
    // "Noise" of exactly known power: a sine of amplitude 100 on every bin but the tone's, in
    // 256 words. DC, the tone and its harmonics take 17 of the 129 bins; the noise in the rest
    // stands for the whole band (unscaled it would read 0.55 dB too little).
    constexpr int n = 256, cycles = 23;
    // A fixed seed makes the random phases, and so the block, the same on every run.
    std::mt19937 gen(7);
    std::uniform_real_distribution<double> phase(0, 2 * std::numbers::pi);
    std::vector<double> v(n, 0.0);
    // k runs over bins 1 to 127, so DC and Nyquist (bin 128) get nothing.
    for (int k = 1; k < n / 2; ++k) {
        // Even with every phase aligned, 20000 + 126·100 = 32600 stays inside qint16, so the
        // rounding below never clips.
        const double a = k == cycles ? 20000 : 100, ph = phase(gen);
        for (int i = 0; i < n; ++i)
            v[i] += a * std::cos(2 * std::numbers::pi * k * i / n + ph);
    }
    QVector<qint16> w(n);
    for (int i = 0; i < n; ++i)
        w[i] = static_cast<qint16>(std::lround(v[i]));
    const auto win = srv::FftWindow::Rectangular;
    const srv::ToneFigures f = srv::ToneFiguresOf(srv::SpectrumOf(w.constData(), n, win), win);
    // There are 126 bins of power 100²/2 = 5000 each, 630 000 in all, plus rounding's 1/12. The
    // expected SNR is db(2·10⁸/630 000) ≈ 25.0 dB.
    const double noise = (n / 2 - 2) * 100.0 * 100 / 2 + 1.0 / 12;
    QVERIFY2(std::abs(f.snrDb - db(20000.0 * 20000 / 2 / noise)) < 0.1, qPrintable(QString::number(f.snrDb)));
}

void TestBlockMath::dcAndFlatBlocks()
{
    // An offset changes nothing: the mean goes before the transform.
    const QVector<qint16> plain = tone(4096, 211, 12000, 3, 12, 3);
    // The same seed and arguments with a 9000 offset give a block that differs from `plain` only
    // by that constant.
    const QVector<qint16> offset = tone(4096, 211, 12000, 3, 12, 3, 9000);
    for (srv::FftWindow win : {srv::FftWindow::Hann, srv::FftWindow::BlackmanHarris, srv::FftWindow::Rectangular}) {
        const srv::ToneFigures a = srv::ToneFiguresOf(srv::SpectrumOf(plain.constData(), plain.size(), win), win);
        const srv::ToneFigures b = srv::ToneFiguresOf(srv::SpectrumOf(offset.constData(), offset.size(), win), win);
        QVERIFY(a.valid && b.valid);
        // The peak bin, SNR and THD must not move when the offset is added.
        QCOMPARE(b.peakBin, a.peakBin);
        QVERIFY(std::abs(a.snrDb - b.snrDb) < 0.01 && std::abs(a.thdDb - b.thdDb) < 0.01);
    }
    // One value throughout, a single word, none: nothing but DC, every bin at the floor.
    for (const QVector<qint16> &w : {QVector<qint16>(4096, 1234), QVector<qint16>(4095, -32768),
                                     QVector<qint16>{7}, QVector<qint16>{}}) {
        // Two windows are enough to check the flat cases.
        for (srv::FftWindow win : {srv::FftWindow::Hann, srv::FftWindow::Rectangular}) {
            const srv::Spectrum s = srv::SpectrumOf(w.constData(), w.size(), win);
            // An empty block gives no bins, and a single word gives n/2 + 1 = 1.
            QCOMPARE(static_cast<qsizetype>(s.dbfs.size()), w.isEmpty() ? 0 : w.size() / 2 + 1);
            for (double d : s.dbfs)
                QCOMPARE(d, srv::kDbfsFloor);
            // A spectrum that is all floor holds no tone, so the figures are marked invalid.
            QVERIFY(!srv::ToneFiguresOf(s, win).valid);
        }
    }
}

void TestBlockMath::toneText()
{
    srv::ToneFigures f;
    // Default-constructed figures are invalid, and the text says so whatever the sample rate.
    QCOMPARE(srv::ToneText(f, 4096, 0), QStringLiteral("no component besides DC"));
    f.valid = true;
    f.peakBin = 211;
    f.levelDbfs = -4.2843;
    f.snrDb = 70.951;
    f.sinadDb = 59.66;
    f.sfdrDb = 60.04;
    f.thdDb = -59.96;
    f.enob = 9.6179;
    // The figures are printed rounded: level, SNR, SINAD, SFDR and THD to one decimal, ENOB to
    // two.
    QCOMPARE(srv::ToneText(f, 4096, 0),
             QStringLiteral("peak bin 211  -4.3 dBFS  SNR 71.0 dB  SINAD 59.7 dB  SFDR 60.0 dB  THD -60.0 dB  ENOB 9.62"));
    // With a sample rate, the peak bin gets its frequency: 211 · 48000 / 4096 ≈ 2472.66 Hz,
    // printed 2472.7. A rate of 0 leaves the frequency out.
    QCOMPARE(srv::ToneText(f, 4096, 48000),
             QStringLiteral("peak bin 211 (2472.7 Hz)  -4.3 dBFS  SNR 71.0 dB  SINAD 59.7 dB  SFDR 60.0 dB  "
                            "THD -60.0 dB  ENOB 9.62"));
}

void TestBlockMath::spectraOnSeveralThreads()
{
    // Transforms of two lengths in turn on four threads: each plan is made, shared and
    // destroyed while others may be running; every result is the one worked out alone.
    const QVector<qint16> even = tone(4096, 211, 20000, 3, 20, 4), odd = tone(4095, 401, 16000, 2, 160, 2);
    // The reference spectra are computed alone on the main thread before any worker starts.
    const srv::Spectrum evenAlone = srv::SpectrumOf(even.constData(), even.size(), srv::FftWindow::Hann);
    const srv::Spectrum oddAlone = srv::SpectrumOf(odd.constData(), odd.size(), srv::FftWindow::Hann);
    // The counter is atomic because all four threads may increment it at the same time.
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i) {
                // (i + t) % 2 alternates the lengths and shifts each thread's turn, so both
                // lengths are being transformed at once.
                const bool e = (i + t) % 2 == 0;
                const QVector<qint16> &w = e ? even : odd;
                const srv::Spectrum s = srv::SpectrumOf(w.constData(), w.size(), srv::FftWindow::Hann);
                // The comparison is exact: the same input must give bit-identical output on any
                // thread.
                if (s.dbfs != (e ? evenAlone : oddAlone).dbfs)
                    ++wrong;
            }
        });
    // All threads are joined before `wrong` is read; destroying an unjoined std::thread would call
    // std::terminate.
    for (std::thread &t : threads)
        t.join();
    QCOMPARE(wrong.load(), 0);
}

void TestBlockMath::codeDensity_data()
{
    QTest::addColumn<QVector<qint16>>("words");
    QTest::addColumn<int>("lo");
    QTest::addColumn<int>("hi");
    QTest::addColumn<int>("maxBins");
    QTest::addColumn<int>("width");
    // The list ends in −1 when only a prefix of the bins is checked.
    QTest::addColumn<QList<qint64>>("counts"); // all of them, or the first few when the list ends in -1
    // Codes 0..3 at width 1 give one 0, two 1s, no 2 and one 3.
    QTest::newRow("a missing code") << QVector<qint16>{0, 1, 1, 3} << 0 << 3 << 10 << 1 << QList<qint64>{1, 2, 0, 1};
    // −5 and 9 lie outside [0, 1], so they are not counted anywhere.
    QTest::newRow("words outside not counted") << QVector<qint16>{-5, 0, 1, 9} << 0 << 1 << 10 << 1
                                               << QList<qint64>{1, 1};
    // 4096 codes fit the 4096-bin limit at width 1.
    QTest::newRow("4096 values in 4096 bins") << QVector<qint16>{0, 4095} << 0 << 4095 << 4096 << 1
                                              << QList<qint64>{1, 0, -1};
    // 4097 codes exceed 4096 bins, so the width becomes 2. Words 0 and 1 share bin 0, and 4096
    // lands in bin 2048.
    QTest::newRow("4097 values: two a bin") << QVector<qint16>{0, 1, 4096} << 0 << 4096 << 4096 << 2
                                            << QList<qint64>{2, 0, -1};
    // 65536 codes over 4096 bins gives width 16. −32768 and −32753 (offsets 0 and 15) fall in bin
    // 0, and −32752 (offset 16) falls in bin 1.
    QTest::newRow("the whole range") << QVector<qint16>{-32768, -32753, -32752, 32767} << -32768 << 32767 << 4096 << 16
                                     << QList<qint64>{2, 1, 0, -1};
    // When lo equals hi there is one bin holding all ten words.
    QTest::newRow("one value") << QVector<qint16>(10, 7) << 7 << 7 << 4096 << 1 << QList<qint64>{10};
}

void TestBlockMath::codeDensity()
{
    QFETCH(QVector<qint16>, words);
    QFETCH(int, lo);
    QFETCH(int, hi);
    QFETCH(int, maxBins);
    QFETCH(int, width);
    QFETCH(QList<qint64>, counts);
    const srv::Histogram h = srv::CodeDensity(words.constData(), words.size(), lo, hi, maxBins);
    QCOMPARE(h.first, lo);
    QCOMPARE(h.width, width);
    // The bin count is ⌈(hi − lo + 1)/width⌉, worked out in 64 bits. For the whole range: (65535 +
    // 16)/16 = 4096.
    QCOMPARE(static_cast<qint64>(h.counts.size()), (static_cast<qint64>(hi) - lo + width) / width);
    QVERIFY(static_cast<int>(h.counts.size()) <= maxBins);
    qint64 total = 0;
    for (qint64 c : h.counts)
        total += c;
    // The histogram must count exactly the words inside [lo, hi], both ends included.
    QCOMPARE(total, static_cast<qint64>(std::count_if(words.begin(), words.end(), [&](int v) { return v >= lo && v <= hi; })));
    // Checking stops at the end of the list or at the first −1.
    for (int i = 0; i < counts.size() && counts[i] >= 0; ++i)
        QCOMPARE(h.counts[i], counts[i]);
}

QTEST_GUILESS_MAIN(TestBlockMath)
#include "tst_blockmath.moc"
