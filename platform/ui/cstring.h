// CString: the framework's string of the system's text (CP932 bytes). Searches,
// case folding and trimming respect two-byte characters (a trail byte is never
// matched or folded on its own); positions and lengths are in bytes, as the
// framework's multi-byte string has them. No wxWidgets here: headless code uses it.
// A CString is a value; like any value it is not shared between threads unlocked.
#pragma once

#include <cstdarg>
#include <string>
#include <string_view>

#include "platform/win/types.h"

class CString {
 public:
  CString() = default;
  CString(const char* s) : s_(s ? s : "") {}  // NOLINT: implicit like the framework's
  CString(const char* s, int length);
  CString(char ch, int repeat = 1);
  CString(std::string_view s) : s_(s) {}  // NOLINT
  CString(const std::string& s) : s_(s) {}  // NOLINT
  CString(const CString&) = default;
  CString(CString&&) noexcept = default;
  CString& operator=(const CString&) = default;
  CString& operator=(CString&&) noexcept = default;
  CString& operator=(const char* s) { s_ = s ? s : ""; return *this; }
  CString& operator=(char ch) { s_.assign(1, ch); return *this; }

  int GetLength() const { return static_cast<int>(s_.size()); }
  bool IsEmpty() const { return s_.empty(); }
  void Empty() { s_.clear(); }
  const char* GetString() const { return s_.c_str(); }
  operator const char*() const { return s_.c_str(); }  // LPCTSTR
  const std::string& str() const { return s_; }

  // Byte at a position; out of range gives 0 (the framework asserts there).
  char GetAt(int i) const;
  char operator[](int i) const { return GetAt(i); }
  void SetAt(int i, char ch);

  CString& operator+=(const CString& s) { s_ += s.s_; return *this; }
  CString& operator+=(const char* s) { if (s) s_ += s; return *this; }
  CString& operator+=(char ch) { s_ += ch; return *this; }
  CString& Append(const char* s, int length);

  // Byte-wise comparison (<0, 0, >0).
  int Compare(const char* s) const;
  // Comparison with the ASCII letters folded; two-byte characters compare as
  // they stand, their trail bytes unfolded.
  int CompareNoCase(const char* s) const;

  CString Left(int count) const;
  CString Mid(int first) const;
  CString Mid(int first, int count) const;
  CString Right(int count) const;
  // The leading part made of / free of the given characters.
  CString SpanIncluding(const char* set) const;
  CString SpanExcluding(const char* set) const;

  // Positions of characters (never of trail bytes) or substrings; -1 when absent.
  int Find(char ch, int start = 0) const;
  int Find(const char* sub, int start = 0) const;
  int ReverseFind(char ch) const;
  int FindOneOf(const char* set) const;

  void MakeUpper();
  void MakeLower();
  void MakeReverse();  // by characters, two-byte characters kept whole

  CString& Trim();
  CString& TrimLeft();
  CString& TrimRight();
  CString& Trim(char ch);
  CString& TrimLeft(char ch);
  CString& TrimRight(char ch);
  CString& TrimLeft(const char* set);
  CString& TrimRight(const char* set);

  // Numbers of replacements / removals made.
  int Replace(char oldCh, char newCh);
  int Replace(const char* oldText, const char* newText);
  int Remove(char ch);
  // New length; a position past the end appends.
  int Insert(int index, char ch);
  int Insert(int index, const char* s);
  int Delete(int index, int count = 1);

  void Format(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void AppendFormat(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void FormatV(const char* format, va_list args);

  // A writable buffer of at least minLength bytes plus the terminator; the
  // contents stay. ReleaseBuffer(-1) takes the length up to the first NUL.
  char* GetBuffer(int minLength);
  char* GetBuffer() { return GetBuffer(0); }
  char* GetBufferSetLength(int length);
  void ReleaseBuffer(int newLength = -1);

  // The string resource of that id (the resource table, platform/ui/resource.h).
  BOOL LoadString(UINT id);

 private:
  std::string s_;
  int bufferSize_ = 0;  // size handed out by GetBuffer, for ReleaseBuffer(-1)
};

CString operator+(const CString& a, const CString& b);
CString operator+(const CString& a, const char* b);
CString operator+(const char* a, const CString& b);
CString operator+(const CString& a, char b);
CString operator+(char a, const CString& b);

inline bool operator==(const CString& a, const CString& b) { return a.str() == b.str(); }
inline bool operator==(const CString& a, const char* b) { return a.Compare(b) == 0; }
inline bool operator==(const char* a, const CString& b) { return b.Compare(a) == 0; }
inline bool operator!=(const CString& a, const CString& b) { return !(a == b); }
inline bool operator!=(const CString& a, const char* b) { return !(a == b); }
inline bool operator!=(const char* a, const CString& b) { return !(a == b); }
inline bool operator<(const CString& a, const CString& b) { return a.Compare(b) < 0; }
inline bool operator<(const CString& a, const char* b) { return a.Compare(b) < 0; }
inline bool operator>(const CString& a, const CString& b) { return a.Compare(b) > 0; }
inline bool operator>(const CString& a, const char* b) { return a.Compare(b) > 0; }
inline bool operator<=(const CString& a, const CString& b) { return a.Compare(b) <= 0; }
inline bool operator>=(const CString& a, const CString& b) { return a.Compare(b) >= 0; }

namespace ui {
// ASCII case folding that leaves two-byte characters whole; the comparison
// CString::CompareNoCase makes, for plain C strings.
int CompareNoCaseCp932(const char* a, const char* b);
}  // namespace ui
