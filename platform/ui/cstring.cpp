/*
 * Implements CString over a std::string of CP932 bytes, plus a case-insensitive compare for plain
 * C strings. Each scan that must not split a two-byte character walks forward from the start with
 * CharWidth, so a trail byte is never matched, folded, trimmed or reversed on its own. Positions
 * handed in and out stay byte offsets. Bad indexes and counts from callers are clamped or ignored
 * rather than asserted, and editing calls return the new length or a count of changes.
 */
#include "platform/ui/cstring.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/ui/resource.h"
#include "platform/win/codepage.h"

namespace {

// Width of the character that starts at i: two for a lead byte with its trail.
size_t CharWidth(const std::string& s, size_t i) {
  // A lead byte in the last position has no trail, so it counts as one byte and a scan never steps
  // past size().
  return (win::IsLeadByte(s[i]) && i + 1 < s.size()) ? 2 : 1;
}

// The C-string form checks that the next byte is not the terminator, so a lone lead byte at the
// end of a set never reads past the NUL.
size_t CharWidth(const char* s, size_t i) { return (win::IsLeadByte(s[i]) && s[i + 1] != '\0') ? 2 : 1; }

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

char FoldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether the character of s at i (width w) is one of the characters of set.
bool InSet(const std::string& s, size_t i, size_t w, const char* set) {
  // A null set contains nothing, so SpanIncluding gives an empty result and SpanExcluding the
  // whole string.
  if (!set) return false;
  for (size_t j = 0; set[j] != '\0';) {
    size_t sw = CharWidth(set, j);
    // Only characters of the same width can match, so a single byte never equals half of a
    // two-byte character in the set.
    if (sw == w && std::memcmp(set + j, s.data() + i, w) == 0) return true;
    j += sw;
  }
  return false;
}

int Clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

}  // namespace

namespace ui {

// Walks both strings one character per step, so a lead byte and its trail advance together.
int CompareNoCaseCp932(const char* a, const char* b) {
  a = a ? a : "";
  b = b ? b : "";
  size_t i = 0, j = 0;
  for (;;) {
    unsigned char ca = static_cast<unsigned char>(a[i]);
    unsigned char cb = static_cast<unsigned char>(b[j]);
    // The shorter string orders first: with a = "ab" and b = "abc", the NUL at a[2] against 'c'
    // gives -1.
    if (ca == 0 || cb == 0) return (ca == cb) ? 0 : (ca == 0 ? -1 : 1);
    size_t wa = CharWidth(a, i), wb = CharWidth(b, j);
    // Only pairs of single-byte characters are folded, so 'A' and 'a' compare equal while two-byte
    // characters keep every byte.
    if (wa == 1 && wb == 1) {
      unsigned char fa = static_cast<unsigned char>(FoldAscii(a[i]));
      unsigned char fb = static_cast<unsigned char>(FoldAscii(b[j]));
      if (fa != fb) return fa < fb ? -1 : 1;
    } else {
      // Two-byte characters (or one against a single byte) compare byte by byte.
      for (size_t k = 0; k < wa || k < wb; ++k) {
        // The narrower side is padded with 0, so a single byte against a two-byte character is
        // decided by the first bytes, or by the missing second byte when those agree.
        unsigned char xa = k < wa ? static_cast<unsigned char>(a[i + k]) : 0;
        unsigned char xb = k < wb ? static_cast<unsigned char>(b[j + k]) : 0;
        if (xa != xb) return xa < xb ? -1 : 1;
      }
    }
    i += wa;
    j += wb;
  }
}

}  // namespace ui

CString::CString(const char* s, int length) {
  // A null source or a non-positive length leaves the string empty; otherwise exactly length bytes
  // are copied, embedded NULs included.
  if (s && length > 0) s_.assign(s, static_cast<size_t>(length));
}

CString::CString(char ch, int repeat) {
  if (repeat > 0) s_.assign(static_cast<size_t>(repeat), ch);
}

char CString::GetAt(int i) const {
  // Out-of-range reads give NUL rather than asserting, and SetAt ignores such writes in the same
  // way.
  if (i < 0 || i >= GetLength()) return '\0';
  return s_[static_cast<size_t>(i)];
}

