#pragma once
// One simulated port: a pseudo-terminal pair whose program side is linked into the port
// folder as COMn. It queues what the device sends and writes it at the line rate, tells
// whether the program set the device's line, reads what the program wrote, and vanishes
// (pty closed, link removed) when destroyed. Not thread-safe: the simulator's lock guards it.
#include <QByteArray>
#include <QString>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>

namespace sim {

class SimPort {
public:
    using Clock = std::chrono::steady_clock;

    struct Settings {
        bool pace = true;      // paced bytes go at the line rate
        bool checkLine = true; // bytes count only at 115200 8N2
        Clock::time_point epoch = Clock::now(); // origin of the pacing clock
    };

    // A new pty pair linked as `link` (a stale link there is replaced); null when it cannot be
    // made, or something other than a link is in the way.
    static std::unique_ptr<SimPort> open(const QString &link, const Settings &settings);
    ~SimPort();
    SimPort(const SimPort &) = delete;
    SimPort &operator=(const SimPort &) = delete;

    quint64 id() const { return id_; } // unique in the process, never reused
    int fd() const { return master_; }
    QString device() const { return device_; } // the /dev/pts/N of the program side

    // Queues bytes for the program; a non-zero tag marks them for pendingTagged and dropTagged.
    void enqueue(QByteArray bytes, bool paced, int tag = 0);
    qint64 pending() const { return queued_; }
    qint64 pendingTagged() const;
    // Drops tagged segments not yet begun; one on its way is finished whole.
    void dropTagged();

    // Writes what the pacing allows, telling `sent` of each segment gone out whole; returns
    // when the next byte is due, or max when nothing waits on the clock.
    using Sent = std::function<void(const QByteArray &bytes, int tag)>;
    Clock::time_point flush(Clock::time_point now, const Sent &sent);

    // The poll events this port waits for.
    short events() const;
    // Everything the program wrote so far.
    QByteArray readAll();
    // While off, nothing is read: the program's output queue fills.
    bool reading() const { return reading_; }
    void setReading(bool on) { reading_ = on; }

    // Whether the program side is set to the device's line (always, without the check).
    bool lineSettingsOk() const;
    // Clears an exclusive flag left by a program that died holding the port (at most every 300 ms).
    void clearStaleExclusive(Clock::time_point now);

private:
    explicit SimPort(const Settings &settings);

    struct Segment {
        QByteArray bytes;
        qsizetype off = 0;
        bool paced = true;
        int tag = 0;
    };

    Settings settings_;
    quint64 id_;
    int master_ = -1;
    int slave_ = -1; // kept open so the master never sees a hang-up; never read
    QString device_;
    QString link_;
    std::deque<Segment> out_;
    qint64 queued_ = 0;
    double paceClock_ = 0; // micros since the epoch: when the next paced byte may go
    bool writeBlocked_ = false;
    bool reading_ = true;
    Clock::time_point nextExclCheck_{};
};

} // namespace sim
