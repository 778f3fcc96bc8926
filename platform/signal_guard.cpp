/*
 * Blocks the stop signals for the calling thread while the guard lives and restores the thread's
 * earlier mask when it goes. StopPending reports only signals that the guard itself blocked.
 */
#include "platform/signal_guard.h"

#include <pthread.h>

namespace {
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
} // namespace

SignalGuard::SignalGuard() {
    sigset_t stops;
    sigemptyset(&stops);
    for (int signal : kStopSignals)
        sigaddset(&stops, signal);
    pthread_sigmask(SIG_BLOCK, &stops, &previous);
}

bool SignalGuard::StopPending() const {
    sigset_t pending;
    if (sigpending(&pending) != 0)
        return false;
    for (int signal : kStopSignals)
        if (sigismember(&pending, signal) && !sigismember(&previous, signal))
            return true;
    return false;
}

SignalGuard::~SignalGuard() {
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}
