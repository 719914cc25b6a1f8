// The replayed device: lines pair with recorded ones of the same text in order, and what the
// device said goes out in the recorded order whatever the program's own pace.
#include "Replay.h"

#include <QtTest>

using namespace std::chrono;
using sim::Clock;
using sim::ReplayStep;

namespace {

// Records what the device sends, in order; unplug and replug are written as "<U>" and "<R>".
class Wire : public sim::DevicePort {
public:
    QByteArray out;
    void send(QByteArray bytes, bool, int) override { out += bytes; }
    qint64 pending() const override { return 0; }
    qint64 pendingTagged() const override { return 0; }
    void dropTagged() override {}
    void unplug() override { out += "<U>"; }
    void replug() override { out += "<R>"; }
    bool plugged() const override { return true; }
    Clock::time_point epoch() const override { return {}; }
};

sim::WireLine written(const QByteArray &text)
{
    sim::WireLine l;
    l.command.text = text;
    return l;
}

ReplayStep bytesAt(int64_t us, const QByteArray &b) { return {us, ReplayStep::Bytes, b}; }

} // namespace

class TestReplaySteps : public QObject {
    Q_OBJECT
private slots:
    // writes: "text@ms" the program's lines and when it wrote them. Two EPC_STOP lines: in the
    // recording the second came late (7 ms), after the first one's answer (at 6 ms); the answer
    // to the second came 5 ms after it.
    void recordedOrder_data()
    {
        QTest::addColumn<QStringList>("writes");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("same pace") << QStringList{"EPC_STOP@0", "EPC_STOP@7"} << QByteArray("o9;10;");
        QTest::newRow("second line sooner") << QStringList{"EPC_STOP@0", "EPC_STOP@0"} << QByteArray("o9;10;");
        QTest::newRow("second line later") << QStringList{"EPC_STOP@0", "EPC_STOP@50"} << QByteArray("o9;10;");
        QTest::newRow("other text unanswered") << QStringList{"VERSION@0", "EPC_STOP@0"} << QByteArray("o9;");
        QTest::newRow("unplug keeps its place") << QStringList{"EPC_STOP@0", "EPC_STOP@0", "EPC_STOP@0"}
                                                << QByteArray("o9;10;<U><R>");
    }
    void recordedOrder()
    {
        QFETCH(QStringList, writes);
        QFETCH(QByteArray, expected);
        sim::ReplayScript s;
        s.opening = {bytesAt(1000, "o")};
        s.exchanges = {{"EPC_STOP", {bytesAt(6000, "9;")}},
                       {"EPC_STOP", {bytesAt(5000, "10;")}},
                       {"EPC_STOP", {{100, ReplayStep::Unplug, {}}, {200, ReplayStep::Replug, {}}}}};
        QByteArrayList unmatched;
        auto device = sim::makeReplay(s, 1.0, [&](const QByteArray &c) { unmatched << c; });
        Wire wire;
        const Clock::time_point t0 = Clock::now();
        device->tick(wire, t0);
        for (const QString &w : writes) {
            const QStringList parts = w.split('@');
            const auto at = t0 + milliseconds(parts[1].toInt());
            device->tick(wire, at);
            device->line(wire, written(parts[0].toLatin1()), at);
        }
        // Every turn the device asks for, until it has nothing left.
        for (Clock::time_point next = device->tick(wire, t0); next != Clock::time_point::max();)
            next = device->tick(wire, next);
        QCOMPARE(wire.out, expected);
        QCOMPARE(unmatched.size(), writes.filter("VERSION").size());
    }
};

QTEST_APPLESS_MAIN(TestReplaySteps)
#include "tst_replay_steps.moc"
