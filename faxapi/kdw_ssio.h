// The fax server's send-status library: the send-result folder, send-result files
// read as tables, the job record of a finished send, and file digests.
#pragma once

#include <cstddef>
#include <cstring>

#include "faxapi/fax_job_record.h"

struct DArray;

// One line of a send-result file: its tab-separated fields as NUL-terminated CP932
// texts (an empty field is an empty text). Owned by the library.
struct SendResultRow {
  int nFieldCount;
  char** ppFields;
};

// The field i of a row, or null when the row has no such field.
inline const char* SendResultRowField(const SendResultRow* row, int i) {
  if (!row || i < 0 || i >= row->nFieldCount || !row->ppFields) return nullptr;
  return row->ppFields[i];
}

// Fields of a send-result row that the system reads, counted from 0.
constexpr int SENDRESULT_FIELD_FAX_NUMBER = 11;
constexpr int SENDRESULT_FIELD_REQUEST_FOLDER = 14;
constexpr int SENDRESULT_FIELD_TIME = 16;  // 14 digits, YYYYMMDDhhmmss
constexpr int SENDRESULT_FIELD_RESULT_CODE = 25;

// The caller's block for one opened send-result file, zeroed before its first use.
// KdwSSIoOpenResultFile fills it; the row list is a DArray whose elements are
// pointers to SendResultRow, one per line. The list pointer's place is fixed
// (bytes 276 and on), inside the 284 reserved bytes.
struct SendResultDocument {
  static constexpr std::size_t kSize = 284;
  static constexpr std::size_t kOffRows = 276;
  static_assert(kOffRows + sizeof(void*) <= kSize);
  unsigned char bytes[kSize];

  DArray* Rows() const {
    DArray* rows;
    std::memcpy(&rows, bytes + kOffRows, sizeof rows);
    return rows;
  }
  void SetRows(DArray* rows) { std::memcpy(bytes + kOffRows, &rows, sizeof rows); }
};

extern "C" {

// The folder where the fax engine leaves one "*.res" file per finished send.
// size: 261. Non-zero on success.
int KdwSSIoGetResultFolder(char* buf, int size);
// Reads the file at path into doc's row list. Non-zero on success; status gets a
// code of the library (0 on success). zero: 0.
int KdwSSIoOpenResultFile(SendResultDocument* doc, const char* path, int* status, int zero);
// Fills out with the record of the finished job from a row (size word, job id,
// document path, destination, request folder, time). zero: 0.
int KdwSSIoMakeJobRecord(const SendResultRow* row, FaxJobRecord* out, int zero);
// Releases the row list of a document opened successfully.
int KdwSSIoCloseResultFile(SendResultDocument* doc, int zero1, int* status, int zero2);
// A digest text of the file's content into out (261 bytes, zeroed by the caller).
// Non-zero on success.
int KdwSSIoGetFileDigest(const char* path, char* out);

}
