// Folders this program keeps its own state in, outside any volume it opens, and the one way
// files are made and read there. The program may run as root (sudo, or later through the
// desktop's disk service) with another user's environment, so nothing it writes as root may
// land where that user points it: the folder is root's own, taken from the password database,
// is opened without following a symbolic link and must be private, and files in it are made
// and opened without following links either.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Where undo journals live. For an effective user id of 0: <home>/.local/state/ravelin/journals
// with the home folder of uid 0 in the password database, whatever the environment says. For
// anyone else: $XDG_STATE_HOME/ravelin/journals, or ~/.local/state/ravelin/journals when
// XDG_STATE_HOME is unset or not absolute ($HOME, else the password database).
std::string JournalFolder();
// Flushes a folder's entries (a created, renamed or removed file in it) to its disk.
bool SyncFolder(const std::string& path);

// A folder of private state, opened once and used through its descriptor.
class PrivateFolder {
public:
    PrivateFolder() = default;
    ~PrivateFolder();
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;

    // Opens path, which must be a folder (not a symbolic link to one) owned by the effective
    // user that no one else may enter (no group or other permission bits). With create, the
    // folder and its missing parents are made first (mode 0700), each parent flushed to its
    // disk after a folder was made in it. False with ErrorText; Missing() tells a folder that
    // is not there (with create off) from one that may not be used.
    bool Open(const std::string& path, bool create);
    bool IsOpen() const { return fd >= 0; }
    bool Missing() const { return missing; }
    const std::string& Path() const { return path; }
    // What went wrong last, as a sentence ending in a period.
    const std::string& ErrorText() const { return errorText; }

    // Makes a new file name (O_CREAT|O_EXCL|O_NOFOLLOW|O_CLOEXEC, mode 0600) for writing: a
    // name that exists in any form, a symbolic link included, fails. The descriptor, or -1.
    int CreateFile(const std::string& name);
    // Opens name for reading when it is a regular file (not a link, not a FIFO or device) owned
    // by the effective user and at most maxBytes long; size receives its length. The
    // descriptor, or -1 with ErrorText.
    int OpenOwnFile(const std::string& name, uint64_t maxBytes, uint64_t& size);
    // True when name exists in any form (a symbolic link or anything else included).
    bool Holds(const std::string& name) const;
    // Removes name (the entry itself, never what a link points at) and flushes the folder.
    bool Remove(const std::string& name);
    bool Sync();
    // The names in the folder that end in suffix, sorted.
    std::vector<std::string> Names(const std::string& suffix) const;

private:
    bool Fail(const std::string& text);

    int fd = -1;
    bool missing = false;
    std::string path;
    std::string errorText;
};
