/*
 * Loads a CSV phone book into a PhoneBookReader. LoadPhoneBook zeroes the reader, takes the home
 * country and international prefix from the settings, and creates the entry array.
 * ReadPhoneBookFile then reads the whole file into pText so that it ends in a line break, and
 * ParsePhoneBook walks its lines: the first non-empty line is the header, and each later line
 * becomes a heap PhoneBookEntry. An entry's columns point into pText; its two numbers are split
 * into country, area and local parts and formatted again. FreePhoneBook releases the entries, the
 * array and the text together.
 */
#include "faxserver/phone_book.h"

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "faxapi/fax_job_record.h"
#include "faxapi/kdw_env.h"
#include "foundation/field_splitter.h"
#include "foundation/settings.h"
#include "platform/win/codepage.h"
#include "platform/win/file.h"
#include "platform/win/handle.h"
#include "platform/win/time.h"

namespace {

// Byte limits of the parts before "(" and inside "( )" in SplitAtDelimiters; a longer part is cut
// at a whole character.
constexpr int kHeadMax = 5;
constexpr int kInsideMax = 23;
// Index of the header line's field that is read into nHeaderValue.
constexpr int kHeaderValueField = 4;

bool IsDash(unsigned char c) { return c == '-' || c == 0xB0; }

// Width of the character at s[i]: a lead byte takes its trail byte along.
std::size_t CharWidth(const char* s, std::size_t i) { return (win::IsLeadByte(s[i]) && s[i + 1] != '\0') ? 2 : 1; }

// Stores at most size - 1 bytes of text; a null or empty buffer is left alone.
void CopyOut(char* out, int size, const std::string& text) {
  if (!out || size <= 0) return;
  CopyTextBounded(out, static_cast<std::size_t>(size - 1), text.c_str());
}

// The decimal number at the start of a text, read as atoi reads it, saturated.
long long LeadingDecimal(const char* s, std::size_t n) {
  std::size_t i = 0;
  while (i < n && (s[i] == ' ' || s[i] == '\t')) ++i;
  bool neg = false;
  if (i < n && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
  long long v = 0;
  // Digits stop adding once v reaches INT_MAX, and the result is clamped: "  81x" gives 81, and
  // "99999999999" gives INT_MAX.
  for (; i < n && s[i] >= '0' && s[i] <= '9'; ++i)
    if (v < INT_MAX) v = v * 10 + (s[i] - '0');
  if (v > INT_MAX) v = INT_MAX;
  return neg ? -v : v;
}

// Index of the first "-", 0xB0 or "(" at or after from, trail bytes passed over.
int FindFirstFrom(const char* s, std::size_t from) {
  std::size_t n = std::strlen(s);
  // The scan starts at 0 even when from is larger, so i always falls on a character's first byte
  // and a trail byte equal to "-" or "(" is never matched.
  for (std::size_t i = 0; i < n; i += CharWidth(s, i)) {
    auto c = static_cast<unsigned char>(s[i]);
    if (i >= from && (IsDash(c) || c == '(')) return static_cast<int>(i);
  }
  return -1;
}

// The same whole-character scan, for one given byte.
int FindCharFrom(const char* s, std::size_t from, char ch) {
  std::size_t n = std::strlen(s);
  for (std::size_t i = 0; i < n; i += CharWidth(s, i))
    if (i >= from && s[i] == ch) return static_cast<int>(i);
  return -1;
}

// Area code := text before p, local := text after p.
void SplitAt(PhoneBookEntry* e, const char* number, int p, char* local, int size) {
  // The area code is cut to kPhoneAreaMax bytes; the separator at p goes to neither part.
  CopyOut(e->szAreaCode, kPhoneAreaMax + 1, std::string(number, static_cast<std::size_t>(p)));
  CopyOut(local, size, std::string(number + p + 1));
}

}  // namespace

// Counts "(" as well, unlike FindLastNumberSeparator, which counts only ")" and the two dashes.
int CountNumberSeparators(const char* number) {
  int n = 0;
  for (std::size_t i = 0; number[i] != '\0'; i += CharWidth(number, i)) {
    auto c = static_cast<unsigned char>(number[i]);
    if (c == '(' || c == ')' || IsDash(c)) ++n;
  }
  return n;
}

int FindFirstNumberSeparator(const char* number) { return FindFirstFrom(number, 0); }

// Only characters starting before length are looked at, so a caller can count separators by
// cutting at each one found in turn.
int FindLastNumberSeparator(const char* number, int length) {
  int last = -1;
  for (std::size_t i = 0; number[i] != '\0' && static_cast<int>(i) < length; i += CharWidth(number, i)) {
    auto c = static_cast<unsigned char>(number[i]);
    if (c == ')' || IsDash(c)) last = static_cast<int>(i);
  }
  return last;
}

// Splits at the first "(" and the first ")" after it, dropping both: "81(3)1234-5678" gives "81",
// "3" and "1234-5678". Without "(" the whole number is head, cut to 5 bytes, and inside stays
// empty.
void SplitAtDelimiters(const char* number, char* head, char* inside, char* tail, int tailSize) {
  std::string parts[3];
  std::size_t limits[3] = {kHeadMax, kInsideMax, tailSize > 0 ? static_cast<std::size_t>(tailSize - 1) : 0};
  bool full[3] = {false, false, false};
  int part = 0;
  for (std::size_t i = 0; number[i] != '\0';) {
    std::size_t w = CharWidth(number, i);
    // A later "(", or a ")" before any "(", is kept as text of its part.
    if (part == 0 && number[i] == '(') {
      part = 1;
    } else if (part == 1 && number[i] == ')') {
      part = 2;
    } else if (!full[part]) {
      if (parts[part].size() + w <= limits[part]) parts[part].append(number + i, w);
      else full[part] = true;  // stops collecting; the scan still reaches the delimiter
    }
    i += w;
  }
  CopyOut(head, kHeadMax + 1, parts[0]);
  CopyOut(inside, kInsideMax + 1, parts[1]);
  CopyOut(tail, tailSize, parts[2]);
}

// Sets wCountryCode and szAreaCode only when the rules below find them, so earlier values stay
// otherwise; the local part always goes to local.
void SplitPhoneNumber(PhoneBookEntry* e, const char* number, char* local, int size) {
  if (!number) number = "";
  if (std::strncmp(number, "0120", 4) == 0 || std::strncmp(number, "00", 2) == 0) {
    CopyOut(local, size, number);
    return;
  }
  char head[kHeadMax + 1], inside[kInsideMax + 1];
  // At least one byte, so SplitAtDelimiters has a tail buffer even when size is 0 or less.
  std::string tailBuf(static_cast<std::size_t>(size > 0 ? size : 1), '\0');
  SplitAtDelimiters(number, head, inside, tailBuf.data(), size);
  if (inside[0] != '\0') {
    if (head[0] != '\0') e->wCountryCode = static_cast<WORD>(LeadingDecimal(head, std::strlen(head)));
    CopyOut(e->szAreaCode, kPhoneAreaMax + 1, inside);
    CopyOut(local, size, tailBuf.c_str());
    return;
  }
  int n = CountNumberSeparators(number);
  if (n <= 1) {
    CopyOut(local, size, number);
    return;
  }
  auto atFirst = [&]() {
    int p = FindFirstNumberSeparator(number);
    if (p < 0) CopyOut(local, size, number);
    else SplitAt(e, number, p, local, size);
  };
  // Two separators: "03-1234-5678" gives area "03" and local "1234-5678".
  if (n == 2) {
    atFirst();
    return;
  }
  // Count "-", 0xB0 and ")" by cutting at the last one, up to three times.
  int k = 0;
  int len = static_cast<int>(std::strlen(number));
  while (k < 3) {
    int last = FindLastNumberSeparator(number, len);
    if (last < 0) break;
    ++k;
    len = last;
  }
  // k counts ")" and dashes only, at most 3; with two, the first separator splits as above.
  if (k <= 1) {
    CopyOut(local, size, number);
    return;
  }
  if (k == 2) {
    atFirst();
    return;
  }
  // Three or more: country, area and local are taken between "(" and ")", or else between the
  // first two separators, so "81-3-1234-5678" gives 81, "3" and "1234-5678".
  int p = FindCharFrom(number, 0, '(');
  int q = p >= 0 ? FindCharFrom(number, static_cast<std::size_t>(p) + 1, ')') : -1;
  if (p < 0 || q < 0) {
    p = FindFirstNumberSeparator(number);
    q = p >= 0 ? FindFirstFrom(number, static_cast<std::size_t>(p) + 1) : -1;
    if (p < 0 || q < 0) {
      CopyOut(local, size, number);
      return;
    }
  }
  e->wCountryCode = static_cast<WORD>(LeadingDecimal(number, static_cast<std::size_t>(p)));
  CopyOut(e->szAreaCode, kPhoneAreaMax + 1, std::string(number + p + 1, static_cast<std::size_t>(q - p - 1)));
  CopyOut(local, size, std::string(number + q + 1));
}

// Numbers with the four listed prefixes stay whole; otherwise the country, the area without one
// leading "0" in parentheses, and the local part: 81, "03", "1234" give "81(3)1234". An empty
// local gives an empty text.
void FormatInternationalNumber(const char* local, int country, const char* area, char* out, int size) {
  std::string r;
  if (local && *local) {
    if (!std::strncmp(local, "0120", 4) || !std::strncmp(local, "0066", 4) || !std::strncmp(local, "0031", 4) ||
        !std::strncmp(local, "0044", 4)) {
      r = local;
    } else {
      r = std::to_string(country);
      if (area && *area && area[0] != ' ') r += "(" + std::string(area[0] == '0' ? area + 1 : area) + ")";
      r += local;
    }
  }
  CopyOut(out, size, r);
}

void FormatPhoneNumber(const PhoneBookReader* reader, const PhoneBookEntry* e, const char* local, char* out,
                       int size) {
  int c = e->wCountryCode;
  const char* a = e->szAreaCode;
  std::string r;
  // A foreign country gets the reader's prefix before the international form ("001+1(212)555"); at
  // home, an area that is not empty and does not start with a space gives "03-1234"; otherwise the
  // local part alone.
  if (c != 0 && c != reader->nHomeCountry) {
    if (*local) {
      char intl[kPhoneNumberSize];
      FormatInternationalNumber(local, c, a, intl, sizeof intl);
      r = std::string(reader->szIntlPrefix) + intl;
    }
  } else if (*a && a[0] != ' ' && *local) {
    r = std::string(a) + "-" + local;
  } else {
    r = local;
  }
  CopyOut(out, size, r);
}

void SetPhoneBookField(PhoneBookEntry* e, int column, char* text) {
  if (column < 0 || column >= kPhoneBookColumns) return;
  // Columns hold pointers into the reader's text, not copies, so entries are valid only while
  // pText is.
  if (column != 14) {
    e->pColumns[column] = text;
    return;
  }
  // Only the first four characters of column 14 are decoded, into two bytes taken low byte first.
  char digits[5] = {};
  for (int i = 0; i < 4 && text[i] != '\0'; ++i) digits[i] = text[i];
  unsigned char bytes[2] = {0, 0};
  HexToBytes(digits, bytes, 2);
  e->wColumn14 = static_cast<WORD>(bytes[0] | (bytes[1] << 8));
}

namespace {

// Both numbers split into the same wCountryCode and szAreaCode, so the second number is formatted
// with what the first split left there unless its own split sets them.
void NormaliseNumbers(const PhoneBookReader* reader, PhoneBookEntry* e) {
  char local1[kPhoneFirstLocalSize];
  SplitPhoneNumber(e, e->pColumns[7] ? e->pColumns[7] : "", local1, sizeof local1);
  FormatPhoneNumber(reader, e, local1, e->szFirstNumber, kPhoneNumberSize);
  char local2[kPhoneSecondLocalSize];
  SplitPhoneNumber(e, e->pColumns[8] ? e->pColumns[8] : "", local2, sizeof local2);
  FormatPhoneNumber(reader, e, local2, e->szSecondNumber, kPhoneNumberSize);
}

void SetErr(int* err, int v) {
  if (err) *err = v;
}

// Bytes allowed in a line besides LF: 0x20 and up, tab, CR, 0x1A and 0x1B; any other ends the walk
// with READER_BAD_BYTE.
bool IsLineByte(unsigned char c) { return c >= 0x20 || c == '\t' || c == '\r' || c == 0x1A || c == 0x1B; }

}  // namespace

// Returns 0 on any error, on a text without a header, or when any line had too many fields;
// entries stored before the error stay in the array for FreePhoneBook.
int ParsePhoneBook(PhoneBookReader* r, int* err, const ProgressCallback* progress) {
  FieldSplitter sp;
  if (FieldSplitterInit(&sp) != 0) {
    SetErr(err, READER_NO_MEMORY);
    return 0;
  }
  ReportProgress(progress, 0);
  int result = 1;
  bool header = false;
  bool tooMany = false;
  int lines = 0;
  char* text = r->pText;
  int size = r->nSize;
  if (size <= 0) {
    SetErr(err, READER_NO_HEADER);
    result = 0;
  }
  int lineStart = 0;
  for (int i = 0; result && i < size; ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    // A lead byte takes its trail byte, so a trail byte equal to LF never ends a line.
    if (win::IsLeadByte(c)) {
      ++i;
      continue;
    }
    if (c != '\n') {
      if (!IsLineByte(c)) {
        SetErr(err, READER_BAD_BYTE);
        result = 0;
      }
      continue;
    }
    ++lines;
    // Every hundredth line reports the share of bytes walked; the product is 64-bit so large sizes
    // cannot overflow.
    if (i != 0 && lines % 100 == 0)
      ReportProgress(progress, static_cast<int>(static_cast<std::int64_t>(i) * 100 / size));
    char* line = text + lineStart;
    // The line passed to the splitter includes its LF.
    int len = i - lineStart + 1;
    lineStart = i + 1;
    int fields = FieldSplitterSplitCsv(&sp, line, len);
    if (fields < 0) {
      SetErr(err, READER_NO_MEMORY);
      result = 0;
      break;
    }
    if (fields == 0) continue;
    // The first line with fields is the header; when it has a fifth field, an empty one is an
    // error.
    if (!header) {
      header = true;
      if (fields > kHeaderValueField) {
        char* t = nullptr;
        int n = 0;
        FieldSplitterGet(&sp, kHeaderValueField, &t, &n);
        if (!t || n <= 0) {
          SetErr(err, READER_EMPTY_HEADER_FIELD);
          result = 0;
          break;
        }
        r->nHeaderValue = static_cast<int>(LeadingDecimal(t, static_cast<std::size_t>(n)));
      }
      continue;
    }
    if (fields > kPhoneBookColumns) {
      // The walk goes on, but from here no entry is stored.
      SetErr(err, READER_TOO_MANY_FIELDS);
      tooMany = true;
      continue;
    }
    if (tooMany) continue;
    PhoneBookEntry e{};
    e.nIndex = r->nEntryCount;
    // Spans first, then NULs over the delimiters: every span is found before any
    // byte of the line changes.
    char* texts[kPhoneBookColumns] = {};
    int lens[kPhoneBookColumns] = {};
    for (int f = 0; f < fields; ++f) FieldSplitterGet(&sp, f, &texts[f], &lens[f]);
    for (int f = 0; f < fields; ++f) {
      if (!texts[f]) continue;
      texts[f][lens[f]] = '\0';
      CsvUnquoteInPlace(texts[f]);
      SetPhoneBookField(&e, f, texts[f]);
    }
    NormaliseNumbers(r, &e);
    // Each entry is its own block, freed one by one in FreePhoneBook.
    auto* block = static_cast<PhoneBookEntry*>(std::malloc(sizeof(PhoneBookEntry)));
    if (!block) {
      SetErr(err, READER_NO_MEMORY);
      result = 0;
      break;
    }
    *block = e;
    if (DArrayInsert(r->pEntries, r->pEntries->nCount, 1, &block) != 1) {
      std::free(block);
      SetErr(err, READER_NO_MEMORY);
      result = 0;
      break;
    }
    ++r->nEntryCount;
  }
  if (result && !header) {
    SetErr(err, READER_NO_HEADER);
    result = 0;
  }
  if (tooMany) result = 0;
  ReportProgress(progress, 100);
  FieldSplitterFree(&sp);
  return result;
}

int ReadPhoneBookFile(PhoneBookReader* r, int* err, const ProgressCallback* progress) {
  DWORD size = 0;
  // A missing or empty file gives 1 with no entries; the header rule of ParsePhoneBook is not
  // applied then.
  if (!GetFileSizeIfFile(r->szPath, &size) || size == 0) return 1;
  HANDLE h = INVALID_HANDLE_VALUE;
  for (int attempt = 1; attempt <= kPhoneBookAttempts; ++attempt) {
    // Only reading is shared, so the open fails while the file is open for writing elsewhere;
    // after the last failed attempt the result is READER_LOCKED.
    h = CreateFileA(r->szPath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h != INVALID_HANDLE_VALUE) break;
    if (attempt < kPhoneBookAttempts) Sleep(kPhoneBookRetryMs);
  }
  if (h == INVALID_HANDLE_VALUE) {
    SetErr(err, READER_LOCKED);
    return 0;
  }
  DWORD high = 0;
  size = GetFileSize(h, &high);
  if (size == INVALID_FILE_SIZE) {
    CloseHandle(h);
    SetErr(err, READER_READ_FAILED);
    return 0;
  }
  if (size == 0 && high == 0) {
    CloseHandle(h);
    return 1;
  }
  // Files of INT_MAX - 3 bytes or more are refused, since the buffer needs 3 extra bytes and the
  // size is used as an int.
  if (high != 0 || size > static_cast<DWORD>(INT_MAX - 3)) {
    CloseHandle(h);
    SetErr(err, READER_NO_MEMORY);
    return 0;
  }
  // Room for CR LF appended and a NUL after them.
  r->pText = static_cast<char*>(std::malloc(static_cast<std::size_t>(size) + 3));
  if (!r->pText) {
    CloseHandle(h);
    SetErr(err, READER_NO_MEMORY);
    return 0;
  }
  DWORD got = 0;
  BOOL ok = ReadFile(h, r->pText, size, &got, nullptr);
  CloseHandle(h);
  if (!ok || got != size) {
    SetErr(err, READER_READ_FAILED);
    return 0;
  }
  int n = static_cast<int>(size);
  // A final 0x1A is dropped, and CR LF is added when the text does not then end in LF: 10 bytes
  // ending in 0x1A give n = 9, then 11, with the NUL at 11 of the 13 bytes.
  if (r->pText[n - 1] == '\x1A') --n;
  if (n == 0 || r->pText[n - 1] != '\n') {
    r->pText[n++] = '\r';
    r->pText[n++] = '\n';
  }
  r->pText[n] = '\0';
  r->nSize = n;
  return ParsePhoneBook(r, err, progress);
}

// Clears the error and returns 1 whatever the reader holds; callable on a zeroed reader.
int FreePhoneBook(PhoneBookReader* r, int* err, const ProgressCallback* progress) {
  SetErr(err, READER_OK);
  ReportProgress(progress, 100);
  if (r->pEntries) {
    for (int i = 0; i < r->pEntries->nCount; ++i) {
      PhoneBookEntry* e;
      // Each array slot holds an entry pointer, copied out of the slot.
      std::memcpy(&e, DArrayGetAt(r->pEntries, i), sizeof e);
      std::free(e);
    }
    DArrayDestroy(r->pEntries);
    r->pEntries = nullptr;
  }
  std::free(r->pText);
  r->pText = nullptr;
  r->nSize = 0;
  r->nEntryCount = 0;
  return 1;
}

int LoadPhoneBook(PhoneBookReader* r, const char* path, int* err, const ProgressCallback* progress) {
  // Zeroing first lets FreePhoneBook run on every failure path below.
  std::memset(r, 0, sizeof *r);
  SetErr(err, READER_OK);
  char country[32];
  // Home country from Machine/Country, fallback 81; the key named by International/Current,
  // fallback Number1, picks the prefix under International, fallback 001. Each buffer's last byte
  // is forced to NUL.
  KdwEnvGetString("Machine", "Country", "81", country, sizeof country);
  country[sizeof country - 1] = '\0';
  r->nHomeCountry = static_cast<int>(LeadingDecimal(country, std::strlen(country)));
  char key[10], prefix[10];
  KdwEnvGetString("International", "Current", "Number1", key, sizeof key);
  key[sizeof key - 1] = '\0';
  KdwEnvGetString("International", key, "001", prefix, sizeof prefix);
  prefix[sizeof prefix - 1] = '\0';
  // The stored prefix ends in "+", as "001+".
  CopyOut(r->szIntlPrefix, sizeof r->szIntlPrefix, std::string(prefix) + "+");

  int local = 0;
  int* e = err ? err : &local;
  // A path that does not fit szPath is refused as READER_READ_FAILED.
  if (!path || std::strlen(path) >= sizeof r->szPath) {
    *e = READER_READ_FAILED;
    FreePhoneBook(r, nullptr, progress);
    return 0;
  }
  std::memcpy(r->szPath, path, std::strlen(path) + 1);
  r->pEntries = DArrayCreate(static_cast<int>(sizeof(PhoneBookEntry*)), 0, 16);
  if (!r->pEntries) {
    *e = READER_NO_MEMORY;
    FreePhoneBook(r, nullptr, progress);
    return 0;
  }
  // The code is saved before the cleanup and restored after it, so the caller sees the reading
  // error.
  if (!ReadPhoneBookFile(r, e, progress)) {
    int code = *e;
    FreePhoneBook(r, nullptr, progress);
    *e = code;
    return 0;
  }
  return 1;
}
