/*
 * Splits a CP932 line into FieldSpan slots kept in a reusable DArray. BeginSplit clears the slots,
 * and NextField hands out the next one, appending a slot only when the line has more fields than
 * any before. The scan counts bytes into the slot, and EndField nulls the pointer of an empty
 * field. Two-byte characters are stepped over whole, so a trail byte that equals a quote, comma or
 * tab never acts as one. Doubled quotes stay in a split span; CsvUnquoteInPlace collapses them,
 * while CsvQuoteDouble and WriteCsvField make them.
 */
#include "foundation/field_splitter.h"

#include <cstring>

#include "foundation/reader.h"

namespace {

constexpr int kSlotGrowBy = 8;

bool IsLead(char c) {
  auto b = static_cast<unsigned char>(c);
  return (b >= 0x80 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFE);
}

bool EndsSplit(char c) { return c == '\r' || c == '\n' || c == '\x1A'; }

// Clears every slot and the field count before a split.
bool BeginSplit(FieldSplitter* s) {
  if (!s || !s->pSpans) return false;
  for (int i = 0; i < s->pSpans->nCount; ++i) {
    auto* span = static_cast<FieldSpan*>(DArrayGetAt(s->pSpans, i));
    span->pText = nullptr;
    span->nLength = 0;
  }
  s->nFieldCount = 0;
  return true;
}

// The slot of the next field, appended when it does not exist yet.
FieldSpan* NextField(FieldSplitter* s, char* start) {
  // The slot count grows only when a line has more fields than every earlier split had.
  if (s->nFieldCount >= s->pSpans->nCount) {
    const FieldSpan zero{nullptr, 0};
    if (DArrayInsert(s->pSpans, s->pSpans->nCount, 1, &zero) != 1) return nullptr;
    s->nSlotCount = s->pSpans->nCount;
  }
  auto* span = static_cast<FieldSpan*>(DArrayGetAt(s->pSpans, s->nFieldCount));
  ++s->nFieldCount;
  span->pText = start;
  span->nLength = 0;
  return span;
}

void EndField(FieldSpan* span) {
  // Example: the line ",," yields two fields, each with a null pointer and length 0.
  if (span->nLength == 0) span->pText = nullptr;
}

}  // namespace

int FieldSplitterInit(FieldSplitter* splitter) {
  if (!splitter) return -1;
  splitter->nFieldCount = 0;
  splitter->nSlotCount = 0;
  splitter->pSpans = DArrayCreate(static_cast<int>(sizeof(FieldSpan)), 0, kSlotGrowBy);
  return splitter->pSpans ? 0 : -1;
}

void FieldSplitterFree(FieldSplitter* splitter) {
  if (!splitter) return;
  DArrayDestroy(splitter->pSpans);
  splitter->pSpans = nullptr;
  splitter->nFieldCount = 0;
  splitter->nSlotCount = 0;
}

int FieldSplitterGet(const FieldSplitter* splitter, int i, char** text, int* length) {
  if (!splitter || !splitter->pSpans || i < 0 || i >= splitter->nFieldCount) return -2;
  const auto* span = static_cast<const FieldSpan*>(DArrayGetAt(splitter->pSpans, i));
  if (text) *text = span->pText;
  if (length) *length = span->nLength;
  return 0;
}

int FieldSplitterSplitCsv(FieldSplitter* splitter, char* line, int length) {
  if (!BeginSplit(splitter)) return -1;
  if (!line) return 0;
  int p = 0;
  while (p < length) {
    char c = line[p];
    if (c == ' ' || c == '\t') {
      ++p;
      continue;
    }
    if (EndsSplit(c)) return splitter->nFieldCount;
    bool quoted = false;
    if (c == '"') {
      ++p;
      // A quote that is the last byte or stands before a line end yields no field.
      if (p >= length || EndsSplit(line[p])) return splitter->nFieldCount;
      quoted = true;
    }
    FieldSpan* span = NextField(splitter, line + p);
    if (!span) return -1;
    // Once a quoted field closes or an unquoted one meets a blank, the bytes up to the next comma
    // are skipped, not counted.
    bool open = true;
    for (;;) {
      if (p >= length) break;
      c = line[p];
      // Inside quotes too: the field keeps what it has, its text stays recorded.
      if (EndsSplit(c)) return splitter->nFieldCount;
      if (!open) {
        if (c == ',') {
          ++p;
          break;
        }
        p += IsLead(c) ? 2 : 1;
        continue;
      }
      if (quoted && c == '"') {
        if (p + 1 < length && line[p + 1] == '"') {
          // A doubled quote is kept in the span: "a""b" gives the four bytes a""b.
          span->nLength += 2;
          p += 2;
        } else {
          open = false;
          ++p;
        }
        continue;
      }
      // An unquoted field ends at its first blank: "ab cd,x" yields "ab" and "x".
      if (!quoted && c == ' ') {
        open = false;
        ++p;
        continue;
      }
      if (!quoted && c == ',') {
        ++p;
        break;
      }
      if (IsLead(c)) {
        // A lead byte as the final byte ends the split without being counted.
        if (p + 1 >= length) return splitter->nFieldCount;
        span->nLength += 2;
        p += 2;
        continue;
      }
      ++span->nLength;
      ++p;
    }
    EndField(span);
  }
  return splitter->nFieldCount;
}

