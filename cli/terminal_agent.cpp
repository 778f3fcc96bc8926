#include "cli/terminal_agent.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

extern char** environ;

namespace {

pid_t g_agent = -1;

void StopAgent() {
    if (g_agent <= 0)
        return;
    kill(g_agent, SIGTERM);
    waitpid(g_agent, nullptr, 0);
    g_agent = -1;
}

} // namespace

void StartTerminalAgent() {
    if (g_agent > 0)
        return;
    int notify[2];
    if (pipe2(notify, O_CLOEXEC) != 0)
        return;
    // The agent closes the descriptor it is given once it has registered with polkit.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, notify[1], 3);
    const std::string pid = std::to_string(getpid());
    const char* argv[] = {"pkttyagent", "--process",  pid.c_str(), "--notify-fd",
                          "3",          "--fallback", nullptr};
    pid_t agent = -1;
    const int spawned = posix_spawnp(&agent, "pkttyagent", &actions, nullptr,
                                     const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(notify[1]);
    if (spawned != 0) {
        close(notify[0]);
        return;
    }
    g_agent = agent;
    std::atexit(StopAgent);
    // Wait (at most 10 s) for the end of the notification descriptor: registered, or gone.
    pollfd wait{notify[0], POLLIN, 0};
    char byte;
    while (poll(&wait, 1, 10000) > 0 && read(notify[0], &byte, 1) > 0) {
    }
    close(notify[0]);
}
