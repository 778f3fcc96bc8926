// Writing a file by replacing it: the new content goes to a temporary file made in the folder of
// the name as given, which is renamed over that name once complete. Nothing is ever written
// through a symbolic link: a link standing at the name is itself replaced by the new file, and
// the temporary file is created with O_EXCL|O_NOFOLLOW, so another user who can write into the
// folder cannot point the write at a file of their choice. A file that is replaced keeps its
// permissions only when it belongs to the caller; the new file always belongs to the caller.
#pragma once

#include <cstddef>
#include <string>

class FileReplacement {
public:
    // What Commit was doing when it failed.
    enum class Step { None, Flush, Rename, FolderSync };

    FileReplacement() = default;
    ~FileReplacement(); // an uncommitted temporary file is removed
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    // Opens the folder of path and creates ".NAME.XXXXXX" in it (mode 0666 less the umask, or
    // the mode of the caller's own regular file at path). False with errno set.
    bool Create(const std::string& path);
    // The temporary file, open for reading and writing; -1 before Create.
    int Descriptor() const { return fd; }
    // Flushes and closes the temporary file, renames it over the name (in the folder opened by
    // Create, whatever that folder's path names by now) and flushes the folder. False with
    // errno set and FailedStep() saying where; the temporary file is then removed.
    bool Commit();
    // Closes and removes the temporary file.
    void Discard();
    Step FailedStep() const { return failed; }

private:
    void Close();

    int folder = -1;
    int fd = -1;
    std::string name;     // the last component of the path as given
    std::string tempName; // the temporary file's name in folder
    Step failed = Step::None;
};

// Replaces path with exactly these bytes, as above. False with errno set (path unchanged).
bool ReplaceFileContent(const std::string& path, const void* bytes, size_t length);
