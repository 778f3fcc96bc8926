/*
 * Writes, reads and replays save journals: files in a private folder that hold, for each directory
 * table a save rewrites, its extents, the original bytes and per-sector digests of the new bytes.
 * SaveJournal writes one through Begin, AddTable for each table and Seal, keeping in sums the
 * digest of each part, and ReadBack parses the file again to confirm it. ReadJournal turns a file
 * into a PendingJournal whose state tells empty, incomplete, damaged, foreign and complete apart.
 * RollBackJournal writes original bytes back only for tables whose device bytes are still original
 * or match the journaled new bytes.
 */
#include "engine/save_journal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "engine/exfat_layout.h"
#include "engine/table_digest.h"
#include "engine/utilities.h"
#include "platform/block_device.h"
#include "platform/state_folder.h"
#include "resources/strings.h"

namespace {

// File layout, all numbers little-endian. Every part carries its own checksum, so a journal
// whose file was cut off (a part ends early) is told from one that was damaged (a part is
// whole but does not match its checksum):
//   header: magic "RVJRNL02"; u32 serial, u64 volume bytes, u64 boot hash (the identity);
//           u64 time; u32 sector size; u32 path length, u32 label length; path; label;
//           u64 TableDigest of all of the header before it
//   table:  head: 'T', u32 name length, u32 extent count, u64 original bytes;
//                 u64 TableDigest of the head
//           body: name; (u64 offset, u32 length) per extent; u64 TableDigest per sector of
//                 the new bytes; the original bytes;
//                 u64 TableDigest of (TableDigest of the head and body before the original
//                 bytes, TableDigest of the original bytes)
//   closing: 'E', u32 table count, u64 TableDigest of the sums of the header and every table
//            and of the count
// The earlier format ("RVJRNL01"): u32 path length, path, u32 serial, u64 bytes, u64 FNV-1a
// of the whole boot sector; per table 'T', u32 name length, name, u32 extent count,
// (u64 offset, u32 length) each, u64 FNV-1a of the new bytes, the original bytes; closing
// 'E', u32 table count, u64 FNV-1a of every byte before that count.
constexpr char kMagic[8] = {'R', 'V', 'J', 'R', 'N', 'L', '0', '2'};
// Magic of the earlier format, which Parse still reads through ParseEarlier.
constexpr char kEarlierMagic[8] = {'R', 'V', 'J', 'R', 'N', 'L', '0', '1'};
constexpr uint8_t kTableTag = 'T';
constexpr uint8_t kEndTag = 'E';
constexpr const char* kSuffix = ".journal";
// Cap on path, label and folder-name lengths, applied when writing and checked when reading.
constexpr uint32_t kMaxText = 4096;
// The table head before its digest: tag 1 + name length 4 + extent count 4 + original bytes 8 =
// 17.
constexpr size_t kTableHeadBytes = 17;

std::string RealPath(const std::string& path) {
    char resolved[PATH_MAX];
    // Falls back to the path as given when realpath fails, for instance when it does not exist.
    return realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

uint64_t SumOfSums(const std::vector<uint64_t>& sums) {
    // Each digest is stored as 8 little-endian bytes and the concatenation digested again, so the
    // result depends on the order of the sums.
    std::vector<uint8_t> bytes(sums.size() * 8);
    for (size_t i = 0; i < sums.size(); ++i) {
        StoreLe32(bytes.data() + i * 8, static_cast<uint32_t>(sums[i]));
        StoreLe32(bytes.data() + i * 8 + 4, static_cast<uint32_t>(sums[i] >> 32));
    }
    return TableDigest(bytes.data(), bytes.size());
}

uint64_t PairSum(uint64_t a, uint64_t b) {
    // The digest of two digests, binding two parts of a record together.
    return SumOfSums({a, b});
}

// Appends little-endian numbers to a byte string.
struct Writer {
    std::string bytes;
    void U8(uint8_t v) { bytes.push_back(static_cast<char>(v)); }
    void U32(uint32_t v) {
        uint8_t b[4];
        StoreLe32(b, v);
        bytes.append(reinterpret_cast<char*>(b), 4);
    }
    void U64(uint64_t v) {
        U32(static_cast<uint32_t>(v));
        U32(static_cast<uint32_t>(v >> 32));
    }
    const uint8_t* Data() const { return reinterpret_cast<const uint8_t*>(bytes.data()); }
};

// Reads the journal's fields in order; any read past the end fails.
class Reader {
public:
    explicit Reader(const std::vector<uint8_t>& data) : data(data) {}
    bool Bytes(void* out, size_t length) {
        // Compared against what is left rather than at + length, so a huge length cannot overflow.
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
        uint8_t b[8];
        if (!Bytes(b, 8))
            return false;
        v = LoadLe64(b);
        return true;
    }
    bool Text(std::string& text, size_t length) {
        if (length > data.size() - at)
            return false;
        text.assign(reinterpret_cast<const char*>(data.data() + at), length);
        at += length;
        return true;
    }
    const uint8_t* Here() const { return data.data() + at; }
    size_t Position() const { return at; }
    size_t Left() const { return data.size() - at; }

private:
    const std::vector<uint8_t>& data;
    size_t at = 0;
};

// Reads up to size bytes, retrying on EINTR; a file that shrank leaves data shorter, and the
// parser then meets an early end.
bool ReadFileFrom(int fd, uint64_t size, std::vector<uint8_t>& data) {
    data.resize(size);
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::read(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            break; // shorter than it was a moment ago: read what is there
        done += static_cast<size_t>(n);
    }
    data.resize(done);
    return true;
}

void MarkDamaged(PendingJournal& journal, const std::string& problem) {
    journal.state = JournalState::Damaged;
    journal.problem = problem;
}

// Parses the version-1 layout after its magic: a cut header leaves the journal Empty, a cut record
// Incomplete; Complete needs the closing count and checksum to match and to be the last bytes.
void ParseEarlier(Reader& in, const std::vector<uint8_t>& data, PendingJournal& journal) {
    journal.version = 1;
    uint32_t length = 0;
    if (!in.U32(length) || length > kMaxText || !in.Text(journal.path, length) ||
        !in.U32(journal.identity.serial) || !in.U64(journal.identity.bytes) ||
        !in.U64(journal.identity.bootHash)) {
        journal.state = JournalState::Empty;
        return;
    }
    for (;;) {
        uint8_t tag = 0;
        if (!in.U8(tag)) {
            journal.state = JournalState::Incomplete;
            return;
        }
        if (tag == kEndTag) {
            // The version-1 checksum covers every byte before the count, the 'E' tag included.
            const size_t hashed = in.Position();
            uint32_t count = 0;
            uint64_t sum = 0;
            if (!in.U32(count) || !in.U64(sum)) {
                journal.state = JournalState::Incomplete;
            } else if (count != journal.tables.size() || sum != Checksum64(data.data(), hashed) ||
                       in.Left() != 0) {
                MarkDamaged(journal, "its closing checksum does not match its contents");
            } else {
                journal.state = JournalState::Complete;
            }
            return;
        }
        JournalTable table;
        uint32_t extents = 0;
        if (tag != kTableTag) {
            MarkDamaged(journal, FormatText("a record starts with the byte %02X", tag));
            return;
        }
        // Each extent takes 12 bytes, so more extents than Left()/12 cannot all be there: the
        // journal was cut.
        if (!in.U32(length) || length > in.Left() || !in.Text(table.folder, length) ||
            !in.U32(extents) || extents > in.Left() / 12) {
            journal.state = JournalState::Incomplete;
            return;
        }
        uint64_t total = 0;
        for (uint32_t i = 0; i < extents; ++i) {
            TableExtent extent;
            if (!in.U64(extent.offset) || !in.U32(extent.length)) {
                journal.state = JournalState::Incomplete;
                return;
            }
            total += extent.length;
            table.extents.push_back(extent);
        }
        if (!in.U64(table.newChecksum) || total > in.Left()) {
            journal.state = JournalState::Incomplete;
            return;
        }
        table.original.resize(total);
        // Cannot fail: total was checked against what is left just above.
        in.Bytes(table.original.data(), total);
        journal.tables.push_back(std::move(table));
    }
}

// One table record after its tag: false when the journal ends or is damaged within it (the
// state then says which).
bool ParseTable(Reader& in, PendingJournal& journal, std::vector<uint64_t>& sums) {
    // The tag was read just before, so head points one byte back and the head digest covers the
    // tag.
    const uint8_t* head = in.Here() - 1;
    uint32_t nameLength = 0, extentCount = 0;
    uint64_t originalBytes = 0, headSum = 0;
    if (!in.U32(nameLength) || !in.U32(extentCount) || !in.U64(originalBytes) || !in.U64(headSum)) {
        journal.state = JournalState::Incomplete;
        return false;
    }
    // A head that is all there but does not match its digest is damage, not a cut file.
    if (headSum != TableDigest(head, kTableHeadBytes)) {
        MarkDamaged(journal, FormatText("the head of table record %zu does not match its checksum",
                                        journal.tables.size() + 1));
        return false;
    }
    // Sizes are judged only once the head digest matched: whole sectors, at most one extent per
    // sector, within the journal cap.
    const uint64_t sectors = originalBytes / journal.sectorSize;
    if (nameLength > kMaxText || extentCount == 0 || extentCount > sectors ||
        originalBytes % journal.sectorSize != 0 || originalBytes > kMaxJournalBytes) {
        MarkDamaged(journal, FormatText("table record %zu gives impossible sizes",
                                        journal.tables.size() + 1));
        return false;
    }
    // Name, 12 bytes per extent, 8 per sector digest, the original bytes, 8 for the record digest:
    // one extent of 8 sectors of 512 bytes with a 4-byte name gives 4 + 12 + 64 + 4096 + 8 = 4184.
    const uint64_t bodyBytes = nameLength + extentCount * 12ull + sectors * 8 + originalBytes + 8;
    if (bodyBytes > in.Left()) {
        journal.state = JournalState::Incomplete;
        return false;
    }
    // With the whole body known to be there, the reads below need no checks.
    const uint8_t* body = in.Here();
    JournalTable table;
    in.Text(table.folder, nameLength);
    uint64_t total = 0;
    table.extents.resize(extentCount);
    for (TableExtent& extent : table.extents) {
        in.U64(extent.offset);
        in.U32(extent.length);
        total += extent.length;
    }
    table.newSectorSums.resize(sectors);
    for (uint64_t& sum : table.newSectorSums)
        in.U64(sum);
    // Digest of name, extents and sector digests, paired below with the digest of the original
    // bytes, the same split AddTable writes.
    const uint64_t metaSum = TableDigest(body, static_cast<size_t>(in.Here() - body));
    table.original.resize(originalBytes);
    in.Bytes(table.original.data(), originalBytes);
    uint64_t recordSum = 0;
    in.U64(recordSum);
    if (recordSum != PairSum(metaSum, TableDigest(table.original.data(), table.original.size()))) {
        MarkDamaged(journal, FormatText("table record %zu does not match its checksum",
                                        journal.tables.size() + 1));
        return false;
    }
    // Checked after the digest: a matching record is still refused unless its extents are whole,
    // aligned sectors adding up to the original bytes.
    bool aligned = total == originalBytes;
    for (const TableExtent& extent : table.extents)
        aligned = aligned && extent.length > 0 && extent.length % journal.sectorSize == 0 &&
                  extent.offset % journal.sectorSize == 0;
    if (!aligned) {
        MarkDamaged(journal, FormatText("the extents of table record %zu are not whole sectors",
                                        journal.tables.size() + 1));
        return false;
    }
    // The pair of head and record digests enters the closing sum, in table order.
    sums.push_back(PairSum(headSum, recordSum));
    journal.tables.push_back(std::move(table));
    return true;
}

void Parse(const std::vector<uint8_t>& data, PendingJournal& journal) {
    Reader in(data);
    char magic[8] = {};
    // A file shorter than the magic is Empty when it is a prefix of either magic, as a write cut
    // off early leaves it, and Foreign otherwise.
    if (data.size() < sizeof magic) {
        const bool prefix = data.empty() || std::memcmp(data.data(), kMagic, data.size()) == 0 ||
                            std::memcmp(data.data(), kEarlierMagic, data.size()) == 0;
        journal.state = prefix ? JournalState::Empty : JournalState::Foreign;
        return;
    }
    in.Bytes(magic, sizeof magic);
    if (std::memcmp(magic, kEarlierMagic, sizeof magic) == 0)
        return ParseEarlier(in, data, journal);
    if (std::memcmp(magic, kMagic, sizeof magic) != 0) {
        journal.state = JournalState::Foreign;
        return;
    }
    journal.version = 2;
    uint64_t time = 0, headerSum = 0;
    uint32_t pathLength = 0, labelLength = 0;
    // A header that ends early leaves the journal Empty, since tables only follow a whole header.
    if (!in.U32(journal.identity.serial) || !in.U64(journal.identity.bytes) ||
        !in.U64(journal.identity.bootHash) || !in.U64(time) || !in.U32(journal.sectorSize) ||
        !in.U32(pathLength) || !in.U32(labelLength)) {
        journal.state = JournalState::Empty;
        return;
    }
    // Lengths are checked before the text reads, so an impossible length counts as damage rather
    // than as a cut file.
    if (pathLength > kMaxText || labelLength > kMaxText) {
        MarkDamaged(journal, "its header gives impossible sizes");
        return;
    }
    if (!in.Text(journal.path, pathLength) || !in.Text(journal.label, labelLength)) {
        journal.state = JournalState::Empty;
        return;
    }
    const size_t headerBytes = in.Position();
    if (!in.U64(headerSum)) {
        journal.state = JournalState::Empty;
        return;
    }
    // The header digest covers everything from the magic through the label.
    if (headerSum != TableDigest(data.data(), headerBytes)) {
        MarkDamaged(journal, "its header does not match its checksum");
        return;
    }
    journal.time = static_cast<int64_t>(time);
    // A power of two from 512 to 4096; ParseTable divides by it.
    if (journal.sectorSize < 512 || journal.sectorSize > 4096 ||
        (journal.sectorSize & (journal.sectorSize - 1))) {
        MarkDamaged(journal, "its header gives an impossible sector size");
        return;
    }
    // sums is rebuilt in the order Begin and AddTable append to it: the header, then each table's
    // pair.
    std::vector<uint64_t> sums{headerSum};
    for (;;) {
        uint8_t tag = 0;
        if (!in.U8(tag)) {
            journal.state = JournalState::Incomplete;
            return;
        }
        if (tag == kTableTag) {
            if (!ParseTable(in, journal, sums))
                return;
            continue;
        }
        if (tag != kEndTag) {
            MarkDamaged(journal, FormatText("a record starts with the byte %02X", tag));
            return;
        }
        uint32_t count = 0;
        uint64_t closing = 0;
        if (!in.U32(count) || !in.U64(closing)) {
            journal.state = JournalState::Incomplete;
            return;
        }
        // The count enters the closing sum as one more value, as in Seal.
        sums.push_back(count);
        // Bytes after the closing record are damage too.
        if (count != journal.tables.size() || closing != SumOfSums(sums) || in.Left() != 0) {
            MarkDamaged(journal, "its closing checksum does not match its contents");
            return;
        }
        journal.state = JournalState::Complete;
        return;
    }
}

// Reads extents of the device into out (their lengths added up).
bool ReadExtents(BlockDevice& device, const std::vector<TableExtent>& extents, uint8_t* out) {
    for (const TableExtent& extent : extents) {
        if (!device.ReadUncached(extent.offset, out, extent.length))
            return false;
        out += extent.length;
    }
    return true;
}

enum class TableNow { Original, Restorable, Changed };

// What a journal's table holds on the device now, sector by sector.
TableNow CheckTable(const PendingJournal& journal, const JournalTable& table,
                    const std::vector<uint8_t>& now) {
    // Bytes still equal to the journaled original need no write.
    if (now == table.original)
        return TableNow::Original;
    // Version 1 kept one checksum of the whole new table, so only an all-new table is restorable.
    if (journal.version == 1)
        return Checksum64(now.data(), now.size()) == table.newChecksum ? TableNow::Restorable
                                                                       : TableNow::Changed;
    const size_t sector = journal.sectorSize;
    // Version 2 goes sector by sector: each sector must hold its original bytes or match its
    // new-bytes digest, so a save cut midway, some sectors old and some new, is still restorable.
    for (size_t i = 0; i < table.newSectorSums.size(); ++i) {
        const uint8_t* bytes = now.data() + i * sector;
        if (std::memcmp(bytes, table.original.data() + i * sector, sector) != 0 &&
            TableDigest(bytes, sector) != table.newSectorSums[i])
            return TableNow::Changed;
    }
    return TableNow::Restorable;
}

} // namespace

std::string JournalPath(const std::string& path) {
    // The resolved path is what Begin stores and EarlierJournalName hashes.
    return RealPath(path);
}

std::string JournalNameFor(const VolumeIdentity& identity) {
    return identity.Key() + kSuffix;
}

std::string EarlierJournalName(const std::string& path, uint32_t serial, uint64_t bytes,
                               const uint8_t* boot) {
    // Version-1 name: a checksum chained over path, serial and size, xored with a multiplied
    // checksum of the whole boot sector, printed as 16 hex digits.
    uint64_t key = Checksum64(reinterpret_cast<const uint8_t*>(path.data()), path.size());
    uint8_t numbers[12];
    StoreLe32(numbers, serial);
    StoreLe32(numbers + 4, static_cast<uint32_t>(bytes));
    StoreLe32(numbers + 8, static_cast<uint32_t>(bytes >> 32));
    key = Checksum64(numbers, sizeof numbers, key);
    key ^= Checksum64(boot, bpb::kBootSectorSize) * 0x9E3779B97F4A7C15ull;
    return FormatText("%016llx", static_cast<unsigned long long>(key)) + kSuffix;
}

std::string FindJournal(const PrivateFolder& folder, const std::string& path, const uint8_t* boot,
                        const VolumeIdentity& identity) {
    const std::string name = JournalNameFor(identity);
    // The current name is preferred; the earlier one is looked for only when it is absent, and an
    // empty name means neither exists.
    if (folder.Holds(name))
        return name;
    const std::string earlier =
        EarlierJournalName(JournalPath(path), identity.serial, identity.bytes, boot);
    return folder.Holds(earlier) ? earlier : std::string();
}

PendingJournal ReadJournal(PrivateFolder& folder, const std::string& name) {
    PendingJournal journal;
    journal.name = name;
    journal.file = folder.Path() + "/" + name;
    uint64_t size = 0;
    const int fd = folder.OpenOwnFile(name, kMaxJournalBytes, size);
    if (fd < 0) {
        journal.problem = folder.ErrorText();
        return journal;
    }
    std::vector<uint8_t> data;
    const bool read = ReadFileFrom(fd, size, data);
    // errno is saved before close can change it.
    const int error = errno;
    ::close(fd);
    if (!read) {
        journal.problem = FormatText("Can't read %s: %s.", journal.file.c_str(),
                                     GetSystemErrorText(error).c_str());
        return journal;
    }
    Parse(data, journal);
    return journal;
}

// Reads every file with the journal suffix, each judged on its own.
std::vector<PendingJournal> ReadAllJournals(PrivateFolder& folder) {
    std::vector<PendingJournal> journals;
    for (const std::string& name : folder.Names(kSuffix))
        journals.push_back(ReadJournal(folder, name));
    return journals;
}

std::vector<std::string> ForeignJournals(PrivateFolder& folder, const std::string& path,
                                         const VolumeIdentity& identity) {
    std::vector<std::string> found;
    for (const PendingJournal& journal : ReadAllJournals(folder)) {
        // Journals of this path whose volume identity differs: version 2 compares the whole
        // identity, version 1 only serial and size.
        if (journal.version == 2 && journal.path == path && !(journal.identity == identity))
            found.push_back(journal.file);
        else if (journal.version == 1 && journal.path == path &&
                 (journal.identity.serial != identity.serial ||
                  journal.identity.bytes != identity.bytes))
            found.push_back(journal.file);
    }
    return found;
}

std::string QuoteName(const std::string& name) {
    std::string quoted = "\"";
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        // Control bytes show as \xNN so a folder name cannot break the message text.
        if (byte < 0x20 || byte == 0x7F)
            quoted += FormatText("\\x%02X", byte);
        else
            quoted += c;
    }
    return quoted + "\"";
}

