/*
 * Makes random version-4 GUIDs from the kernel's getrandom and converts GUIDs to and from the
 * 36-digit hyphenated text form. CoCreateGuid fills 16 random bytes and stamps the version and
 * variant bits. It packs the first eight bytes big-endian into Data1, Data2 and Data3, and copies
 * the last eight into Data4. GuidToString prints those fields in that order and GuidFromString
 * reads them back in the same order, so a printed GUID parses back to equal fields.
 */
#include "platform/win/guid.h"

#include <sys/random.h>

#include <cctype>
#include <cstdio>
#include <cstring>

HRESULT CoCreateGuid(GUID* guid) {
  if (!guid) return E_POINTER;
  unsigned char b[16];
  size_t got = 0;
  // getrandom may return fewer bytes than asked, so the loop keeps filling until all 16 are set. A
  // zero or negative result fails with E_FAIL and leaves *guid untouched.
  while (got < sizeof b) {
    ssize_t r = getrandom(b + got, sizeof b - got, 0);
    if (r <= 0) return E_FAIL;
    got += static_cast<size_t>(r);
  }
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);  // version 4
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
  // The bytes are read big-endian, so b[0] becomes the first pair of printed digits. For example,
  // bytes 12 34 56 78 give Data1 0x12345678.
  guid->Data1 = (std::uint32_t(b[0]) << 24) | (std::uint32_t(b[1]) << 16) | (std::uint32_t(b[2]) << 8) | b[3];
  guid->Data2 = static_cast<std::uint16_t>((b[4] << 8) | b[5]);
  guid->Data3 = static_cast<std::uint16_t>((b[6] << 8) | b[7]);
  std::memcpy(guid->Data4, b + 8, 8);
  return S_OK;
}

namespace win {

std::string GuidToString(const GUID& g) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2,
                g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6],
                g.Data4[7]);
  return buf;
}

bool GuidFromString(const std::string& text, GUID* g) {
  std::string s = text;
  // Braces are stripped only when both are present and the length is 38. A text with one brace
  // keeps its odd length and fails the check below.
  if (s.size() == 38 && s.front() == '{' && s.back() == '}') s = s.substr(1, 36);
  if (s.size() != 36 || s[8] != '-' || s[13] != '-' || s[18] != '-' || s[23] != '-') return false;
  std::string hex;
  for (size_t i = 0; i < s.size(); ++i) {
    if (i == 8 || i == 13 || i == 18 || i == 23) continue;
    if (!std::isxdigit(static_cast<unsigned char>(s[i]))) return false;
    hex += s[i];
  }
  // Reads len digits of the brace-free, hyphen-free hex string from pos. Every character already
  // passed isxdigit, so a non-digit is a letter A to F in either case. For example, "1f" gives
  // 1*16+15 = 31.
  auto val = [&](size_t pos, size_t len) {
    unsigned long long v = 0;
    for (size_t i = 0; i < len; ++i) {
      char c = hex[pos + i];
      v = v * 16 + static_cast<unsigned>(std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (std::toupper(c) - 'A' + 10));
    }
    return v;
  };
  // Nothing is written until the whole text has been checked, so on false *g is unchanged. Data4's
  // eight bytes come from digit pairs starting at position 16.
  g->Data1 = static_cast<std::uint32_t>(val(0, 8));
  g->Data2 = static_cast<std::uint16_t>(val(8, 4));
  g->Data3 = static_cast<std::uint16_t>(val(12, 4));
  for (int i = 0; i < 8; ++i) g->Data4[i] = static_cast<std::uint8_t>(val(16 + 2 * i, 2));
  return true;
}

}  // namespace win
