// The fax driver's record of one fax (send-queue and history entries, sent and
// received faxes) and its compact time stamp. The record is exchanged byte for byte
// with the fax server's libraries, so it is kept as 3072 raw bytes and read and
// written only through the accessors below (little-endian integers at fixed
// offsets, one of them unaligned); bytes without an accessor belong to the fax
// server and are carried along unchanged.
//
// Text fields are NUL-terminated CP932 within a fixed span. Readers never look past
// the span, also when a record from outside has no NUL in it; writers cut a text
// that does not fit at a character boundary and always leave the NUL.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/win/codepage.h"
#include "platform/win/types.h"

// 16-bit year, then month (1-12), day (1-31), day of week, hour, minute and second.
// Its 8-byte layout is the one stored inside a FaxJobRecord.
struct CompactDate {
  WORD year;
  BYTE month;
  BYTE day;
  BYTE dayOfWeek;
  BYTE hour;
  BYTE minute;
  BYTE second;
};
static_assert(sizeof(CompactDate) == 8);

inline bool operator==(const CompactDate& a, const CompactDate& b) {
  return a.year == b.year && a.month == b.month && a.day == b.day && a.dayOfWeek == b.dayOfWeek &&
         a.hour == b.hour && a.minute == b.minute && a.second == b.second;
}

// Writes a CompactDate to its 8 stored bytes and reads it back.
inline void StoreCompactDate(unsigned char* out, const CompactDate& d) {
  out[0] = static_cast<unsigned char>(d.year & 0xFF);
  out[1] = static_cast<unsigned char>(d.year >> 8);
  out[2] = d.month;
  out[3] = d.day;
  out[4] = d.dayOfWeek;
  out[5] = d.hour;
  out[6] = d.minute;
  out[7] = d.second;
}
inline CompactDate LoadCompactDate(const unsigned char* in) {
  CompactDate d;
  d.year = static_cast<WORD>(in[0] | (in[1] << 8));
  d.month = in[2];
  d.day = in[3];
  d.dayOfWeek = in[4];
  d.hour = in[5];
  d.minute = in[6];
  d.second = in[7];
  return d;
}

inline CompactDate CompactDateFromSystemTime(const SYSTEMTIME& st) {
  CompactDate d;
  d.year = st.wYear;
  d.month = static_cast<BYTE>(st.wMonth);
  d.day = static_cast<BYTE>(st.wDay);
  d.dayOfWeek = static_cast<BYTE>(st.wDayOfWeek);
  d.hour = static_cast<BYTE>(st.wHour);
  d.minute = static_cast<BYTE>(st.wMinute);
  d.second = static_cast<BYTE>(st.wSecond);
  return d;
}

// Copies a NUL-terminated CP932 text of at most maxLen bytes into out[0..maxLen]:
// a longer text is cut before the character that does not fit, never inside a
// two-byte character. Returns the length copied.
inline std::size_t CopyTextBounded(char* out, std::size_t maxLen, const char* text) {
  std::size_t n = 0;
  if (text) {
    while (text[n] != '\0') {
      std::size_t w = (win::IsLeadByte(text[n]) && text[n + 1] != '\0') ? 2 : 1;
      if (n + w > maxLen) break;
      n += w;
    }
    std::memcpy(out, text, n);
  }
  out[n] = '\0';
  return n;
}

struct FaxJobRecord {
  static constexpr std::size_t kSize = 3072;
  static constexpr WORD kSizeWord = 0x0C00;

  // Field offsets; a text field's span runs to the next field the system knows of.
  struct Text {
    std::size_t offset;
    std::size_t span;
  };
  static constexpr std::size_t kOffSizeWord = 0;
  static constexpr Text kLineName{6, 131};
  static constexpr std::size_t kOffKindCode = 137;
  static constexpr Text kJobId{156, 19};
  static constexpr std::size_t kOffJobOptions = 175;
  static constexpr Text kDocumentPath{179, 260};
  static constexpr Text kSenderName{439, 448};
  static constexpr Text kDestination{887, 163};
  static constexpr Text kRequestFolder{1050, 122};
  static constexpr std::size_t kOffTime = 1172;
  static constexpr std::size_t kOffFlags = 1204;
  static constexpr std::size_t kOffInfoWord = 1228;
  static constexpr Text kOriginTag{2862, 210};

  static constexpr DWORD kFlagReception = 0x1;
  static constexpr DWORD kJobOptionsBuilt = 0x00010000u;

  unsigned char bytes[kSize];

