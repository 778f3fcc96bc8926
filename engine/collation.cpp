#include "engine/collation.h"

#include <cstdlib>

#include <unicode/ucol.h>
#include <unicode/utypes.h>

namespace {

// A POSIX locale name as ICU takes it: no codeset ("sv_SE.UTF-8"), modifiers ("@euro") dropped.
std::string WithoutCodeset(const std::string& name) {
    if (name.find('=') != std::string::npos) // ICU keywords ("de@collation=phonebook")
        return name;
    return name.substr(0, name.find_first_of(".@"));
}

} // namespace

std::string UserCollationLocale() {
    for (const char* variable : {"LC_ALL", "LC_COLLATE", "LANG"}) {
        const char* value = std::getenv(variable);
        if (!value || !*value)
            continue;
        const std::string name = WithoutCodeset(value);
        return name == "C" || name == "POSIX" ? std::string() : name;
    }
    return {};
}

Collation::~Collation() {
    if (collator_)
        ucol_close(collator_);
}

bool Collation::Open(const std::string& locale, bool natural) {
    if (collator_) {
        ucol_close(collator_);
        collator_ = nullptr;
    }
    error_.clear();
    const std::string name = WithoutCodeset(locale);
    UErrorCode status = U_ZERO_ERROR;
    UCollator* collator = ucol_open(name.c_str(), &status);
    if (U_FAILURE(status) || !collator) {
        error_ = "Can't open the collation of locale \"" + locale + "\": " + u_errorName(status);
        return false;
    }
    // ICU falls back to the root order for a locale it does not know at all; that is only
    // right when the root order was asked for.
    UErrorCode validStatus = U_ZERO_ERROR;
    const char* valid = ucol_getLocaleByType(collator, ULOC_VALID_LOCALE, &validStatus);
    const bool fellBack =
        U_FAILURE(validStatus) || !valid || !*valid || std::string(valid) == "root";
    if (!name.empty() && name != "root" && fellBack) {
        ucol_close(collator);
        error_ = "Unknown locale \"" + locale + "\" (a name such as sv_SE or de_DE).";
        return false;
    }
    if (natural) {
        ucol_setAttribute(collator, UCOL_NUMERIC_COLLATION, UCOL_ON, &status);
    }
    collator_ = collator;
    return true;
}

std::string Collation::Key(std::u16string_view text) const {
    if (!collator_)
        return {};
    std::string key(64 + text.size() * 4, '\0');
    const auto source = reinterpret_cast<const UChar*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    int32_t needed =
        ucol_getSortKey(collator_, source, length, reinterpret_cast<uint8_t*>(key.data()),
                        static_cast<int32_t>(key.size()));
    if (needed > static_cast<int32_t>(key.size())) {
        key.resize(static_cast<size_t>(needed));
        needed = ucol_getSortKey(collator_, source, length, reinterpret_cast<uint8_t*>(key.data()),
                                 static_cast<int32_t>(key.size()));
    }
    // The key ends in a zero byte, which would only add a byte every key shares.
    key.resize(needed > 0 ? static_cast<size_t>(needed - 1) : 0);
    return key;
}
