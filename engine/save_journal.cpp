#include "engine/save_journal.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/exfat_layout.h"
#include "engine/utilities.h"
#include "platform/block_device.h"
#include "platform/state_folder.h"
#include "resources/strings.h"

namespace {

// File layout, all numbers little-endian:
//   magic "RVJRNL01"; u32 path length, path; u32 serial; u64 volume bytes; u64 boot hash
//   per table: 'T'; u32 name length, name; u32 extent count, (u64 offset, u32 length) each;
//              u64 checksum of the new bytes; the original bytes (the extents' lengths added up)
//   closing:   'E'; u32 table count; u64 checksum of every byte before this field
constexpr char kMagic[8] = {'R', 'V', 'J', 'R', 'N', 'L', '0', '1'};
constexpr uint8_t kTableTag = 'T';
constexpr uint8_t kEndTag = 'E';
constexpr const char* kSuffix = ".journal";

std::string RealPath(const std::string& path) {
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

// Reads the journal's fields in order; any read past the end fails.
class Reader {
public:
    explicit Reader(const std::vector<uint8_t>& data) : data(data) {}
    bool Bytes(void* out, size_t length) {
        if (length > data.size() - at)
            return false;
        std::memcpy(out, data.data() + at, length);
        at += length;
        return true;
    }
    bool U8(uint8_t& v) { return Bytes(&v, 1); }
    bool U32(uint32_t& v) {
        uint8_t b[4];
        if (!Bytes(b, 4))
            return false;
        v = LoadLe32(b);
        return true;
    }
    bool U64(uint64_t& v) {
        uint32_t low = 0, high = 0;
        if (!U32(low) || !U32(high))
            return false;
        v = uint64_t{high} << 32 | low;
        return true;
    }
    bool Text(std::string& text) {
        uint32_t length = 0;
        if (!U32(length) || length > data.size() - at)
            return false;
        text.assign(reinterpret_cast<const char*>(data.data() + at), length);
        at += length;
        return true;
    }
    size_t Position() const { return at; }
    size_t Left() const { return data.size() - at; }

private:
    const std::vector<uint8_t>& data;
    size_t at = 0;
};

bool ReadHeader(Reader& in, std::string& path, VolumeIdentity& identity) {
    char magic[8];
    return in.Bytes(magic, sizeof magic) && std::memcmp(magic, kMagic, sizeof magic) == 0 &&
           in.Text(path) && in.U32(identity.serial) && in.U64(identity.bytes) &&
           in.U64(identity.bootHash);
}

bool ReadWholeFile(const std::string& file, std::vector<uint8_t>& data) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    data.clear();
    uint8_t chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const int error = errno;
            ::close(fd);
            errno = error;
            return n == 0;
        }
        data.insert(data.end(), chunk, chunk + n);
    }
}

} // namespace

std::string JournalPath(const std::string& path) {
    return RealPath(path);
}

std::string JournalFileFor(const std::string& folder, const std::string& path,
                           const VolumeIdentity& identity) {
    const uint64_t key =
        Checksum64(reinterpret_cast<const uint8_t*>(path.data()), path.size()) ^
        Checksum64(reinterpret_cast<const uint8_t*>(identity.Key().data()), identity.Key().size());
    return folder + "/" + FormatText("%016llx", static_cast<unsigned long long>(key)) + kSuffix;
}

bool ReadJournal(const std::string& file, PendingJournal& journal, std::string& error) {
    journal = PendingJournal{};
    journal.file = file;
    std::vector<uint8_t> data;
    if (!ReadWholeFile(file, data)) {
        error = GetSystemErrorText(errno);
        return false;
    }
    Reader in(data);
    if (!ReadHeader(in, journal.path, journal.identity)) {
        error = "It is not a journal of this program.";
        return false;
    }
    for (;;) {
        uint8_t tag = 0;
        if (!in.U8(tag))
            return true; // cut off while it was written: incomplete
        if (tag == kEndTag) {
            const size_t hashed = in.Position();
            uint32_t count = 0;
            uint64_t sum = 0;
            if (in.U32(count) && in.U64(sum) && count == journal.tables.size() &&
                sum == Checksum64(data.data(), hashed))
                journal.complete = true;
            return true;
        }
        JournalTable table;
        uint32_t extents = 0;
        if (tag != kTableTag || !in.Text(table.folder) || !in.U32(extents) ||
            extents > in.Left() / 12)
            return true;
        uint64_t total = 0;
        for (uint32_t i = 0; i < extents; ++i) {
            TableExtent extent;
            if (!in.U64(extent.offset) || !in.U32(extent.length))
                return true;
            total += extent.length;
            table.extents.push_back(extent);
        }
        if (!in.U64(table.newChecksum) || total > in.Left())
            return true;
        table.original.resize(total);
        in.Bytes(table.original.data(), total);
        journal.tables.push_back(std::move(table));
    }
}

std::vector<std::string> ForeignJournals(const std::string& folder, const std::string& path,
                                         const VolumeIdentity& identity) {
    std::vector<std::string> found;
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return found;
    const std::string own = JournalFileFor(folder, path, identity);
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.size() <= std::strlen(kSuffix) ||
            name.compare(name.size() - std::strlen(kSuffix), std::string::npos, kSuffix) != 0)
            continue;
        const std::string file = folder + "/" + name;
        if (file == own)
            continue;
        std::vector<uint8_t> data;
        std::string otherPath;
        VolumeIdentity other;
        if (ReadWholeFile(file, data)) {
            Reader in(data);
            if (ReadHeader(in, otherPath, other) && otherPath == path && !(other == identity))
                found.push_back(file);
        }
    }
    closedir(dir);
    return found;
}