  // A record with every byte zero.
  static FaxJobRecord Zeroed() {
    FaxJobRecord r;
    std::memset(r.bytes, 0, kSize);
    return r;
  }
  // A zeroed record ready for a read from the driver (size word set).
  static FaxJobRecord ForRead() {
    FaxJobRecord r = Zeroed();
    r.SetRecordSize(kSizeWord);
    return r;
  }

  WORD GetWord(std::size_t off) const { return static_cast<WORD>(bytes[off] | (bytes[off + 1] << 8)); }
  void SetWord(std::size_t off, WORD v) {
    bytes[off] = static_cast<unsigned char>(v & 0xFF);
    bytes[off + 1] = static_cast<unsigned char>(v >> 8);
  }
  DWORD GetDword(std::size_t off) const {
    return static_cast<DWORD>(bytes[off]) | (static_cast<DWORD>(bytes[off + 1]) << 8) |
           (static_cast<DWORD>(bytes[off + 2]) << 16) | (static_cast<DWORD>(bytes[off + 3]) << 24);
  }
  void SetDword(std::size_t off, DWORD v) {
    for (int i = 0; i < 4; ++i) bytes[off + i] = static_cast<unsigned char>((v >> (8 * i)) & 0xFF);
  }

  // The text of a field, bounded by its span.
  std::string GetText(Text f) const {
    const char* p = reinterpret_cast<const char*>(bytes + f.offset);
    const void* nul = std::memchr(p, '\0', f.span);
    return std::string(p, nul ? static_cast<const char*>(nul) - p : f.span);
  }
  // Copies the field's text into out (size bytes, at least 1), bounded by both.
  void GetText(Text f, char* out, std::size_t size) const {
    if (size == 0) return;
    std::string t = GetText(f);
    CopyTextBounded(out, size - 1, t.c_str());
  }
  // Stores text in the field, cut to span - 1 bytes at a character boundary; the
  // rest of the span is cleared. Returns false when the text had to be cut.
  bool SetText(Text f, const char* text) {
    char* p = reinterpret_cast<char*>(bytes + f.offset);
    std::memset(p, 0, f.span);
    std::size_t n = CopyTextBounded(p, f.span - 1, text);
    return text == nullptr || text[n] == '\0';
  }

  WORD RecordSize() const { return GetWord(kOffSizeWord); }
  void SetRecordSize(WORD v) { SetWord(kOffSizeWord, v); }
  bool HasValidSize() const { return RecordSize() == kSizeWord; }

  std::string LineName() const { return GetText(kLineName); }
  bool SetLineName(const char* t) { return SetText(kLineName, t); }

  char KindCode() const { return static_cast<char>(bytes[kOffKindCode]); }
  void SetKindCode(char c) { bytes[kOffKindCode] = static_cast<unsigned char>(c); }

  std::string JobId() const { return GetText(kJobId); }
  bool SetJobId(const char* t) { return SetText(kJobId, t); }

  DWORD JobOptions() const { return GetDword(kOffJobOptions); }
  void SetJobOptions(DWORD v) { SetDword(kOffJobOptions, v); }

  std::string DocumentPath() const { return GetText(kDocumentPath); }
  bool SetDocumentPath(const char* t) { return SetText(kDocumentPath, t); }

  std::string SenderName() const { return GetText(kSenderName); }
  bool SetSenderName(const char* t) { return SetText(kSenderName, t); }

  std::string Destination() const { return GetText(kDestination); }
  bool SetDestination(const char* t) { return SetText(kDestination, t); }

  std::string RequestFolder() const { return GetText(kRequestFolder); }
  bool SetRequestFolder(const char* t) { return SetText(kRequestFolder, t); }

  CompactDate Time() const { return LoadCompactDate(bytes + kOffTime); }
  void SetTime(const CompactDate& d) { StoreCompactDate(bytes + kOffTime, d); }

  DWORD Flags() const { return GetDword(kOffFlags); }
  void SetFlags(DWORD v) { SetDword(kOffFlags, v); }
  bool IsReception() const { return (Flags() & kFlagReception) != 0; }

  WORD InfoWord() const { return GetWord(kOffInfoWord); }
  void SetInfoWord(WORD v) { SetWord(kOffInfoWord, v); }

  std::string OriginTag() const { return GetText(kOriginTag); }
  bool SetOriginTag(const char* t) { return SetText(kOriginTag, t); }
};
static_assert(sizeof(FaxJobRecord) == FaxJobRecord::kSize);
