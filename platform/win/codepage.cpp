/*
 * Converts text between CP932, UTF-8 and UTF-16 through iconv, keeping one cached descriptor per
 * direction on each thread. Convert does the work for every direction: ASCII-only text between the
 * two byte encodings is copied as it is, and other text runs through iconv in 4096-byte output
 * chunks. Each character iconv cannot convert is skipped whole and replaced by one "?". UTF-16
 * moves through iconv as little-endian bytes. Before text goes to CP932, text that may hold a
 * combining mark first has its letter-and-mark pairs composed against the table.
 */
#include "platform/win/codepage.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace win {
namespace {

// The values index the descriptor cache conv[3][3], so they must stay 0, 1 and 2.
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
  // In UTF-8, a continuation byte (0x80-0xBF) or any byte below 0xC0 has width 1. With E3 41, the
  // loop stops at i = 1 because 0x41 & 0xC0 is 0x40, so only E3 is replaced and the 'A' is kept.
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
        // Little-endian: p[0] is the low byte. A high surrogate with fewer than 4 bytes left stays
        // at width 2.
        unsigned hi = p[0] | (p[1] << 8);
        if (hi >= 0xD800 && hi <= 0xDBFF) w = 4;
      }
      break;
    }
  }
  // Clamped to what is left, so a character cut short at the end never steps past the input. A
  // CP932 lead byte as the last byte has width 1.
  return w < left ? w : left;
}

// One iconv descriptor per direction and thread: opening one is costly.
struct Converter {
  // -1 is both iconv_open's failure value and "not opened yet", so a failed open is tried again on
  // the next call.
  iconv_t cd = reinterpret_cast<iconv_t>(-1);
  ~Converter() {
    if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
  }
};

iconv_t Descriptor(Enc from, Enc to) {
  // Indexed [from][to]. Each thread has its own descriptors, and they are closed by ~Converter
  // when the thread ends.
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
  // Empty input gives an empty result without opening a descriptor.
  if (size == 0) return out;
  // CP932 and UTF-8 agree on every byte below 0x80 (0x5C and 0x7E included):
  // most names and numbers need no converter.
  if (from != Enc::Utf16 && to != Enc::Utf16 && IsAscii(data, size)) return std::string(data, size);
  iconv_t cd = Descriptor(from, to);
  // The literal's first two bytes, '?' and 0, are a little-endian UTF-16 "?".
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
    // iconv has advanced in, inLeft and o past what it converted, so whatever it wrote is kept on
    // every pass, failed or not.
    out.append(buf, o - buf);
    if (r == static_cast<size_t>(-1)) {
      // The buffer filled up; the next pass starts with an empty buffer at the same input
      // position.
      if (errno == E2BIG) continue;
      // EILSEQ or EINVAL (a character cut short at the end): replace and go on.
      size_t w = CharWidth(from, reinterpret_cast<const unsigned char*>(in), inLeft);
      in += w;
      inLeft -= w;
      out.append(question, questionLen);
      // The reset keeps the skipped bytes from leaving the converter mid-sequence.
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
  }
  return out;
}

