/*
 * Serves every simulated COMn port from one background thread, with all shared state (devices,
 * wire logs, tap) behind the mutex m. Each pass of run() ticks the personas and flushes queued
 * output under the lock to find the next deadline. It then polls the wake eventfd and the pty
 * descriptors without the lock, and retakes the lock to read ready ports into the wire log, the
 * tap and the persona. Public methods change state under the same lock and then call wake(), so
 * poll returns and rebuilds its descriptor set. The destructor stops and joins the thread before
 * the devices go.
 */
#include "ReaderSim.h"

#include "SimPort.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace sim {

namespace {

using std::chrono::milliseconds;

} // namespace

struct Simulator::Impl {
    // One COMn: its options, its device and, while plugged, its pty.
    struct Device final : DevicePort {
        Impl *sim = nullptr;
        int com = 0;
        PortOptions opt;
        PersonaFactory make;
        std::unique_ptr<Persona> persona;
        std::unique_ptr<SimPort> port;
        // Reset on each plug so a partial line left from an earlier pty never joins bytes of the
        // new one.
        WireParser parser;

        // Returns false when the pty or its COMn link cannot be made; the persona is untouched
        // here.
        bool plug()
        {
            port = SimPort::open(sim->linkPath(com), {opt.pace, opt.checkLine, sim->epoch});
            parser = {};
            return port != nullptr;
        }

        // Bytes sent while unplugged are dropped, not held for a later plug.
        void send(QByteArray bytes, bool paced, int tag) override
        {
            if (port)
                port->enqueue(std::move(bytes), paced, tag);
        }
        qint64 pending() const override { return port ? port->pending() : 0; }
        qint64 pendingTagged() const override { return port ? port->pendingTagged() : 0; }
        void dropTagged() override
        {
            if (port)
                port->dropTagged();
        }
        // Called by a persona on the run thread with the lock held; unlike Simulator::unplug it
        // keeps the persona, so that persona can replug itself.
        void unplug() override { port.reset(); }
        void replug() override
        {
            if (!port)
                plug();
        }
        bool plugged() const override { return port != nullptr; }
        Clock::time_point epoch() const override { return sim->epoch; }
    };

    QString dir;
    bool ownDir = false;
    // Guards devices, logs and tap; cv is notified after every received batch for waitForWire.
    mutable std::mutex m;
    mutable std::condition_variable cv;
    std::map<int, std::unique_ptr<Device>> devices;
    std::map<int, QByteArray> logs;
    WireTap tap;
    int wakeFd = -1;
    // Read by run() without the lock; the destructor sets it and then wakes the thread.
    std::atomic<bool> stopping{false};
    std::thread thread;
    // One time origin shared by every port's pacing clock and by the personas.
    const Clock::time_point epoch = Clock::now();

    QString linkPath(int com) const { return QDir(dir).filePath(QStringLiteral("COM%1").arg(com)); }

    // Adds 1 to the eventfd counter, making fds[0] readable so a blocked poll returns; a failed
    // write is ignored.
    void wake()
    {
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t r = ::write(wakeFd, &one, sizeof one);
    }

    Device *find(int com) const
    {
        auto it = devices.find(com);
        return it == devices.end() ? nullptr : it->second.get();
    }

    Device *plugged(int com) const
    {
        Device *dev = find(com);
        return dev && dev->port ? dev : nullptr;
    }

    // Null when the port has no persona (as after unplug) or one of another type.
    template <class P>
    P *persona(int com) const
    {
        Device *dev = find(com);
        return dev ? dynamic_cast<P *>(dev->persona.get()) : nullptr;
    }

    // Lock held and dev.port set. Bytes are logged and tapped before the line check, so the wire
    // log also holds bytes sent at a wrong rate. Those bytes are never parsed later.
    void received(Device &dev, const QByteArray &bytes, Clock::time_point now)
    {
        logs[dev.com].append(bytes);
        cv.notify_all();
        if (tap)
            tap(dev.com, true, bytes);
        if (!dev.port->lineSettingsOk())
            return; // garbage at the device's line rate
        for (const WireLine &l : dev.parser.feed(bytes))
            if (dev.persona)
                dev.persona->line(dev, l, now);
    }

