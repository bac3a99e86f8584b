/*
 * Tests phone-book loading and phone-number normalisation. The fixture writes CSV bytes to a file
 * under the test fax root and loads it with LoadPhoneBook. It reads entry pointers back out of the
 * reader's dynamic array and frees the reader at teardown when entries remain. Cases cover header
 * parsing, error codes, retries on a locked file, progress callbacks and how numbers get the home
 * country, the international prefix, an inherited area code and cuts at two-byte characters.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "faxserver/phone_book.h"
#include "platform/win/file.h"
#include "platform/win/handle.h"
#include "platform/win/time.h"
#include "tests/faxserver/jobs/fax_root_fixture.h"
#include "tests/support/test_support.h"

namespace {

using kdwtest::FaxRoot;

const char* kHeader = "\"N\",\"K\",\"T\",\"C\",\"3\",\"D\",\"P\",\"FAX\",\"TEL\"\r\n";

class PhoneBook : public ::testing::Test {
 protected:
  FaxRoot root_;
  std::string path_ = root_.Sys("faxserver/data/test.csv");
  PhoneBookReader reader_{};
  int err_ = -1;

  int Load(const std::string& bytes, const ProgressCallback* progress = nullptr) {
    kdwtest::WriteFileBytes(kdwtest::Native(path_), bytes);
    return LoadPhoneBook(&reader_, path_.c_str(), &err_, progress);
  }
  // Entries are stored as pointers inside the array's element bytes; memcpy copies the pointer out
  // without casting the element address.
  const PhoneBookEntry* Entry(int i) const {
    PhoneBookEntry* e = nullptr;
    std::memcpy(&e, DArrayGetAt(reader_.pEntries, i), sizeof e);
    return e;
  }
  // After a failed load pEntries is null, as the Errors test expects, so the reader is freed only
  // when a load left entries.
  void TearDown() override {
    if (reader_.pEntries) FreePhoneBook(&reader_, nullptr, nullptr);
  }
};

// Fax lands in column 7 and telephone in column 8; the six commas add empty columns 9 to 13, so
// col14 is column 14.
std::string Line(const std::string& fax, const std::string& tel, const std::string& col14 = "") {
  std::string l = "\"name\",\"kana\",\"\",\"company\",\"\",\"dept\",\"\",\"" + fax + "\",\"" + tel + "\"";
  if (!col14.empty()) l += ",,,,,,\"" + col14 + "\"";
  return l + "\r\n";
}

// The short "x","y" line still counts as a second entry; the empty third column reads as nullptr,
// and "1A2B" in column 14 is read as hex 0x1A2B.
TEST_F(PhoneBook, ReadsEntriesWithTheirColumnsAndHeaderValue) {
  ASSERT_EQ(Load(std::string(kHeader) + Line("03-1234-5678", "", "1A2B") + "\"x\",\"y\"\r\n"), 1);
  EXPECT_EQ(err_, 0);
  EXPECT_EQ(reader_.nHeaderValue, 3);
  EXPECT_EQ(reader_.nHomeCountry, 81);
  EXPECT_STREQ(reader_.szIntlPrefix, "001+");
  ASSERT_EQ(reader_.nEntryCount, 2);
  const PhoneBookEntry* e = Entry(0);
  EXPECT_EQ(e->nIndex, 0);
  EXPECT_STREQ(e->pColumns[0], "name");
  EXPECT_STREQ(e->pColumns[3], "company");
  EXPECT_EQ(e->pColumns[2], nullptr);
  EXPECT_EQ(e->wColumn14, 0x1A2B);
  EXPECT_STREQ(e->szFirstNumber, "03-1234-5678");
  EXPECT_EQ(Entry(1)->nIndex, 1);
}

// A missing file, a folder path and an empty file each return 1 with no entries.
TEST_F(PhoneBook, MissingEmptyOrFolderIsNoError) {
  EXPECT_EQ(LoadPhoneBook(&reader_, root_.Sys("faxserver/data/none.csv").c_str(), &err_, nullptr), 1);
  EXPECT_EQ(reader_.nEntryCount, 0);
  FreePhoneBook(&reader_, nullptr, nullptr);
  EXPECT_EQ(LoadPhoneBook(&reader_, root_.Sys("faxserver/data").c_str(), &err_, nullptr), 1);
  FreePhoneBook(&reader_, nullptr, nullptr);
  EXPECT_EQ(Load(""), 1);
  EXPECT_EQ(reader_.nEntryCount, 0);
}

TEST_F(PhoneBook, ANameSpelledWithTheOtherCodeOfACharacterLoads) {
  // On disk "Ⅰ.csv"; the setting spells Ⅰ with its IBM code FA 4A.
  ASSERT_TRUE(kdwtest::WriteFileBytes(root_.path() + "/faxserver/data/\xE2\x85\xA0.csv",
                                      std::string(kHeader) + Line("03-1234-5678", "")));
  const std::string path = root_.Sys("faxserver/data/") + "\xFA\x4A.csv";
  // Loading is expected to succeed even though the path bytes differ from the name written on
  // disk.
  ASSERT_EQ(LoadPhoneBook(&reader_, path.c_str(), &err_, nullptr), 1);
  EXPECT_EQ(reader_.nEntryCount, 1);
}

// A zero err means the load returns 1; 0x07 right after lead byte 0x81 is its trail byte, so it is
// not taken as a control byte.
TEST_F(PhoneBook, Errors) {
  struct Case {
    const char* what;
    std::string text;
    int err;
  } cases[] = {
      {"four header fields: no value, no error", "\"a\",\"b\",\"c\",\"d\"\r\n" + Line("1", "2"), 0},
      {"empty fifth header field", "\"a\",\"b\",\"c\",\"d\",\"\"\r\n" + Line("1", "2"), 8},
      {"eighteen fields", std::string(kHeader) + Line("1", "2") + "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18\r\n" +
                              Line("3", "4"), 6},
      {"no header line", "\r\n  \r\n", 7},
      {"a control byte", std::string(kHeader) + "\"a\x07\"\r\n", 5},
      {"the same byte as a trail byte", std::string(kHeader) + "\"a\x81\x07\"\r\n", 0},
  };
  for (const Case& c : cases) {
    int r = Load(c.text);
    EXPECT_EQ(r, c.err == 0 ? 1 : 0) << c.what;
    EXPECT_EQ(err_, c.err) << c.what;
    if (c.err != 0) {
      // Each failing case is checked to leave pEntries null.
      EXPECT_EQ(reader_.pEntries, nullptr) << c.what;  // freed after a failure
    }
    if (r) FreePhoneBook(&reader_, nullptr, nullptr);
  }
}

// The handle opened with share mode 0 blocks the loader's open, so every attempt fails and the
// load ends with err 1.
TEST_F(PhoneBook, LockedThroughFiveAttempts) {
  kdwtest::TestClockScope clock;
  kdwtest::WriteFileBytes(kdwtest::Native(path_), std::string(kHeader));
  HANDLE held = CreateFileA(path_.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  DWORD start = GetTickCount();
  EXPECT_EQ(LoadPhoneBook(&reader_, path_.c_str(), &err_, nullptr), 0);
  EXPECT_EQ(err_, 1);
  // The assertion expects exactly 8000 ticks to pass under TestClockScope, i.e. only the waits are
  // counted.
  EXPECT_EQ(GetTickCount() - start, 4u * 2000u);  // four waits between five attempts
  CloseHandle(held);
}

TEST_F(PhoneBook, LastLineWithoutLineEndAndFinalCtrlZ) {
  // No CRLF after the last line and a trailing Ctrl-Z: the line still parses, with "b" as column
  // 1.
  ASSERT_EQ(Load(std::string(kHeader) + "\"a\",\"b\"\x1A"), 1);
  ASSERT_EQ(reader_.nEntryCount, 1);
  EXPECT_STREQ(Entry(0)->pColumns[1], "b");
}

void Progress(int percent, void* user) { static_cast<std::vector<int>*>(user)->push_back(percent); }

TEST_F(PhoneBook, ProgressAtEveryHundredthLine) {
  std::string text = kHeader;
  for (int i = 0; i < 250; ++i) text += Line("03-1111-2222", "");
  std::vector<int> calls;
  ProgressCallback cb{Progress, &calls};
  ASSERT_EQ(Load(text, &cb), 1);
  ASSERT_EQ(calls.size(), 4u);  // start, lines 100 and 200, end
  EXPECT_EQ(calls.front(), 0);
  EXPECT_EQ(calls.back(), 100);
  EXPECT_GT(calls[1], 0);
  EXPECT_LT(calls[1], calls[2]);
}

// Normalises two numbers of one line, with home country 81 and prefix "001+".
std::pair<std::string, std::string> Normalise(const std::string& first, const std::string& second) {
  // Both numbers go through one entry, so the second can take the first's area code; e.g.
  // "3333-4444" after "03-1111-2222" becomes "03-3333-4444".
  PhoneBookReader r{};
  r.nHomeCountry = 81;
  std::strcpy(r.szIntlPrefix, "001+");
  PhoneBookEntry e{};
  char local1[kPhoneFirstLocalSize], local2[kPhoneSecondLocalSize];
  SplitPhoneNumber(&e, first.c_str(), local1, sizeof local1);
  FormatPhoneNumber(&r, &e, local1, e.szFirstNumber, kPhoneNumberSize);
  SplitPhoneNumber(&e, second.c_str(), local2, sizeof local2);
  FormatPhoneNumber(&r, &e, local2, e.szSecondNumber, kPhoneNumberSize);
  return {e.szFirstNumber, e.szSecondNumber};
}

// Home country 81 is stripped ("81-3-…" to "3-…"), other countries get "001+", a foreign area's
// leading 0 goes ("(020)" to "(20)"), and a number starting "00" stays as written.
TEST(PhoneNumbers, Normalisation) {
  struct Case {
    const char* first;
    const char* second;
    const char* want1;
    const char* want2;
  } cases[] = {
      {"03-1234-5678", "", "03-1234-5678", ""},
      {"1(555)123-4567", "", "001+1(555)123-4567", ""},
      {"81-3-1234-5678", "", "3-1234-5678", ""},
      {"44(020)7946-0000", "", "001+44(20)7946-0000", ""},
      {"0120-123-456", "00-1-555-1234", "0120-123-456", "00-1-555-1234"},
      {"03-1111-2222", "06-3333-4444", "03-1111-2222", "06-3333-4444"},
      {"03-1111-2222", "3333-4444", "03-1111-2222", "03-3333-4444"},
      {"03-1111-2222", "5555", "03-1111-2222", "03-5555"},
      {"", "3333-4444", "", "3333-4444"},
      // 0xB0 as the trail byte of a two-byte character is no separator.
      {"A\x83\xB0" "1234-5678", "", "A\x83\xB0" "1234-5678", ""},
  };
  for (const Case& c : cases) {
    auto got = Normalise(c.first, c.second);
    EXPECT_EQ(got.first, c.want1) << c.first;
    EXPECT_EQ(got.second, c.want2) << c.second;
  }
}

// A 40-digit area is cut to 13 digits, and the two-byte local part to an even byte count, with the
// total at most 59 bytes; the second number inherits the 13-digit area, and its local part "1-"
// plus 43 fives is 45 bytes.
TEST(PhoneNumbers, LongPartsAreCutAtCharacterBoundaries) {
  std::string area(40, '9');
  std::string wide;
  for (int i = 0; i < 40; ++i) wide += "表";
  auto got = Normalise("(" + area + ")" + wide, "1-" + std::string(100, '5'));
  // Area code 13 digits, then the local part cut to whole characters.
  EXPECT_EQ(got.first.substr(0, 14), std::string(13, '9') + "-");
  EXPECT_LE(got.first.size(), 59u);
  EXPECT_EQ((got.first.size() - 14) % 2, 0u);
  EXPECT_EQ(got.second, std::string(13, '9') + "-1-" + std::string(43, '5'));

  // Each part is cut to its buffer less the NUL: head 5 bytes, inside 23; tail gets 6 of its 7
  // bytes because the seventh would split a character.
  char head[6], inside[24], tail[8];
  SplitAtDelimiters("123456(abcdefghijklmnopqrstuvwxyz)表表表表", head, inside, tail, sizeof tail);
  EXPECT_STREQ(head, "12345");
  EXPECT_STREQ(inside, "abcdefghijklmnopqrstuvw");
  EXPECT_STREQ(tail, "表表表");  // 7 bytes would split the fourth character
}

}  // namespace
