/*
 * TsvTableRead copies the text into a buffer the table owns, normalises its end, and walks it byte
 * by byte, tracking double quotes and two-byte characters. Each LF outside quotes closes a line.
 * TsvScan::Line splits that line at tabs, terminates each field inside the copy and appends the
 * line as a TsvRow. Because the rows point into pText, the two are released together by
 * TsvTableFree, which every failure path calls.
 */
#include "foundation/tsv_table.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "foundation/field_splitter.h"
#include "foundation/internal.h"

using namespace foundation_detail;

namespace {

constexpr int kRowGrowBy = 16;

// State carried from line to line: the line count for progress and whether an over-long line has
// been seen.
struct TsvScan {
  TsvTable* table;
  FieldSplitter splitter;
  const ProgressCallback* progress;
  int* error;
  int lineNumber = 0;
  bool tooManyFields = false;

  // One line [start, end); lfOffset is the offset of its final LF, or -1.
  bool Line(int start, int end, int lfOffset) {
    ++lineNumber;
    // Progress is reported every 100th line, as the LF's offset against nSize; the last line,
    // passed without an LF, reports nothing.
    if (lfOffset > 0 && lineNumber % 100 == 0) ReportProgress(progress, PercentAt(lfOffset, table->nSize));
    char* text = table->pText;
    int fields = FieldSplitterSplitTab(&splitter, text + start, end - start);
    if (fields < 0) {
      *error = READER_NO_MEMORY;
      return false;
    }
    if (fields == 0) return true;
    // Scanning goes on after a line of more than seven fields, but no later line becomes a row,
    // and the read fails after the loop.
    if (fields > kTsvMaxColumns) {
      *error = READER_TOO_MANY_FIELDS;
      tooManyFields = true;
      return true;
    }
    if (tooManyFields) return true;
    TsvRow row{};
    for (int i = 0; i < fields; ++i) {
      char* field = nullptr;
      int length = 0;
      FieldSplitterGet(&splitter, i, &field, &length);
      if (!field || length == 0) continue;
      // Writes the terminator over the tab or line end that follows the field in the copy.
      field[length] = '\0';
      row.pColumns[i] = field;
      row.nLengths[i] = length;
    }
    if (DArrayInsert(table->pRows, table->pRows->nCount, 1, &row) != 1) {
      *error = READER_NO_MEMORY;
      return false;
    }
    table->nRowCount = table->pRows->nCount;
    return true;
  }
};

}  // namespace

void TsvTableFree(TsvTable* table) {
  if (!table) return;
  DArrayDestroy(table->pRows);
  std::free(table->pText);
  table->pRows = nullptr;
  table->pText = nullptr;
  table->nSize = 0;
  table->nRowCount = 0;
}

int TsvTableRead(TsvTable* table, const char* text, int length, int* error, const ProgressCallback* progress) {
  int localError = 0;
  if (!error) error = &localError;
  *error = READER_OK;
  if (!table) {
    *error = READER_NO_MEMORY;
    return 0;
  }
  std::memset(table, 0, sizeof *table);
  table->pRows = DArrayCreate(static_cast<int>(sizeof(TsvRow)), 0, kRowGrowBy);
  if (!table->pRows) {
    *error = READER_NO_MEMORY;
    return 0;
  }
  if (length <= 0 || !text) return 1;
  // Keeps length + kTextSlack from overflowing int.
  if (length > INT_MAX - kTextSlack) {
    TsvTableFree(table);
    *error = READER_NO_MEMORY;
    return 0;
  }
  table->pText = static_cast<char*>(std::malloc(static_cast<size_t>(length) + kTextSlack));
  if (!table->pText) {
    TsvTableFree(table);
    *error = READER_NO_MEMORY;
    return 0;
  }
  std::memcpy(table->pText, text, static_cast<size_t>(length));
  table->nSize = NormalizeTextEnd(table->pText, length);
  if (table->nSize == 0) return 1;

  TsvScan scan{table, {}, progress, error};
  if (FieldSplitterInit(&scan.splitter) != 0) {
    TsvTableFree(table);
    *error = READER_NO_MEMORY;
    return 0;
  }
  ReportProgress(progress, 0);
  char* copy = table->pText;
  const int size = table->nSize;
  bool ok = true;
  bool quoted = false;
  int lineStart = 0;
  int p = 0;
  while (ok && p < size) {
    char c = copy[p];
    // The trail byte is skipped unread, so it cannot toggle quotes or end a line; a lead byte in
    // the last position steps p past size and ends the loop.
    if (IsLeadByte(c)) {
      p += 2;
    } else if (c == '"') {
      // A doubled quote inside a quoted field toggles twice and leaves the state as it was.
      quoted = !quoted;
      ++p;
    } else if (c == '\n') {
      if (!quoted) {
        ok = scan.Line(lineStart, p + 1, p);
        lineStart = p + 1;
      }
      ++p;
    } else if (!IsAllowedByte(c)) {
      *error = READER_BAD_BYTE;
      ok = false;
    } else {
      ++p;
    }
  }
  // A text that ends inside quotes (or whose last LF a lead byte took) still has
  // a line pending: a stray quote must not make the last record vanish.
  if (ok && lineStart < size) ok = scan.Line(lineStart, size, -1);
  if (ok && scan.tooManyFields) ok = false;
  ReportProgress(progress, 100);
  FieldSplitterFree(&scan.splitter);
  if (!ok) {
    TsvTableFree(table);
    return 0;
  }
  return 1;
}
