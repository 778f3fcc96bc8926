// Buffer: capacity, length and the zero byte after the data through every operation.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "engine/buffer.h"

namespace {

// Copies exactly GetLength bytes, so a zero inside the data is kept; a buffer with no storage
// gives the empty string rather than building one from a null pointer.
std::string Text(const Buffer& buffer) {
    return buffer.GetData()
               ? std::string(reinterpret_cast<const char*>(buffer.GetData()), buffer.GetLength())
               : std::string();
}

// The byte after the data is zero whenever there is storage.
void ExpectTerminated(const Buffer& buffer, const char* name) {
    // Without storage there is no byte to read, so the check is skipped; with storage,
    // GetAt(GetLength()) reads one past the data, which on a full buffer is the byte just past the
    // capacity.
    if (buffer.GetData()) {
        EXPECT_EQ(buffer.GetAt(buffer.GetLength()), 0) << name;
    }
}

// Appending with grow to an empty buffer leaves the capacity equal to the text length: "abc" gives
// capacity 3. The expected capacities of the Operations cases rely on this.
Buffer* Filled(Buffer& buffer, const char* text) {
    buffer.Append(text, static_cast<uint32_t>(std::strlen(text)), true);
    return &buffer;
}

TEST(BufferTest, Constructors) {
    Buffer empty;
    EXPECT_EQ(empty.GetData(), nullptr);
    EXPECT_EQ(empty.GetCapacity(), 0u);

    // A sized buffer has storage at once, with length 0 and its first byte already reading as
    // zero.
    Buffer sized(16);
    ASSERT_NE(sized.GetData(), nullptr);
    EXPECT_EQ(sized.GetCapacity(), 16u);
    EXPECT_EQ(sized.GetLength(), 0u);
    EXPECT_EQ(sized.GetAt(0), 0);

    // Four bytes of data in a capacity of four, so the terminator check reads index 4, one past
    // the capacity.
    Buffer filled(4, 'x');
    EXPECT_EQ(Text(filled), "xxxx");
    ExpectTerminated(filled, "filled");

    Buffer copied(3, "abcdef", 6); // cut to the capacity
    EXPECT_EQ(Text(copied), "abc");
    ExpectTerminated(copied, "copied");
    // A source shorter than the capacity keeps the full capacity of 8 and a length of 2.
    Buffer shortSource(8, "ab", 2);
    EXPECT_EQ(Text(shortSource), "ab");
    EXPECT_EQ(shortSource.GetCapacity(), 8u);
}

TEST(BufferTest, Operations) {
    // Each case runs on a fresh Buffer, filled through Filled when start is set, and is then
    // checked for result, text, capacity, storage and length.
    struct Case {
        const char* name;
        const char* start; // appended with grow to an empty buffer (nullptr: no storage)
        // Operations returning bool compare as 1 or 0, Append yields the number of bytes it
        // appended, and the void operations return 0.
        std::function<uint64_t(Buffer&)> operation; // returns the operation's result
        uint64_t result;
        const char* text;  // the data afterwards
        uint32_t capacity; // afterwards
        bool storage;      // storage present afterwards
    } cases[] = {
        {"SetCapacityOnEmpty", nullptr, [](Buffer& b) { return b.SetCapacity(512); }, 1, "", 512,
         true},
        {"SetCapacitySameIsANoOp", "abc", [](Buffer& b) { return b.SetCapacity(3); }, 1, "abc", 3,
         true},
        {"ShrinkBelowLengthCutsTheData", "abcdef", [](Buffer& b) { return b.SetCapacity(2); }, 1,
         "ab", 2, true},
        {"SetCapacityZeroFrees", "abc", [](Buffer& b) { return b.SetCapacity(0); }, 1, "", 0,
         false},
        {"GetBufferGrows", "ab", [](Buffer& b) { return b.GetBuffer(10) != nullptr; }, 1, "ab", 10,
         true},
        {"EmptyKeepsStorage", "abc",
         [](Buffer& b) {
             b.Empty();
             return 0;
         },
         0, "", 3, true},
        {"FreeDropsStorage", "abc",
         [](Buffer& b) {
             b.Free();
             return 0;
         },
         0, "", 0, false},
        {"AppendWithoutGrowIntoFullBuffer", "abc",
         [](Buffer& b) { return b.Append("d", 1, false); }, 0, "abc", 3, true},
        {"AppendWithoutGrowIsCutToTheFreeSpace", "ab",
         [](Buffer& b) {
             // Growing "ab" to capacity 4 leaves 2 free bytes, so appending four bytes without
             // grow copies only "cd" and returns 2.
             b.SetCapacity(4);
             return b.Append("cdef", 4, false);
         },
         2, "abcd", 4, true},
        {"AppendWithoutGrowOrStorage", nullptr, [](Buffer& b) { return b.Append("a", 1, false); },
         0, "", 0, false},
        {"AppendWithGrow", "ab", [](Buffer& b) { return b.Append("cd", 2, true); }, 2, "abcd", 4,
         true},
        {"AppendBuffer", "ab",
         [](Buffer& b) {
             // Unlike Append, AppendBuffer is expected to return 1, a success flag, not the 2
             // bytes it added.
             Buffer other(2, 'z');
             return b.AppendBuffer(other, true);
         },
         1, "abzz", 4, true},
        {"RemoveHeadOfEverythingFrees", "abcde", [](Buffer& b) { return b.RemoveHead(5, false); },
         1, "", 0, false},
        {"RemoveHeadKeepsTheRest", "abcde", [](Buffer& b) { return b.RemoveHead(2, false); }, 1,
         "cde", 5, true},
        {"RemoveHeadShrinks", "abcdefgh", [](Buffer& b) { return b.RemoveHead(6, true); }, 1, "gh",
         2, true},
        {"RemoveHeadZero", "abc", [](Buffer& b) { return b.RemoveHead(0, true); }, 1, "abc", 3,
         true},
        {"RemoveTailBeyondTheEnd", "abcdefghij", [](Buffer& b) { return b.Remove(2, 100, false); },
         1, "ab", 10, true},
        {"RemoveTailWithShrink", "abcdefghij", [](Buffer& b) { return b.Remove(2, 100, true); }, 1,
         "ab", 2, true},
        {"RemoveInside", "abcdefghij", [](Buffer& b) { return b.Remove(2, 3, false); }, 1,
         "abfghij", 10, true},
        {"RemoveInsideShrinks", "abcdefghij", [](Buffer& b) { return b.Remove(1, 7, true); }, 1,
         "aij", 3, true},
        {"RemoveAtZeroIsRemoveHead", "abcd", [](Buffer& b) { return b.Remove(0, 1, false); }, 1,
         "bcd", 4, true},
        {"RemovePastTheLengthFails", "abc", [](Buffer& b) { return b.Remove(4, 1, false); }, 0,
         "abc", 3, true},
        {"RemoveNothing", "abc", [](Buffer& b) { return b.Remove(9, 0, false); }, 1, "abc", 3,
         true},
        {"ReplaceSpaces", "a b c", [](Buffer& b) { return b.Replace(0x20, 0x5F); }, 2, "a_b_c", 5,
         true},
        {"ReplaceSameByte", "a b", [](Buffer& b) { return b.Replace(' ', ' '); }, 0, "a b", 3,
         true},
        {"AssignCopiesLengthAndData", "abc",
         [](Buffer& b) {
             // Assign takes the other buffer's capacity as well: 3 becomes 6.
             Buffer other(6, "uvwxyz", 6);
             b.Assign(other);
             return 0;
         },
         0, "uvwxyz", 6, true},
        {"SetLengthWithinCapacity", "abcd", [](Buffer& b) { return b.SetLength(2); }, 1, "ab", 4,
         true},
    };
    for (const Case& c : cases) {
        Buffer buffer;
        // A nullptr start leaves the buffer with no storage, which SetCapacityOnEmpty and
        // AppendWithoutGrowOrStorage need.
        if (c.start)
            Filled(buffer, c.start);
        EXPECT_EQ(c.operation(buffer), c.result) << c.name;
        EXPECT_EQ(Text(buffer), c.text) << c.name;
        EXPECT_EQ(buffer.GetCapacity(), c.capacity) << c.name;
        EXPECT_EQ(buffer.GetData() != nullptr, c.storage) << c.name;
        // Length above capacity is an error after any case.
        EXPECT_LE(buffer.GetLength(), buffer.GetCapacity()) << c.name;
        // Empty and SetLength change only the length; everything else terminates the data.
        if (std::string(c.name) != "SetLengthWithinCapacity" &&
            std::string(c.name) != "EmptyKeepsStorage") {
            // In the two skipped cases the byte at the new length is old data: SetLength(2) on
            // "abcd" leaves 'c' at index 2, and Empty leaves 'a' at index 0.
            ExpectTerminated(buffer, c.name);
        }
    }
}

TEST(BufferTest, AccessorsAndFill) {
    Buffer buffer(4);
    // The two bytes fit the free space of 4, so appending without grow takes them all.
    buffer.Append("ab", 2, false);
    EXPECT_FALSE(buffer.IsFull());
    EXPECT_EQ(buffer.GetFreeSpace(), 2u);
    buffer.SetAt(1, 'z');
    EXPECT_EQ(buffer.ByteAt(1), 'z');
    EXPECT_EQ(buffer.GetPointerAt(1), buffer.GetData() + 1);
    EXPECT_EQ(buffer.GetBytes(), buffer.GetData());
    buffer.Append("cd", 2, false);
    EXPECT_TRUE(buffer.IsFull());
    // Puts a marker at index 4, the terminator position just past the capacity of 4, so the check
    // below can see whether Fill touched it.
    buffer.GetData()[4] = 0x55;
    buffer.Fill('q');
    EXPECT_EQ(Text(buffer), "qqqq");
    EXPECT_EQ(buffer.GetAt(4), 0x55); // the byte after the capacity is left alone
}

} // namespace
