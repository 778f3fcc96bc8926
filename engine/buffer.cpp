/*
 * Implements Buffer over one malloc'd block of capacity + 1 bytes: length bytes of data, then a
 * zero that Terminate writes after each change, so the contents can be read as a C string.
 * SetCapacity is the one place that reallocates; the constructors, GetBuffer, Assign, Append and
 * the shrinking removals all go through it. A failed reallocation returns false and leaves the old
 * block and capacity as they were.
 */
#include "engine/buffer.h"

#include <cstdlib>
#include <cstring>

// The capacity is n but the length stays 0; if allocation fails, the buffer stays without storage.
Buffer::Buffer(uint32_t n) {
    if (SetCapacity(n))
        Terminate();
}

Buffer::Buffer(uint32_t count, uint8_t fill) {
    if (SetCapacity(count)) {
        if (count)
            std::memset(data, fill, count);
        length = count;
        Terminate();
    }
}

Buffer::Buffer(uint32_t n, const void* source, uint32_t sourceLength) {
    if (SetCapacity(n)) {
        // At most n bytes are kept: capacity 4 with a 10-byte source keeps the first 4.
        uint32_t count = n < sourceLength ? n : sourceLength;
        if (count)
            std::memcpy(data, source, count);
        length = count;
        Terminate();
    }
}

Buffer::~Buffer() {
    std::free(data);
}

void Buffer::Terminate() {
    // data[length] is in bounds because the block is one byte longer than capacity and length
    // never exceeds capacity.
    if (data)
        data[length] = 0;
}

uint8_t* Buffer::GetBuffer(uint32_t n) {
    // The length is kept, cut to n if it was larger.
    return SetCapacity(n) ? data : nullptr;
}
uint8_t* Buffer::GetData() const {
    return data;
}
uint8_t* Buffer::GetBytes() const {
    return data;
}
uint8_t Buffer::GetAt(uint32_t i) const {
    return data[i];
}
void Buffer::SetAt(uint32_t i, uint8_t b) {
    data[i] = b;
}
uint8_t Buffer::ByteAt(uint32_t i) const {
    return data[i];
}
uint8_t* Buffer::GetPointerAt(uint32_t i) const {
    return data + i;
}
void Buffer::Empty() {
    length = 0;
}

void Buffer::Free() {
    std::free(data);
    data = nullptr;
    capacity = length = 0;
}

bool Buffer::SetCapacity(uint32_t n) {
    // The same capacity needs no work only when storage exists or the capacity is 0; otherwise
    // realloc runs.
    if (n == capacity && (data || n == 0))
        return true;
    if (n == 0) {
        Free();
        return true;
    }
    // The extra byte holds the terminator; widening to size_t keeps n = UINT32_MAX from wrapping
    // to a zero-byte request.
    auto* storage = static_cast<uint8_t*>(std::realloc(data, static_cast<size_t>(n) + 1));
    if (!storage)
        return false;
    data = storage;
    capacity = n;
    // Shrinking below the length drops the tail.
    if (length > n)
        length = n;
    data[length] = 0;
    return true;
}

bool Buffer::IsFull() const {
    return length == capacity;
}
uint32_t Buffer::GetCapacity() const {
    return capacity;
}
uint32_t Buffer::GetFreeSpace() const {
    return capacity - length;
}
uint32_t Buffer::GetLength() const {
    return length;
}

bool Buffer::SetLength(uint32_t n) {
    // The length is clamped to capacity (capacity 10 with n = 15 gives 10), and the call always
    // reports success.
    length = n <= capacity ? n : capacity;
    return true;
}

void Buffer::Assign(const Buffer& other) {
    if (&other == this)
        return;
    if (SetCapacity(other.length) && other.length)
        std::memcpy(data, other.data, other.length);
    // If SetCapacity failed, the length is clamped to whatever capacity is left.
    length = other.length <= capacity ? other.length : capacity;
    Terminate();
}

bool Buffer::RemoveHead(uint32_t n, bool shrink) {
    if (n == 0)
        return true;
    // Removing the whole length or more frees the storage instead of just emptying it.
    if (n >= length)
        return SetCapacity(0);
    std::memmove(data, data + n, length - n);
    length -= n;
    // The buffer shrinks only when capacity exceeds twice the remaining length: capacity 100 with
    // 40 bytes left shrinks to 40.
    if (shrink && capacity > 2 * length)
        return SetCapacity(length);
    Terminate();
    return true;
}

bool Buffer::Remove(uint32_t position, uint32_t count, bool shrink) {
    if (count == 0)
        return true;
    if (position == 0)
        return RemoveHead(count, shrink);
    if (position > length)
        return false;
    // The 64-bit sum keeps position + count from wrapping. A range reaching the end only cuts the
    // length: length 10, position 6, count 4 gives length 6.
    if (static_cast<uint64_t>(position) + count >= length) {
        if (shrink)
            return SetCapacity(position < length ? position : length);
        length = position;
        Terminate();
        return true;
    }
    std::memmove(data + position, data + position + count, length - position - count);
    length -= count;
    Terminate();
    if (shrink && capacity > 2 * length)
        return SetCapacity(length);
    return true;
}

bool Buffer::AppendBuffer(const Buffer& other, bool grow) {
    // Append returns 0 both on failure and for an empty source, so an empty other counts as
    // success.
    return Append(other.data, other.length, grow) > 0 || other.length == 0;
}

uint32_t Buffer::Append(const void* bytes, uint32_t n, bool grow) {
    // When growing, capacity becomes exactly length + n, with no slack; the limit keeps the sum
    // and its terminator byte within 32 bits. Without growing, the copy is cut to the free space:
    // capacity 8, length 6 and n = 5 append 2 and return 2.
    if (static_cast<uint64_t>(length) + n > capacity) {
        if (grow) {
            if (static_cast<uint64_t>(length) + n > UINT32_MAX - 1 || !SetCapacity(length + n))
                return 0;
        } else {
            if (!data)
                return 0;
            n = capacity - length;
        }
    }
    if (n && bytes)
        std::memmove(data + length, bytes, n);
    length += n;
    Terminate();
    return n;
}

uint32_t Buffer::Replace(uint8_t from, uint8_t to) {
    // The return is the number of bytes changed; from equal to to changes nothing and returns 0.
    if (length == 0 || capacity == 0 || from == to)
        return 0;
    uint32_t count = 0;
    for (uint32_t i = 0; i < length; ++i) {
        if (data[i] == from) {
            data[i] = to;
            ++count;
        }
    }
    return count;
}

void Buffer::Fill(uint8_t b) {
    // Fill covers all capacity bytes, not just the length, and leaves the length and the
    // terminator byte unchanged.
    if (data && capacity)
        std::memset(data, b, capacity);
}
