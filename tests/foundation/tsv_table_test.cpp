/*
 * Tests TsvTableRead, which splits a text into rows of tab-separated columns, and TsvTableFree,
 * which releases them. RowsOf turns a table into strings and checks each column. A present column
 * must be NUL-terminated at its stored length, and an absent one must have length 0. A failed read
 * returns 0 with an error code and leaves the table empty. The optional progress callback is
 * checked through a ProgressRecorder.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/tsv_table.h"
#include "tests/foundation/progress_recorder.h"

namespace {

using Rows = std::vector<std::vector<std::string>>;

// Every row as its seven columns ("<null>" for an absent or empty one), trimmed of
// trailing absent columns.
Rows RowsOf(const TsvTable& t) {
  Rows rows;
  for (int r = 0; r < t.nRowCount; ++r) {
    const auto* row = static_cast<const TsvRow*>(DArrayGetAt(t.pRows, r));
    std::vector<std::string> cols;
    for (int c = 0; c < kTsvMaxColumns; ++c) {
      if (row->pColumns[c]) {
        EXPECT_EQ(row->pColumns[c][row->nLengths[c]], '\0');
        cols.push_back(std::string(row->pColumns[c], static_cast<size_t>(row->nLengths[c])));
      } else {
        EXPECT_EQ(row->nLengths[c], 0);
        cols.push_back("<null>");
      }
    }
    while (!cols.empty() && cols.back() == "<null>") cols.pop_back();
    rows.push_back(cols);
  }
  return rows;
}

struct ReadCase {
  const char* name;
  std::string text;
  Rows rows;
};

TEST(TsvTable, ReadsRowsAndColumns) {
  // A column that opens a quote ends at the next line end and keeps the quote. The line after it
  // is dropped, as the quoted-line-break and "lost?" cases show. Empty CR LF lines give no row,
  // and a trailing 0x1A is dropped.
  const ReadCase cases[] = {
      {"one line without a line end", "a\tb", {{"a", "b"}}},
      {"final 0x1A dropped", "a\tb\r\n\x1A", {{"a", "b"}}},
      {"two TABs and a final TAB", "a\t\tb\t\r\nc\r\n", {{"a", "<null>", "b"}, {"c"}}},
      {"leading TAB", "\tx\r\n", {{"<null>", "x"}}},
      {"seven fields", "1\t2\t3\t4\t5\t6\t7\r\n", {{"1", "2", "3", "4", "5", "6", "7"}}},
      {"quotes stay", "\"q\"\tz\r\n", {{"\"q\"", "z"}}},
      {"quoted line break", "a\t\"b\r\nc\"\td\r\ne\r\n", {{"a", "\"b"}, {"e"}}},
      {"empty lines passed over", "\r\n\r\nx\r\n", {{"x"}}},
      {"a line break inside quotes is no control byte", "\"a\nb\"\r\n", {{"\"a"}}},
      {"text ending inside quotes keeps its last line", "a\tb\r\nc\t\"d\r\nlost?\r\n", {{"a", "b"}, {"c", "\"d"}}},
      {"only 0x1A", "\x1A", {}},
      {"ESC and 0x1A inside pass", "a\x1B\tb\x1A\r\n", {{"a\x1B", "b"}}},
  };
  for (const ReadCase& c : cases) {
    TsvTable t;
    int error = -1;
    // On success the error is set to 0, replacing the -1 it started with.
    ASSERT_EQ(TsvTableRead(&t, c.text.data(), static_cast<int>(c.text.size()), &error, nullptr), 1) << c.name;
    EXPECT_EQ(error, 0) << c.name;
    EXPECT_EQ(RowsOf(t), c.rows) << c.name;
    // Freeing resets pText to null and nRowCount to 0.
    TsvTableFree(&t);
    EXPECT_EQ(t.pText, nullptr);
    EXPECT_EQ(t.nRowCount, 0);
  }
}

TEST(TsvTable, TheCallersTextStaysUnchanged) {
  const std::string text = "a\tb\r\n";
  std::string copy = text;
  TsvTable t;
  // The caller's bytes stay as they were passed, even though the table keeps its own pText.
  ASSERT_EQ(TsvTableRead(&t, copy.data(), static_cast<int>(copy.size()), nullptr, nullptr), 1);
  EXPECT_EQ(copy, text);
  TsvTableFree(&t);
}

TEST(TsvTable, FailuresReleaseTheTable) {
  // An eighth column gives error 6, and a NUL or BEL byte gives 5, on any line. A text holding
  // both reports 5, even though its eighth column comes first.
  const std::pair<std::string, int> cases[] = {
      {"1\t2\t3\t4\t5\t6\t7\t8\r\n", 6},
      {"ok\r\n1\t2\t3\t4\t5\t6\t7\t8\r\nlater\r\n", 6},
      {std::string("a\0b\r\n", 5), 5},
      {"a\x07" "b\r\n", 5},
      {"1\t2\t3\t4\t5\t6\t7\t8\r\nbell\x07\r\n", 5},
  };
  for (const auto& [text, code] : cases) {
    TsvTable t;
    int error = 0;
    EXPECT_EQ(TsvTableRead(&t, text.data(), static_cast<int>(text.size()), &error, nullptr), 0);
    EXPECT_EQ(error, code);
    EXPECT_EQ(t.pRows, nullptr);
    EXPECT_EQ(t.pText, nullptr);
    EXPECT_EQ(t.nRowCount, 0);
  }
}

TEST(TsvTable, ReportsProgressEveryHundredLines) {
  kdwtest::ProgressRecorder empty;
  TsvTable t;
  // An empty text reads as success with no progress reports at all.
  ASSERT_EQ(TsvTableRead(&t, "", 0, nullptr, &empty.callback), 1);
  EXPECT_TRUE(empty.reports.empty());
  TsvTableFree(&t);

  std::string text;
  for (int i = 0; i < 250; ++i) text += "row\tx\r\n";  // 7 bytes a line
  kdwtest::ProgressRecorder p;
  ASSERT_EQ(TsvTableRead(&t, text.data(), static_cast<int>(text.size()), nullptr, &p.callback), 1);
  EXPECT_EQ(t.nRowCount, 250);
  // The LF of line 100 stands at offset 699 of 1750 bytes.
  EXPECT_EQ(p.reports, (std::vector<int>{0, 39, 79, 100}));
  TsvTableFree(&t);
}

TEST(TsvTable, ProgressOfLargeTextsDoesNotOverflow) {
  // 250 lines of 120000 bytes: line 200 ends past 21 MB, where offset * 100 leaves 32 bits.
  std::string line(119998, 'x');
  line += "\r\n";
  std::string text;
  text.reserve(line.size() * 250);
  for (int i = 0; i < 250; ++i) text += line;
  kdwtest::ProgressRecorder p;
  TsvTable t;
  ASSERT_EQ(TsvTableRead(&t, text.data(), static_cast<int>(text.size()), nullptr, &p.callback), 1);
  EXPECT_EQ(p.reports, (std::vector<int>{0, 39, 79, 100}));
  TsvTableFree(&t);
}

}  // namespace
