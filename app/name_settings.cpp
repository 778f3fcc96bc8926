/*
 * Moves the short-name code page between the profile and the codepage module, which holds the page
 * in force.
 */
#include "app/name_settings.h"

#include <string>

#include "app/ini_file.h"
#include "engine/codepage.h"

namespace {

constexpr char kSettings[] = "Settings";
constexpr char kKey[] = "ShortNameCodePage";
constexpr unsigned kDefaultCodePage = 437;

} // namespace

void LoadNameSettings(const IniFile& ini) {
    const std::string text = ini.Get(kSettings, kKey).value_or("");
    unsigned page = kDefaultCodePage;
    // Only one to five digits are read, so stoul never meets a sign, a blank or an out-of-range
    // number: "850" gives 850, while "850x" keeps 437.
    if (!text.empty() && text.size() <= 5 &&
        text.find_first_not_of("0123456789") == std::string::npos)
        page = static_cast<unsigned>(std::stoul(text));
    if (!SetShortNameCodePageSetting(page))
        SetShortNameCodePageSetting(kDefaultCodePage);
}

void SaveNameSettings(IniFile& ini) {
    // The default is removed rather than written.
    if (ShortNameCodePage() == kDefaultCodePage)
        ini.Remove(kSettings, kKey);
    else
        ini.Set(kSettings, kKey, std::to_string(ShortNameCodePage()));
}

unsigned ShortNameCodePageSetting() {
    return ShortNameCodePage();
}

bool SetShortNameCodePageSetting(unsigned codePage) {
    std::string error;
    return SetShortNameCodePage(codePage, error);
}