void CString::SetAt(int i, char ch) {
  if (i >= 0 && i < GetLength()) s_[static_cast<size_t>(i)] = ch;
}

CString& CString::Append(const char* s, int length) {
  if (s && length > 0) s_.append(s, static_cast<size_t>(length));
  return *this;
}

int CString::Compare(const char* s) const {
  // Null compares as the empty string, and strcmp's result is narrowed to -1, 0 or 1.
  int r = std::strcmp(s_.c_str(), s ? s : "");
  return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

int CString::CompareNoCase(const char* s) const { return ui::CompareNoCaseCp932(s_.c_str(), s); }

CString CString::Left(int count) const {
  // Counts are clamped to 0..length, so Left(-3) is empty and Left(99) is the whole string.
  count = Clamp(count, 0, GetLength());
  return CString(s_.substr(0, static_cast<size_t>(count)));
}

CString CString::Mid(int first) const { return Mid(first, GetLength()); }

CString CString::Mid(int first, int count) const {
  first = Clamp(first, 0, GetLength());
  // first is clamped before count, so count is bounded by what remains: on "hello", Mid(3, 10)
  // gives first 3, count 2, "lo".
  count = Clamp(count, 0, GetLength() - first);
  return CString(s_.substr(static_cast<size_t>(first), static_cast<size_t>(count)));
}

CString CString::Right(int count) const {
  count = Clamp(count, 0, GetLength());
  // After clamping, size() - count cannot underflow; Right(2) on "hello" starts at 3 and gives
  // "lo".
  return CString(s_.substr(s_.size() - static_cast<size_t>(count)));
}

CString CString::SpanIncluding(const char* set) const {
  size_t i = 0;
  // Steps whole characters and stops at the first one outside the set, so the result never ends on
  // a lead byte without its trail.
  while (i < s_.size()) {
    size_t w = CharWidth(s_, i);
    if (!InSet(s_, i, w, set)) break;
    i += w;
  }
  return CString(s_.substr(0, i));
}

CString CString::SpanExcluding(const char* set) const {
  size_t i = 0;
  while (i < s_.size()) {
    size_t w = CharWidth(s_, i);
    if (InSet(s_, i, w, set)) break;
    i += w;
  }
  return CString(s_.substr(0, i));
}

int CString::Find(char ch, int start) const {
  for (size_t i = 0; i < s_.size();) {
    size_t w = CharWidth(s_, i);
    // The scan starts at 0 even when start is larger, because a trail byte can only be told from a
    // single byte by walking from the front; hits before start are skipped.
    if (w == 1 && static_cast<int>(i) >= start && s_[i] == ch) return static_cast<int>(i);
    i += w;
  }
  return -1;
}

int CString::Find(const char* sub, int start) const {
  if (!sub) return -1;
  size_t n = std::strlen(sub);
  // An empty needle is found at start itself when start lies within 0..length, the end included.
  if (n == 0) return (start >= 0 && start <= GetLength()) ? start : -1;
  for (size_t i = 0; i + n <= s_.size();) {
    if (static_cast<int>(i) >= start && s_.compare(i, n, sub) == 0) return static_cast<int>(i);
    // Candidates start only at character boundaries, so a match beginning on a trail byte is never
    // reported.
    i += CharWidth(s_, i);
  }
  return -1;
}

int CString::ReverseFind(char ch) const {
  int found = -1;
  for (size_t i = 0; i < s_.size();) {
    size_t w = CharWidth(s_, i);
    // A forward scan that keeps the last hit, because a backward scan could not tell trail bytes
    // from single bytes.
    if (w == 1 && s_[i] == ch) found = static_cast<int>(i);
    i += w;
  }
  return found;
}

int CString::FindOneOf(const char* set) const {
  for (size_t i = 0; i < s_.size();) {
    size_t w = CharWidth(s_, i);
    if (InSet(s_, i, w, set)) return static_cast<int>(i);
    i += w;
  }
  return -1;
}

void CString::MakeUpper() {
  for (size_t i = 0; i < s_.size();) {
    size_t w = CharWidth(s_, i);
    if (w == 1 && s_[i] >= 'a' && s_[i] <= 'z') s_[i] = static_cast<char>(s_[i] - 'a' + 'A');
    i += w;
  }
}

void CString::MakeLower() {
  for (size_t i = 0; i < s_.size();) {
    size_t w = CharWidth(s_, i);
    // Trail bytes are skipped, so a trail byte that falls in the A-Z range stays as it is.
    if (w == 1) s_[i] = FoldAscii(s_[i]);
    i += w;
  }
}

void CString::MakeReverse() {
  // Characters are collected whole and joined in reverse order: "a" followed by a two-byte
  // character becomes that character, lead then trail, followed by "a".
  std::vector<std::string> chars;
  for (size_t i = 0; i < s_.size();) {
    size_t w = CharWidth(s_, i);
    chars.emplace_back(s_.substr(i, w));
    i += w;
  }
  s_.clear();
  for (auto it = chars.rbegin(); it != chars.rend(); ++it) s_ += *it;
}

// Trims the right side first, then the left; each step returns *this so the calls chain.
CString& CString::Trim() { return TrimRight().TrimLeft(); }

CString& CString::TrimLeft() {
  size_t i = 0;
  while (i < s_.size() && IsSpace(s_[i])) ++i;
  // An all-blank string becomes empty.
  s_.erase(0, i);
  return *this;
}

CString& CString::TrimRight() {
  size_t keep = 0;
  for (size_t i = 0; i < s_.size();) {
    size_t w = CharWidth(s_, i);
    // keep marks the end of the last non-blank character, and everything after it is cut: for "ab
    // " keep ends at 2.
    if (!(w == 1 && IsSpace(s_[i]))) keep = i + w;
    i += w;
  }
  s_.resize(keep);
  return *this;
}

CString& CString::Trim(char ch) { return TrimRight(ch).TrimLeft(ch); }

CString& CString::TrimLeft(char ch) {
  // A one-byte set built on the stack lets the set overloads do the work.
  char set[2] = {ch, '\0'};
  return TrimLeft(set);
}

CString& CString::TrimRight(char ch) {
  char set[2] = {ch, '\0'};
  return TrimRight(set);
}

CString& CString::TrimLeft(const char* set) {
  size_t i = 0;
  while (i < s_.size()) {
    size_t w = CharWidth(s_, i);
    if (!InSet(s_, i, w, set)) break;
    i += w;
  }
  s_.erase(0, i);
  return *this;
}

CString& CString::TrimRight(const char* set) {
  size_t keep = 0;
  for (size_t i = 0; i < s_.size();) {
    size_t w = CharWidth(s_, i);
    if (!InSet(s_, i, w, set)) keep = i + w;
    i += w;
  }
  s_.resize(keep);
  return *this;
}

int CString::Replace(char oldCh, char newCh) {
  int n = 0;
  for (size_t i = 0; i < s_.size();) {
    size_t w = CharWidth(s_, i);
    if (w == 1 && s_[i] == oldCh) {
      s_[i] = newCh;
      ++n;
    }
    i += w;
  }
  return n;
}

int CString::Replace(const char* oldText, const char* newText) {
  // An empty pattern would match at every position without advancing, so a null or empty oldText
  // replaces nothing; a null newText deletes the matches.
  if (!oldText || !*oldText) return 0;
  std::string from(oldText), to(newText ? newText : "");
  std::string out;
  int n = 0;
  for (size_t i = 0; i < s_.size();) {
    // A match is tried at each character boundary and the scan resumes past it, so matches never
    // overlap: replacing "aa" in "aaa" makes one replacement.
    if (s_.compare(i, from.size(), from) == 0) {
      out += to;
      i += from.size();
      ++n;
    } else {
      size_t w = CharWidth(s_, i);
      out.append(s_, i, w);
      i += w;
    }
  }
  // s_ is left untouched when nothing matched.
  if (n) s_ = std::move(out);
  return n;
}

int CString::Remove(char ch) {
  std::string out;
  int n = 0;
  for (size_t i = 0; i < s_.size();) {
    size_t w = CharWidth(s_, i);
    if (w == 1 && s_[i] == ch) {
      ++n;
    } else {
      out.append(s_, i, w);
    }
    i += w;
  }
  if (n) s_ = std::move(out);
  return n;
}

int CString::Insert(int index, char ch) {
  // A negative index inserts at the front, and an index past the end appends.
  index = Clamp(index, 0, GetLength());
  s_.insert(static_cast<size_t>(index), 1, ch);
  return GetLength();
}

int CString::Insert(int index, const char* s) {
  index = Clamp(index, 0, GetLength());
  if (s) s_.insert(static_cast<size_t>(index), s);
  return GetLength();
}

int CString::Delete(int index, int count) {
  // An index outside the string or a non-positive count deletes nothing; a count running past the
  // end is cut to the rest of the string.
  if (index >= 0 && index < GetLength() && count > 0) {
    count = Clamp(count, 0, GetLength() - index);
    s_.erase(static_cast<size_t>(index), static_cast<size_t>(count));
  }
  return GetLength();
}

void CString::FormatV(const char* format, va_list args) {
  s_.clear();
  if (!format) return;
  va_list copy;
  // vsnprintf consumes the list it is given, so the first pass works on a copy and args stays
  // usable for the second pass.
  va_copy(copy, args);
  char small[256];
  int n = std::vsnprintf(small, sizeof small, format, copy);
  va_end(copy);
  if (n < 0) return;
  // n excludes the terminator; output shorter than 256 bytes is taken straight from the stack
  // buffer.
  if (static_cast<size_t>(n) < sizeof small) {
    s_.assign(small, static_cast<size_t>(n));
    return;
  }
  // Longer output is written directly into the string: the resize makes room for n bytes, and the
  // write of n+1 puts the terminator in the string's own terminating slot.
  s_.resize(static_cast<size_t>(n));
  std::vsnprintf(s_.data(), static_cast<size_t>(n) + 1, format, args);
}

void CString::Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  FormatV(format, args);
  va_end(args);
}

