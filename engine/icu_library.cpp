#include "engine/icu_library.h"

#include <dlfcn.h>

#include <unicode/uvernum.h>

namespace {

// ICU's entry points carry its version ("ucol_open_72"); its headers rename every call to
// that name, and these two macros spell it as a string.
#define RAVELIN_ICU_TEXT(name) #name
#define RAVELIN_ICU_SYMBOL(name) RAVELIN_ICU_TEXT(name)

struct Loaded {
    IcuLibrary library;
    bool ok = false;
    std::string error;
};

template <typename Function> bool Find(void* handle, Function& function, const char* name) {
    function = reinterpret_cast<Function>(dlsym(handle, name));
    return function != nullptr;
}

Loaded Load() {
    Loaded loaded;
    // libicui18n brings libicuuc (u_tolower, u_errorName) with it; dlsym looks there too.
    const char* const file = "libicui18n.so." U_ICU_VERSION_SHORT;
    void* handle = dlopen(file, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        loaded.error = std::string("Can't load ICU (") + file + "): " + (why ? why : "");
        return loaded;
    }
    IcuLibrary& l = loaded.library;
    loaded.ok = Find(handle, l.openCollator, RAVELIN_ICU_SYMBOL(ucol_open)) &&
                Find(handle, l.closeCollator, RAVELIN_ICU_SYMBOL(ucol_close)) &&
                Find(handle, l.setAttribute, RAVELIN_ICU_SYMBOL(ucol_setAttribute)) &&
                Find(handle, l.getSortKey, RAVELIN_ICU_SYMBOL(ucol_getSortKey)) &&
                Find(handle, l.getLocaleByType, RAVELIN_ICU_SYMBOL(ucol_getLocaleByType)) &&
                Find(handle, l.errorName, RAVELIN_ICU_SYMBOL(u_errorName)) &&
                Find(handle, l.toLower, RAVELIN_ICU_SYMBOL(u_tolower));
    if (!loaded.ok)
        loaded.error = std::string("Can't use ICU (") + file + "): a function is missing.";
    return loaded;
}

const Loaded& Instance() {
    static const Loaded loaded = Load();
    return loaded;
}

} // namespace

const IcuLibrary* LoadIcu() {
    return Instance().ok ? &Instance().library : nullptr;
}

const std::string& IcuLoadError() {
    return Instance().error;
}
