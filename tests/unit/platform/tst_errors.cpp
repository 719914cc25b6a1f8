// Whole numbers as the bench engineers type them, and the time of day as lists show it.
#include "Errors.h"

#include <QRegularExpression>
#include <QTest>

#include <cstdlib>
#include <ctime>

// Table-driven cases for plat::StrToInt, plus checks of plat::TimeText and plat::LocalTimeNow.
class TestErrors : public QObject {
    Q_OBJECT
private slots:
    void strToInt_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("value");
        QTest::newRow("01") << "01" << true << 1;
        QTest::newRow("1") << "1" << true << 1;
        // Leading zeros stay decimal: "01" and "001" both read as 1.
        QTest::newRow("001") << "001" << true << 1;
        QTest::newRow("signed") << "-12" << true << -12;
        QTest::newRow("plus") << "+7" << true << 7;
        QTest::newRow("dollar hex") << "$1F" << true << 31;
        QTest::newRow("0x hex") << "0x10" << true << 16;
        QTest::newRow("0X hex") << "0XfF" << true << 255;
        // Hex takes the full 32-bit pattern, so $FFFFFFFF reads back as -1.
        QTest::newRow("hex full pattern") << "$FFFFFFFF" << true << -1;
        QTest::newRow("negative hex lowest") << "-$80000000" << true << int(-2147483648LL);
        QTest::newRow("negative hex above lowest") << "-$7FFFFFFF" << true << -2147483647;
        // A minus sign negates the pattern's value: -(-1) is 1.
        QTest::newRow("negative hex full pattern") << "-$FFFFFFFF" << true << 1;
        // Nine hex digits exceed 32 bits, so the text is rejected.
        QTest::newRow("hex past 32 bits") << "$100000000" << false << 0;
        QTest::newRow("max") << "2147483647" << true << 2147483647;
        QTest::newRow("min") << "-2147483648" << true << int(-2147483648LL);
        // One past the largest int is rejected in decimal.
        QTest::newRow("overflow") << "2147483648" << false << 0;
        QTest::newRow("empty") << "" << false << 0;
        // Surrounding blanks are not trimmed; the whole text must be a number.
        QTest::newRow("blank") << " 1" << false << 0;
        QTest::newRow("trailing blank") << "1 " << false << 0;
        QTest::newRow("letters") << "AB" << false << 0;
        QTest::newRow("bare dollar") << "$" << false << 0;
        // Hex digits need a $ or 0x prefix to be read as hex.
        QTest::newRow("hex without prefix") << "1F" << false << 0;
    }
    void strToInt()
    {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(int, value);
        if (ok) {
            QCOMPARE(plat::StrToInt(text), value);
        } else {
            try {
                plat::StrToInt(text);
                QFAIL("no error raised");
            } catch (const plat::Error &e) {
                // A rejected text raises plat::Error, and its message quotes the text unchanged.
                QCOMPARE(e.message(), QStringLiteral("'%1' is not a valid integer value").arg(text));
            }
        }
    }

    void timeTextHasHoursMinutesSeconds()
    {
        const QString t = plat::TimeText();
        QVERIFY2(QRegularExpression(QStringLiteral("^\\d{1,2}:\\d{2}:\\d{2}")).match(t).hasMatch(), qPrintable(t));
    }

    // The clock's own reading of the time agrees with Qt's, east and west of UTC.
    void localTimeNowIsQtsLocalTime_data()
    {
        QTest::addColumn<QByteArray>("tz");
        QTest::newRow("UTC") << QByteArray("UTC");
        // POSIX TZ strings give the offset west of UTC, so IST-5:30 is five and a half hours east
        // and HST10 is ten hours west.
        QTest::newRow("UTC+5:30") << QByteArray("IST-5:30");
        QTest::newRow("UTC-10") << QByteArray("HST10");
    }
    void localTimeNowIsQtsLocalTime()
    {
        QFETCH(QByteArray, tz);
        // The old TZ is saved so that a row does not leak its zone into later tests. If TZ was
        // unset before, it is unset again afterwards.
        const QByteArray old = qgetenv("TZ");
        qputenv("TZ", tz);
        ::tzset();
        // Apart by at most the calls' own time, modulo midnight.
        auto apart = [](const QTime &a, const QTime &b) {
            const int d = std::abs(a.msecsTo(b));
            // Readings either side of midnight wrap around: 23:59:59.900 and 00:00:00.100 are
            // 86399800 ms apart by msecsTo, but 200 ms by this.
            return std::min(d, 86400000 - d);
        };
        const QTime mine = plat::LocalTimeNow();
        const QTime qts = QTime::currentTime();
        if (old.isNull())
            qunsetenv("TZ");
        else
            qputenv("TZ", old);
        ::tzset();
        QVERIFY(mine.isValid());
        // Two seconds covers the time taken between the two readings.
        QVERIFY2(apart(mine, qts) < 2000, qPrintable(mine.toString() + " " + qts.toString()));
    }

};

QTEST_GUILESS_MAIN(TestErrors)
#include "tst_errors.moc"
