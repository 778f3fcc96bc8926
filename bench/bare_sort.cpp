// The engine's sort and save without the command-line program around it: opens an image,
// sorts every folder by long name, and saves the tables that changed as ravelin-cli does, undo
// journal and read-back included. bench/compare.sh sets it beside ravelin-cli sort -R and the
// I/O floor. With --phases it prints the wall and CPU time of each step to stderr.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/drive.h"
#include "engine/entry_order.h"
#include "engine/folder_walk.h"
#include "platform/heap_pages.h"

namespace {

// Wall time and CPU time (user and system) of each step: where they differ, the step waited
// (for the device, mostly).
class Phases {
public:
    explicit Phases(bool shown) : shown(shown) {}
    void Mark(const char* step) {
        const auto now = std::chrono::steady_clock::now();
        const double cpu = CpuMilliseconds();
        if (shown)
            std::fprintf(stderr, "%-8s %7.1f ms  CPU %7.1f ms\n", step,
                         std::chrono::duration<double, std::milli>(now - last).count(),
                         cpu - lastCpu);
        last = now;
        lastCpu = cpu;
    }

private:
    static double CpuMilliseconds() {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
        return ms(usage.ru_utime) + ms(usage.ru_stime);
    }

    bool shown;
    std::chrono::steady_clock::time_point last = std::chrono::steady_clock::now();
    double lastCpu = CpuMilliseconds();
};

} // namespace

int main(int argc, char** argv) {
    const bool phasesShown = argc == 3 && std::strcmp(argv[2], "--phases") == 0;
    if (argc != 2 && !phasesShown) {
        std::fprintf(stderr, "usage: bare_sort IMAGE [--phases]\n");
        return 2;
    }
    Phases phases(phasesShown);
    UseHugePagesForHeap(); // as ravelin-cli does
    const std::string path = Drive::StripDiskText(argv[1]);
    Drive drive;
    if (!drive.OpenDisk(path, path + "/")) {
        std::fprintf(stderr, "%s\n", drive.GetErrorText().c_str());
        return 1;
    }
    phases.Mark("open");
    SortOptions options;
    const std::vector<Directory*> folders = CollectFolders(drive.Root(), true);
    for (Directory* folder : folders)
        folder->Sort(options);
    phases.Mark("order");
    std::vector<Directory*> changed;
    if (!drive.SaveSorted(folders, &changed)) {
        std::fprintf(stderr, "%s\n", drive.GetErrorText().c_str());
        return 1;
    }
    phases.Mark("save");
    drive.CloseDisk();
    phases.Mark("close");
    std::printf("%zu folders written\n", changed.size());
    return drive.GetErrorText().empty() ? 0 : 1;
}
