// What ravelin-cli says when PATH cannot be opened: a folder or mount point names its device
// and asks for it to be unmounted; a refused permission names root and the disk group.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "support/fat_image.h"
#include "support/temp_dir.h"

namespace {

std::string Trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

TEST(CliOpenHints, AFolderOrMountPointNamesItsDevice) {
    if (!HaveTool("findmnt"))
        GTEST_SKIP() << "findmnt is needed as the oracle";
    TempDir dir;
    for (const std::string& path : {dir.Path(), std::string("/proc"), std::string("/dev/")}) {
        SCOPED_TRACE(path);
        // findmnt reads the same table by other code: the device and mount point it names.
        const std::string source =
            Trimmed(RunCommand({"findmnt", "-n", "-o", "SOURCE", "-T", path}).output);
        const std::string target =
            Trimmed(RunCommand({"findmnt", "-n", "-o", "TARGET", "-T", path}).output);
        ASSERT_FALSE(source.empty());
        for (const char* command : {"list", "sort", "info"}) {
            CommandResult r = RunCommand({RAVELIN_CLI_PATH, command, path});
            EXPECT_EQ(r.status, 1) << r.output;
            EXPECT_EQ(r.output.rfind("ravelin-cli: ", 0), 0u) << r.output;
            EXPECT_NE(r.output.find("mounted file system " + source + " "), std::string::npos)
                << r.output;
            EXPECT_NE(r.output.find("must be unmounted first: umount " + target + "\n"),
                      std::string::npos)
                << r.output;
        }
    }
}

TEST(CliOpenHints, PermissionDeniedNamesRootAndTheDiskGroup) {
    if (geteuid() != 0 || !HaveTool("setpriv") || !HaveFatTools())
        GTEST_SKIP() << "needs root, setpriv and the FAT tools to run as the user nobody";
    TempDir dir;
    FatImage image(dir.File("private.img"));
    ASSERT_TRUE(image.Format({12, 1024, 512, 0, 0, 2, ""})) << image.lastOutput;
    ASSERT_EQ(chmod(dir.Path().c_str(), 0755), 0);
    ASSERT_EQ(chmod(image.Path().c_str(), 0600), 0);
    CommandResult r = RunCommand({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                  RAVELIN_CLI_PATH, "list", image.Path()});
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("Permission denied"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("as root (sudo)"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("member of the disk group"), std::string::npos) << r.output;
}

} // namespace
