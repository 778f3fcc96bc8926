// The files this program writes at a path the user names (a backup dump, the settings file)
// are never written through a symbolic link and never take another user's ownership: a link
// planted at the name, or at a temporary name beside it, leaves the file it points at alone.
#include "app/ini_file.h"
#include "tasks/disk_backup.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

mode_t CurrentUmask() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

struct Writer {
    const char* name;
    const char* fileName;
    // Writes the file at path; the content it writes is expected.
    std::function<bool(const TempDir& dir, const std::string& path)> write;
    std::string expected;
};

const std::string kImage(2 * 512, 'i');
const std::string kSettings = "[Settings]\nKey=Value\n";

std::vector<Writer> Writers() {
    return {
        {"backup dump", "disk.dmp",
         [](const TempDir& dir, const std::string& path) {
             WriteText(dir.File("disk.img"), kImage);
             DiskBackup task(true, dir.File("disk.img"), "disk", path, 512, 0, 2);
             int state = task.GetState();
             for (int i = 0; i < 100 && state != Done && state != Failed; ++i)
                 if (task.IsReady(0))
                     state = task.Step();
             return state == Done && task.GetResult() == 0;
         },
         kImage},
        {"settings file", "Ravelin.ini",
         [](const TempDir&, const std::string& path) {
             IniFile ini;
             ini.Parse(kSettings);
             return ini.Save(path);
         },
         kSettings},
    };
}

struct Victim {
    std::string path;
    std::string text = "the victim's own bytes\n";
    explicit Victim(const TempDir& dir) : path(dir.File("victim")) {
        WriteText(path, text);
        ::chmod(path.c_str(), 0644);
    }
    void ExpectUntouched(const char* writer) const {
        EXPECT_EQ(ReadText(path), text) << writer;
        struct stat info {};
        ASSERT_EQ(::lstat(path.c_str(), &info), 0) << writer;
        EXPECT_EQ(info.st_mode & 07777, 0644u) << writer;
    }
};

} // namespace

TEST(FileLinks, ALinkAtTheNameIsReplacedNeverFollowed) {
    for (const Writer& writer : Writers()) {
        TempDir dir;
        Victim victim(dir);
        const std::string path = dir.File(writer.fileName);
        ASSERT_EQ(::symlink(victim.path.c_str(), path.c_str()), 0);
        ASSERT_TRUE(writer.write(dir, path)) << writer.name;
        victim.ExpectUntouched(writer.name);
        struct stat info {};
        ASSERT_EQ(::lstat(path.c_str(), &info), 0);
        EXPECT_TRUE(S_ISREG(info.st_mode)) << writer.name << ": the link itself was replaced";
        EXPECT_EQ(ReadText(path), writer.expected) << writer.name;
    }
}

TEST(FileLinks, ALinkAtAnyTemporaryNameIsLeftAlone) {
    // Temporary names an attacker could guess: the name with ".tmp", and the name with a
    // leading dot and a suffix.
    for (const Writer& writer : Writers()) {
        TempDir dir;
        Victim victim(dir);
        const std::string path = dir.File(writer.fileName);
        for (const std::string& temporary :
             {path + ".tmp", dir.File("." + std::string(writer.fileName) + ".tmp")})
            ASSERT_EQ(::symlink(victim.path.c_str(), temporary.c_str()), 0);
        ASSERT_TRUE(writer.write(dir, path)) << writer.name;
        victim.ExpectUntouched(writer.name);
        EXPECT_EQ(ReadText(path), writer.expected) << writer.name;
    }
}

TEST(FileLinks, OnlyTheCallersOwnFileLendsItsPermissions) {
    for (const Writer& writer : Writers()) {
        TempDir dir;
        const std::string path = dir.File(writer.fileName);
        WriteText(path, "old");
        ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
        ASSERT_TRUE(writer.write(dir, path)) << writer.name;
        struct stat info {};
        ASSERT_EQ(::stat(path.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0640u)
            << writer.name << ": the caller's file keeps its mode";
        EXPECT_EQ(info.st_uid, ::geteuid()) << writer.name;
        if (::geteuid() != 0)
            continue;
        // Another user's file: the new one is the caller's, with the caller's default mode.
        ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
        ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
        ASSERT_TRUE(writer.write(dir, path)) << writer.name;
        ASSERT_EQ(::stat(path.c_str(), &info), 0);
        EXPECT_EQ(info.st_uid, 0u) << writer.name << ": another user's owner is not copied";
        EXPECT_EQ(info.st_gid, ::getegid()) << writer.name;
        EXPECT_EQ(info.st_mode & 0777, 0666u & ~static_cast<unsigned>(CurrentUmask()))
            << writer.name;
        EXPECT_EQ(ReadText(path), writer.expected) << writer.name;
    }
}
