// Reads a tab-separated text held in memory into rows of at most seven columns.
// Line ends inside double quotes do not end a row; quotes stay in the columns as
// they stood (no unquoting).
#pragma once

#include "foundation/darray.h"
#include "foundation/reader.h"

constexpr int kTsvMaxColumns = 7;

struct TsvRow {
  char* pColumns[kTsvMaxColumns];  // NUL-terminated in the table's copy; null when absent or empty
  int nLengths[kTsvMaxColumns];
};

struct TsvTable {
  char* pText;     // the table's own copy of the text; the columns point into it
  int nSize;       // bytes of the copy after the end normalisation
  DArray* pRows;   // TsvRow elements
  int nRowCount;
};

// 1 when the text was read (possibly without rows); 0 on failure, with the table
// released and the ReaderError in *error (5 a control byte, 6 a line of more than
// seven fields, 10 memory). text need not be terminated and is not changed; error
// and progress may be null. A text that ends inside quotes still gives its last
// line as a row. Call TsvTableFree after a successful read.
int TsvTableRead(TsvTable* table, const char* text, int length, int* error, const ProgressCallback* progress);
void TsvTableFree(TsvTable* table);
