// How short names are shown, as the settings store keeps it: "ShortNameCodePage" in section
// "Settings", the code page of short names (default 437), in the file only when not 437.
#pragma once

class IniFile;

// Reads the key and puts the code page in force (a page iconv does not know keeps 437).
void LoadNameSettings(const IniFile& ini);
void SaveNameSettings(IniFile& ini);
unsigned ShortNameCodePageSetting();
// Puts a code page in force and keeps it for the next save; false (nothing changed) when the
// page cannot be used.
bool SetShortNameCodePageSetting(unsigned codePage);