int FieldSplitterSplitTab(FieldSplitter* splitter, char* line, int length) {
  if (!BeginSplit(splitter)) return -1;
  if (!line) return 0;
  int p = 0;
  while (p < length) {
    // No blanks are skipped here, and two adjacent tabs give an empty field: "a\t\tb" yields "a",
    // null and "b".
    if (EndsSplit(line[p])) return splitter->nFieldCount;
    FieldSpan* span = NextField(splitter, line + p);
    if (!span) return -1;
    while (p < length) {
      char c = line[p];
      if (c == '\t') {
        ++p;
        break;
      }
      if (EndsSplit(c)) return splitter->nFieldCount;
      if (IsLead(c)) {
        if (p + 1 >= length) return splitter->nFieldCount;
        span->nLength += 2;
        p += 2;
        continue;
      }
      ++span->nLength;
      ++p;
    }
    EndField(span);
  }
  return splitter->nFieldCount;
}

int CsvUnquoteInPlace(char* text) {
  if (!text) return 0;
  int r = 0, w = 0;
  while (text[r]) {
    char c = text[r];
    if (IsLead(c)) {
      text[w++] = text[r++];
      // A lead byte just before the NUL is copied alone.
      if (text[r]) text[w++] = text[r++];
    } else if (c == '"') {
      // Example: the text "a""b" becomes a"b, length 3; the outer quotes are lone and dropped.
      if (text[r + 1] == '"') {
        text[w++] = '"';
        r += 2;
      } else {
        ++r;
      }
    } else {
      text[w++] = text[r++];
    }
  }
  text[w] = '\0';
  return w;
}

void CsvQuoteDouble(const char* text, char* out) {
  if (!out) return;
  int w = 0;
  if (text) {
    for (int r = 0; text[r];) {
      char c = text[r];
      if (IsLead(c)) {
        out[w++] = text[r++];
        if (text[r]) out[w++] = text[r++];
        continue;
      }
      if (c == '"') out[w++] = '"';
      out[w++] = text[r++];
    }
  }
  out[w] = '\0';
}

int WriteCsvField(int* error, int* position, DArray* buffer, const char* text, int withComma) {
  if (error) *error = READER_OK;
  // With a null position the text goes in at offset 0.
  int pos = position ? *position : 0;
  auto put = [&](const char* bytes, int n) {
    if (DArrayInsert(buffer, pos, n, bytes) != n) return false;
    pos += n;
    return true;
  };
  bool ok = true;
  if (text && *text) {
    ok = put("\"", 1);
    // Runs of plain bytes go in one insert; each quote is inserted doubled.
    for (const char* p = text; ok && *p;) {
      const char* run = p;
      while (*p && *p != '"') {
        // Steps over a two-byte character so its trail byte is never taken for a quote; a lead
        // byte right before the NUL counts as one byte.
        if (IsLead(*p) && p[1]) ++p;
        ++p;
      }
      if (p > run) ok = put(run, static_cast<int>(p - run));
      if (ok && *p == '"') {
        ok = put("\"\"", 2);
        ++p;
      }
    }
    if (ok) ok = put("\"", 1);
  }
  if (ok && withComma) ok = put(",", 1);
  // Position is advanced even on failure, past what was inserted before it.
  if (position) *position = pos;
  if (!ok) {
    if (error) *error = READER_WRITE_FAILED;
    return 0;
  }
  return 1;
}
