// What ravelin-cli tells a user whose PATH cannot be opened: the next step, not just the cause.
#pragma once

#include <string>

// PATH names a folder (a mount point or a folder inside one): says which device holds it and
// that the device must be unmounted and given instead. True when PATH was a folder (the
// message went to stderr); false for anything else.
bool RefuseFolderPath(const std::string& path);

// After a failed open of PATH: a mounted device must be unmounted first; "Permission denied"
// needs root or the disk group. Prints nothing when no hint fits.
void PrintOpenHints(const std::string& path, const std::string& errorText);
