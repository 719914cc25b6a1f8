/*
 * Runs the process's single gensio event loop on a detached thread and brings work from other
 * threads into it. post() queues a function under the mutex and bumps an eventfd that the loop
 * watches as a device; wakeRead then takes the whole queue and runs it in order. Functions given
 * to later() run after each service round, outside gensio's callbacks, and only the loop thread
 * touches them.
 */
#include "GensioLoop.h"

#include <gensio/gensio.h>
#include <gensio/gensio_os_funcs.h>
#include <gensio/gensio_unix.h>

#include <csignal>
#include <cstdarg>
#include <cstdint>
#include <pthread.h>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>

namespace plat {

namespace {

void quietLog(gensio_os_funcs *, gensio_log_levels, const char *, va_list) {}

} // namespace

GensioLoop &GensioLoop::instance()
{
    // Allocated and never deleted, so no static destructor tears the loop down while ports or the
    // detached thread still use it.
    static GensioLoop *loop = new GensioLoop;
    return *loop;
}

GensioLoop::GensioLoop()
{
    // Its own selector and no wake-up signal: no other thread ever calls into gensio.
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // On failure failure_ is set and no thread starts; callers check failure() before using os().
    if (wakeFd_ < 0 || gensio_unix_funcs_alloc(nullptr, 0, &o_) != 0) {
        failure_ = QStringLiteral("gensio: cannot start its event loop");
        return;
    }
    gensio_os_funcs_set_vlog(o_, quietLog);
    if (o_->add_iod(o_, GENSIO_IOD_DEV, wakeFd_, &wakeIod_) != 0
        || o_->set_fd_handlers(wakeIod_, this, wakeRead, nullptr, nullptr, nullptr) != 0) {
        failure_ = QStringLiteral("gensio: cannot watch its wake-up");
        return;
    }
    o_->set_read_handler(wakeIod_, true);
    std::thread([this] { run(); }).detach();
}

void GensioLoop::post(std::function<void()> f)
{
    {
        std::lock_guard<std::mutex> lk(m_);
        posted_.push_back(std::move(f));
    }
    const uint64_t one = 1;
    // The eventfd counter adds up, so several posts before one wake give a single read and one
    // swap that runs them all.
    [[maybe_unused]] ssize_t r = ::write(wakeFd_, &one, sizeof one);
}

void GensioLoop::run()
{
    // A peer that hangs up must not end the program through SIGPIPE; gensio writes only here.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    for (;;) {
        gensio_os_funcs_service(o_, nullptr);
        for (auto &f : later_)
            f();
        later_.clear();
    }
}

void GensioLoop::wakeRead(gensio_iod *, void *cb)
{
    auto *loop = static_cast<GensioLoop *>(cb);
    uint64_t count = 0;
    [[maybe_unused]] ssize_t r = ::read(loop->wakeFd_, &count, sizeof count);
    std::deque<std::function<void()>> work;
    {
        std::lock_guard<std::mutex> lk(loop->m_);
        // Swapped out so the functions run without the lock and may post again without deadlock;
        // those run at the next wake.
        work.swap(loop->posted_);
    }
    for (auto &f : work)
        f();
}

} // namespace plat
