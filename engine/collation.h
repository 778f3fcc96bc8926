// Locale-aware order of names through ICU: "Édith" sorts with E, and "Ålesund" where the
// locale puts it (after Z in Swedish, with A in English).
#pragma once

#include <string>
#include <string_view>

struct UCollator;

// The locale the user's environment asks for collation ($LC_ALL, then $LC_COLLATE, then
// $LANG), without its codeset ("sv_SE.UTF-8" gives "sv_SE"); empty (the root order, which
// sorts accented letters with their base letters) for "C", "POSIX" or nothing set.
std::string UserCollationLocale();

class Collation {
public:
    Collation() = default;
    ~Collation();
    Collation(const Collation&) = delete;
    Collation& operator=(const Collation&) = delete;

    // Opens the collation of an ICU or POSIX locale name ("sv_SE", "de@collation=phonebook",
    // "sv_SE.UTF-8"); an empty name is the root order. natural: digit runs compare by value.
    // False, with ErrorText set, when ICU knows no collation for the locale's language.
    bool Open(const std::string& locale, bool natural);
    const std::string& ErrorText() const { return error_; }

    // The collation key of a UTF-16 text: two keys compare byte by byte (std::string's
    // operator<) as the texts do under the locale. Empty before a successful Open.
    std::string Key(std::u16string_view text) const;

private:
    UCollator* collator_ = nullptr;
    std::string error_;
};