void CString::AppendFormat(const char* format, ...) {
  // Formatting into a temporary keeps FormatV from clearing the existing text.
  CString more;
  va_list args;
  va_start(args, format);
  more.FormatV(format, args);
  va_end(args);
  s_ += more.s_;
}

char* CString::GetBuffer(int minLength) {
  // The buffer only grows, padded with NULs, and bufferSize_ records its size for
  // ReleaseBuffer(-1).
  if (minLength > GetLength()) s_.resize(static_cast<size_t>(minLength), '\0');
  bufferSize_ = GetLength();
  return s_.data();
}

char* CString::GetBufferSetLength(int length) {
  s_.resize(static_cast<size_t>(length < 0 ? 0 : length), '\0');
  bufferSize_ = GetLength();
  return s_.data();
}

void CString::ReleaseBuffer(int newLength) {
  if (newLength < 0) {
    // The buffer's terminator at bufferSize_ bounds the search.
    size_t limit = static_cast<size_t>(bufferSize_ > GetLength() ? GetLength() : bufferSize_);
    // With GetBuffer(10) on "ab" and "hello" written into it, strnlen over at most 10 bytes gives
    // 5.
    newLength = static_cast<int>(strnlen(s_.data(), limit));
  }
  // An explicit length is clamped to the current size, and the recorded buffer size is then
  // forgotten.
  s_.resize(static_cast<size_t>(Clamp(newLength, 0, GetLength())));
  bufferSize_ = 0;
}

BOOL CString::LoadString(UINT id) {
  std::string text;
  // On failure the string keeps its old text.
  if (!ui::LoadResourceString(id, &text)) return FALSE;
  s_ = std::move(text);
  return TRUE;
}

CString operator+(const CString& a, const CString& b) {
  // Each form copies the left side and appends the right side with +=.
  CString r(a);
  r += b;
  return r;
}
CString operator+(const CString& a, const char* b) {
  CString r(a);
  r += b;
  return r;
}
CString operator+(const char* a, const CString& b) {
  CString r(a);
  r += b;
  return r;
}
CString operator+(const CString& a, char b) {
  CString r(a);
  r += b;
  return r;
}
CString operator+(char a, const CString& b) {
  CString r(a);
  r += b;
  return r;
}
