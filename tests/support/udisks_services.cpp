/*
 * Starts the services through the script with a fresh state folder and reads the three user names
 * from its output; the destructor stops them with the same folder and then deletes it. The free
 * functions run a command or a callback as one of those users, or wait for UDisks2 to see a new
 * block device.
 */
#include "support/udisks_services.h"

#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <thread>

#include "platform/udisks.h"

namespace {

// Gives the value of the first word that starts with name=, or empty: Field("allowed=a denied=b",
// "denied") gives b.
std::string Field(const std::string& line, const std::string& name) {
    std::istringstream words(line);
    std::string word;
    while (words >> word)
        if (word.rfind(name + "=", 0) == 0)
            return word.substr(name.size() + 1);
    return {};
}

} // namespace

UdisksServices::UdisksServices() {
    char pattern[] = "/tmp/ravelin-udisks-XXXXXX";
    if (!mkdtemp(pattern)) {
        reason = "mkdtemp failed";
        return;
    }
    state = pattern;
    CommandResult r = RunCommand({"bash", RAVELIN_UDISKS_SERVICES, "start", state});
    if (r.status != 0) {
        reason = "the UDisks2 services are not available: " + r.output;
        return;
    }
    // Parsing starts at the last allowed=, so anything the script prints before the names is
    // ignored.
    const std::string line = r.output.substr(r.output.rfind("allowed="));
    allowedUser = Field(line, "allowed");
    deniedUser = Field(line, "denied");
    askingUser = Field(line, "asking");
    running = !allowedUser.empty() && !deniedUser.empty() && !askingUser.empty();
    if (!running)
        reason = "unexpected output of udisks_services.sh: " + r.output;
}

UdisksServices::~UdisksServices() {
    // An empty state means mkdtemp failed and the script was never started.
    if (state.empty())
        return;
    RunCommand({"bash", RAVELIN_UDISKS_SERVICES, "stop", state});
    RunCommand({"rm", "-rf", state});
}

UdisksServices& SharedUdisksServices() {
    // Built on the first call and destroyed at program exit, so one set of services serves every
    // test.
    static UdisksServices services;
    return services;
}

CommandResult RunAsUser(const std::string& user, const std::vector<std::string>& argv,
                        const std::vector<std::string>& environment) {
    char pattern[] = "/tmp/ravelin-home-XXXXXX";
    if (!mkdtemp(pattern))
        return {};
    const std::string home = pattern;
    // The user owns the home folder so the command can write there, including the state folder
    // inside it.
    RunCommand({"chown", user, home});
    std::string command;
    for (const std::string& arg : argv) {
        std::string quoted = "'";
        // Each argument goes in single quotes, with an embedded quote written as '\''; it's
        // becomes 'it'\''s'.
        for (char c : arg)
            quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
        command += quoted + "' ";
    }
    std::vector<std::string> run{
        "runuser", "-u", user, "--", "env", "HOME=" + home, "XDG_STATE_HOME=" + home + "/state"};
    run.insert(run.end(), environment.begin(), environment.end());
    run.insert(run.end(), {"sh", "-c", command + "</dev/null"});
    CommandResult result = RunCommand(run);
    RunCommand({"rm", "-rf", home});
    return result;
}

std::string InProcessAs(const std::string& user, const std::function<std::string()>& work) {
    const passwd* account = getpwnam(user.c_str());
    if (!account)
        return "child failed: no user " + user;
    const uid_t uid = account->pw_uid;
    const gid_t gid = account->pw_gid;
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return "child failed: pipe";
    const pid_t child = fork();
    if (child == 0) {
        close(pipeFds[0]);
        std::string text;
        // Groups are dropped and the group id is set before the user id, since once the user id is
        // given up the process may no longer change them.
        if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0)
            text = "child failed: could not become " + user;
        else
            text = work();
        const char* data = text.data();
        size_t left = text.size();
        while (left > 0) {
            const ssize_t n = write(pipeFds[1], data, left);
            if (n <= 0)
                break;
            data += n;
            left -= static_cast<size_t>(n);
        }
        // _exit skips atexit handlers and static destructors, so the child does not stop the
        // shared services or tear down other state of the parent.
        _exit(0);
    }
    // The parent closes its write end so that read sees end of file once the child has gone.
    close(pipeFds[1]);
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<size_t>(n));
    close(pipeFds[0]);
    int status = 0;
    // A failed fork, a failed wait or a child ended by a signal each give the prefix plus whatever
    // text arrived.
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return "child failed: " + text;
    return text;
}

bool WaitForUdisksObject(const std::string& devicePath) {
    RunCommand({"udevadm", "settle", "--timeout=5"});
    // Polls 50 times at 100 ms after udev settles, which is the 5 s limit.
    for (int i = 0; i < 50; ++i) {
        std::string object;
        if (FindUdisksBlock(devicePath, object).Ok())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}