    void run()
    {
        std::vector<pollfd> fds;
        std::vector<std::pair<int, quint64>> who;
        while (!stopping) {
            fds.clear();
            who.clear();
            fds.push_back({wakeFd, POLLIN, 0});
            // Even with no deadline the loop comes round within 100 ms.
            Clock::time_point due = Clock::now() + milliseconds(100);
            {
                std::lock_guard<std::mutex> lk(m);
                const auto now = Clock::now();
                for (auto &[com, dp] : devices) {
                    Device &dev = *dp;
                    if (dev.persona)
                        due = std::min(due, std::max(dev.persona->tick(dev, now), now + milliseconds(1)));
                    if (!dev.port)
                        continue;
                    dev.port->clearStaleExclusive(now);
                    // Writes what pacing and the pty allow and returns when more may go; each
                    // finished segment reaches the tap and persona->sent on this thread under the
                    // lock.
                    due = std::min(due, dev.port->flush(now, [&](const QByteArray &bytes, int tag) {
                        if (tap)
                            tap(dev.com, false, bytes);
                        if (dev.persona)
                            dev.persona->sent(tag);
                    }));
                    // POLLOUT is asked for only after a blocked write, so poll wakes when the pty
                    // has room again.
                    fds.push_back({dev.port->fd(), dev.port->events(), 0});
                    // who[i - 1] pairs with fds[i]; the port id tells a pty replaced during poll
                    // from the one polled.
                    who.emplace_back(com, dev.port->id());
                }
            }
            const auto waitUs = std::chrono::duration_cast<std::chrono::microseconds>(due - Clock::now()).count();
            // Rounded up to whole milliseconds (1500 µs gives 2 ms), so poll never returns just
            // before the deadline and loops again.
            const int timeout = waitUs <= 0 ? 0 : static_cast<int>((waitUs + 999) / 1000);
            const int pr = ::poll(fds.data(), fds.size(), timeout);
            // A failing poll other than EINTR would otherwise make the loop spin.
            if (pr < 0 && errno != EINTR)
                std::this_thread::sleep_for(milliseconds(1));
            // Drains the counter so the next poll blocks again.
            if (fds[0].revents & POLLIN) {
                uint64_t v;
                [[maybe_unused]] ssize_t r = ::read(wakeFd, &v, sizeof v);
            }
            std::lock_guard<std::mutex> lk(m);
            const auto now = Clock::now();
            for (size_t i = 1; i < fds.size(); ++i) {
                if (!(fds[i].revents & POLLIN))
                    continue;
                // The lock was free during poll, so the device may be gone or replugged with a new
                // port.
                Device *dev = plugged(who[i - 1].first);
                if (!dev || dev->port->id() != who[i - 1].second)
                    continue; // removed while we waited
                // Told to stop reading while it waited: a fast writer would otherwise keep the
                // read below going with the old readiness.
                if (!dev->port->reading())
                    continue;
                // Reads until the nonblocking master has nothing left.
                const QByteArray got = dev->port->readAll();
                if (!got.isEmpty())
                    received(*dev, got, now);
            }
        }
    }
};

// With no dir, a temporary one is made; if mkdtemp fails dir stays empty and every addPort returns
// false.
Simulator::Simulator(const QString &dir) : d(std::make_unique<Impl>())
{
    if (dir.isEmpty()) {
        QByteArray tmpl = QFile::encodeName(QDir::tempPath() + QStringLiteral("/readersim-XXXXXX"));
        if (::mkdtemp(tmpl.data())) {
            d->dir = QFile::decodeName(tmpl);
            d->ownDir = true;
        }
    } else {
        QDir().mkpath(dir);
        d->dir = QFileInfo(dir).absoluteFilePath();
    }
    d->wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    d->thread = std::thread([this] { d->run(); });
}

// The thread is joined first, so devices can be cleared without the lock; each SimPort closes its
// pty and removes its link.
Simulator::~Simulator()
{
    d->stopping = true;
    d->wake();
    if (d->thread.joinable())
        d->thread.join();
    d->devices.clear(); // closes the ptys, removes the links
    if (d->wakeFd >= 0)
        ::close(d->wakeFd);
    if (d->ownDir && !d->dir.isEmpty())
        QDir(d->dir).removeRecursively();
}

QString Simulator::dir() const { return d->dir; }

bool Simulator::addPort(int com, const PortOptions &opt) { return addPort(com, opt, personaFactory(opt.kind)); }

bool Simulator::addPort(int com, const PortOptions &opt, PersonaFactory make)
{
    return addPortKeeping(com, opt, std::move(make), false);
}

bool Simulator::addPortKeeping(int com, const PortOptions &opt, PersonaFactory make, bool keepLog)
{
    if (com < 1 || d->dir.isEmpty())
        return false;
    // The old device goes before the new link is made, since destroying its SimPort removes the
    // file at the same link path.
    removePort(com);
    auto dev = std::make_unique<Impl::Device>();
    dev->sim = d.get();
    dev->com = com;
    dev->opt = opt;
    dev->opt.tagCount = std::max(0, opt.tagCount);
    dev->make = std::move(make);
    // On failure the earlier device at this com is already gone.
    if (!dev->plug())
        return false;
    // A null factory leaves the port served and logged but never answered.
    if (dev->make)
        dev->persona = dev->make(com, dev->opt);
    {
        std::lock_guard<std::mutex> lk(d->m);
        // Only replug keeps the log, so it spans the pull-out.
        if (!keepLog)
            d->logs[com].clear();
        d->devices[com] = std::move(dev);
    }
    d->wake();
    return true;
}

