/*
 * Tests the send-status and operation-guide entry points against files laid out under a temporary
 * fax root. Result files are written as tab-separated rows, opened into a SendResultDocument, and
 * read back field by field. One row is then turned into a FaxJobRecord, and the document is
 * closed. Other tests check the file digest, that no libcrypto is mapped into the process, and the
 * OnHide log.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>

#include "faxapi/kdw_opgd.h"
#include "faxapi/kdw_ssio.h"
#include "foundation/darray.h"
#include "tests/faxserver/jobs/fax_root_fixture.h"
#include "tests/support/test_support.h"

namespace {

using kdwtest::FaxRoot;

// Builds one result row of 26 tab-separated fields ending in CRLF. Only indices 0, 1, 11, 14, 16
// and 25 get values; every other field stays empty, which is why field 2 reads back as "".
std::string Row(const std::string& number, const std::string& folder, const std::string& time, const std::string& code) {
  std::string fields[26];
  fields[0] = "240102030405000001";
  fields[1] = "\\r\\spool\\240102030405000.KDD";
  fields[11] = number;
  fields[14] = folder;
  fields[16] = time;
  fields[25] = code;
  std::string line;
  for (int i = 0; i < 26; ++i) line += fields[i] + (i < 25 ? "\t" : "\r\n");
  return line;
}

// The array slot holds a SendResultRow pointer, and memcpy reads its bytes without assuming how
// the slot is aligned.
const SendResultRow* RowAt(const SendResultDocument& doc, int i) {
  const SendResultRow* row = nullptr;
  std::memcpy(&row, DArrayGetAt(doc.Rows(), i), sizeof row);
  return row;
}

TEST(SendStatus, ResultFolderIsUnderTheRoot) {
  FaxRoot root;
  char buf[261];
  ASSERT_NE(KdwSSIoGetResultFolder(buf, sizeof buf), 0);
  EXPECT_EQ(std::string(buf), root.Sys("faxserver/result"));
  // A 4-byte buffer cannot hold the folder path, so the call returns 0.
  EXPECT_EQ(KdwSSIoGetResultFolder(buf, 4), 0);
}

TEST(SendStatus, ResultFileRowsAndTheJobRecordOfARow) {
  FaxRoot root;
  std::string path = root.Sys("faxserver/result/a.res");
  kdwtest::Put(path, Row("0312345678", "依頼1", "20240102030405", "0") + Row("099", "x", "", ""));
  SendResultDocument doc{};
  int status = -1;
  ASSERT_NE(KdwSSIoOpenResultFile(&doc, path.c_str(), &status, 0), 0);
  EXPECT_EQ(status, 0);
  // The second row, with empty time and code, still counts, giving 2 rows.
  ASSERT_EQ(doc.Rows()->nCount, 2);
  const SendResultRow* row = RowAt(doc, 0);
  EXPECT_EQ(row->nFieldCount, 26);
  EXPECT_STREQ(SendResultRowField(row, SENDRESULT_FIELD_FAX_NUMBER), "0312345678");
  EXPECT_STREQ(SendResultRowField(row, SENDRESULT_FIELD_REQUEST_FOLDER), "依頼1");
  EXPECT_STREQ(SendResultRowField(row, SENDRESULT_FIELD_TIME), "20240102030405");
  EXPECT_STREQ(SendResultRowField(row, SENDRESULT_FIELD_RESULT_CODE), "0");
  EXPECT_STREQ(SendResultRowField(row, 2), "");
  // Index 26 is past the last of the 26 fields, so the lookup gives null rather than an empty
  // string.
  EXPECT_EQ(SendResultRowField(row, 26), nullptr);

  FaxJobRecord rec = FaxJobRecord::Zeroed();
  KdwSSIoMakeJobRecord(row, &rec, 0);
  EXPECT_TRUE(rec.HasValidSize());
  EXPECT_EQ(rec.JobId(), "240102030405000001");
  EXPECT_EQ(rec.DocumentPath(), "\\r\\spool\\240102030405000.KDD");
  EXPECT_EQ(rec.Destination(), "0312345678");
  EXPECT_EQ(rec.RequestFolder(), "依頼1");
  // The field between day and hour is not in the "20240102030405" string; the record computes it
  // from the date.
  EXPECT_EQ(rec.Time(), (CompactDate{2024, 1, 2, 2, 3, 4, 5}));  // a Tuesday
  EXPECT_FALSE(rec.IsReception());

  // The row list stays the library's until it is closed; a second open is refused.
  EXPECT_EQ(KdwSSIoOpenResultFile(&doc, path.c_str(), &status, 0), 0);
  ASSERT_NE(KdwSSIoCloseResultFile(&doc, 0, &status, 0), 0);
  // Closing hands the row list back and leaves the document with no rows.
  EXPECT_EQ(doc.Rows(), nullptr);

  SendResultDocument missing{};
  // A missing file fails the open and reports a non-zero status through the out parameter.
  EXPECT_EQ(KdwSSIoOpenResultFile(&missing, root.Sys("faxserver/result/none.res").c_str(), &status, 0), 0);
  EXPECT_NE(status, 0);
}

TEST(SendStatus, DigestIsTheMd5OfTheContent) {
  FaxRoot root;
  std::string path = root.Sys("faxserver/data/book.csv");
  kdwtest::Put(path, "abc");
  char out[261] = {};
  ASSERT_NE(KdwSSIoGetFileDigest(path.c_str(), out), 0);
  // The digest comes out as 32 lowercase hex characters.
  EXPECT_STREQ(out, "900150983cd24fb0d6963f7d28e17f72");
  kdwtest::Put(path, "abd");
  char other[261] = {};
  KdwSSIoGetFileDigest(path.c_str(), other);
  // Changing one byte of the content changes the digest.
  EXPECT_STRNE(out, other);
  EXPECT_EQ(KdwSSIoGetFileDigest(root.Sys("faxserver/data/none.csv").c_str(), other), 0);
}

// The manager links this library: what it links comes into the manager at its
// start, and OpenSSL's libcrypto would be megabytes of it.
TEST(SendStatus, TheDigestsBringNoOpenSslIntoTheProcess) {
  // /proc/self/maps lists every file mapped into the running process, so a loaded libcrypto would
  // show up as one of its lines.
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) EXPECT_EQ(line.find("libcrypto.so"), std::string::npos) << line;
}

TEST(OperationGuide, NotesEachHide) {
  FaxRoot root;
  KdwOpGdOnHide(nullptr);
  KdwOpGdOnHide(nullptr);
  std::string log = kdwtest::ReadFileBytes(root.path() + "/faxserver/opgd/ONHIDE.LOG");
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2);
  // Each call appends one line, so two calls give two newlines, and the log begins with "OnHide ".
  EXPECT_EQ(log.rfind("OnHide ", 0), 0u);
}

}  // namespace
