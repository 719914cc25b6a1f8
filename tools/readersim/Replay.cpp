#include "Replay.h"

#include <algorithm>
#include <deque>

namespace sim {

namespace {

// The command text of a written packet: one line per write call.
QByteArray commandOf(const QByteArray &written)
{
    WireParser p;
    const QList<WireLine> lines = p.feed(written);
    return lines.isEmpty() ? QByteArray() : lines.first().command.text;
}

bool comNumber(const QString &name, int *n)
{
    if (!name.startsWith(QLatin1String("COM")))
        return false;
    bool ok = false;
    *n = name.mid(3).toInt(&ok);
    return ok && *n >= 1 && *n <= 255;
}

class Replay : public Persona {
public:
    Replay(ReplayScript s, double speed, std::function<void(const QByteArray &)> unmatched)
        : s_(std::move(s)), speed_(speed > 0 ? speed : 1.0), unmatched_(std::move(unmatched)),
          used_(s_.exchanges.size(), false)
    {
        pending_ = s_.opening;
    }

    void line(DevicePort &, const WireLine &l, Clock::time_point now) override
    {
        const int k = find(l.command.text);
        if (k < 0) {
            if (unmatched_)
                unmatched_(l.command.text);
            return;
        }
        used_[k] = true;
        last_ = k;
        schedule(s_.exchanges[k].steps, now);
    }

    Clock::time_point tick(DevicePort &port, Clock::time_point now) override
    {
        if (!started_) {
            // The opening steps count from the device's first turn.
            started_ = true;
            QList<ReplayStep> opening;
            opening.swap(pending_);
            schedule(opening, now);
        }
        while (!queue_.empty() && queue_.front().first <= now) {
            const ReplayStep st = queue_.front().second;
            queue_.pop_front();
            switch (st.what) {
            case ReplayStep::Bytes: port.send(st.bytes, false); break;
            case ReplayStep::Unplug: port.unplug(); break;
            case ReplayStep::Replug: port.replug(); break;
            }
        }
        return queue_.empty() ? Clock::time_point::max() : queue_.front().first;
    }

private:
    // The first unused recorded line of this text, searching forward from the last one used
    // and then from the start, so repeated commands pair up in order.
    int find(const QByteArray &text) const
    {
        const int n = int(s_.exchanges.size());
        for (int i = 0; i < n; ++i) {
            const int k = (last_ + 1 + i) % n;
            if (!used_[k] && s_.exchanges[k].command == text)
                return k;
        }
        return -1;
    }

    // The device's output is one stream: a step never goes out before one recorded earlier,
    // even when the program wrote its next line sooner than in the recording (an answer to
    // that line would otherwise overtake what the device still had to say).
    void schedule(const QList<ReplayStep> &steps, Clock::time_point from)
    {
        for (const ReplayStep &st : steps) {
            auto at = from + std::chrono::microseconds(int64_t(double(st.atUs) / speed_));
            if (!queue_.empty())
                at = std::max(at, queue_.back().first);
            queue_.push_back({at, st});
        }
    }

    ReplayScript s_;
    double speed_;
    std::function<void(const QByteArray &)> unmatched_;
    std::vector<bool> used_;
    int last_ = -1;
    bool started_ = false;
    QList<ReplayStep> pending_;
    std::deque<std::pair<Clock::time_point, ReplayStep>> queue_;
};

} // namespace

QMap<int, ReplayScript> replayScripts(const plat::Capture &capture, QStringList *skipped)
{
    QMap<int, ReplayScript> scripts;
    QMap<int, int64_t> since; // time of the last written line (or the capture's start) by port
    const int64_t start = capture.packets.isEmpty() ? 0 : capture.packets.first().timeUs;
    for (const plat::CapturePacket &p : capture.packets) {
        const QString name = capture.interfaces.value(p.interfaceId).name;
        int com = 0;
        if (!comNumber(name, &com)) {
            if (skipped && !skipped->contains(name))
                *skipped << name;
            continue;
        }
        ReplayScript &s = scripts[com];
        const int64_t from = since.value(com, start);
        QList<ReplayStep> &steps = s.exchanges.isEmpty() ? s.opening : s.exchanges.last().steps;
        if (p.type == 1) {
            s.exchanges.append({commandOf(p.bytes), {}});
            since[com] = p.timeUs;
        } else if (p.type == 2) {
            steps.append({p.timeUs - from, ReplayStep::Bytes, p.bytes});
        } else if (p.type == 0 && p.comment == name + QStringLiteral(" disconnected")) {
            steps.append({p.timeUs - from, ReplayStep::Unplug, {}});
        } else if (p.type == 0 && p.comment == name + QStringLiteral(" reconnected")) {
            steps.append({p.timeUs - from, ReplayStep::Replug, {}});
        }
    }
    return scripts;
}

std::unique_ptr<Persona> makeReplay(ReplayScript script, double speed,
                                    std::function<void(const QByteArray &command)> unmatched)
{
    return std::make_unique<Replay>(std::move(script), speed, std::move(unmatched));
}

} // namespace sim
