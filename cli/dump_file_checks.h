// The checks ravelin-cli makes on a dump file before a backup or restore starts, so that a
// mistake is refused before anything is opened for writing.
#pragma once

#include <cstdint>
#include <string>

// backup: an existing file is overwritten only with force. False after a complaint on stderr.
bool CheckBackupTarget(const char* command, const std::string& device, const std::string& file,
                       bool force);

// restore: the dump must open and (a regular file) hold exactly the range's bytes. False
// after a complaint on stderr naming both sizes.
bool CheckRestoreSource(const char* command, const std::string& file, uint64_t rangeBytes);

// restore on a terminal: asks before the sectors are overwritten; true on "y" or "yes".
// Without a terminal on stdin there is nobody to ask: true (scripts pass --yes to be plain).
bool ConfirmRestore(const std::string& device, const std::string& file, int64_t start, int64_t end);
