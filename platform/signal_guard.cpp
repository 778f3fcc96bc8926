#include "platform/signal_guard.h"

#include <pthread.h>

#include <initializer_list>

SignalGuard::SignalGuard() {
    sigset_t stops;
    sigemptyset(&stops);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
        sigaddset(&stops, signal);
    pthread_sigmask(SIG_BLOCK, &stops, &previous);
}

SignalGuard::~SignalGuard() {
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}
