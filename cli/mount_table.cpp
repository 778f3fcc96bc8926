#include "cli/mount_table.h"

#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace {

// Octal escapes of mountinfo fields ("\040" is a space).
std::string Unescape(const std::string& field) {
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            const std::string digits = field.substr(i + 1, 3);
            if (digits.size() == 3 && digits.find_first_not_of("01234567") == std::string::npos) {
                out += static_cast<char>(std::stoi(digits, nullptr, 8));
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    return out;
}

bool IsUnder(const std::string& path, const std::string& mountPoint) {
    if (mountPoint == "/")
        return !path.empty() && path[0] == '/';
    return path.compare(0, mountPoint.size(), mountPoint) == 0 &&
           (path.size() == mountPoint.size() || path[mountPoint.size()] == '/');
}

} // namespace

std::vector<Mount> ParseMountInfo(const std::string& text) {
    std::vector<Mount> mounts;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::vector<std::string> before;
        std::string field;
        while (fields >> field && field != "-")
            before.push_back(field);
        Mount mount;
        if (before.size() < 5 || !(fields >> mount.fsType >> mount.source))
            continue;
        mount.mountPoint = Unescape(before[4]);
        mount.source = Unescape(mount.source);
        mounts.push_back(mount);
    }
    return mounts;
}

std::vector<Mount> ReadMountTable() {
    std::ifstream in("/proc/self/mountinfo");
    std::stringstream text;
    text << in.rdbuf();
    return ParseMountInfo(text.str());
}

const Mount* FindMountOf(const std::vector<Mount>& mounts, const std::string& path) {
    const Mount* best = nullptr;
    for (const Mount& mount : mounts)
        if (IsUnder(path, mount.mountPoint) &&
            (!best || mount.mountPoint.size() >= best->mountPoint.size()))
            best = &mount;
    return best;
}

std::vector<const Mount*> FindMountsOfDevice(const std::vector<Mount>& mounts,
                                             const std::string& path) {
    std::vector<const Mount*> found;
    struct stat device {};
    if (::stat(path.c_str(), &device) != 0 || !S_ISBLK(device.st_mode))
        return found;
    for (const Mount& mount : mounts) {
        struct stat source {};
        if (::stat(mount.source.c_str(), &source) == 0 && S_ISBLK(source.st_mode) &&
            source.st_rdev == device.st_rdev)
            found.push_back(&mount);
    }
    return found;
}
