/*
 * Turns SIGTERM and SIGINT into a call on the event loop: the handler only writes one byte to a
 * non-blocking pipe, and a notifier on the pipe's read end runs the callback in the context's
 * thread.
 */
#include "TerminationSignals.h"

#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace plat {

namespace {
int g_pipe[2] = {-1, -1};

void handler(int)
{
    const char c = 1;
    [[maybe_unused]] ssize_t r = ::write(g_pipe[1], &c, 1);
}
} // namespace

void onTerminationSignal(QObject *context, std::function<void()> onSignal)
{
    if (g_pipe[0] < 0 && ::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    auto *n = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, context);
    n->setObjectName(QStringLiteral("TerminationSignalNotifier"));
    QObject::connect(n, &QSocketNotifier::activated, context, [onSignal = std::move(onSignal)] {
        char buf[16];
        // Empties the pipe so the notifier stays quiet until a later signal writes again.
        while (::read(g_pipe[0], buf, sizeof buf) > 0) {
        }
        onSignal();
    });
    struct sigaction sa {};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGINT, &sa, nullptr);
}

} // namespace plat
