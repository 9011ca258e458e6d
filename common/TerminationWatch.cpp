/*
 * Carries a signal into the Qt event loop through a pipe, with an alarm in case the loop never
 * answers. The handler writes one byte and starts the alarm; the notifier then empties the pipe
 * and runs the callback. Pipe, grace time and handlers belong to the whole process, so a second
 * call reuses the pipe and replaces the grace time.
 */
#include "common/TerminationWatch.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>

namespace oku {
namespace {
int g_termPipe[2] = {-1, -1};
volatile sig_atomic_t g_graceSeconds = 20;

void onSignal(int) {
    const int saved = errno;
    const char c = 1;
    [[maybe_unused]] ssize_t n = ::write(g_termPipe[1], &c, 1);
    // Armed by the first signal: a loop that never gets to the pipe does not keep the program alive.
    const unsigned left = ::alarm(0);
    ::alarm(left ? left : static_cast<unsigned>(g_graceSeconds));
    // The interrupted code may be about to read errno, which write() can change.
    errno = saved;
}

void onGraceOver(int) {
    ::_exit(128 + SIGTERM);
}
}  // namespace

std::unique_ptr<QSocketNotifier> WatchTermination(QObject* context, std::function<void()> onTerminate,
                                                  unsigned graceSeconds) {
    if (g_termPipe[0] < 0 && ::pipe2(g_termPipe, O_CLOEXEC | O_NONBLOCK) != 0) return nullptr;
    // Zero becomes 1, because alarm(0) cancels a timer instead of starting one.
    g_graceSeconds = static_cast<sig_atomic_t>(graceSeconds ? graceSeconds : 1);
    // The alarm's handler is in place before the handlers that can start the alarm.
    struct sigaction grace {};
    grace.sa_handler = onGraceOver;
    sigemptyset(&grace.sa_mask);
    ::sigaction(SIGALRM, &grace, nullptr);
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGINT, &sa, nullptr);
    auto notifier = std::make_unique<QSocketNotifier>(g_termPipe[0], QSocketNotifier::Read);
    QObject::connect(notifier.get(), &QSocketNotifier::activated, context, [fn = std::move(onTerminate)] {
        char buf[16];
        // The pipe does not block, so the read fails once it is empty and the loop ends. Signals
        // that gathered before this point give one call together.
        while (::read(g_termPipe[0], buf, sizeof buf) > 0) {
        }
        fn();
    });
    return notifier;
}

}  // namespace oku
