// The stand-in send-status library: send-result files in the result folder under
// the root, read into rows; the job record of a finished send; MD5 file digests.
#include <gcrypt.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "faxapi/kdw_ssio.h"
#include "foundation/darray.h"
#include "neighbours/common/gcrypt_start.h"
#include "neighbours/faxserver/common/standin_files.h"
#include "neighbours/faxserver/kdwssio/result_file.h"

namespace {

// Status codes go out through the optional status pointer of the open and close calls; 0 is
// success.
constexpr int kStatusOk = 0;
constexpr int kStatusBadArgument = 1;
constexpr int kStatusInUse = 2;
constexpr int kStatusUnreadable = 3;
constexpr int kStatusNoMemory = 4;

// A null status pointer is allowed, and the code is then dropped.
void SetStatus(int* status, int v) {
  if (status) *status = v;
}

// One heap block per row: the row, its field pointers, then the field texts.
SendResultRow* MakeRow(const std::vector<std::string>& fields) {
  // The block is the row header, one pointer per field, then each field's text with its
  // terminator; fields "A" and "BC" need 2 + 3 = 5 text bytes. One std::free of the row releases
  // it all.
  std::size_t text = 0;
  for (const std::string& f : fields) text += f.size() + 1;
  std::size_t head = sizeof(SendResultRow) + fields.size() * sizeof(char*);
  auto* block = static_cast<unsigned char*>(std::malloc(head + text));
  if (!block) return nullptr;
  auto* row = reinterpret_cast<SendResultRow*>(block);
  row->nFieldCount = static_cast<int>(fields.size());
  row->ppFields = reinterpret_cast<char**>(block + sizeof(SendResultRow));
  char* p = reinterpret_cast<char*>(block + head);
  for (std::size_t i = 0; i < fields.size(); ++i) {
    std::memcpy(p, fields[i].data(), fields[i].size());
    p[fields[i].size()] = '\0';
    row->ppFields[i] = p;
    p += fields[i].size() + 1;
  }
  return row;
}

// The array holds row pointers by value, so each is copied out with memcpy and freed before the
// array itself goes; null is ignored.
void FreeRows(DArray* rows) {
  if (!rows) return;
  for (int i = 0; i < rows->nCount; ++i) {
    SendResultRow* row;
    std::memcpy(&row, DArrayGetAt(rows, i), sizeof row);
    std::free(row);
  }
  DArrayDestroy(rows);
}

// Always yields at least one field: "a\t\tb" gives "a", "", "b", and a trailing tab adds an empty
// last field.
std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    std::size_t tab = line.find('\t', start);
    out.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) break;
    start = tab + 1;
  }
  return out;
}

// Reads n decimal characters without checking them; the caller has already made sure they are
// digits.
int Digits(const char* s, int from, int n) {
  int v = 0;
  for (int i = from; i < from + n; ++i) v = v * 10 + (s[i] - '0');
  return v;
}

// Day of the week (0 Sunday) of a Gregorian date.
int DayOfWeek(int y, int m, int d) {
  // January and February count in the previous year; 2024-03-01 gives 5, a Friday. A month outside
  // 1..12 yields 0.
  static const int t[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
  if (m < 1 || m > 12) return 0;
  if (m < 3) y -= 1;
  return (y + y / 4 - y / 100 + y / 400 + t[m - 1] + d) % 7;
}

}  // namespace

