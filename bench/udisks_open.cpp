// udisks_open: what an open through UDisks2 costs beside a direct open of the same device.
//
//   udisks_open DEVICE USER [ROUNDS]   (as root, with UDisks2 and polkit running and polkit
//                                       letting USER open devices without a password)
//
// Each round opens DEVICE read-write with BlockDevice, takes its lock and closes it: first as
// root (a direct open and an O_EXCL reopen), then in a child that has become USER, where the
// open fails with EACCES and goes to UDisks2 (Block.OpenDevice with O_EXCL; polkit decides).
// Prints the median and the spread of each, and the difference. bench/udisks_open.sh makes the
// loop device, the services and the user.
#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/block_device.h"

namespace {

int g_busyRounds = 0;

// Microseconds of each round; empty when an open failed (its reason on stderr).
std::vector<double> TimeOpens(const std::string& device, int rounds, bool expectUdisks) {
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        auto start = std::chrono::steady_clock::now();
        BlockDevice disk;
        bool ok = disk.Open(device) && disk.Lock();
        if (!ok && disk.LastError() == EBUSY) {
            // Right after a close, the device is now and then still claimed for a moment (seen
            // through UDisks2 only): count it, wait, and time the round again.
            ++g_busyRounds;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            start = std::chrono::steady_clock::now();
            ok = disk.Open(device) && disk.Lock();
        }
        const bool throughUdisks = disk.IsThroughUdisks();
        disk.Close();
        const auto end = std::chrono::steady_clock::now();
        if (!ok || throughUdisks != expectUdisks) {
            std::fprintf(stderr, "udisks_open: round %d: %s%s\n", i,
                         ok ? "opened the other way" : "open failed: ",
                         ok ? "" : DescribeUdisksResult(disk.UdisksOutcome()).c_str());
            return {};
        }
        times.push_back(std::chrono::duration<double, std::micro>(end - start).count());
    }
    return times;
}

void Report(const char* name, std::vector<double> times) {
    std::sort(times.begin(), times.end());
    const size_t n = times.size();
    std::printf("%-14s rounds %3zu  median %9.1f us  p10 %9.1f us  p90 %9.1f us\n", name, n,
                times[n / 2], times[n / 10], times[n * 9 / 10]);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: udisks_open DEVICE USER [ROUNDS]\n");
        return 2;
    }
    const std::string device = argv[1];
    const passwd* user = getpwnam(argv[2]);
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 50;
    if (geteuid() != 0 || !user || rounds < 10) {
        std::fprintf(stderr, "udisks_open: run as root, with an existing USER, 10 rounds or more\n");
        return 2;
    }
    TimeOpens(device, 3, false); // warm: the device's pages, the program's own code
    const std::vector<double> direct = TimeOpens(device, rounds, false);
    if (direct.empty())
        return 1;
    if (g_busyRounds > 0)
        std::fprintf(stderr, "udisks_open: %d direct rounds found the device busy\n",
                     g_busyRounds);

    int results[2];
    if (pipe(results) != 0)
        return 1;
    const pid_t child = fork();
    if (child == 0) {
        close(results[0]);
        if (setgroups(0, nullptr) != 0 || setgid(user->pw_gid) != 0 || setuid(user->pw_uid) != 0)
            _exit(1);
        TimeOpens(device, 3, true);
        const std::vector<double> brokered = TimeOpens(device, rounds, true);
        if (brokered.empty())
            _exit(1);
        if (g_busyRounds > 0)
            std::fprintf(stderr, "udisks_open: %d rounds found the device busy and were retried\n",
                         g_busyRounds);
        const ssize_t size = static_cast<ssize_t>(brokered.size() * sizeof(double));
        _exit(write(results[1], brokered.data(), static_cast<size_t>(size)) == size ? 0 : 1);
    }
    close(results[1]);
    std::vector<double> brokered(static_cast<size_t>(rounds));
    const ssize_t want = static_cast<ssize_t>(brokered.size() * sizeof(double));
    ssize_t got = 0;
    while (got < want) {
        const ssize_t n = read(results[0], reinterpret_cast<char*>(brokered.data()) + got,
                               static_cast<size_t>(want - got));
        if (n <= 0)
            break;
        got += n;
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (got != want || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return 1;

    Report("direct (root)", direct);
    Report("UDisks2 (user)", brokered);
    std::sort(brokered.begin(), brokered.end());
    std::vector<double> sortedDirect = direct;
    std::sort(sortedDirect.begin(), sortedDirect.end());
    std::printf("extra time of an open through UDisks2: %.1f ms (median)\n",
                (brokered[brokered.size() / 2] - sortedDirect[sortedDirect.size() / 2]) / 1000.0);
    return 0;
}
