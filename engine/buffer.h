// A growable byte buffer whose storage always holds one byte more than its capacity, so the
// data can be followed by a zero byte.
#pragma once

#include <cstdint>

// The buffer owns its block, so copying is deleted; every public method is virtual, so a subclass
// can replace any of them.
class Buffer {
public:
    Buffer() = default;
    explicit Buffer(uint32_t capacity);
    Buffer(uint32_t count, uint8_t fill);
    Buffer(uint32_t capacity, const void* source, uint32_t sourceLength);
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;

    virtual ~Buffer();
    // Returns null when the storage cannot be made n bytes long.
    virtual uint8_t* GetBuffer(uint32_t n);
    virtual uint8_t* GetData() const;
    virtual uint8_t* GetBytes() const;
    // GetAt, SetAt, ByteAt and GetPointerAt do not check i against length or capacity.
    virtual uint8_t GetAt(uint32_t i) const;
    virtual void SetAt(uint32_t i, uint8_t b);
    virtual uint8_t ByteAt(uint32_t i) const;
    virtual uint8_t* GetPointerAt(uint32_t i) const;
    virtual void Empty();
    virtual void Free();
    // Returns false on a failed reallocation, with the old storage kept.
    virtual bool SetCapacity(uint32_t n);
    virtual bool IsFull() const;
    virtual uint32_t GetCapacity() const;
    virtual uint32_t GetFreeSpace() const;
    virtual uint32_t GetLength() const;
    virtual bool SetLength(uint32_t n);
    virtual void Assign(const Buffer& other);
    virtual bool RemoveHead(uint32_t n, bool shrink);
    virtual bool Remove(uint32_t position, uint32_t count, bool shrink);
    virtual bool AppendBuffer(const Buffer& other, bool grow);
    virtual uint32_t Append(const void* bytes, uint32_t n, bool grow);
    virtual uint32_t Replace(uint8_t from, uint8_t to);
    virtual void Fill(uint8_t b);

private:
    void Terminate();

    // Null whenever capacity is 0.
    uint8_t* data = nullptr;
    uint32_t capacity = 0;
    // Kept at or below capacity by every member that sets it.
    uint32_t length = 0;
};
