// What the file and table readers share: their error codes and the progress
// callback through which a long load moves a progress display.
#pragma once

// Left in a reader's error out-parameter.
enum ReaderError {
  READER_OK = 0,
  READER_LOCKED = 1,            // the file did not open in any of its attempts
  READER_READ_FAILED = 3,       // size not readable, or a read failed or came short
  READER_WRITE_FAILED = 4,      // a byte was not added to a buffer being written
  READER_BAD_BYTE = 5,          // a control byte that is not allowed
  READER_TOO_MANY_FIELDS = 6,   // a line has more fields than the record has
  READER_NO_HEADER = 7,         // a phone book without a header line
  READER_EMPTY_HEADER_FIELD = 8,
  READER_NO_MEMORY = 10,
};

// Called with 0 when parsing starts, at every hundredth line and with 100 when
// parsing ends; user is handed back unchanged. A null callback, or a null
// function in it, means NoProgress.
struct ProgressCallback {
  void (*pfnProgress)(int percent, void* user);
  void* pUser;
};

void NoProgress(int percent, void* user);

// Calls the callback's function, or nothing for a null callback or function.
void ReportProgress(const ProgressCallback* progress, int percent);