SaveJournal::SaveJournal() : folder(std::make_unique<PrivateFolder>()) {}

SaveJournal::~SaveJournal() {
    if (fd >= 0)
        ::close(fd);
}

// Records the text and returns false, so callers can write return Fail(...).
bool SaveJournal::Fail(const std::string& text) {
    errorText = text;
    return false;
}

std::string SaveJournal::File() const {
    return folder->Path() + "/" + name;
}

bool SaveJournal::Put(const void* bytes, size_t length) {
    // written is counted before the write, so the call that would pass kMaxJournalBytes fails
    // before writing any of its bytes.
    const auto* p = static_cast<const uint8_t*>(bytes);
    written += length;
    if (written > kMaxJournalBytes)
        return Fail("The save holds more than 1 GiB of tables, more than one journal takes; "
                    "sort fewer folders at a time.");
    while (length > 0) {
        const ssize_t n = ::write(fd, p, length);
        if (n < 0 && errno == EINTR)
            continue;
        // A write of zero bytes is reported as no space left.
        if (n <= 0)
            return Fail(GetSystemErrorText(n == 0 ? ENOSPC : errno) + ".");
        p += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

bool SaveJournal::Begin(const std::string& journalFolder, const std::string& path,
                        const std::string& label, const VolumeIdentity& identity, uint32_t unit) {
    if (!folder->Open(journalFolder, true))
        return Fail(folder->ErrorText());
    name = JournalNameFor(identity);
    // On EEXIST name is cleared, so a later Remove leaves the journal already there alone.
    fd = folder->CreateFile(name);
    if (fd < 0) {
        const int error = errno;
        name.clear();
        return Fail(error == EEXIST ? "A journal of this volume is already there."
                                    : folder->ErrorText());
    }
    // The sector size given here cuts the new bytes into the digests AddTable writes, and
    // ParseTable reads them back by it.
    sectorSize = unit;
    written = 0;
    sums.clear();
    const std::string resolved = JournalPath(path);
    const std::string shortLabel = label.substr(0, kMaxText);
    Writer header;
    header.bytes.assign(kMagic, sizeof kMagic);
    header.U32(identity.serial);
    header.U64(identity.bytes);
    header.U64(identity.bootHash);
    header.U64(static_cast<uint64_t>(std::time(nullptr)));
    header.U32(sectorSize);
    // Path and label are cut to kMaxText so the reader's size check accepts them.
    header.U32(static_cast<uint32_t>(std::min<size_t>(resolved.size(), kMaxText)));
    header.U32(static_cast<uint32_t>(shortLabel.size()));
    header.bytes += resolved.substr(0, kMaxText);
    header.bytes += shortLabel;
    // The header digest is written at its end and is also the first entry of sums.
    sums.push_back(TableDigest(header.Data(), header.bytes.size()));
    header.U64(sums.back());
    return Put(header.bytes.data(), header.bytes.size());
}

bool SaveJournal::AddTable(const std::string& folderName, const std::vector<TableExtent>& extents,
                           const uint8_t* original, const uint8_t* replacement) {
    // original and replacement are each total bytes long, the extents laid end to end.
    uint64_t total = 0;
    for (const TableExtent& extent : extents)
        total += extent.length;
    const std::string shortName = folderName.substr(0, kMaxText);
    Writer head;
    head.U8(kTableTag);
    head.U32(static_cast<uint32_t>(shortName.size()));
    head.U32(static_cast<uint32_t>(extents.size()));
    head.U64(total);
    const uint64_t headSum = TableDigest(head.Data(), head.bytes.size());
    head.U64(headSum);
    Writer body;
    body.bytes = shortName;
    for (const TableExtent& extent : extents) {
        body.U64(extent.offset);
        body.U32(extent.length);
    }
    // One digest per whole sector of the new bytes: 4096 bytes in 512-byte sectors give 8 digests.
    for (uint64_t at = 0; at + sectorSize <= total; at += sectorSize)
        body.U64(TableDigest(replacement + at, sectorSize));
    const uint64_t recordSum =
        PairSum(TableDigest(body.Data(), body.bytes.size()), TableDigest(original, total));
    Writer closing;
    closing.U64(recordSum);
    // Pushed in table order; Seal's closing sum covers it.
    sums.push_back(PairSum(headSum, recordSum));
    return Put(head.bytes.data(), head.bytes.size()) && Put(body.bytes.data(), body.bytes.size()) &&
           Put(original, total) && Put(closing.bytes.data(), closing.bytes.size());
}

bool SaveJournal::Seal() {
    Writer closing;
    closing.U8(kEndTag);
    // sums holds the header digest plus one per table, so the table count is its size less one.
    const uint32_t count = static_cast<uint32_t>(sums.size() - 1);
    closing.U32(count);
    std::vector<uint64_t> all = sums;
    all.push_back(count);
    closing.U64(SumOfSums(all));
    if (!Put(closing.bytes.data(), closing.bytes.size()))
        return false;
    // The file's data is flushed with fsync before it is closed; the folder's Sync follows.
    if (fsync(fd) != 0)
        return Fail(GetSystemErrorText(errno) + ".");
    ::close(fd);
    fd = -1;
    // A failed Sync turns into Fail's false through the ||.
    return folder->Sync() || Fail(folder->ErrorText());
}

bool SaveJournal::ReadBack(PendingJournal& journal) {
    journal = ReadJournal(*folder, name);
    // Only a complete parse counts; otherwise the parser's problem, or a general text when it gave
    // none, becomes errorText.
    if (journal.state == JournalState::Complete)
        return true;
    return Fail(journal.problem.empty() ? "The journal does not read back as it was written."
                                        : journal.problem);
}

bool SaveJournal::Remove() {
    // A file still open, as after a failed write, is closed first.
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
    // Nothing to remove when Begin created no file.
    if (name.empty())
        return true;
    if (!folder->Remove(name))
        return Fail(folder->ErrorText());
    name.clear();
    return true;
}

bool RollBackJournal(BlockDevice& device, const PendingJournal& journal, RollBackOutcome& outcome,
                     std::string& error) {
    // The outcome is reset so its lists hold only this call's tables.
    outcome = RollBackOutcome{};
    std::vector<const JournalTable*> toWrite;
    std::vector<uint8_t> now;
    // Every table is read and judged before anything is written, so a read failure leaves the
    // device untouched.
    for (const JournalTable& table : journal.tables) {
        now.resize(table.original.size());
        if (!ReadExtents(device, table.extents, now.data())) {
            error = FormatText("Can't read the table of %s: %s.", QuoteName(table.folder).c_str(),
                               GetSystemErrorText(device.LastError()).c_str());
            return false;
        }
        switch (CheckTable(journal, table, now)) {
        case TableNow::Original:
            outcome.unchanged.push_back(table.folder);
            break;
        case TableNow::Restorable:
            toWrite.push_back(&table);
            break;
        // A table changed since the save is left alone and only reported.
        case TableNow::Changed:
            outcome.changed.push_back(table.folder);
            break;
        }
    }
    // Original bytes go back extent by extent, laid end to end in table.original.
    for (const JournalTable* table : toWrite) {
        const uint8_t* source = table->original.data();
        for (const TableExtent& extent : table->extents) {
            if (!device.WriteAt(extent.offset, source, extent.length)) {
                error = FormatText("Can't write the original table of %s back: %s.",
                                   QuoteName(table->folder).c_str(),
                                   GetSystemErrorText(device.LastError()).c_str());
                return false;
            }
            source += extent.length;
        }
    }
    // Flushed only when something was written, and before the read-back.
    if (!toWrite.empty() && !device.Flush()) {
        error = "Can't flush the device: " + GetSystemErrorText(device.LastError()) + ".";
        return false;
    }
    // Each written table is read back and compared with its original before it counts as restored.
    for (const JournalTable* table : toWrite) {
        now.resize(table->original.size());
        if (!ReadExtents(device, table->extents, now.data())) {
            error =
                FormatText("Can't read the table of %s back: %s.", QuoteName(table->folder).c_str(),
                           GetSystemErrorText(device.LastError()).c_str());
            return false;
        }
        if (now != table->original) {
            error = FormatText("The table of %s does not read back as written.",
                               QuoteName(table->folder).c_str());
            return false;
        }
        outcome.restored.push_back(table->folder);
        outcome.bytes += table->original.size();
    }
    return true;
}

// True when every table's extents still hold their original bytes; otherwise folder names the
// first that does not or cannot be read.
bool UntouchedByJournal(BlockDevice& device, const PendingJournal& journal, std::string& folder) {
    std::vector<uint8_t> now;
    for (const JournalTable& table : journal.tables) {
        now.resize(table.original.size());
        if (!ReadExtents(device, table.extents, now.data()) || now != table.original) {
            folder = table.folder;
            return false;
        }
    }
    return true;
}
