// The reception journal's file as a log: a file in the whole form that older
// versions wrote is read and appended to in place; a last line cut short is
// left out; the file is written whole only when it holds far more than its
// state and to clear the watermark; which changes reach the
// disk before they return; a change that cannot be written changes nothing.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "app/engine/reception_journal.h"
#include "platform/win/file.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using State = ReceptionJournal::State;

const std::string kKeyA = "0123456789ABCDEF", kKeyB = "FEDCBA9876543210", kKeyC = "AAAAAAAAAAAAAAAA";
const std::string kGuidA = "0123456789ABCDEF0123456789ABCDEF", kGuidB = "00000000000000000000000000000001",
                  kGuidC = "11111111111111111111111111111111";
constexpr CompactDate kT1{2024, 1, 2, 0, 3, 1, 0}, kT2{2024, 1, 2, 0, 3, 2, 0};

ino_t Inode(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// What a fresh reader makes of the file.
std::string Reread(const std::string& path) {
  ReceptionJournal again(path);
  EXPECT_TRUE(again.Load());
  return again.Text();
}

class Journal : public ::testing::Test {
 protected:
  kdwtest::TempDir dir_;
  const std::string path_ = dir_ / "ReceivedFaxes.tsv";
};

TEST_F(Journal, AFileInTheWholeFormIsReadAndAppendedToInPlace) {
  const std::string old = "W\t20240102030000\r\n"
                          "N\t" + kKeyA + "\t" + kGuidA + "\t20240102030100\r\n"
                          "B\t" + kKeyB + "\t" + kGuidB + "\t20240102030200\r\n";
  ASSERT_TRUE(kdwtest::WriteFileBytes(path_, old));
  const ino_t inode = Inode(path_);
  ReceptionJournal j(path_);
  ASSERT_TRUE(j.Load());
  ASSERT_EQ(j.Entries().size(), 2u);
  EXPECT_EQ(j.Find(kKeyA)->state, State::Notified);
  EXPECT_EQ(j.Find(kKeyB)->state, State::Building);
  ASSERT_TRUE(j.MarkSaved(kKeyB));
  ASSERT_TRUE(j.Begin(kKeyC, kGuidC, kT2));
  ASSERT_TRUE(j.MarkSaved(kKeyC));
  ASSERT_TRUE(j.Settle(kT2));
  EXPECT_EQ(j.Find(kKeyB)->state, State::Notified);
  EXPECT_EQ(j.Find(kKeyC)->state, State::Notified);
  const std::string text = kdwtest::ReadFileBytes(path_);
  EXPECT_EQ(text.substr(0, old.size()), old) << "appended after what was there";
  EXPECT_EQ(Inode(path_), inode) << "not replaced";
  EXPECT_EQ(Reread(path_), j.Text());
  EXPECT_EQ(j.Text(), "W\t20240102030200\r\n"
                      "N\t" + kKeyA + "\t" + kGuidA + "\t20240102030100\r\n"
                      "N\t" + kKeyB + "\t" + kGuidB + "\t20240102030200\r\n"
                      "N\t" + kKeyC + "\t" + kGuidC + "\t20240102030200\r\n");
}

TEST_F(Journal, LaterLinesMoveAnEntryOnlyForwardAndOnlyForItsOwnItemOrDropIt) {
  ReceptionJournal j("");
  j.Parse("S\t" + kKeyA + "\t" + kGuidA + "\t20240102030100\r\n"
          "B\t" + kKeyA + "\t" + kGuidA + "\t20240102030100\r\n"   // back: not ours
          "N\t" + kKeyA + "\t" + kGuidC + "\t20240102030100\r\n"   // another item
          "N\t" + kKeyA + "\t" + kGuidA + "\t20240102030200\r\n"   // another time
          "P\t" + kKeyA + "\t" + kGuidA + "\t20240102030100\r\n"   // back too
          "B\t" + kKeyB + "\t" + kGuidB + "\t20240102030200\r\n"
          "P\t" + kKeyB + "\t" + kGuidB + "\t20240102030200\r\n"
          "N\t" + kKeyB + "\t" + kGuidB + "\t20240102030200\r\n"
          "P\t" + kKeyC + "\t" + kGuidC + "\t20240102030200\r\n"
          "B\t" + kKeyC + "\t" + kGuidC + "\t20240102030200\r\n"
          "D\t" + kKeyC + "\r\n"                                  // forgotten
          "D\t" + kKeyC + "\r\nD\t0000000000000000\r\n"           // nothing to forget
          "W\t20240102030000\r\nW\t20240102030200\r\n");
  ASSERT_EQ(j.Entries().size(), 2u);
  EXPECT_EQ(j.Find(kKeyA)->state, State::Saved);
  EXPECT_EQ(j.Find(kKeyA)->guid, kGuidA);
  EXPECT_EQ(j.Find(kKeyB)->state, State::Notified);
  EXPECT_EQ(Stamp14(*j.Watermark()), "20240102030200");
}

TEST_F(Journal, ALastLineCutShortIsLeftOutAndTheNextChangeStartsALineOfItsOwn) {
  const std::string whole = "B\t" + kKeyA + "\t" + kGuidA + "\t20240102030100\r\n";
  for (const std::string& cut : {"S\t" + kKeyA + "\t" + kGuidA + "\t2024010203", std::string("S\t01234"),
                                 std::string(7, '\0')}) {
    ASSERT_TRUE(kdwtest::WriteFileBytes(path_, whole + cut));
    ReceptionJournal j(path_);
    ASSERT_TRUE(j.Load());
    EXPECT_EQ(j.Find(kKeyA)->state, State::Building);
    ASSERT_TRUE(j.MarkSaved(kKeyA));
    EXPECT_EQ(kdwtest::ReadFileBytes(path_), whole + cut + "\r\nS\t" + kKeyA + "\t" + kGuidA + "\t20240102030100\r\n");
    EXPECT_EQ(Reread(path_), j.Text());
  }
  // A last line that is whole but for its line end (or its LF) counts, and
  // still counts once the next change has finished it.
  for (const std::string& end : {std::string(), std::string("\r")}) {
    const std::string last = "W\t20240102030000" + end;
    ASSERT_TRUE(kdwtest::WriteFileBytes(path_, whole + last));
    ReceptionJournal j(path_);
    ASSERT_TRUE(j.Load());
    EXPECT_EQ(Stamp14(*j.Watermark()), "20240102030000");
    ASSERT_TRUE(j.MarkSaved(kKeyA));
    EXPECT_EQ(kdwtest::ReadFileBytes(path_),
              whole + "W\t20240102030000\r\nS\t" + kKeyA + "\t" + kGuidA + "\t20240102030100\r\n");
    EXPECT_EQ(Reread(path_), j.Text());
  }
}

TEST_F(Journal, ItIsWrittenWholeOnlyWhenItHoldsFarMoreThanItsStateAndToClearTheWatermark) {
  ReceptionJournal j(path_);
  ASSERT_TRUE(j.Load());
  ASSERT_TRUE(j.Begin(kKeyA, kGuidA, kT1));  // no file yet: written whole
  ASSERT_NE(Inode(path_), 0u);
  int replaced = 0;
  ino_t inode = Inode(path_);
  size_t longest = 0;
  for (int i = 0; i < 140; ++i) {
    CompactDate d = kT1;
    d.minute = static_cast<BYTE>(i % 60);
    d.hour = static_cast<BYTE>(4 + i / 60);
    ASSERT_TRUE(j.SetWatermark(d));
    const std::string text = kdwtest::ReadFileBytes(path_);
    longest = std::max(longest, static_cast<size_t>(std::count(text.begin(), text.end(), '\n')));
    if (Inode(path_) != inode) ++replaced, inode = Inode(path_);
  }
  // Its state is 2 lines (the watermark and A): written whole when an append
  // would make it more than twice that and 64, so at every 67th change.
  EXPECT_EQ(replaced, 2);
  EXPECT_EQ(longest, 2u * 2u + 64u);
  EXPECT_EQ(Reread(path_), j.Text());

  // What Forget drops goes with the next change, as a line of its own.
  ASSERT_TRUE(j.Begin(kKeyB, kGuidB, kT2));
  inode = Inode(path_);
  j.Forget([](const ReceptionJournal::Entry& e) { return e.key == kKeyA; });
  EXPECT_EQ(j.Find(kKeyA), nullptr);
  ASSERT_TRUE(j.MarkSaved(kKeyB));
  EXPECT_EQ(Inode(path_), inode) << "appended";
  EXPECT_NE(kdwtest::ReadFileBytes(path_).find("\r\nD\t" + kKeyA + "\r\nS\t" + kKeyB), std::string::npos);
  EXPECT_EQ(Reread(path_), j.Text());

  ASSERT_TRUE(j.ClearWatermark());
  EXPECT_FALSE(j.Watermark());
  EXPECT_EQ(kdwtest::ReadFileBytes(path_), j.Text());
}

// The flushes of ReceivedFaxes.tsv itself.
std::mutex g_lock;
int g_journalFlushes = 0;
void CountJournalFlush(const char* nativePath) {
  std::lock_guard<std::mutex> g(g_lock);
  if (std::string(nativePath).ends_with("/ReceivedFaxes.tsv")) ++g_journalFlushes;
}

TEST_F(Journal, BeginFlushSettleAndTheWatermarkReachTheDiskBeforeTheyReturnThePublishedAndSavedStatesWithThem) {
  ASSERT_TRUE(kdwtest::WriteFileBytes(path_, ""));
  ReceptionJournal j(path_);
  ASSERT_TRUE(j.Load());
  win::SetFlushObserver(&CountJournalFlush);
  struct Step {
    const char* what;
    std::function<bool()> change;
    int flushes;
  } steps[] = {
      {"Begin", [&] { return j.Begin(kKeyA, kGuidA, kT1); }, 1},
      {"MarkPublished", [&] { return j.MarkPublished(kKeyA); }, 0},
      {"Flush", [&] { return j.Flush(); }, 1},
      {"Flush with nothing to do", [&] { return j.Flush(); }, 0},
      {"MarkPublished again", [&] { return j.MarkPublished(kKeyA); }, 0},
      {"MarkSaved", [&] { return j.MarkSaved(kKeyA); }, 0},
      {"MarkPublished after it saved", [&] { return j.MarkPublished(kKeyA); }, 0},
      {"Settle", [&] { return j.Settle(kT1); }, 1},
      {"Settle with nothing to do", [&] { return j.Settle(kT1); }, 0},
      {"SetWatermark", [&] { return j.SetWatermark(kT2); }, 1},
      {"SetWatermark, the same", [&] { return j.SetWatermark(kT2); }, 0},
  };
  for (const Step& s : steps) {
    g_journalFlushes = 0;
    EXPECT_TRUE(s.change()) << s.what;
    EXPECT_EQ(g_journalFlushes, s.flushes) << s.what;
  }
  // A Settle with no change of its own still flushes what MarkSaved wrote.
  ASSERT_TRUE(j.Begin(kKeyB, kGuidB, kT2));
  ASSERT_TRUE(j.MarkSaved(kKeyB));
  g_journalFlushes = 0;
  ASSERT_TRUE(j.Settle(std::nullopt));
  EXPECT_EQ(g_journalFlushes, 1);
  win::SetFlushObserver(nullptr);
  EXPECT_EQ(Reread(path_), j.Text());
  EXPECT_EQ(j.Find(kKeyA)->state, State::Notified) << "never back from saved to published";
}

TEST_F(Journal, AChangeThatCannotBeWrittenLeavesTheFileAndTheJournalAsTheyWere) {
  ReceptionJournal j(path_);
  ASSERT_TRUE(j.Load());
  ASSERT_TRUE(j.Begin(kKeyA, kGuidA, kT1));
  ASSERT_TRUE(j.Begin(kKeyB, kGuidB, kT1));
  ASSERT_TRUE(j.MarkSaved(kKeyB));
  ASSERT_TRUE(j.SetWatermark(kT1));
  const std::string before = j.Text();
  // A folder in the file's place takes neither an append nor a replacement.
  fs::remove(path_);
  fs::create_directories(path_ + "/x");
  EXPECT_FALSE(j.Begin(kKeyC, kGuidC, kT2));
  EXPECT_FALSE(j.MarkPublished(kKeyA));
  EXPECT_FALSE(j.MarkSaved(kKeyA));
  EXPECT_FALSE(j.Settle(kT2));
  EXPECT_FALSE(j.SetWatermark(kT2));
  EXPECT_FALSE(j.ClearWatermark());
  j.Forget([](const ReceptionJournal::Entry& e) { return e.key == "none"; });
  EXPECT_EQ(j.Text(), before);
  EXPECT_TRUE(fs::is_directory(path_));
  // Once the file is back, the same changes go through.
  fs::remove_all(path_);
  ASSERT_TRUE(kdwtest::WriteFileBytes(path_, before));
  EXPECT_TRUE(j.Settle(kT2));
  EXPECT_EQ(j.Find(kKeyB)->state, State::Notified);
  EXPECT_EQ(Reread(path_), j.Text());
}

}  // namespace
