// The single-byte code page of short (8.3) names: how their bytes above 0x7F look. Code page
// 437 unless told otherwise (what the Linux kernel mounts with by default); a stick written
// under another DOS code page (850 in much of Europe) shows its names right when that page is
// chosen. A wrong page changes only how names look: the bytes on disk, and the short-name
// sort that compares them, stay as they are.
//
// The choice is process-wide, like a locale: make it before any volume is opened.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Takes code page N ("CP" N as iconv names it). False, with the reason in error and the
// current page kept, when iconv does not know it or it is not an ASCII-based single-byte page.
bool SetShortNameCodePage(unsigned codePage, std::string& error);
unsigned ShortNameCodePage();

// Short-name bytes in the current code page to UTF-8 (a byte the page leaves undefined
// becomes U+FFFD).
std::string DecodeShortName(const uint8_t* bytes, size_t count);
// UTF-8 to short-name bytes in the current code page; a character the page cannot hold
// becomes '_'.
std::string EncodeShortName(const std::string& text);
// A short name's base or extension as shown when its entry's lowercase flag is set: each
// letter in lower case (simple Unicode case mapping).
std::string LowerCaseName(const std::string& text);
