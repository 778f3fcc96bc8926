/*
 * Locates the journal folder under the user's state directory and gives a PrivateFolder handle on
 * it. Open can create missing folders, opens the folder itself without following a final link, and
 * refuses it unless the effective user owns it with no group or other permission bits. Later calls
 * work relative to that descriptor through openat, unlinkat and fstatat, so they act on the folder
 * that was opened even if its path changes. Failures store a message in errorText through Fail.
 * Removals and newly made folders are flushed to disk through their containing folder.
 */
#include "platform/state_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "resources/strings.h"

namespace {

std::string PasswordHome(uid_t uid) {
    const passwd* entry = getpwuid(uid);
    // An entry with no absolute home falls back to "/".
    return entry && entry->pw_dir && entry->pw_dir[0] == '/' ? entry->pw_dir : "/";
}

std::string HomeFolder() {
    // HOME is used only when it is absolute. Otherwise the password entry of the real user gives
    // the home.
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/')
        return home;
    return PasswordHome(getuid());
}

std::string ErrnoText(int code) {
    return strerror(code);
}

// The folder above path ("/a/b" gives "/a", "/a" gives "/").
std::string Parent(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    // "/a" has its slash at index 0 and gives "/". A path with no slash also gives "/".
    return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

// Makes path's missing folders from the top down, flushing each parent a folder was made in.
bool MakeFolders(const std::string& path) {
    struct stat info {};
    // An existing path succeeds whatever its kind. Any stat error other than ENOENT stops the
    // walk.
    if (stat(path.c_str(), &info) == 0)
        return true;
    if (errno != ENOENT)
        return false;
    // Parents are made first, recursing up towards "/". For example, if only /h/u exists,
    // /h/u/.local/state makes .local and then .local/state.
    if (path != "/" && !MakeFolders(Parent(path)))
        return false;
    // EEXIST means the folder appeared between stat and mkdir. That counts as success, and no
    // flush is done.
    if (mkdir(path.c_str(), 0700) != 0)
        return errno == EEXIST;
    // Flushing the parent makes the new folder entry durable.
    return SyncFolder(Parent(path));
}

} // namespace

std::string JournalFolder() {
    // For root, the journals go under root's home from the password database, and HOME and
    // XDG_STATE_HOME are ignored.
    if (geteuid() == 0)
        return PasswordHome(0) + "/.local/state/ravelin/journals";
    const char* state = std::getenv("XDG_STATE_HOME");
    const std::string base =
        state && state[0] == '/' ? std::string(state) : HomeFolder() + "/.local/state";
    return base + "/ravelin/journals";
}

bool SyncFolder(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = fsync(fd) == 0;
    // close may change errno, so fsync's error is saved and restored for the caller.
    const int error = errno;
    ::close(fd);
    errno = error;
    return synced;
}

PrivateFolder::~PrivateFolder() {
    if (fd >= 0)
        ::close(fd);
}

bool PrivateFolder::Fail(const std::string& text) {
    errorText = text;
    return false;
}

bool PrivateFolder::Open(const std::string& folder, bool create) {
    // Open may be called again: the earlier descriptor is closed and all state is reset first.
    if (fd >= 0)
        ::close(fd);
    fd = -1;
    missing = false;
    path = folder;
    // Trailing slashes are dropped, keeping a lone "/", so messages and Parent see one spelling of
    // the path.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    if (path.empty() || path[0] != '/')
        return Fail(FormatText("The state folder %s is not an absolute path.", path.c_str()));
    if (create && !MakeFolders(path))
        return Fail(
            FormatText("Can't make the folder %s: %s.", path.c_str(), ErrnoText(errno).c_str()));
    // O_NOFOLLOW makes a symbolic link in the last component fail with ELOOP instead of opening
    // its target.
    fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        // missing lets the caller tell an absent folder apart from other failures.
        missing = error == ENOENT;
        if (error == ELOOP || error == ENOTDIR)
            return Fail(FormatText("The state folder %s is a symbolic link or no folder; this "
                                   "program uses only a real folder of its own there.",
                                   path.c_str()));
        return Fail(
            FormatText("Can't open the folder %s: %s.", path.c_str(), ErrnoText(error).c_str()));
    }
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISDIR(info.st_mode)) {
        ::close(fd);
        fd = -1;
        return Fail(FormatText("Can't use the folder %s: it is no folder.", path.c_str()));
    }
    // Mask 077 selects the group and other permission bits. Any one of them set, as in mode 0750,
    // is refused, and so is any other owner.
    if (info.st_uid != geteuid() || (info.st_mode & 077) != 0) {
        ::close(fd);
        fd = -1;
        return Fail(FormatText(
            "The state folder %s %s, so what this program keeps there could be changed or "
            "replaced by someone else; nothing is read from it or written to it. (It should be "
            "owned by user %u with mode 0700.)",
            path.c_str(),
            info.st_uid != geteuid() ? "belongs to another user" : "is open to other users",
            static_cast<unsigned>(geteuid())));
    }
    return true;
}

