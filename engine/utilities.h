// Small helpers shared across the program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The system's text for an errno value (strerror_r); empty for a code without a text.
std::string GetSystemErrorText(int code);

// A byte count with a 1024-based unit ("512 Bytes", "1.50 KB"). Writes at most size
// characters (the text is cut, no terminator when it fills the destination); returns the
// count written, or size when the text did not fit.
int FormatByteSize(char* destination, size_t size, double bytes);
std::string FormatByteSize(double bytes);
// "Byte", "KB", ... "VB" for powers 0..10 of 1024, "" for 11, nullptr for any other.
const char* GetSizeUnitName(double power);

// The packed form of a file version major.minor.build.revision:
// major * 65536 + (minor * 100 + build * 10 + revision), shown as "%hu.%hu" of its halves.
uint32_t PackProgramVersion(uint32_t major, uint32_t minor, uint32_t build, uint32_t revision);
// The shown form of a packed version: its high and low 16 bits as "%hu.%hu" (1.223).
std::string FormatProgramVersion(uint32_t packed);
// The packed version of this build (build = the project's patch number, revision 0).
uint32_t GetProgramVersion();
// The language id of the build (0x0409).
uint16_t GetProgramLanguage();
// The folder of the running executable, ending in '/'.
std::string GetProgramFolder();
