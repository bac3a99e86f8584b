// Counted wide strings (BSTR): UTF-16 text preceded by its length in bytes and
// followed by a NUL, handed between the program and components. A null BSTR
// counts as the empty string everywhere. Allocation and freeing may happen on
// any thread and in any library of the process.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "platform/win/types.h"

using OLECHAR = char16_t;
using BSTR = OLECHAR*;

// A new BSTR with a copy of the NUL-terminated text; null for a null text or
// when memory runs out.
BSTR SysAllocString(const OLECHAR* text);
// A new BSTR of len characters copied from text (text may be null: the
// characters are then zero). Null when memory runs out.
BSTR SysAllocStringLen(const OLECHAR* text, UINT len);
void SysFreeString(BSTR s);  // null is allowed
UINT SysStringLen(BSTR s);     // characters, without the NUL; 0 for null
UINT SysStringByteLen(BSTR s); // bytes, without the NUL; 0 for null

namespace com {

// Conversions between the system's text (CP932), UTF-8 and BSTRs. The From
// functions give null only when memory runs out (an empty text gives an
// empty BSTR); the To functions take a null BSTR as empty.
BSTR BstrFromUtf16(std::u16string_view text);
BSTR BstrFromCp932(std::string_view text);
BSTR BstrFromUtf8(std::string_view text);
std::u16string BstrToUtf16(BSTR s);
std::string BstrToCp932(BSTR s);
std::string BstrToUtf8(BSTR s);

// Owns one BSTR; frees it when it goes.
class Bstr {
 public:
  Bstr() = default;
  explicit Bstr(BSTR owned) : s_(owned) {}
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  Bstr(Bstr&& o) noexcept : s_(std::exchange(o.s_, nullptr)) {}
  Bstr& operator=(Bstr&& o) noexcept {
    if (this != &o) Reset(std::exchange(o.s_, nullptr));
    return *this;
  }
  ~Bstr() { SysFreeString(s_); }

  static Bstr FromCp932(std::string_view t) { return Bstr(BstrFromCp932(t)); }
  static Bstr FromUtf8(std::string_view t) { return Bstr(BstrFromUtf8(t)); }

  BSTR Get() const { return s_; }
  void Reset(BSTR owned = nullptr) {
    SysFreeString(s_);
    s_ = owned;
  }
  BSTR Detach() { return std::exchange(s_, nullptr); }
  // Out parameter for calls that hand over a BSTR; frees the old one.
  BSTR* Put() {
    Reset();
    return &s_;
  }
  UINT Length() const { return SysStringLen(s_); }
  std::string Cp932() const { return BstrToCp932(s_); }
  std::string Utf8() const { return BstrToUtf8(s_); }

 private:
  BSTR s_ = nullptr;
};

}  // namespace com
