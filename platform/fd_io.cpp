/*
 * Implements the two whole-transfer loops: each checks that the byte range fits off_t, then calls
 * pread or pwrite at offset plus the bytes already moved until the full length has moved, retrying
 * on EINTR and turning a zero-byte result into a failure.
 */
#include "platform/fd_io.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace {

// An offset range that off_t cannot express is refused before any transfer.
bool FitsOffset(uint64_t offset, size_t length) {
    // Written as a subtraction so offset + length is never computed and cannot wrap: offset
    // INT64_MAX with length 1 is refused, with length 0 accepted.
    return offset <= static_cast<uint64_t>(INT64_MAX) &&
           length <= static_cast<uint64_t>(INT64_MAX) - offset;
}

} // namespace

bool ReadFully(int fd, uint64_t offset, void* destination, size_t length) {
    if (!FitsOffset(offset, length)) {
        errno = EINVAL;
        return false;
    }
    auto* bytes = static_cast<uint8_t*>(destination);
    size_t done = 0;
    while (done < length) {
        // A partial count is normal here; the next pass asks only for the remaining bytes.
        ssize_t n = ::pread(fd, bytes + done, length - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0) {
            errno = EIO; // past the end
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

bool WriteFully(int fd, uint64_t offset, const void* source, size_t length) {
    if (!FitsOffset(offset, length)) {
        errno = EINVAL;
        return false;
    }
    const auto* bytes = static_cast<const uint8_t*>(source);
    size_t done = 0;
    while (done < length) {
        ssize_t n = ::pwrite(fd, bytes + done, length - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0) {
            // A write that moves nothing would loop forever, so it ends the transfer.
            errno = ENOSPC;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}
