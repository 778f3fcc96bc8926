// Every test program gets a home of its own, made when it starts and removed when it ends, so
// that the undo journals and settings of the volumes it saves never meet those of another test
// program running at the same time (test images made alike share a volume identity), nor the
// machine's own. Run as root, the program's state comes from root's home in the password
// database, whatever the environment says: the test program then moves into a mount namespace
// of its own and mounts the fresh folder over that home, for itself and the programs it starts.
// Run as anyone else, XDG_STATE_HOME points into the fresh folder.
#include <ftw.h>
#include <pwd.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) {
    return ::remove(path);
}

class PrivateHome {
public:
    PrivateHome() {
        char pattern[] = "/tmp/ravelin-test-home-XXXXXX";
        if (!mkdtemp(pattern))
            return;
        folder = pattern;
        owner = getpid();
        if (geteuid() == 0) {
            const passwd* entry = getpwuid(0);
            if (!entry || !entry->pw_dir || unshare(CLONE_NEWNS) != 0 ||
                mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                mount(folder.c_str(), entry->pw_dir, nullptr, MS_BIND, nullptr) != 0)
                std::fprintf(stderr,
                             "test home: can't mount %s over root's home; journals go to "
                             "the real one\n",
                             folder.c_str());
            else
                setenv("HOME", entry->pw_dir, 1);
        }
        setenv("XDG_STATE_HOME", (folder + "/.local/state").c_str(), 1);
    }
    ~PrivateHome() {
        if (!folder.empty() && getpid() == owner)
            nftw(folder.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
    }

private:
    std::string folder;
    pid_t owner = 0;
};

const PrivateHome home;

} // namespace