int PrivateFolder::CreateFile(const std::string& name) {
    // O_EXCL with O_NOFOLLOW fails when the name exists in any form, including as a link. The new
    // file has mode 0600, and the caller must close the returned descriptor.
    const int file =
        ::openat(fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (file < 0) {
        // Building the message may change errno, so the open's error is saved and restored.
        const int error = errno;
        Fail(FormatText("Can't make %s/%s: %s.", path.c_str(), name.c_str(),
                        ErrnoText(error).c_str()));
        errno = error;
    }
    return file;
}

int PrivateFolder::OpenOwnFile(const std::string& name, uint64_t maxBytes, uint64_t& size) {
    size = 0;
    // O_NONBLOCK: a FIFO put there would otherwise hold the open until someone writes to it.
    const int file =
        ::openat(fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (file < 0) {
        const int error = errno;
        if (error == ELOOP)
            Fail(FormatText("%s/%s is a symbolic link; it is not followed.", path.c_str(),
                            name.c_str()));
        else
            Fail(FormatText("Can't open %s/%s: %s.", path.c_str(), name.c_str(),
                            ErrnoText(error).c_str()));
        errno = error;
        return -1;
    }
    struct stat info {};
    std::string problem;
    // The checks run in order and only the first problem is reported. Any problem closes the file
    // and sets errno to EPERM.
    if (fstat(file, &info) != 0)
        problem = ErrnoText(errno);
    else if (!S_ISREG(info.st_mode))
        problem = "it is not a regular file";
    else if (info.st_uid != geteuid())
        problem = FormatText("it belongs to user %u, not to user %u",
                             static_cast<unsigned>(info.st_uid), static_cast<unsigned>(geteuid()));
    else if (static_cast<uint64_t>(info.st_size) > maxBytes)
        problem = FormatText("at %lld bytes it is larger than any file of this program there "
                             "(%llu bytes at most)",
                             static_cast<long long>(info.st_size),
                             static_cast<unsigned long long>(maxBytes));
    if (!problem.empty()) {
        ::close(file);
        Fail(FormatText("%s/%s is not read: %s.", path.c_str(), name.c_str(), problem.c_str()));
        errno = EPERM;
        return -1;
    }
    // Back to blocking reads for a regular file (they never block long anyway).
    fcntl(file, F_SETFL, fcntl(file, F_GETFL) & ~O_NONBLOCK);
    size = static_cast<uint64_t>(info.st_size);
    return file;
}

bool PrivateFolder::Holds(const std::string& name) const {
    struct stat info {};
    // AT_SYMLINK_NOFOLLOW lets a link by that name count as present even when its target is
    // missing. Returns false when no folder is open.
    return fd >= 0 && fstatat(fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
}

bool PrivateFolder::Sync() {
    // Flushes the folder's entries to disk, making earlier creations and removals durable.
    if (fsync(fd) != 0)
        return Fail(
            FormatText("Can't flush the folder %s: %s.", path.c_str(), ErrnoText(errno).c_str()));
    return true;
}

bool PrivateFolder::Remove(const std::string& name) {
    // A name that is already gone is not an error, and the folder is still flushed.
    if (::unlinkat(fd, name.c_str(), 0) != 0 && errno != ENOENT)
        return Fail(FormatText("Can't remove %s/%s: %s.", path.c_str(), name.c_str(),
                               ErrnoText(errno).c_str()));
    return Sync();
}

std::vector<std::string> PrivateFolder::Names(const std::string& suffix) const {
    std::vector<std::string> names;
    // fdopendir takes over the descriptor it is given and closedir closes it, so a separate
    // descriptor is opened on the folder and fd stays open.
    const int copy = fd >= 0 ? ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
    DIR* dir = copy >= 0 ? fdopendir(copy) : nullptr;
    if (!dir) {
        if (copy >= 0)
            ::close(copy);
        return names;
    }
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        // A name must be longer than the suffix, so a name equal to the suffix is left out. The
        // result is sorted to give a stable order.
        if (name.size() > suffix.size() &&
            name.compare(name.size() - suffix.size(), std::string::npos, suffix) == 0)
            names.push_back(name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}