void Simulator::removePort(int com)
{
    {
        std::lock_guard<std::mutex> lk(d->m);
        if (d->devices.erase(com) == 0)
            return;
    }
    d->wake();
}

// The persona is destroyed here, so a replug starts a fresh one from the kept factory and its
// counters restart.
bool Simulator::unplug(int com)
{
    {
        std::lock_guard<std::mutex> lk(d->m);
        auto *dev = d->plugged(com);
        if (!dev)
            return false;
        dev->port.reset();
        dev->persona.reset(); // its power goes with the cable
    }
    d->wake();
    return true;
}

// Options and factory are copied under the lock and the lock is released, because addPortKeeping
// takes it itself. Fails for an unknown or still plugged com.
bool Simulator::replug(int com)
{
    PortOptions opt;
    PersonaFactory make;
    {
        std::lock_guard<std::mutex> lk(d->m);
        const auto *dev = d->find(com);
        if (!dev || dev->port)
            return false;
        opt = dev->opt;
        make = dev->make;
    }
    return addPortKeeping(com, opt, std::move(make), true);
}

bool Simulator::isPlugged(int com) const
{
    std::lock_guard<std::mutex> lk(d->m);
    return d->plugged(com) != nullptr;
}

// The wake makes run() rebuild the poll events; run() also checks reading() after poll.
void Simulator::setReading(int com, bool on)
{
    {
        std::lock_guard<std::mutex> lk(d->m);
        auto *dev = d->plugged(com);
        if (!dev)
            return;
        dev->port->setReading(on);
    }
    d->wake();
}

QString Simulator::devicePath(int com) const
{
    std::lock_guard<std::mutex> lk(d->m);
    const auto *dev = d->plugged(com);
    return dev ? dev->port->device() : QString();
}

QByteArray Simulator::wireLog(int com) const
{
    std::lock_guard<std::mutex> lk(d->m);
    auto it = d->logs.find(com);
    // A deep copy: the log's own bytes are shared with no other thread.
    return it == d->logs.end() ? QByteArray() : QByteArray(it->second.constData(), it->second.size());
}

void Simulator::clearWireLog(int com)
{
    std::lock_guard<std::mutex> lk(d->m);
    // Creates an empty log for a com that has none.
    d->logs[com].clear();
}

bool Simulator::waitForWire(int com, const QByteArray &needle, int ms) const
{
    std::unique_lock<std::mutex> lk(d->m);
    // The predicate is checked before waiting, so a needle already logged returns true at once; a
    // negative ms counts as 0.
    return d->cv.wait_for(lk, milliseconds(std::max(ms, 0)), [&] {
        auto it = d->logs.find(com);
        return it != d->logs.end() && it->second.contains(needle);
    });
}

void Simulator::inject(int com, const QByteArray &bytes, bool pace)
{
    {
        std::lock_guard<std::mutex> lk(d->m);
        auto *dev = d->plugged(com);
        if (!dev)
            return;
        // Tag 0, so dropTagged never removes injected bytes.
        dev->send(bytes, pace, 0);
    }
    d->wake();
}

Simulator::InventoryStats Simulator::inventoryStats(int com) const
{
    std::lock_guard<std::mutex> lk(d->m);
    const auto *reader = d->persona<Vrx900>(com);
    // Default stats when the port is not a Vrx900 or its persona was unplugged.
    return reader ? reader->stats() : InventoryStats{};
}

void Simulator::dspSendBlock(int com, const QVector<quint16> &words, bool sendNow)
{
    QByteArray b = dspBlockBytes(words); // a million words: made before the lock
    {
        std::lock_guard<std::mutex> lk(d->m);
        auto *board = d->persona<DspBoard>(com);
        if (!board)
            return;
        // find cannot be null here because persona<> just found the device.
        board->sendBlock(*d->find(com), std::move(b), sendNow);
    }
    d->wake();
}

void Simulator::dspSendAnswer(int com, const QByteArray &text, bool recId)
{
    {
        std::lock_guard<std::mutex> lk(d->m);
        auto *board = d->persona<DspBoard>(com);
        if (!board)
            return;
        board->sendAnswer(*d->find(com), text, recId);
    }
    d->wake();
}

void Simulator::setWireTap(WireTap tap)
{
    std::lock_guard<std::mutex> lk(d->m);
    d->tap = std::move(tap);
}

qint64 Simulator::pendingOutput(int com) const
{
    std::lock_guard<std::mutex> lk(d->m);
    // find, not plugged: an unplugged device reports 0 through pending().
    const auto *dev = d->find(com);
    return dev ? dev->pending() : 0;
}

} // namespace sim
