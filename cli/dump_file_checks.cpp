/*
 * Runs three checks before a backup or restore touches a disk, and each prints its reason on
 * stderr before returning false. CheckBackupTarget refuses to replace an existing dump file unless
 * forced. CheckRestoreSource makes sure the dump opens and, when it is a regular file, matches the
 * range size to the byte. ConfirmRestore asks a person at a terminal before any sector is
 * overwritten.
 */
#include "cli/dump_file_checks.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <sys/stat.h>
#include <unistd.h>

#include "cli/terminal_text.h"
#include "platform/same_storage.h"
#include "resources/strings.h"

bool CheckBackupTarget(const char* command, const std::string& device, const std::string& file,
                       bool force) {
    // The check passes when forced, when stat fails (taken as no file there), or when the file
    // shares storage with the device; only an existing file on separate storage is refused.
    struct stat info {};
    // A dump that is the disk itself is the copy task's to refuse, with its own words.
    if (force || ::stat(file.c_str(), &info) != 0 || SharesStorage(device, file))
        return true;
    std::fprintf(stderr,
                 "ravelin-cli %s: %s already exists; nothing was written.\n"
                 "  Give another FILE, or --force to overwrite it.\n",
                 command, Printable(file).c_str());
    return false;
}

bool CheckRestoreSource(const char* command, const std::string& file, uint64_t rangeBytes) {
    const int handle = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (handle < 0) {
        std::fprintf(stderr, "ravelin-cli %s: %s (%s: %s)\n", command,
                     LoadString(IDS_CANT_OPEN_BACKUP), Printable(file).c_str(),
                     std::strerror(errno));
        return false;
    }
    struct stat info {};
    // Only a regular file is held to the range size; a dump that is not one (a device, a pipe), or
    // whose fstat fails, passes without a size check.
    const bool regular = ::fstat(handle, &info) == 0 && S_ISREG(info.st_mode);
    ::close(handle);
    if (!regular || static_cast<uint64_t>(info.st_size) == rangeBytes)
        return true;
    std::fprintf(stderr,
                 "ravelin-cli %s: the dump %s holds %llu bytes, but the sectors to restore are "
                 "%llu bytes; nothing was written.\n"
                 "  Give --start and --end of the range the dump was made from.\n",
                 command, Printable(file).c_str(), static_cast<unsigned long long>(info.st_size),
                 static_cast<unsigned long long>(rangeBytes));
    return false;
}

bool ConfirmRestore(const std::string& device, const std::string& file, int64_t start,
                    int64_t end) {
    if (!::isatty(STDIN_FILENO))
        return true;
    // end is exclusive, so the prompt shows end - 1 as the last sector; for example, start 0 and
    // end 2048 read "0..2047".
    std::fprintf(stderr, "Overwrite sectors %lld..%lld of %s with %s? [y/N] ",
                 static_cast<long long>(start), static_cast<long long>(end - 1),
                 Printable(device).c_str(), Printable(file).c_str());
    std::fflush(stderr);
    std::string answer;
    // End of input counts as an empty answer, which falls through to no.
    if (!std::getline(std::cin, answer))
        answer.clear();
    if (answer == "y" || answer == "Y" || answer == "yes" || answer == "Yes")
        return true;
    std::fprintf(stderr, "Nothing was written.\n");
    return false;
}