// The characters of CP932 that Unicode also writes as a letter and a combining
// mark (canonical decomposition), as (letter, mark, composed), by letter and mark.
struct Composition {
  char32_t letter, mark, composed;
};
// Composed and IsComposed search this table linearly and stop at the first match, so each (letter,
// mark) pair must appear only once.
constexpr Composition kCompositions[] = {
    {0x003D, 0x0338, 0x2260}, {0x0041, 0x030A, 0x212B}, {0x0415, 0x0308, 0x0401}, {0x0418, 0x0306, 0x0419},
    {0x0435, 0x0308, 0x0451}, {0x0438, 0x0306, 0x0439}, {0x304B, 0x3099, 0x304C}, {0x304D, 0x3099, 0x304E},
    {0x304F, 0x3099, 0x3050}, {0x3051, 0x3099, 0x3052}, {0x3053, 0x3099, 0x3054}, {0x3055, 0x3099, 0x3056},
    {0x3057, 0x3099, 0x3058}, {0x3059, 0x3099, 0x305A}, {0x305B, 0x3099, 0x305C}, {0x305D, 0x3099, 0x305E},
    {0x305F, 0x3099, 0x3060}, {0x3061, 0x3099, 0x3062}, {0x3064, 0x3099, 0x3065}, {0x3066, 0x3099, 0x3067},
    {0x3068, 0x3099, 0x3069}, {0x306F, 0x3099, 0x3070}, {0x306F, 0x309A, 0x3071}, {0x3072, 0x3099, 0x3073},
    {0x3072, 0x309A, 0x3074}, {0x3075, 0x3099, 0x3076}, {0x3075, 0x309A, 0x3077}, {0x3078, 0x3099, 0x3079},
    {0x3078, 0x309A, 0x307A}, {0x307B, 0x3099, 0x307C}, {0x307B, 0x309A, 0x307D}, {0x309D, 0x3099, 0x309E},
    {0x30A6, 0x3099, 0x30F4}, {0x30AB, 0x3099, 0x30AC}, {0x30AD, 0x3099, 0x30AE}, {0x30AF, 0x3099, 0x30B0},
    {0x30B1, 0x3099, 0x30B2}, {0x30B3, 0x3099, 0x30B4}, {0x30B5, 0x3099, 0x30B6}, {0x30B7, 0x3099, 0x30B8},
    {0x30B9, 0x3099, 0x30BA}, {0x30BB, 0x3099, 0x30BC}, {0x30BD, 0x3099, 0x30BE}, {0x30BF, 0x3099, 0x30C0},
    {0x30C1, 0x3099, 0x30C2}, {0x30C4, 0x3099, 0x30C5}, {0x30C6, 0x3099, 0x30C7}, {0x30C8, 0x3099, 0x30C9},
    {0x30CF, 0x3099, 0x30D0}, {0x30CF, 0x309A, 0x30D1}, {0x30D2, 0x3099, 0x30D3}, {0x30D2, 0x309A, 0x30D4},
    {0x30D5, 0x3099, 0x30D6}, {0x30D5, 0x309A, 0x30D7}, {0x30D8, 0x3099, 0x30D9}, {0x30D8, 0x309A, 0x30DA},
    {0x30DB, 0x3099, 0x30DC}, {0x30DB, 0x309A, 0x30DD}, {0x30FD, 0x3099, 0x30FE},
};

// Holds exactly the marks the table uses; a mark added to the table must also be added here and to
// MayHoldMark's byte test, or it is never composed.
bool IsMark(char32_t c) { return c == 0x0306 || c == 0x0308 || c == 0x030A || c == 0x0338 || c == 0x3099 || c == 0x309A; }

// 0 means "no composed form"; no entry of the table composes to 0.
char32_t Composed(char32_t letter, char32_t mark) {
  for (const Composition& c : kCompositions)
    if (c.letter == letter && c.mark == mark) return c.composed;
  return 0;
}

bool IsComposed(char32_t c) {
  for (const Composition& k : kCompositions)
    if (k.composed == c) return true;
  return false;
}

// The code point at s[i] and its length in bytes; a byte that starts no
// well-formed sequence stands for itself (length 1, value 0xFFFFFFFF).
char32_t DecodeAt(std::string_view s, size_t i, size_t* len) {
  const auto b = static_cast<unsigned char>(s[i]);
  // A continuation byte as the first byte gives n = 0. Any byte from 0xF0 upwards is read as a
  // four-byte lead.
  size_t n = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 0;
  if (n == 0 || i + n > s.size()) {
    *len = 1;
    return 0xFFFFFFFF;
  }
  // 0x7F >> n keeps the lead's payload bits. For E3 82 99: 0xE3 & 0x0F = 3, then (3 << 6) | 0x02 =
  // 0xC2, then (0xC2 << 6) | 0x19 = 0x3099.
  char32_t c = n == 1 ? b : b & (0x7F >> n);
  for (size_t k = 1; k < n; ++k) {
    const auto t = static_cast<unsigned char>(s[i + k]);
    if ((t & 0xC0) != 0x80) {
      *len = 1;
      return 0xFFFFFFFF;
    }
    c = (c << 6) | (t & 0x3F);
  }
  *len = n;
  return c;
}

