// Conversions between the system's text (CP932), UTF-8 and UTF-16, done with
// iconv's "CP932". A character that cannot be converted becomes "?", as the
// platform's own conversions do. A character written decomposed (a letter and
// its combining mark, as some phones write Japanese file names: "ホ" U+309A)
// whose composed form CP932 holds becomes that form ("ポ") on the way to
// CP932. Safe to call from any thread.
#pragma once

#include <string>
#include <string_view>

namespace win {

// Lead byte of a two-byte CP932 character, by the system's own rule
// (0x80-0x9F and 0xE0-0xFE), not the C library's.
constexpr bool IsLeadByte(unsigned char c) {
  return (c >= 0x80 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFE);
}
inline bool IsLeadByte(char c) { return IsLeadByte(static_cast<unsigned char>(c)); }

std::string Cp932ToUtf8(std::string_view cp932);
std::string Utf8ToCp932(std::string_view utf8);
std::u16string Cp932ToUtf16(std::string_view cp932);
std::string Utf16ToCp932(std::u16string_view utf16);
std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);

// The UTF-8 text with every letter and combining mark whose composed form
// CP932 holds replaced by that form; everything else as it stands (the text
// itself when there is nothing to compose).
std::string ComposeForCp932(std::string_view utf8);
// Whether the UTF-8 text holds a character that CP932 also knows decomposed
// (one that ComposeForCp932 can give): only such a name can have a decomposed
// twin on disk.
bool HasDecomposableChar(std::string_view utf8);

}  // namespace win
