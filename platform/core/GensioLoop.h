#pragma once
// The one gensio event loop of the process, on a thread of its own. gensio keeps process-wide
// state tied to its first OS handler, and its handler wakes a waiting thread only by a signal,
// so every gensio call is made on this thread: other threads hand it work with post().
#include <QString>

#include <deque>
#include <functional>
#include <mutex>
#include <vector>

struct gensio_iod;
struct gensio_os_funcs;

namespace plat {

class GensioLoop {
public:
    // Started on first use and never torn down: it outlives every port, whatever the order in
    // which the program ends.
    static GensioLoop &instance();

    // Empty when the loop runs; otherwise why it could not start.
    QString failure() const { return failure_; }
    gensio_os_funcs *os() const { return o_; }

    // Runs f on the loop thread, after everything posted before it.
    void post(std::function<void()> f);
    // Loop thread: runs f once the current round of callbacks is over (gensio frees nothing
    // from inside its own callbacks).
    void later(std::function<void()> f) { later_.push_back(std::move(f)); }

private:
    GensioLoop();
    void run();
    static void wakeRead(gensio_iod *iod, void *cb);

    QString failure_;
    int wakeFd_ = -1;
    gensio_os_funcs *o_ = nullptr;
    gensio_iod *wakeIod_ = nullptr;
    std::vector<std::function<void()>> later_;
    std::mutex m_;
    std::deque<std::function<void()>> posted_;
};

} // namespace plat
