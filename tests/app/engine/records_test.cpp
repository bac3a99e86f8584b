// The action records: the start-up load in its phases, the cap, the one way of
// adding a record, the delete command.
#include <algorithm>
#include <cstdio>

#include "app/engine/app_flags.h"
#include "app/engine/app_messages.h"
#include "platform/win/window.h"
#include "tests/app/engine/engine_fixture.h"

namespace apptest {
namespace {

// The bar positions a progress window would show, phase by phase.
class BarRecorder final : public IStartupProgress {
 public:
  // Each phase is stored both as the current slice, so SetProgress can map into it, and in phases,
  // so the test can compare the whole sequence.
  void SetPhase(int offset, int scale) override {
    offset_ = offset;
    scale_ = scale;
    phases.emplace_back(offset, scale);
  }
  // Maps a percent inside the current slice onto the whole bar with integer arithmetic, e.g. slice
  // {40, 40} at 50 percent gives 40 + 50*40/100 = 60.
  void SetProgress(int percent) override { bar.push_back(offset_ + percent * scale_ / 100); }
  std::vector<std::pair<int, int>> phases;
  std::vector<int> bar;

 private:
  // With no SetPhase yet, offset 0 and scale 100 pass a percent through unchanged.
  int offset_ = 0, scale_ = 100;
};

// Builds one index line of four quoted, comma-separated fields (a leading "0", the stamp, the
// action number and the text), ending in CRLF.
std::string IndexLine(const std::string& stamp, int action, const std::string& text) {
  return "\"0\",\"" + stamp + "\",\"" + std::to_string(action) + "\",\"" + text + "\"\r\n";
}

class Records : public CoreTest {
 protected:
  static std::string Index() { return "faxserver/data/KDWCRV.IDX"; }
  void WriteIndex(int lines) {
    std::string text;
    for (int i = 0; i < lines; ++i) text += IndexLine("202401020304", i % 4, "text" + std::to_string(i));
    ASSERT_TRUE(kdwtest::WriteFileBytes(Native(Index()), text));
  }
  static int LineCount() {
    std::string s = kdwtest::ReadFileBytes(Native(Index()));
    // Counts '\n' bytes, so each CRLF-terminated line counts once and an empty file gives 0.
    return static_cast<int>(std::count(s.begin(), s.end(), '\n'));
  }
};

TEST_F(Records, TheStartUpLoadMovesTheBarThroughItsThreeSlices) {
  WriteIndex(250);
  ASSERT_TRUE(core_->SaveAccount("owner@example.jp", "group001", "secret01", TRUE));
  // A second core, apart from core_, so the load starts empty and picks up the index and the
  // account saved through core_.
  CAppCore fresh;  // as at start-up: nothing loaded yet
  fresh.BuildPaths();
  BarRecorder rec;
  EXPECT_EQ(fresh.LoadAtStartup(&rec), 1);
  // Three slices of the bar: 0 to 40, 40 to 80 and 80 to 100.
  EXPECT_EQ(rec.phases, (std::vector<std::pair<int, int>>{{0, 40}, {40, 40}, {80, 20}}));
  ASSERT_FALSE(rec.bar.empty());
  EXPECT_EQ(rec.bar.front(), 0);
  EXPECT_EQ(rec.bar.back(), 100);
  EXPECT_TRUE(std::is_sorted(rec.bar.begin(), rec.bar.end()));
  // 40 and 80 are slice starts, and 79 is 99 percent of the second slice: 40 + 99*40/100 = 79.
  for (int p : {40, 79, 80}) EXPECT_NE(std::find(rec.bar.begin(), rec.bar.end(), p), rec.bar.end()) << p;
  // The load ends with the settings.
  EXPECT_TRUE(fresh.AutoLoginReady());
  std::vector<ActionRecord> records = fresh.ActionRecords();
  ASSERT_EQ(records.size(), 250u);
  // Ids follow file order from 0, whatever the leading field holds.
  for (int i = 0; i < 250; ++i) EXPECT_EQ(records[static_cast<size_t>(i)].nId, i);
  EXPECT_EQ(records[7].strText, "text7");
  EXPECT_EQ(records[7].nAction, 3);
}

TEST_F(Records, AStampOfFewerThanTwelveCharactersLoadsWithoutDateAndTime) {
  // Only the twelve-character stamp is split into a date and a time; the eleven-character and
  // empty stamps both leave those fields empty.
  ASSERT_TRUE(kdwtest::WriteFileBytes(Native(Index()), IndexLine("202401020304", 2, "ok") +
                                                           IndexLine("20240102030", 1, "short") +
                                                           IndexLine("", 0, "")));
  // A null progress sink is accepted.
  core_->LoadAtStartup(nullptr);
  std::vector<ActionRecord> r = core_->ActionRecords();
  ASSERT_EQ(r.size(), 3u);
  EXPECT_STREQ(r[0].szDate, "2024/01/02");
  EXPECT_STREQ(r[0].szTime, "03:04");
  for (size_t i : {1u, 2u}) {
    EXPECT_STREQ(r[i].szDate, "");
    EXPECT_STREQ(r[i].szTime, "");
  }
  EXPECT_EQ(r[2].strText, "");
}

TEST_F(Records, AMissingOrUnreadableIndexGivesNoRecords) {
  BarRecorder rec;
  core_->LoadAtStartup(&rec);
  EXPECT_EQ(core_->ActionRecordCount(), 0u);
  // Even with no index file, the bar still ends at 100.
  EXPECT_EQ(rec.bar.back(), 100);
  // One control byte inside a field makes the whole file load as no records.
  ASSERT_TRUE(kdwtest::WriteFileBytes(Native(Index()), "\"0\",\"2024\x01\"\r\n"));  // a control byte
  core_->LoadAtStartup(nullptr);
  EXPECT_EQ(core_->ActionRecordCount(), 0u);
}

TEST_F(Records, TheTenThousandAndFirstRecordDropsTheOldestFromListViewAndFile) {
  // 10000 lines fills the list to the cap.
  WriteIndex(10000);
  core_->LoadAtStartup(nullptr);
  ASSERT_EQ(core_->ActionRecordCount(), 10000u);
  HWND main = CreateWindowTargetA("KdwRecordsMain", nullptr, nullptr, nullptr);
  g_hMainWnd = main;
  FakeView view;
  // The text's first twelve characters supply the stamp, written to the file as "202401020304" and
  // shown as 2024/01/02 03:04.
  core_->AddActionRecord(ACTION_FAX_DELIVERED, "20240102030405ABCD", &view);
  std::vector<ViewCall> calls = view.Calls();
  // The view is told to drop id 0 before it gets the new id 10000, so it never holds more than the
  // cap.
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].what, "remove");
  EXPECT_EQ(calls[0].id, 0);
  EXPECT_EQ(calls[1].what, "add");
  EXPECT_EQ(calls[1].id, 10000);
  std::vector<ActionRecord> r = core_->ActionRecords();
  ASSERT_EQ(r.size(), 10000u);
  EXPECT_EQ(r.front().nId, 1);
  EXPECT_EQ(r.back().nId, 10000);
  EXPECT_EQ(r.back().nAction, ACTION_FAX_DELIVERED);
  EXPECT_STREQ(r.back().szDate, "2024/01/02");
  EXPECT_STREQ(r.back().szTime, "03:04");
  // The file is trimmed as well, staying at 10000 lines.
  EXPECT_EQ(LineCount(), 10000);
  std::string file = kdwtest::ReadFileBytes(Native(Index()));
  EXPECT_TRUE(file.ends_with(IndexLine("202401020304", 2, "20240102030405ABCD")));
  MSG msg;
  // The add also posts a count-update message to g_hMainWnd; PM_REMOVE takes it off the queue.
  ASSERT_TRUE(PeekMessageA(&msg, main, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, WM_CRVINS_ofKD16);
  EXPECT_EQ(msg.wParam, CRVINS_UPDATE_COUNT);
  DestroyWindow(main);
}

TEST_F(Records, AfterDeletingEveryRecordTheIdsStartAgainAtZero) {
  core_->AddActionRecord(ACTION_SEND_REQUEST, "0312345678", nullptr);
  core_->AddActionRecord(ACTION_SEND_DONE, "0312345678", nullptr);
  // After deleting id 0 one record remains, and the next add still gets id 2, so ids are not
  // reused while any record is left.
  ASSERT_TRUE(core_->DeleteActionRecords({0}));
  EXPECT_EQ(LineCount(), 1);
  core_->AddActionRecord(ACTION_PHONEBOOK_DELIVERED, "KDWTEL.CSV", nullptr);
  EXPECT_EQ(core_->ActionRecords().back().nId, 2);
  ASSERT_TRUE(core_->DeleteActionRecords({1, 2}));
  // Only once the list is empty does the next id go back to 0.
  EXPECT_EQ(LineCount(), 0);
  core_->AddActionRecord(ACTION_SEND_REQUEST, "0612345678", nullptr);
  EXPECT_EQ(core_->ActionRecords().front().nId, 0);
}

// The writer waits for the view on this thread while this thread reads the list:
// neither may hold what the other waits for.
TEST_F(Records, AWorkerAddsWhileTheUserInterfaceThreadReadsTheCount) {
  FakeView view;
  std::atomic<bool> done{false};
  std::thread worker([&] {
    for (int i = 0; i < 100; ++i) core_->AddActionRecord(ACTION_SEND_DONE, "n" + std::to_string(i), &view);
    done = true;
  });
  size_t seen = 0;
  // Pumping messages here lets the view calls from the worker run on this thread while the count
  // is read between them.
  EXPECT_TRUE(PumpUntil([&] {
    seen = std::max(seen, core_->ActionRecordCount());
    return done.load();
  }));
  worker.join();
  EXPECT_EQ(core_->ActionRecordCount(), 100u);
  std::vector<ViewCall> calls = view.Calls();
  ASSERT_EQ(calls.size(), 100u);
  for (const ViewCall& c : calls) EXPECT_EQ(c.thread, std::this_thread::get_id());
}

}  // namespace
}  // namespace apptest
