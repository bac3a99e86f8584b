#include "platform/win/codepage.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace win {
namespace {

enum class Enc { Cp932, Utf8, Utf16 };

const char* IconvName(Enc e) {
  switch (e) {
    case Enc::Cp932: return "CP932";
    case Enc::Utf8: return "UTF-8";
    case Enc::Utf16: return "UTF-16LE";
  }
  return "UTF-8";
}

// Width in bytes of the input character at p, so an unconvertible one is
// skipped whole and replaced by a single "?".
size_t CharWidth(Enc e, const unsigned char* p, size_t left) {
  size_t w = 1;
  switch (e) {
    case Enc::Cp932: w = IsLeadByte(p[0]) ? 2 : 1; break;
    case Enc::Utf8:
      if (p[0] >= 0xF0) w = 4;
      else if (p[0] >= 0xE0) w = 3;
      else if (p[0] >= 0xC0) w = 2;
      // Continuation bytes of a broken sequence are skipped one at a time.
      for (size_t i = 1; i < w && i < left; ++i)
        if ((p[i] & 0xC0) != 0x80) { w = i; break; }
      break;
    case Enc::Utf16: {
      w = 2;
      if (left >= 4) {
        unsigned hi = p[0] | (p[1] << 8);
        if (hi >= 0xD800 && hi <= 0xDBFF) w = 4;
      }
      break;
    }
  }
  return w < left ? w : left;
}

// One iconv descriptor per direction and thread: opening one is costly.
struct Converter {
  iconv_t cd = reinterpret_cast<iconv_t>(-1);
  ~Converter() {
    if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
  }
};

iconv_t Descriptor(Enc from, Enc to) {
  thread_local Converter conv[3][3];
  Converter& c = conv[static_cast<int>(from)][static_cast<int>(to)];
  if (c.cd == reinterpret_cast<iconv_t>(-1)) c.cd = iconv_open(IconvName(to), IconvName(from));
  else iconv(c.cd, nullptr, nullptr, nullptr, nullptr);  // reset shift state
  return c.cd;
}

bool IsAscii(const char* data, size_t size) {
  for (size_t i = 0; i < size; ++i)
    if (static_cast<unsigned char>(data[i]) >= 0x80) return false;
  return true;
}

std::string Convert(const char* data, size_t size, Enc from, Enc to) {
  std::string out;
  if (size == 0) return out;
  // CP932 and UTF-8 agree on every byte below 0x80 (0x5C and 0x7E included):
  // most names and numbers need no converter.
  if (from != Enc::Utf16 && to != Enc::Utf16 && IsAscii(data, size)) return std::string(data, size);
  iconv_t cd = Descriptor(from, to);
  const char* question = to == Enc::Utf16 ? "?\0" : "?";
  size_t questionLen = to == Enc::Utf16 ? 2 : 1;
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    for (size_t i = 0; i < size; ++i) out.append(question, questionLen);
    return out;
  }
  char* in = const_cast<char*>(data);
  size_t inLeft = size;
  char buf[4096];
  while (inLeft > 0) {
    char* o = buf;
    size_t oLeft = sizeof buf;
    size_t r = iconv(cd, &in, &inLeft, &o, &oLeft);
    out.append(buf, o - buf);
    if (r == static_cast<size_t>(-1)) {
      if (errno == E2BIG) continue;
      // EILSEQ or EINVAL (a character cut short at the end): replace and go on.
      size_t w = CharWidth(from, reinterpret_cast<const unsigned char*>(in), inLeft);
      in += w;
      inLeft -= w;
      out.append(question, questionLen);
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
  }
  return out;
}

std::u16string ToU16(const std::string& bytes) {
  std::u16string s(bytes.size() / 2, u'\0');
  for (size_t i = 0; i < s.size(); ++i)
    s[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                 (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
  return s;
}

std::string FromU16(std::u16string_view s) {
  std::string bytes(s.size() * 2, '\0');
  for (size_t i = 0; i < s.size(); ++i) {
    bytes[2 * i] = static_cast<char>(s[i] & 0xFF);
    bytes[2 * i + 1] = static_cast<char>(s[i] >> 8);
  }
  return bytes;
}

}  // namespace

std::string Cp932ToUtf8(std::string_view s) { return Convert(s.data(), s.size(), Enc::Cp932, Enc::Utf8); }
std::string Utf8ToCp932(std::string_view s) { return Convert(s.data(), s.size(), Enc::Utf8, Enc::Cp932); }
std::u16string Cp932ToUtf16(std::string_view s) { return ToU16(Convert(s.data(), s.size(), Enc::Cp932, Enc::Utf16)); }
std::u16string Utf8ToUtf16(std::string_view s) { return ToU16(Convert(s.data(), s.size(), Enc::Utf8, Enc::Utf16)); }
std::string Utf16ToCp932(std::u16string_view s) {
  std::string b = FromU16(s);
  return Convert(b.data(), b.size(), Enc::Utf16, Enc::Cp932);
}
std::string Utf16ToUtf8(std::u16string_view s) {
  std::string b = FromU16(s);
  return Convert(b.data(), b.size(), Enc::Utf16, Enc::Utf8);
}

}  // namespace win
