// Cuts one line of CP932 text into fields by the comma-separated rule or the
// tab rule, and undoes or applies the doubling of double quotes in comma-separated
// fields. Splitting copies nothing: a field is a pointer and a length into the
// caller's line, valid until the next split or until the line goes. A byte
// 0x80-0x9F or 0xE0-0xFE always takes the byte after it along, whatever it is.
#pragma once

#include "foundation/darray.h"

struct FieldSpan {
  char* pText;  // into the caller's line; null when the field is empty
  int nLength;  // bytes
};

struct FieldSplitter {
  DArray* pSpans;   // FieldSpan slots, reused from one split to the next
  int nFieldCount;  // fields found by the last split
  int nSlotCount;   // slots created so far
};

// 0, or -1 when the slot array cannot be created (the splitter is left released).
int FieldSplitterInit(FieldSplitter* splitter);
// Number of fields found in line[0..length), or -1 when a slot cannot be added.
// CR, LF or 0x1A ends the split; blanks between fields are skipped; a field may be
// double-quoted (a comma is then part of it, a doubled quote stays doubled).
int FieldSplitterSplitCsv(FieldSplitter* splitter, char* line, int length);
// The same by the tab rule: TAB separates, blanks and quotes are ordinary bytes.
int FieldSplitterSplitTab(FieldSplitter* splitter, char* line, int length);
// 0 with the span of field i of the last split; -2 when there is no slot array or
// i is outside 0..nFieldCount-1.
int FieldSplitterGet(const FieldSplitter* splitter, int i, char** text, int* length);
void FieldSplitterFree(FieldSplitter* splitter);

// Turns a NUL-terminated comma-separated field back into its value in place: a
// doubled quote becomes one, a lone quote is dropped. Returns the new length.
int CsvUnquoteInPlace(char* text);
// Copies text to out with every double quote doubled; out must hold 2 * length + 1 bytes.
void CsvQuoteDouble(const char* text, char* out);
// Inserts text as one quoted field (its quotes doubled; nothing for a null or empty
// text), then a comma when withComma is set, into a byte array at *position, and
// advances *position past what was inserted. Sets *error to 0; returns 1, or 0 with
// *error = 4 when a byte could not be inserted (what was inserted before stays).
int WriteCsvField(int* error, int* position, DArray* buffer, const char* text, int withComma);
