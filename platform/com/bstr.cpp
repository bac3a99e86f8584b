/*
 * Implements counted strings on malloc. Each block holds an 8-byte header whose last four bytes
 * hold the text's byte count, followed by the UTF-16 text and a NUL. A BSTR points at the text, so
 * freeing steps back kHeader bytes. The com conversions all pass through UTF-16 into Allocate.
 */
#include "platform/com/bstr.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/win/codepage.h"

namespace {

// The byte count sits in the four bytes just before the text; the block starts
// eight bytes earlier so that the text keeps the allocator's alignment.
constexpr size_t kHeader = 8;

std::uint32_t* LengthField(BSTR s) {
  return reinterpret_cast<std::uint32_t*>(reinterpret_cast<unsigned char*>(s) - 4);
}

BSTR Allocate(const OLECHAR* text, size_t len) {
  // This bound keeps 8 + 2 * len + 2 within uint32, so the stored byte count always fits.
  if (len > (std::numeric_limits<std::uint32_t>::max() - kHeader - 2) / 2) return nullptr;
  size_t bytes = len * sizeof(OLECHAR);
  auto* block = static_cast<unsigned char*>(std::malloc(kHeader + bytes + sizeof(OLECHAR)));
  if (!block) return nullptr;
  BSTR s = reinterpret_cast<BSTR>(block + kHeader);
  *LengthField(s) = static_cast<std::uint32_t>(bytes);
  if (text) std::memcpy(s, text, bytes);
  else std::memset(s, 0, bytes);
  // The NUL follows the len characters and is not part of the stored length.
  s[len] = 0;
  return s;
}

}  // namespace

BSTR SysAllocString(const OLECHAR* text) {
  if (!text) return nullptr;
  size_t len = 0;
  while (text[len]) ++len;
  return Allocate(text, len);
}

BSTR SysAllocStringLen(const OLECHAR* text, UINT len) { return Allocate(text, len); }

void SysFreeString(BSTR s) {
  if (s) std::free(reinterpret_cast<unsigned char*>(s) - kHeader);
}

UINT SysStringByteLen(BSTR s) { return s ? *LengthField(s) : 0; }
UINT SysStringLen(BSTR s) { return SysStringByteLen(s) / sizeof(OLECHAR); }

namespace com {

BSTR BstrFromUtf16(std::u16string_view text) {
  return Allocate(text.data(), text.size());
}
BSTR BstrFromCp932(std::string_view text) { return BstrFromUtf16(win::Cp932ToUtf16(text)); }
BSTR BstrFromUtf8(std::string_view text) { return BstrFromUtf16(win::Utf8ToUtf16(text)); }

std::u16string BstrToUtf16(BSTR s) { return s ? std::u16string(s, SysStringLen(s)) : std::u16string(); }
std::string BstrToCp932(BSTR s) { return win::Utf16ToCp932(BstrToUtf16(s)); }
std::string BstrToUtf8(BSTR s) { return win::Utf16ToUtf8(BstrToUtf16(s)); }

}  // namespace com
