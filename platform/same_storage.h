// Whether two paths name the same bytes on disk, so that copying one onto the other would
// destroy the source as it is read.
#pragma once

#include <string>

// True when both paths exist and are the same file (also through hard or symbolic links), the
// same block device, or a loop device (or a partition of one) and its backing file, or two
// loop devices over one file; a partition of an image ("IMAGE@N") is stored in IMAGE. A path
// that does not exist shares nothing.
bool SharesStorage(const std::string& first, const std::string& second);
