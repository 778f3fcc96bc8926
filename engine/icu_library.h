// ICU, loaded the first time a name needs it (a locale collation, or lower case beyond
// ASCII) rather than at start-up: mapping and binding its libraries takes a few milliseconds,
// which every run of ravelin-cli paid whether it used them or not.
#pragma once

#include <string>

#include <unicode/uchar.h>
#include <unicode/ucol.h>

struct IcuLibrary {
    decltype(&ucol_open) openCollator = nullptr;
    decltype(&ucol_close) closeCollator = nullptr;
    decltype(&ucol_setAttribute) setAttribute = nullptr;
    decltype(&ucol_getSortKey) getSortKey = nullptr;
    decltype(&ucol_getLocaleByType) getLocaleByType = nullptr;
    decltype(&u_errorName) errorName = nullptr;
    decltype(&u_tolower) toLower = nullptr;
};

// The library of the ICU version the program was built with, loaded once (thread-safe);
// nullptr when it cannot be loaded, with the reason in IcuLoadError().
const IcuLibrary* LoadIcu();
const std::string& IcuLoadError();