// Here it is given only composed values from the table.
void Encode(char32_t c, std::string* out) {
  if (c < 0x80) {
    *out += static_cast<char>(c);
  } else if (c < 0x800) {
    *out += static_cast<char>(0xC0 | (c >> 6));
    *out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    *out += static_cast<char>(0xE0 | (c >> 12));
    *out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    *out += static_cast<char>(0xF0 | (c >> 18));
    *out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    *out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Whether the UTF-8 text may hold a combining mark of the table (a quick look
// at the bytes that begin one, so that most texts are passed as they are).
bool MayHoldMark(std::string_view s) {
  // By Encode's rules, U+0306 becomes 0xC0 | (0x0306 >> 6) = 0xCC, and every table mark below
  // U+0800 starts with 0xCC. U+3099 and U+309A become E3 82 99 and E3 82 9A. Other characters also
  // start with 0xCC; they only cost a full pass through ComposeForCp932.
  for (size_t i = 0; i < s.size(); ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b == 0xCC || (b == 0xE3 && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x82 &&
                      (static_cast<unsigned char>(s[i + 2]) == 0x99 || static_cast<unsigned char>(s[i + 2]) == 0x9A)))
      return true;
  }
  return false;
}

std::u16string ToU16(const std::string& bytes) {
  // An odd trailing byte is dropped.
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
std::string Utf8ToCp932(std::string_view s) {
  // Text with none of the marks skips the composing pass.
  if (!MayHoldMark(s)) return Convert(s.data(), s.size(), Enc::Utf8, Enc::Cp932);
  const std::string composed = ComposeForCp932(s);
  return Convert(composed.data(), composed.size(), Enc::Utf8, Enc::Cp932);
}
std::u16string Cp932ToUtf16(std::string_view s) { return ToU16(Convert(s.data(), s.size(), Enc::Cp932, Enc::Utf16)); }
std::u16string Utf8ToUtf16(std::string_view s) { return ToU16(Convert(s.data(), s.size(), Enc::Utf8, Enc::Utf16)); }
std::string Utf16ToCp932(std::u16string_view s) {
  // Any mark sends the text through UTF-8 so that it is composed; otherwise it is converted
  // directly.
  for (char16_t c : s)
    if (IsMark(c)) return Utf8ToCp932(Utf16ToUtf8(s));
  std::string b = FromU16(s);
  return Convert(b.data(), b.size(), Enc::Utf16, Enc::Cp932);
}
std::string Utf16ToUtf8(std::u16string_view s) {
  std::string b = FromU16(s);
  return Convert(b.data(), b.size(), Enc::Utf16, Enc::Utf8);
}

// Each character is compared with the one after it. When a letter followed by a mark has a table
// entry, the composed form is written and both are consumed. For example, U+30DB followed by
// U+309A becomes the single composed character from its table entry. Only one mark per letter is
// composed: letter, mark, mark becomes composed, mark.
std::string ComposeForCp932(std::string_view s) {
  if (!MayHoldMark(s)) return std::string(s);
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    size_t len = 0;
    const char32_t c = DecodeAt(s, i, &len);
    // A character at the very end has no follower and is copied.
    if (i + len < s.size()) {
      size_t markLen = 0;
      const char32_t mark = DecodeAt(s, i + len, &markLen);
      if (IsMark(mark))
        if (const char32_t composed = Composed(c, mark)) {
          Encode(composed, &out);
          i += len + markLen;
          continue;
        }
    }
    // The original bytes are copied rather than re-encoded, so broken bytes (value 0xFFFFFFFF,
    // which matches no letter) pass through unchanged.
    out.append(s.substr(i, len));
    i += len;
  }
  return out;
}

bool HasDecomposableChar(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    // ASCII can be skipped because every composed value in the table is 0x80 or above.
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    size_t len = 0;
    if (IsComposed(DecodeAt(s, i, &len))) return true;
    // A broken byte has length 1, so the scan always advances.
    i += len;
  }
  return false;
}

}  // namespace win
