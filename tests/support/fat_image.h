// FAT volumes for tests, made by mkfs.fat and filled with mtools, and the checks that run on
// them after a save (fsck.fat -n, mdir, byte comparison of two images).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct CommandResult {
    int status = -1;    // exit status, -1 when the program could not be run
    std::string output; // stdout and stderr together
};

// Runs a program (looked up in PATH, /sbin and /usr/sbin) and collects its output.
CommandResult RunCommand(const std::vector<std::string>& argv);
// True when the program can be found.
bool HaveTool(const std::string& name);
// True when mkfs.fat, fsck.fat, mmd, mcopy, mdir and mdel are all there.
bool HaveFatTools();

struct FatFormat {
    int fatBits = 32;               // 12, 16 or 32
    uint32_t sizeKiB = 65536;       // image size
    uint32_t sectorSize = 512;      // -S
    uint32_t sectorsPerCluster = 0; // -s, 0 = mkfs's choice
    uint32_t rootEntries = 0;       // -r, 0 = mkfs's choice
    uint32_t fatCount = 2;          // -f
    std::string label;              // -n, empty = none
};

class FatImage {
public:
    explicit FatImage(std::string path) : path(std::move(path)) {}

    // Runs mkfs.fat -C with a fixed volume id; false (and the output in lastOutput) on failure.
    bool Format(const FatFormat& format);
    const std::string& Path() const { return path; }

    // mtools operations on paths inside the volume ("/MUSIC/Rock").
    bool MakeDir(const std::string& folder);
    bool WriteFile(const std::string& file, const std::string& content);
    // Copies several host files into one folder with a single mcopy.
    bool CopyIn(const std::vector<std::string>& hostFiles, const std::string& folder);
    bool Delete(const std::string& file);
    std::string ReadFile(const std::string& file);
    // Copies the whole volume into a new host folder (mcopy -s).
    bool CopyOut(const std::string& hostFolder);
    // Names in a folder in table order as mdir -b shows them (long names, no "." or "..").
    std::vector<std::string> ListNames(const std::string& folder);

    // fsck.fat -n: status 0 and the output.
    CommandResult Check() const;

    std::vector<uint8_t> Bytes() const;
    bool WriteBytes(uint64_t offset, const void* data, size_t length);
    std::string lastOutput;

private:
    bool Run(std::vector<std::string> argv);
    std::string path;
};

// Writes bytes (a whole image) to a new file at path; returns path.
std::string WriteImageCopy(const std::vector<uint8_t>& bytes, const std::string& path);

// Byte ranges where two images differ, as [begin, end) offsets.
struct ByteRange {
    uint64_t begin;
    uint64_t end;
};
std::vector<ByteRange> DifferingRanges(const std::vector<uint8_t>& a,
                                       const std::vector<uint8_t>& b);
// True when every range lies inside one of the allowed ranges.
bool RangesInside(const std::vector<ByteRange>& ranges, const std::vector<ByteRange>& allowed);
std::string DescribeRanges(const std::vector<ByteRange>& ranges);
// The changed ranges (at most ten) that do not lie inside the allowed ranges (adjacent
// allowed ranges, such as consecutive clusters of one table, count as one).
std::vector<ByteRange> ChangedOutside(const std::vector<ByteRange>& changed,
                                      std::vector<ByteRange> allowed);
