/*
 * Keeps a profile as a vector of Line records, each holding the raw text plus the section or key
 * that MakeLine parsed from it. Lookups find a section's header with FindSection, bound the
 * section with SectionEnd at the next header, and scan the key lines in between. Edits replace,
 * insert or erase whole Line records, and Text joins the raw texts back with a line feed after
 * each. Only edited lines are rebuilt, so every other line keeps its text when written out.
 */
#include "app/ini_file.h"

#include "platform/file_replacement.h"

#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <strings.h>
#include <unistd.h>

namespace {

std::string Trim(const std::string& text) {
    const char* blanks = " \t\r\n\f\v";
    size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos)
        return {};
    size_t last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

bool SameName(const std::string& a, const std::string& b) {
    return a.size() == b.size() && strcasecmp(a.c_str(), b.c_str()) == 0;
}

} // namespace

IniFile::Line IniFile::MakeLine(const std::string& text) {
    Line line;
    line.text = text;
    std::string trimmed = Trim(text);
    // Blank lines and lines starting with ; or # keep only their text: no section, no key.
    if (trimmed.empty() || trimmed[0] == ';' || trimmed[0] == '#')
        return line;
    if (trimmed[0] == '[') {
        // A "[" without a closing "]" is neither header nor key. Text after the "]" is ignored, so
        // "[ Main ] x" opens section "Main".
        size_t close = trimmed.find(']');
        if (close != std::string::npos) {
            line.header = true;
            line.section = Trim(trimmed.substr(1, close - 1));
        }
        return line;
    }
    size_t equals = trimmed.find('=');
    // A line starting with "=" gets no key, so Get and Set never match it.
    if (equals != std::string::npos && equals > 0)
        line.key = Trim(trimmed.substr(0, equals));
    return line;
}

void IniFile::Parse(const std::string& text) {
    lines_.clear();
    size_t start = 0;
    // A UTF-8 byte order mark is not part of the first line.
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0)
        start = 3;
    // Stopping when start reaches the end means a final line feed adds no empty line: "a\nb\n" and
    // "a\nb" both give two lines.
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines_.push_back(MakeLine(line));
        start = end + 1;
    }
}

bool IniFile::Load(const std::string& path) {
    lines_.clear();
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream content;
    content << in.rdbuf();
    // Only a hard stream error fails the read. An empty file loads as an empty document and
    // returns true.
    if (in.bad())
        return false;
    Parse(content.str());
    return true;
}

long IniFile::FindSection(const std::string& section) const {
    for (size_t i = 0; i < lines_.size(); ++i)
        if (lines_[i].header && SameName(lines_[i].section, section))
            return static_cast<long>(i);
    return -1;
}

size_t IniFile::SectionEnd(size_t header) const {
    size_t i = header + 1;
    while (i < lines_.size() && !lines_[i].header)
        ++i;
    return i;
}

std::optional<std::string> IniFile::Get(const std::string& section, const std::string& key) const {
    long header = FindSection(section);
    if (header < 0)
        return std::nullopt;
    size_t end = SectionEnd(static_cast<size_t>(header));
    for (size_t i = static_cast<size_t>(header) + 1; i < end; ++i) {
        if (!SameName(lines_[i].key, key))
            continue;
        const std::string& text = lines_[i].text;
        // This text surely holds an "=", because MakeLine gives a key only to lines that contain
        // one. Quotes come off only as a matching pair: a value 'x' loses them, while "x' keeps
        // both.
        std::string value = Trim(text.substr(text.find('=') + 1));
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
            value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        return value;
    }
    return std::nullopt;
}

void IniFile::Set(const std::string& section, const std::string& key, const std::string& value) {
    // A value is one line: a line break in it (a path can hold one) would start new lines
    // that the next Load reads as sections and keys of their own.
    std::string oneLine;
    for (char c : value)
        if (c != '\n' && c != '\r')
            oneLine += c;
    Line line = MakeLine(key + "=" + oneLine);
    long header = FindSection(section);
    if (header < 0) {
        lines_.push_back(MakeLine("[" + section + "]"));
        lines_.push_back(line);
        return;
    }
    size_t end = SectionEnd(static_cast<size_t>(header));
    for (size_t i = static_cast<size_t>(header) + 1; i < end; ++i) {
        if (SameName(lines_[i].key, key)) {
            lines_[i] = line;
            return;
        }
    }
    // Append after the section's last non-blank line, so a blank separator stays in place.
    size_t at = end;
    // Example: header, k=v, blank, next header gives end 3. The blank at index 2 moves at back to
    // 2, so the key lands after k=v and the blank still separates the sections.
    while (at > static_cast<size_t>(header) + 1 && Trim(lines_[at - 1].text).empty())
        --at;
    lines_.insert(lines_.begin() + static_cast<long>(at), line);
}

void IniFile::Remove(const std::string& section, const std::string& key) {
    long header = FindSection(section);
    if (header < 0)
        return;
    size_t end = SectionEnd(static_cast<size_t>(header));
    // Walks backwards from the end, so erasing a line never shifts the lines still to be checked.
    for (size_t i = end; i > static_cast<size_t>(header) + 1; --i)
        if (SameName(lines_[i - 1].key, key))
            lines_.erase(lines_.begin() + static_cast<long>(i - 1));
}

std::vector<std::string> IniFile::Sections() const {
    std::vector<std::string> names;
    for (const Line& line : lines_) {
        if (!line.header)
            continue;
        bool known = false;
        // The first spelling of a name is kept: "Main" followed by "MAIN" lists only "Main".
        for (const std::string& name : names)
            known = known || SameName(name, line.section);
        if (!known)
            names.push_back(line.section);
    }
    return names;
}

void IniFile::RemoveSection(const std::string& section) {
    // FindSection runs again after each erase, because the erase shifts every later index.
    for (long header = FindSection(section); header >= 0; header = FindSection(section)) {
        const size_t end = SectionEnd(static_cast<size_t>(header));
        lines_.erase(lines_.begin() + header, lines_.begin() + static_cast<long>(end));
    }
}

std::string IniFile::Text() const {
    std::string text;
    for (const Line& line : lines_) {
        text += line.text;
        text += '\n';
    }
    return text;
}

bool IniFile::Save(const std::string& path) const {
    namespace fs = std::filesystem;
    std::error_code error;
    fs::path target(path);
    // The folder error is ignored here; the result comes from ReplaceFileContent alone.
    if (target.has_parent_path())
        fs::create_directories(target.parent_path(), error);
    const std::string text = Text();
    return ReplaceFileContent(path, text.data(), text.size());
}
