// A small reader and writer of the plain-text profile format: "[Section]" lines open a section,
// "Key=Value" lines hold settings. Section and key names match without regard to letter case.
// Lines it does not understand (comments, blank lines, keys of other programs) are kept as
// they were when the file is written back.
#pragma once

#include <optional>
#include <string>
#include <vector>

class IniFile {
public:
    // Reads the file; a missing or unreadable file leaves an empty document (false).
    bool Load(const std::string& path);
    // Parses text as the content of a file.
    void Parse(const std::string& text);

    // The value of the first key of that name in the first section of that name: blanks
    // around it removed, and one pair of matching quotes around the whole value. nullopt when
    // the section or the key is missing.
    std::optional<std::string> Get(const std::string& section, const std::string& key) const;

    // Replaces the value of the key (the first one of that name) or appends the key at the end
    // of its section; a missing section is appended at the end of the document. Line breaks
    // in the value are dropped: a value never spills into lines of its own.
    void Set(const std::string& section, const std::string& key, const std::string& value);
    // Removes every line of that key in the section.
    void Remove(const std::string& section, const std::string& key);
    // The names of the sections, in file order (a name repeated is listed once).
    std::vector<std::string> Sections() const;
    // Removes every section of that name with all its lines.
    void RemoveSection(const std::string& section);

    std::string Text() const;
    // Writes the document through a temporary file renamed over the name as given (a link there
    // is replaced, never followed), creating missing parent folders. False on any failure (the
    // previous file then stays as it was).
    bool Save(const std::string& path) const;

private:
    struct Line {
        std::string text;    // the line as read or written, without its line break
        std::string section; // section of a header line; empty otherwise
        std::string key;     // key of a setting line; empty otherwise
        bool header = false;
    };
    // Index of the header line of the first section named so; -1 when missing.
    long FindSection(const std::string& section) const;
    // Index one past the last line of the section that starts at header.
    size_t SectionEnd(size_t header) const;
    static Line MakeLine(const std::string& text);

    std::vector<Line> lines_;
};
