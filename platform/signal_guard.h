// Keeps the usual stop signals (SIGINT, SIGTERM, SIGHUP, SIGQUIT) from arriving while a piece
// of work that must not be cut in two runs: they wait, blocked, until the guard goes, and are
// then delivered as usual.
#pragma once

#include <signal.h>

class SignalGuard {
public:
    SignalGuard();
    ~SignalGuard();
    SignalGuard(const SignalGuard&) = delete;
    SignalGuard& operator=(const SignalGuard&) = delete;
    // True when one of the stop signals arrived and waits.
    bool StopPending() const;

private:
    sigset_t previous;
};