SaveJournal::~SaveJournal() {
    if (fd >= 0)
        ::close(fd);
}

bool SaveJournal::Fail() {
    errorText = GetSystemErrorText(errno);
    return false;
}

bool SaveJournal::Put(const void* bytes, size_t length) {
    const auto* p = static_cast<const uint8_t*>(bytes);
    hash = Checksum64(p, length, hash);
    while (length > 0) {
        const ssize_t n = ::write(fd, p, length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = ENOSPC;
            return Fail();
        }
        p += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

bool SaveJournal::Begin(const std::string& journalFolder, const std::string& path,
                        const VolumeIdentity& identity) {
    folder = journalFolder;
    if (!MakeFolders(folder))
        return Fail();
    file = JournalFileFor(folder, path, identity);
    fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return Fail();
    hash = Checksum64(nullptr, 0);
    tables = 0;
    std::string header(kMagic, sizeof kMagic);
    auto u32 = [&header](uint32_t v) {
        uint8_t b[4];
        StoreLe32(b, v);
        header.append(reinterpret_cast<char*>(b), 4);
    };
    u32(static_cast<uint32_t>(path.size()));
    header += path;
    u32(identity.serial);
    u32(static_cast<uint32_t>(identity.bytes));
    u32(static_cast<uint32_t>(identity.bytes >> 32));
    u32(static_cast<uint32_t>(identity.bootHash));
    u32(static_cast<uint32_t>(identity.bootHash >> 32));
    return Put(header.data(), header.size());
}

bool SaveJournal::AddTable(const std::string& folderName, const std::vector<TableExtent>& extents,
                           const uint8_t* original, uint64_t newChecksum) {
    std::string record(1, static_cast<char>(kTableTag));
    auto u32 = [&record](uint32_t v) {
        uint8_t b[4];
        StoreLe32(b, v);
        record.append(reinterpret_cast<char*>(b), 4);
    };
    u32(static_cast<uint32_t>(folderName.size()));
    record += folderName;
    u32(static_cast<uint32_t>(extents.size()));
    uint64_t total = 0;
    for (const TableExtent& extent : extents) {
        u32(static_cast<uint32_t>(extent.offset));
        u32(static_cast<uint32_t>(extent.offset >> 32));
        u32(extent.length);
        total += extent.length;
    }
    u32(static_cast<uint32_t>(newChecksum));
    u32(static_cast<uint32_t>(newChecksum >> 32));
    ++tables;
    return Put(record.data(), record.size()) && Put(original, total);
}

bool SaveJournal::Seal() {
    uint8_t closing[13];
    closing[0] = kEndTag;
    if (!Put(closing, 1))
        return false;
    StoreLe32(closing + 1, tables);
    const uint64_t sum = hash;
    StoreLe32(closing + 5, static_cast<uint32_t>(sum));
    StoreLe32(closing + 9, static_cast<uint32_t>(sum >> 32));
    if (!Put(closing + 1, 12))
        return false;
    if (fsync(fd) != 0)
        return Fail();
    ::close(fd);
    fd = -1;
    return SyncFolder(folder) || Fail();
}

bool SaveJournal::Remove() {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
    if (file.empty())
        return true;
    if (::unlink(file.c_str()) != 0 && errno != ENOENT)
        return Fail();
    file.clear();
    return SyncFolder(folder) || Fail();
}

bool RollBackJournal(BlockDevice& device, const PendingJournal& journal, std::string& error) {
    if (journal.complete) {
        for (const JournalTable& table : journal.tables) {
            const uint8_t* source = table.original.data();
            for (const TableExtent& extent : table.extents) {
                if (!device.WriteAt(extent.offset, source, extent.length)) {
                    error = FormatText("Can't write the original table of \"%s\" back: %s",
                                       table.folder.c_str(),
                                       GetSystemErrorText(device.LastError()).c_str());
                    return false;
                }
                source += extent.length;
            }
        }
        if (!device.Flush()) {
            error = "Can't flush the device: " + GetSystemErrorText(device.LastError());
            return false;
        }
        std::vector<uint8_t> back;
        for (const JournalTable& table : journal.tables) {
            back.resize(table.original.size());
            uint8_t* destination = back.data();
            for (const TableExtent& extent : table.extents) {
                if (!device.ReadUncached(extent.offset, destination, extent.length)) {
                    error =
                        FormatText("Can't read the table of \"%s\" back: %s", table.folder.c_str(),
                                   GetSystemErrorText(device.LastError()).c_str());
                    return false;
                }
                destination += extent.length;
            }
            if (back != table.original) {
                error = FormatText("The table of \"%s\" does not read back as written.",
                                   table.folder.c_str());
                return false;
            }
        }
    }
    const std::string folder = journal.file.substr(0, journal.file.rfind('/'));
    if (::unlink(journal.file.c_str()) != 0 && errno != ENOENT) {
        error = "Can't remove the journal: " + GetSystemErrorText(errno);
        return false;
    }
    SyncFolder(folder);
    return true;
}
