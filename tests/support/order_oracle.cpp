// The ordering rules of a sort, written independently of the engine, and mdir's listing of a
// folder: the oracle of the sort tests of ravelin-cli and of the desktop program.
#include "support/order_oracle.h"

#include "support/utf16.h"

#include <algorithm>
#include <regex>
#include <sstream>

namespace {

// Only ASCII a to z change; the bytes of multibyte UTF-8, all 0x80 or above, pass through.
std::string UpperAscii(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 32);
    return text;
}

} // namespace

int Rank(const Listed& e, const Rules& r) {
    if (e.kind == Kind::Dot)
        return e.shortName == ".\\" ? 0 : 1;
    if (r.folders == "mixed")
        return 2;
    const bool folderFirst = r.folders == "first";
    return (e.kind == Kind::Folder) == folderFirst ? 2 : 3;
}

// <0, 0, >0 as the rules order a and b.
int Order(const Listed& a, const Listed& b, const Rules& r) {
    // Ranks decide before the direction is applied, so a descending sort still keeps dot entries
    // on top.
    if (Rank(a, r) != Rank(b, r))
        return Rank(a, r) - Rank(b, r);
    // A folder's trailing backslash takes no part: the end of a name sorts below everything.
    auto compared = [&](const Listed& e) {
        std::string name = r.longNames ? e.longName : e.shortName;
        if (e.kind != Kind::File && !name.empty() && name.back() == '\\')
            name.pop_back();
        return ToUtf16(name);
    };
    std::u16string x = compared(a);
    std::u16string y = compared(b);
    // Long names compare regardless of ASCII case; short names compare by code unit as given.
    if (r.longNames) {
        for (auto* s : {&x, &y})
            for (char16_t& c : *s)
                if (c >= u'A' && c <= u'Z')
                    c = static_cast<char16_t>(c + 32);
    }
    const int names = x.compare(y);
    return r.ascending ? names : -names;
}

std::vector<Listed> MdirListing(const std::string& image, const std::string& folder) {
    CommandResult r = RunCommand({"mdir", "-a", "-i", image, "::" + folder});
    std::vector<Listed> entries;
    // Groups: base, optional extension of up to three characters, <DIR> or a size, date and time,
    // and a long name only after two spaces; other lines, such as headers, are skipped.
    static const std::regex line(
        R"(^(\S+)(?: +(\S{1,3}))? +(<DIR>|\d+) +\d{4}-\d\d-\d\d +\d\d?:\d\d(?:  (.*)| ?)$)");
    std::istringstream lines(r.output);
    std::string text;
    while (std::getline(lines, text)) {
        std::smatch m;
        if (!std::regex_match(text, m, line))
            continue;
        Listed e;
        const bool folder = m[3] == "<DIR>";
        const std::string base = UpperAscii(m[1]);
        const std::string ext = UpperAscii(m[2]);
        if (base == "." || base == "..") {
            e.kind = Kind::Dot;
            e.shortName = base + "\\";
        } else if (folder) {
            e.kind = Kind::Folder;
            // Folders join base and extension with no dot (MY and DIR give MYDIR\), files with one
            // (A.TXT), or the bare base when there is no extension.
            e.shortName = base + ext + "\\";
        } else {
            e.kind = Kind::File;
            e.shortName = ext.empty() ? base : base + "." + ext;
        }
        e.longName =
            m[4].matched && !m[4].str().empty() ? m[4].str() + (folder ? "\\" : "") : e.shortName;
        entries.push_back(e);
    }
    return entries;
}

std::string Describe(const std::vector<Listed>& entries) {
    std::string text;
    for (const auto& e : entries)
        text += "  " + e.shortName + " | " + e.longName + "\n";
    return text;
}
