/*
 * Carries out the replace-by-rename scheme. Create opens the target's folder and a fresh hidden
 * temporary file beside the name, and the caller writes through Descriptor. Commit then fsyncs and
 * closes the file, renames it within that same folder descriptor and fsyncs the folder. Discard
 * and the destructor unlink an uncommitted temporary file, while Close only releases both
 * descriptors. KeepingErrno lets cleanup run after a failure while the caller still sees the
 * failing call's errno.
 */
#include "platform/file_replacement.h"

#include "platform/fd_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>

namespace {

// Runs a cleanup step without losing the errno of the failure being reported.
template <typename Function> void KeepingErrno(Function function) {
    const int error = errno;
    function();
    errno = error;
}

} // namespace

FileReplacement::~FileReplacement() {
    Discard();
}

bool FileReplacement::Create(const std::string& path) {
    Discard();
    failed = Step::None;
    const size_t slash = path.rfind('/');
    // A bare name uses the current folder: for "/x" slash is 0 and the folder is "/", for "a/b" it
    // is "a".
    const std::string folderPath =
        slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    name = slash == std::string::npos ? path : path.substr(slash + 1);
    // A path ending in '/' leaves an empty name, refused like "." and "..".
    if (name.empty() || name == "." || name == "..") {
        errno = EISDIR;
        return false;
    }
    folder = ::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return false;
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::mt19937 random(std::random_device{}());
    // Up to 100 random six-character suffixes are tried; only EEXIST moves on to another, and any
    // other open failure ends Create.
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string candidate = "." + name + ".";
        for (int i = 0; i < 6; ++i)
            candidate += kLetters[random() % (sizeof kLetters - 1)];
        fd = ::openat(folder, candidate.c_str(),
                      O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
        if (fd >= 0) {
            tempName = candidate;
            break;
        }
        if (errno != EEXIST) {
            KeepingErrno([this] { Close(); });
            return false;
        }
    }
    // Every attempt collided, so the loop left fd at -1.
    if (fd < 0) {
        Close();
        errno = EEXIST;
        return false;
    }
    // The caller's own file keeps its permissions (and group, where the caller may set it).
    // Another user's file, or whatever a link points at, lends the new file nothing.
    struct stat old {};
    if (::fstatat(folder, name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(old.st_mode) &&
        old.st_uid == ::geteuid()) {
        ::fchmod(fd, old.st_mode & 0777);
        [[maybe_unused]] const int group = ::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
    }
    return true;
}

bool FileReplacement::Commit() {
    if (fd < 0) {
        errno = EBADF;
        failed = Step::Flush;
        return false;
    }
    const bool flushed = ::fsync(fd) == 0;
    // The fsync errno is saved before close can overwrite it; it is reported when fsync failed,
    // and a failed close alone keeps close's own errno.
    int error = errno;
    const bool closed = ::close(fd) == 0;
    fd = -1;
    if (!flushed || !closed) {
        failed = Step::Flush;
        errno = flushed ? errno : error;
        KeepingErrno([this] { Discard(); });
        return false;
    }
    // The rename replaces whatever stands at the name, a symbolic link included, and never
    // looks through it.
    if (::renameat(folder, tempName.c_str(), folder, name.c_str()) != 0) {
        failed = Step::Rename;
        KeepingErrno([this] { Discard(); });
        return false;
    }
    // After the rename the temporary name no longer exists, so it is cleared to keep Discard from
    // unlinking anything in the folder.
    tempName.clear();
    // The folder fsync makes the rename itself durable; when it fails the new content is already
    // in place under the name.
    const bool synced = ::fsync(folder) == 0;
    error = errno;
    Close();
    if (!synced) {
        failed = Step::FolderSync;
        errno = error;
        return false;
    }
    return true;
}

void FileReplacement::Discard() {
    if (fd >= 0)
        ::close(fd);
    fd = -1;
    if (folder >= 0 && !tempName.empty())
        ::unlinkat(folder, tempName.c_str(), 0);
    tempName.clear();
    Close();
}

void FileReplacement::Close() {
    if (fd >= 0)
        ::close(fd);
    fd = -1;
    if (folder >= 0)
        ::close(folder);
    folder = -1;
}

bool ReplaceFileContent(const std::string& path, const void* bytes, size_t length) {
    FileReplacement file;
    if (!file.Create(path))
        return false;
    if (!WriteFully(file.Descriptor(), 0, bytes, length)) {
        KeepingErrno([&file] { file.Discard(); });
        return false;
    }
    return file.Commit();
}
