// Whole transfers on a file descriptor at a 64-bit offset: pread/pwrite repeated until every
// byte has moved. The one pair of loops that the block-device layer and the disk backup share.
#pragma once

#include <cstddef>
#include <cstdint>

// Reads exactly length bytes at offset. False with errno set on failure; a file that ends
// before the last byte fails with EIO (the transfer fails as a whole).
bool ReadFully(int fd, uint64_t offset, void* destination, size_t length);
// Writes exactly length bytes at offset. False with errno set on failure (ENOSPC when the
// system accepted no more bytes).
bool WriteFully(int fd, uint64_t offset, const void* source, size_t length);
