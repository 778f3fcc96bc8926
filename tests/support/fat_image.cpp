/*
 * Runs external programs for the tests and wraps mkfs.fat, mtools and fsck.fat around one image
 * file, along with helpers that compare two images byte by byte. RunCommand finds the binary,
 * forks, captures stdout and stderr in one pipe and returns the exit status. FatImage sends its
 * tool calls through Run, which keeps the output in lastOutput. DifferingRanges feeds
 * ChangedOutside, and DescribeRanges prints the result.
 */
#include "support/fat_image.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

namespace {

std::string FindProgram(const std::string& name) {
    // The sbin folders are searched after PATH, so mkfs.fat and fsck.fat are found even when PATH
    // leaves them out. The first executable match wins, and empty entries are skipped.
    std::string pathVar = std::getenv("PATH") ? std::getenv("PATH") : "";
    pathVar += ":/sbin:/usr/sbin:/usr/local/sbin";
    std::istringstream dirs(pathVar);
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        if (dir.empty())
            continue;
        std::string candidate = dir + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

} // namespace

CommandResult RunCommand(const std::vector<std::string>& argv) {
    CommandResult result;
    if (argv.empty())
        return result;
    std::string program = argv[0].find('/') == std::string::npos ? FindProgram(argv[0]) : argv[0];
    if (program.empty())
        return result;
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return result;
    pid_t pid = fork();
    if (pid < 0) {
        close(pipeFds[0]);
        close(pipeFds[1]);
        return result;
    }
    if (pid == 0) {
        // stdout and stderr share the one pipe, so their text arrives interleaved in output.
        dup2(pipeFds[1], 1);
        dup2(pipeFds[1], 2);
        close(pipeFds[0]);
        close(pipeFds[1]);
        // Set in the child only, so every program run here sees it while the test process's own
        // environment stays unchanged.
        setenv("MTOOLS_SKIP_CHECK", "1", 1);
        std::vector<char*> args;
        for (const auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(program.c_str(), args.data());
        // execv returns only when the program could not start; the parent then sees status 127.
        _exit(127);
    }
    close(pipeFds[1]);
    char buffer[4096];
    ssize_t n;
    // The pipe is drained before waitpid, so a child writing more than the pipe holds is not left
    // blocked on a write.
    while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0)
        result.output.append(buffer, static_cast<size_t>(n));
    close(pipeFds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal reports -1, the same value as a program that could not be run.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

bool HaveTool(const std::string& name) {
    return !FindProgram(name).empty();
}

bool HaveFatTools() {
    for (const char* tool : {"mkfs.fat", "fsck.fat", "mmd", "mcopy", "mdir", "mdel"})
        if (!HaveTool(tool))
            return false;
    return true;
}

bool FatImage::Run(std::vector<std::string> argv) {
    CommandResult r = RunCommand(argv);
    lastOutput = r.output;
    return r.status == 0;
}

bool FatImage::Format(const FatFormat& f) {
    // The old file is removed first so that -C creates the image anew.
    std::remove(path.c_str());
    std::vector<std::string> argv{
        "mkfs.fat", "-C",       "-F", std::to_string(f.fatBits), "-S", std::to_string(f.sectorSize),
        "-i",       "1234ABCD", "-f", std::to_string(f.fatCount)};
    if (f.sectorsPerCluster)
        argv.insert(argv.end(), {"-s", std::to_string(f.sectorsPerCluster)});
    if (f.rootEntries)
        argv.insert(argv.end(), {"-r", std::to_string(f.rootEntries)});
    if (!f.label.empty())
        argv.insert(argv.end(), {"-n", f.label});
    argv.push_back(path);
    argv.push_back(std::to_string(f.sizeKiB));
    return Run(argv);
}

bool FatImage::MakeDir(const std::string& folder) {
    return Run({"mmd", "-i", path, "::" + folder});
}

bool FatImage::WriteFile(const std::string& file, const std::string& content) {
    // The content goes through a temporary host file next to the image, which is removed whether
    // or not mcopy succeeds. -o lets mcopy replace an existing file.
    std::string host = path + ".upload";
    {
        std::ofstream out(host, std::ios::binary);
        out << content;
    }
    bool ok = Run({"mcopy", "-o", "-i", path, host, "::" + file});
    std::remove(host.c_str());
    return ok;
}

bool FatImage::CopyIn(const std::vector<std::string>& hostFiles, const std::string& folder) {
    std::vector<std::string> argv{"mcopy", "-o", "-i", path};
    argv.insert(argv.end(), hostFiles.begin(), hostFiles.end());
    // The trailing slash makes the target a folder, so all the host files land inside it.
    argv.push_back("::" + folder + "/");
    return Run(argv);
}

bool FatImage::Delete(const std::string& file) {
    return Run({"mdel", "-i", path, "::" + file});
}

std::string FatImage::ReadFile(const std::string& file) {
    CommandResult r = RunCommand({"mtype", "-i", path, "::" + file});
    // On failure a marked text carrying mtype's output is returned, so a comparison with the
    // expected content fails and shows why.
    return r.status == 0 ? r.output : std::string("<mtype failed: ") + r.output + ">";
}

bool FatImage::CopyOut(const std::string& hostFolder) {
    if (!Run({"mkdir", "-p", hostFolder}))
        return false;
    return Run({"mcopy", "-s", "-n", "-i", path, "::/*", hostFolder});
}

std::vector<std::string> FatImage::ListNames(const std::string& folder) {
    CommandResult r = RunCommand({"mdir", "-b", "-a", "-i", path, "::" + folder});
    std::vector<std::string> names;
    std::istringstream lines(r.output);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty())
            continue;
        // For a line such as "::/MUSIC/Rock/", the trailing slash is dropped and only "Rock", the
        // text after the last slash, is kept.
        if (!line.empty() && line.back() == '/')
            line.pop_back();
        size_t slash = line.rfind('/');
        names.push_back(slash == std::string::npos ? line : line.substr(slash + 1));
    }
    return names;
}

CommandResult FatImage::Check() const {
    return RunCommand({"fsck.fat", "-n", path});
}

std::vector<uint8_t> FatImage::Bytes() const {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

bool FatImage::WriteBytes(uint64_t offset, const void* data, size_t length) {
    // Opening with in|out does not truncate the file, so only the given bytes change; the open
    // fails when the file does not exist.
    std::fstream io(path, std::ios::in | std::ios::out | std::ios::binary);
    if (!io)
        return false;
    io.seekp(static_cast<std::streamoff>(offset));
    io.write(static_cast<const char*>(data), static_cast<std::streamsize>(length));
    return static_cast<bool>(io);
}

std::vector<ByteRange> DifferingRanges(const std::vector<uint8_t>& a,
                                       const std::vector<uint8_t>& b) {
    std::vector<ByteRange> ranges;
    size_t common = std::min(a.size(), b.size());
    size_t i = 0;
    while (i < common) {
        if (a[i] == b[i]) {
            ++i;
            continue;
        }
        // Each run of consecutive differing bytes becomes one range. With a = 1 2 3 4 and b = 1 9
        // 9 4 5, the result is [1, 3), then [4, 5) for the extra length.
        size_t begin = i;
        while (i < common && a[i] != b[i])
            ++i;
        ranges.push_back({begin, i});
    }
    if (a.size() != b.size())
        ranges.push_back({common, std::max(a.size(), b.size())});
    return ranges;
}

bool RangesInside(const std::vector<ByteRange>& ranges, const std::vector<ByteRange>& allowed) {
    for (const ByteRange& r : ranges) {
        bool inside = false;
        // Each range must fit wholly inside one allowed range, not be covered piece by piece by
        // several. An empty ranges list passes.
        for (const ByteRange& a : allowed)
            inside = inside || (r.begin >= a.begin && r.end <= a.end);
        if (!inside)
            return false;
    }
    return true;
}

std::string DescribeRanges(const std::vector<ByteRange>& ranges) {
    std::string text;
    char line[80];
    for (const ByteRange& r : ranges) {
        std::snprintf(line, sizeof line, "[0x%llx, 0x%llx) ",
                      static_cast<unsigned long long>(r.begin),
                      static_cast<unsigned long long>(r.end));
        text += line;
    }
    return text.empty() ? "none" : text;
}

std::vector<ByteRange> ChangedOutside(const std::vector<ByteRange>& changed,
                                      std::vector<ByteRange> allowed) {
    // allowed is a copy, so sorting and merging leave the caller's list alone. Touching or
    // overlapping ranges merge: [0x4000, 0x5000) and [0x5000, 0x6000) become [0x4000, 0x6000), so
    // a change across that boundary counts as inside.
    std::sort(allowed.begin(), allowed.end(),
              [](const ByteRange& a, const ByteRange& b) { return a.begin < b.begin; });
    std::vector<ByteRange> merged;
    for (const ByteRange& range : allowed) {
        if (!merged.empty() && range.begin <= merged.back().end)
            merged.back().end = std::max(merged.back().end, range.end);
        else
            merged.push_back(range);
    }
    allowed = merged;
    std::vector<ByteRange> outside;
    // Only the first ten outside ranges are kept; later ones are dropped.
    for (const ByteRange& range : changed)
        if (!RangesInside({range}, allowed) && outside.size() < 10)
            outside.push_back(range);
    return outside;
}

std::string WriteImageCopy(const std::vector<uint8_t>& bytes, const std::string& path) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return path;
}
