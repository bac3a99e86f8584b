/*
 * Tests of FieldSplitter's comma and tab splitting of one text line, and of the CSV quote helpers.
 * Split runs one rule over a writable line and collects each field through FieldSplitterGet,
 * marking fields with null text. The case table shows how spaces, quotes, line ends, empty fields
 * and two-byte characters are handled.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/darray.h"
#include "foundation/field_splitter.h"
#include "foundation/reader.h"

namespace {

enum Rule { kComma, kTab };

// The fields of one split as texts; "<null>" marks a field with null text.
std::vector<std::string> Split(FieldSplitter* s, Rule rule, std::string& line) {
  int n = rule == kComma ? FieldSplitterSplitCsv(s, line.data(), static_cast<int>(line.size()))
                         : FieldSplitterSplitTab(s, line.data(), static_cast<int>(line.size()));
  std::vector<std::string> fields;
  for (int i = 0; i < n; ++i) {
    char* text = nullptr;
    int length = -1;
    EXPECT_EQ(FieldSplitterGet(s, i, &text, &length), 0);
    fields.push_back(text ? std::string(text, static_cast<size_t>(length)) : "<null>");
  }
  return fields;
}

struct SplitCase {
  Rule rule;
  std::string line;
  std::vector<std::string> fields;
};

TEST(FieldSplitter, SplitsLinesByTheCommaAndTabRules) {
  const std::string lead = "\x83\x5C";  // a two-byte character whose trail byte is a backslash
  // Comma fields are trimmed and end at a space outside quotes, so "ab cd" gives ab. A trailing
  // empty field is dropped, while a leading or middle one is null. Doubled quotes are left
  // doubled, and a CR inside quotes or the byte 0x1A ends the line. Tab fields keep spaces and
  // quotes, and a lead byte before a separator keeps it in the field.
  const SplitCase cases[] = {
      {kComma, "a, b ,\"c,d\"\r\n", {"a", "b", "c,d"}},
      {kComma, "ab cd,e\r\n", {"ab", "e"}},
      {kComma, "a,\r\n", {"a"}},
      {kComma, ",a\r\n", {"<null>", "a"}},
      {kComma, "a,,b\r\n", {"a", "<null>", "b"}},
      {kComma, "  \r\n", {}},
      {kComma, "\"\r\n", {}},
      {kComma, "\"abc\r\n", {"abc"}},
      {kComma, "\"x\"\"y\"\r\n", {"x\"\"y"}},
      {kComma, "ab\"c\r\n", {"ab\"c"}},
      {kComma, "\"a\rb\"\r\n", {"a"}},
      {kComma, "\"a\"junk,b\r\n", {"a", "b"}},
      {kComma, "a\x1A,b\r\n", {"a"}},
      {kComma, "\"" + lead + "\",\"\x83,\"\r\n", {lead, "\x83,"}},  // a lead byte swallows the comma
      {kComma, "no line end", {"no", }},
      {kTab, "a\t\tb\r\n", {"a", "<null>", "b"}},
      {kTab, "a\tb\t\r\n", {"a", "b"}},
      {kTab, "\"a\tb\"\r\n", {"\"a", "b\""}},
      {kTab, "\ta b\r\n", {"<null>", "a b"}},
      {kTab, "\x83\tx\ty\r\n", {"\x83\tx", "y"}},
      {kTab, "ends in lead\x83", {"ends in lead"}},
  };
  // One splitter serves every case, so each split must replace the previous split's fields.
  FieldSplitter s{};
  ASSERT_EQ(FieldSplitterInit(&s), 0);
  for (const SplitCase& c : cases) {
    std::string line = c.line;
    EXPECT_EQ(Split(&s, c.rule, line), c.fields) << (c.rule == kComma ? "comma: " : "tab: ") << c.line;
  }
  FieldSplitterFree(&s);
}

TEST(FieldSplitter, SlotsAreReusedAndClearedBetweenSplits) {
  FieldSplitter s{};
  ASSERT_EQ(FieldSplitterInit(&s), 0);
  // Ten fields need ten slots.
  std::string wide = "1,2,3,4,5,6,7,8,9,10\r\n";
  EXPECT_EQ(Split(&s, kComma, wide).size(), 10u);
  EXPECT_EQ(s.nSlotCount, 10);
  std::string narrow = "x\r\n";
  EXPECT_EQ(Split(&s, kComma, narrow), (std::vector<std::string>{"x"}));
  // The slots stay at 10 after a one-field split, but only that split's field can be read.
  EXPECT_EQ(s.nSlotCount, 10);
  char* text = nullptr;
  int length = 0;
  EXPECT_EQ(FieldSplitterGet(&s, 1, &text, &length), -2);  // beyond this split's fields
  EXPECT_EQ(FieldSplitterGet(&s, -1, &text, &length), -2);
  FieldSplitterFree(&s);
  // After Free, Get returns -2 and a split returns -1.
  EXPECT_EQ(FieldSplitterGet(&s, 0, &text, &length), -2);
  EXPECT_EQ(FieldSplitterSplitCsv(&s, narrow.data(), 3), -1);
}

TEST(CsvQuoting, UnquoteUndoesTheDoubling) {
  const std::pair<std::string, std::string> cases[] = {
      {"\"\"\"\"", "\"\""},      // four quotes give two
      {"x\"y", "xy"},            // a lone quote is dropped
      {"x\"\"y", "x\"y"},
      {"\x83\"z", "\x83\"z"},    // a quote that is a trail byte stays
      {"ab\x83", "ab\x83"},      // a lead byte at the end
  };
  for (const auto& [in, out] : cases) {
    std::string text = in;
    // Works in place and returns the new length.
    int n = CsvUnquoteInPlace(text.data());
    EXPECT_EQ(std::string(text.c_str()), out) << in;
    EXPECT_EQ(n, static_cast<int>(out.size()));
  }
  // The doubled result is 6 bytes plus its terminator.
  char out[16];
  // Only the first quote is doubled; the one after the lead byte counts as its trail byte.
  CsvQuoteDouble("a\"b\x83\"", out);
  EXPECT_STREQ(out, "a\"\"b\x83\"");
}

TEST(CsvQuoting, WriteCsvFieldQuotesTextsOfAnyLength) {
  DArray* buffer = DArrayCreate(1, 0, 2048);
  ASSERT_NE(buffer, nullptr);
  std::string longText(600, 'q');
  longText += "\"end";
  int error = -1;
  int position = 0;
  // A last argument of 1 appends a comma after the quoted field, 0 appends none.
  EXPECT_EQ(WriteCsvField(&error, &position, buffer, "a\"b", 1), 1);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(WriteCsvField(&error, &position, buffer, "", 1), 1);  // an empty text writes only the comma
  EXPECT_EQ(WriteCsvField(&error, &position, buffer, longText.c_str(), 0), 1);
  std::string written(reinterpret_cast<char*>(buffer->pData), static_cast<size_t>(buffer->nCount));
  EXPECT_EQ(written, "\"a\"\"b\",,\"" + std::string(600, 'q') + "\"\"end\"");
  EXPECT_EQ(position, buffer->nCount);

  // Written at a position inside the buffer, the field goes there.
  position = 0;
  // Written at position 0, the field and its comma, 4 bytes, go before the earlier text, which
  // moves up.
  EXPECT_EQ(WriteCsvField(&error, &position, buffer, "p", 1), 1);
  EXPECT_EQ(position, 4);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer->pData), 8), "\"p\",\"a\"\"");

  // A byte that cannot be inserted sets error 4 and gives 0.
  position = buffer->nCount + 1;
  EXPECT_EQ(WriteCsvField(&error, &position, buffer, "x", 0), 0);
  EXPECT_EQ(error, READER_WRITE_FAILED);
  // A null buffer fails the same way.
  EXPECT_EQ(WriteCsvField(&error, &position, nullptr, nullptr, 1), 0);
  EXPECT_EQ(error, READER_WRITE_FAILED);
  DArrayDestroy(buffer);
}

}  // namespace