extern "C" {

int KdwSSIoGetResultFolder(char* buf, int size) {
  // The result folder is created if missing; a system path of 20 characters needs size 21, and a
  // smaller buffer gets an empty string and 0.
  if (!buf || size <= 0) return 0;
  std::string dir = kdwstandin::FaxFolder("result");
  if (!kdwstandin::EnsureFolder(dir)) return 0;
  std::string sys = kdwstandin::SystemPath(dir);
  if (sys.size() + 1 > static_cast<std::size_t>(size)) {
    buf[0] = '\0';
    return 0;
  }
  std::memcpy(buf, sys.c_str(), sys.size() + 1);
  return 1;
}

int KdwSSIoOpenResultFile(SendResultDocument* doc, const char* path, int* status, int) {
  if (!doc || !path || !*path) {
    SetStatus(status, kStatusBadArgument);
    return 0;
  }
  // The rows must be released with KdwSSIoCloseResultFile before the same document can be opened
  // again.
  if (doc->Rows()) {  // still holds the rows of an earlier open
    SetStatus(status, kStatusInUse);
    return 0;
  }
  std::string text;
  if (!kdwstandin::ReadWholeFile(kdwstandin::NativePath(path), &text)) {
    SetStatus(status, kStatusUnreadable);
    return 0;
  }
  DArray* rows = DArrayCreate(static_cast<int>(sizeof(SendResultRow*)), 0, 16);
  if (!rows) {
    SetStatus(status, kStatusNoMemory);
    return 0;
  }
  // Lines end at LF, with any CR before it dropped; empty lines are skipped, and each other line
  // becomes one row, in file order.
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t lf = text.find('\n', pos);
    std::string line = text.substr(pos, lf == std::string::npos ? std::string::npos : lf - pos);
    pos = lf == std::string::npos ? text.size() : lf + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    SendResultRow* row = MakeRow(SplitTabs(line));
    // On an allocation failure every row made so far is freed, and the document keeps no rows.
    if (!row || DArrayInsert(rows, rows->nCount, 1, &row) != 1) {
      std::free(row);
      FreeRows(rows);
      SetStatus(status, kStatusNoMemory);
      return 0;
    }
  }
  doc->SetRows(rows);
  SetStatus(status, kStatusOk);
  return 1;
}

int KdwSSIoMakeJobRecord(const SendResultRow* row, FaxJobRecord* out, int) {
  if (!row || !out) return 0;
  *out = FaxJobRecord::ForRead();
  // A null field becomes an empty string, so the setters never get null.
  auto field = [row](int i) {
    const char* f = SendResultRowField(row, i);
    return f ? f : "";
  };
  out->SetJobId(field(kdwssio::kFieldJobId));
  out->SetDocumentPath(field(kdwssio::kFieldDocumentPath));
  out->SetDestination(field(kdwssio::kFieldFaxNumber));
  out->SetRequestFolder(field(kdwssio::kFieldRequestFolder));
  const char* t = field(kdwssio::kFieldEndTime);
  // The time is set only when the end time starts with 14 digits; otherwise the record keeps the
  // time from ForRead. "20240301093005" gives 2024-03-01 09:30:05, day of week 5.
  bool digits = std::strlen(t) >= 14;
  for (int i = 0; digits && i < 14; ++i) digits = t[i] >= '0' && t[i] <= '9';
  if (digits) {
    CompactDate d;
    d.year = static_cast<WORD>(Digits(t, 0, 4));
    d.month = static_cast<BYTE>(Digits(t, 4, 2));
    d.day = static_cast<BYTE>(Digits(t, 6, 2));
    d.dayOfWeek = static_cast<BYTE>(DayOfWeek(d.year, d.month, d.day));
    d.hour = static_cast<BYTE>(Digits(t, 8, 2));
    d.minute = static_cast<BYTE>(Digits(t, 10, 2));
    d.second = static_cast<BYTE>(Digits(t, 12, 2));
    out->SetTime(d);
  }
  return 1;
}

int KdwSSIoCloseResultFile(SendResultDocument* doc, int, int* status, int) {
  if (!doc) {
    SetStatus(status, kStatusBadArgument);
    return 0;
  }
  // With no rows, FreeRows does nothing, so a second close still reports OK.
  FreeRows(doc->Rows());
  doc->SetRows(nullptr);
  SetStatus(status, kStatusOk);
  return 1;
}

// out needs room for 33 chars: 32 lowercase hex digits and the terminator.
int KdwSSIoGetFileDigest(const char* path, char* out) {
  if (!path || !out) return 0;
  std::string content;
  if (!kdwstandin::ReadWholeFile(kdwstandin::NativePath(path), &content)) return 0;
  // Hashes only once libgcrypt is started and MD5 is available with its 16-byte length; otherwise
  // it returns 0 and out is untouched.
  neighbours::EnsureGcrypt();
  const unsigned int len = gcry_md_get_algo_dlen(GCRY_MD_MD5);
  if (len != 16 || gcry_md_test_algo(GCRY_MD_MD5) != 0) return 0;
  unsigned char md[16];
  gcry_md_hash_buffer(GCRY_MD_MD5, md, content.data(), content.size());
  for (unsigned int i = 0; i < len; ++i) std::snprintf(out + 2 * i, 3, "%02x", md[i]);
  out[2 * len] = '\0';
  return 1;
}

}  // extern "C"
