// The hand-over marks' file as a log: marks and closes read back by a fresh
// reader; a line cut short or not written here is left out and what follows
// it stays a line of its own; the file is written whole only when it holds far
// more than its open marks; a file that cannot be read takes no mark.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app/engine/hand_overs.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;

HandOver Mark(const std::string& job, const std::string& folder) {
  return HandOver{job, 1704164400, folder, KeyOf(folder), {KeyOf("a"), KeyOf("b")}};
}

std::vector<HandOver> Reread(const std::string& path) {
  HandOverJournal again(path);
  EXPECT_TRUE(again.Load());
  return again.Marks();
}

size_t Lines(const std::string& path) {
  const std::string text = kdwtest::ReadFileBytes(path);
  return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

class HandOvers : public ::testing::Test {
 protected:
  kdwtest::TempDir dir_;
  const std::string path_ = dir_ / "HandOvers.tsv";
};

TEST_F(HandOvers, MarksAndClosesAreReadBackByAFreshReader) {
  HandOverJournal j(path_);
  ASSERT_TRUE(j.Load());
  EXPECT_TRUE(j.Marks().empty()) << "no file, no marks";
  ASSERT_TRUE(j.Mark(Mark("J1", "one")));
  ASSERT_TRUE(j.Mark(Mark("J2", "\x83\x5C\x83\x93")));  // a trail byte 0x5C is no separator
  EXPECT_FALSE(j.Mark(Mark("J1", "again"))) << "one mark a job";
  ASSERT_TRUE(j.Close("J1"));
  EXPECT_TRUE(j.Close("J9")) << "nothing to close";
  EXPECT_EQ(Reread(path_), (std::vector<HandOver>{Mark("J2", "\x83\x5C\x83\x93")}));
  EXPECT_EQ(j.Find("J2")->folder, "\x83\x5C\x83\x93");
  EXPECT_EQ(j.Find("J1"), nullptr);
  // What cannot stand in a line is not marked.
  for (const HandOver& bad : {Mark("J\t3", "f"), Mark("J3", "f\r\n"), Mark("", "f"), Mark("J3", ""),
                              HandOver{"J3", 1, "f", "key", {}}})
    EXPECT_FALSE(j.Mark(bad)) << bad.jobId << bad.folder;
  EXPECT_EQ(Reread(path_).size(), 1u);
}

TEST_F(HandOvers, ALineCutShortOrNotWrittenHereIsLeftOutAndTheNextStandsOnItsOwn) {
  {
    HandOverJournal j(path_);
    ASSERT_TRUE(j.Load());
    ASSERT_TRUE(j.Mark(Mark("J1", "one")));
    ASSERT_TRUE(j.Mark(Mark("J2", "two")));
  }
  std::string text = kdwtest::ReadFileBytes(path_);
  // The second mark cut short by a power loss, and lines of another writer.
  text = text.substr(0, text.size() - 9) + "\r\nH\tJ5\t1\tx\t0123456789ABCDEF\t\tFFFFFFFFFFFFFFFF\r\nnoise";
  ASSERT_TRUE(kdwtest::WriteFileBytes(path_, text));
  HandOverJournal j(path_);
  ASSERT_TRUE(j.Load());
  EXPECT_EQ(j.Marks(), (std::vector<HandOver>{Mark("J1", "one")}));
  ASSERT_TRUE(j.Mark(Mark("J3", "three")));
  EXPECT_EQ(kdwtest::ReadFileBytes(path_).substr(0, text.size()), text) << "appended after what was there";
  EXPECT_EQ(Reread(path_), (std::vector<HandOver>{Mark("J1", "one"), Mark("J3", "three")}));
}

TEST_F(HandOvers, TheFileIsWrittenWholeOnlyWhenItHoldsFarMoreThanItsOpenMarks) {
  HandOverJournal j(path_);
  ASSERT_TRUE(j.Load());
  ASSERT_TRUE(j.Mark(Mark("open", "kept")));
  size_t most = 0;
  for (int i = 0; i < 200; ++i) {
    ASSERT_TRUE(j.Mark(Mark("J" + std::to_string(i), "f")));
    ASSERT_TRUE(j.Close("J" + std::to_string(i)));
    most = std::max(most, Lines(path_));
  }
  EXPECT_LE(most, 2u * 2u + 64u + 2u);
  EXPECT_GT(most, 60u) << "not written whole at every mark";
  EXPECT_EQ(Reread(path_), (std::vector<HandOver>{Mark("open", "kept")}));
}

TEST_F(HandOvers, AFileThatCannotBeReadTakesNoMark) {
  fs::create_directory(path_);
  HandOverJournal j(path_);
  EXPECT_FALSE(j.Load());
  EXPECT_FALSE(j.Mark(Mark("J1", "one")));
  EXPECT_TRUE(fs::is_directory(path_));
  // Never loaded: nothing is written over a file not read.
  fs::remove(path_);
  ASSERT_TRUE(kdwtest::WriteFileBytes(path_, HandOverJournal::LineOf(Mark("J0", "zero"))));
  HandOverJournal unread(path_);
  EXPECT_FALSE(unread.Mark(Mark("J1", "one")));
  EXPECT_EQ(Reread(path_), (std::vector<HandOver>{Mark("J0", "zero")}));
}

}  // namespace
