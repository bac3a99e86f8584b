// The event log viewer on a laid-out root: what it lists and in which order,
// the newest-event line and its colours, the details panes, sorting, clearing,
// refreshing, closing, and logs that are broken in the ways a real file can be.
#include "dialogs/event_log_dlg.h"

#include <unistd.h>
#include <wx/image.h>
#include <wx/log.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/ui/testing.h"
#include "platform/win/message_loop.h"
#include "tests/app/engine/engine_fixture.h"
#include "tests/platform/ui/ui_fixture.h"

namespace {

constexpr int kLatest = 1202, kClearAll = 1200, kDescription = 151, kLevel = 1205, kDateTime = 150;

std::string LogPath() { return apptest::Native("faxserver/data/KDWCRV.LOG"); }

// One log line as the system writes it (CP932, every field quoted).
std::string Line(const std::string& level, const std::string& stamp, const std::string& message) {
  return "\"" + level + "\",\"" + stamp + "\",\"" + message + "\"\r\n";
}

CString Text(CWnd* dlg, int id) {
  CString text;
  dlg->GetDlgItem(id)->GetWindowText(text);
  return text;
}

// How many pixels of a window's picture come within 64 of a colour in each channel.
int CountPixels(CWnd* window, COLORREF colour) {
  // A file of this process's own: test processes run side by side.
  const std::string png =
      (std::filesystem::temp_directory_path() / ("kdw_event_log_probe_" + std::to_string(getpid()) + ".png")).string();
  if (!ui::testing::SaveScreenshot(window, png)) return -1;
  wxImage image;
  {
    wxLogNull quiet;  // a picture that does not load fails the count, not with a modal log window
    image.LoadFile(wxString::FromUTF8(png.c_str()), wxBITMAP_TYPE_PNG);
  }
  std::filesystem::remove(png);
  if (!image.IsOk()) return -1;
  auto near = [](int a, int b) { return a - b <= 64 && b - a <= 64; };
  int n = 0;
  for (int y = 0; image.IsOk() && y < image.GetHeight(); ++y)
    for (int x = 0; x < image.GetWidth(); ++x)
      if (near(image.GetRed(x, y), GetRValue(colour)) && near(image.GetGreen(x, y), GetGValue(colour)) &&
          near(image.GetBlue(x, y), GetBValue(colour)))
        ++n;
  return n;
}

class EventLogTest : public apptest::CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    script_ = std::make_unique<ui::testing::ModalScript>([this](const ui::ModalEvent& e) {
      return e.kind == ui::ModalEvent::Kind::MessageBox ? boxAnswer : 0;
    });
  }
  void TearDown() override {
    if (dlg_ && IsWindow(hwnd_)) dlg_->DestroyWindow();
    script_.reset();
    CoreTest::TearDown();
  }

  static void WriteLog(const std::string& bytes) { ASSERT_TRUE(kdwtest::WriteFileBytes(LogPath(), bytes)); }

  // Opens a viewer without an owner; the test's pointer stays good while its window lives.
  CEventLogDlg& Open() {
    auto viewer = std::make_unique<CEventLogDlg>(nullptr, [this] { ++closedCalls; });
    EXPECT_EQ(viewer->CreateAndInit(), 1);
    dlg_ = viewer.release();
    hwnd_ = dlg_->m_hWnd;
    win::PumpPending();
    return *dlg_;
  }

  std::vector<std::string> Column(int column) {
    std::vector<std::string> out;
    for (int i = 0; i < dlg_->m_list.GetItemCount(); ++i) out.push_back(dlg_->m_list.GetItemText(i, column).str());
    return out;
  }
  int Selected() { return dlg_->m_list.GetNextItem(-1, LVNI_SELECTED); }
  int Image(int row) {
    LVITEMA item{};
    item.mask = LVIF_IMAGE;
    item.iItem = row;
    dlg_->m_list.GetItem(&item);
    return item.iImage;
  }
  const std::vector<ui::testing::Shown>& Shown() const { return script_->shown(); }

  int boxAnswer = IDOK;
  int closedCalls = 0;
  CEventLogDlg* dlg_ = nullptr;
  HWND hwnd_ = nullptr;

 private:
  std::unique_ptr<ui::testing::ModalScript> script_;
};

const std::string kThreeEvents = Line("3", "20261214081500001", "[ 同期 Inbox ] 失敗しました。HRESULT[ 80004005 ]") +
                                 Line("1", "20261215093000250", "送信結果フォルダの取得に失敗しました。") +
                                 Line("2", "20261216101530999", "警告：容量");

TEST(EventLogView, MessagesAreLaidOutForReadingCharacterByCharacter) {
  struct Case {
    const char* message;
    const char* shown;
  } cases[] = {
      {"", ""},
      {"abc", "\r\nabc"},
      {"[ 同期 Inbox ] 失敗しました。HRESULT[ 80004005 ]", "\r\n[ 同期 Inbox ] 失敗しました。\r\nHRESULT[ 80004005 ]"},
      {"宛先：山田、佐藤", "\r\n宛先：\r\n\r\n山田、\r\n佐藤"},
      // "\x88\x81" is one character whose trail byte is 0x81: the "F" after it is no colon.
      {"\x88\x81" "F", "\r\n\x88\x81" "F"},
      // A lead byte that lost its trail byte at the end is not shown.
      {"abc\x82", "\r\nabc"},
      {"\x82", "\r\n"},
      {"cut\x82\r", "\r\ncut"},
      {"a\x82" "1b", "\r\na1b"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(eventlog::LayOutMessage(c.message), c.shown) << c.message;
  }
  EXPECT_EQ(eventlog::LayOutMessage(nullptr), "");

  std::string colons, shown = "\r\n";
  for (int i = 0; i < 300; ++i) colons += "：", shown += "：\r\n\r\n";
  EXPECT_EQ(eventlog::LayOutMessage(colons.c_str()), shown);
}

TEST(EventLogView, StampsShorterThanDateAndTimeCountAsNone) {
  std::string date, time;
  EXPECT_TRUE(eventlog::SplitStamp("20261216101530999", &date, &time));
  EXPECT_EQ(date, "2026/12/16");
  EXPECT_EQ(time, "10:15:30");
  EXPECT_TRUE(eventlog::SplitStamp("20261216101530", &date, &time));
  EXPECT_EQ(time, "10:15:30");
  for (const char* shortStamp : {"2026121610153", "2026", ""}) {
    EXPECT_FALSE(eventlog::SplitStamp(shortStamp, &date, &time)) << shortStamp;
    EXPECT_EQ(date + time, "");
  }
  EXPECT_FALSE(eventlog::SplitStamp(nullptr, &date, &time));
}

TEST(EventLogView, TheTemplateHasEveryControlTheViewerBinds) {
  CEventLogDlg viewer(nullptr, {});
  EXPECT_EQ(ui::VerifyBindings(viewer), std::vector<std::string>{});
}

TEST_F(EventLogTest, TheNewestEventIsOnTopSelectedWithItsDetails) {
  WriteLog(kThreeEvents);
  CEventLogDlg& dlg = Open();
  CString caption;
  dlg.GetWindowText(caption);
  EXPECT_EQ(caption, "イベントログ");
  EXPECT_TRUE(dlg.IsWindowVisible());

  EXPECT_EQ(Column(0), (std::vector<std::string>{"警告", "エラー", "通知"}));
  EXPECT_EQ(Column(1), (std::vector<std::string>{"2026/12/16", "2026/12/15", "2026/12/14"}));
  EXPECT_EQ(Column(2), (std::vector<std::string>{"10:15:30", "09:30:00", "08:15:00"}));
  EXPECT_EQ(Column(3)[2], "[ 同期 Inbox ] 失敗しました。HRESULT[ 80004005 ]");
  EXPECT_EQ(Image(0), 1);
  EXPECT_EQ(Image(1), 0);
  EXPECT_EQ(Image(2), 2);
  // The rows point into the loaded log.
  EXPECT_EQ(dlg.RowEntry(2), DArrayGetAt(dlg.m_reader.pEntries, 0));

  EXPECT_EQ(Selected(), 0);
  EXPECT_EQ(Text(&dlg, kLatest), "最新イベントは 2026/12/16 10:15:30 です。");
  EXPECT_EQ(dlg.m_nLatestLevel, 2);
  EXPECT_EQ(Text(&dlg, kDateTime), "2026/12/16 10:15:30");
  EXPECT_EQ(Text(&dlg, kLevel), "レベル２ 【警告】");
  EXPECT_EQ(Text(&dlg, kDescription), "\r\n警告：\r\n\r\n容量");
  EXPECT_TRUE(dlg.m_btnClearAll.IsWindowEnabled());
  // KDW_UI_SHOTS names a folder to keep the picture in.
  if (const char* keep = std::getenv("KDW_UI_SHOTS")) {
    EXPECT_TRUE(ui::testing::SaveScreenshot(&dlg, std::string(keep) + "/event_log.png"));
  }

  // Choosing another row shows its details.
  ui::testing::ClickListRow(dlg.m_list, 2);
  EXPECT_TRUE(ui::PumpUntil([&] { return dlg.m_nSelected == 2; }));
  EXPECT_EQ(dlg.m_nSelected, 2);
  EXPECT_EQ(Text(&dlg, kDateTime), "2026/12/14 08:15:00");
  EXPECT_EQ(Text(&dlg, kLevel), "レベル３ 【通知】");
  EXPECT_EQ(Text(&dlg, kDescription), "\r\n[ 同期 Inbox ] 失敗しました。\r\nHRESULT[ 80004005 ]");

}

TEST_F(EventLogTest, TheNewestLineTakesTheColoursOfItsLevel) {
  const COLORREF red = RGB(255, 0, 0), yellow = RGB(255, 255, 0), blue = RGB(0, 0, 255);
  struct Case {
    const char* level;
    const char* stamp;
    int latestLevel;
    bool lineShown;
    std::vector<COLORREF> present, absent;
  } cases[] = {
      {"1", "20261216101530999", 1, true, {red}, {blue, yellow}},
      {"2", "20261216101530999", 2, true, {yellow, blue}, {red}},
      {"3", "20261216101530999", 3, true, {blue}, {red, yellow}},
      {"5", "20261216101530999", 5, true, {blue}, {red, yellow}},
      {"7", "20261216101530999", 0, false, {}, {red, yellow, blue}},
      {"2", "", 0, false, {}, {red, yellow, blue}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.level) + " " + c.stamp);
    WriteLog(Line("4", "20261201000000000", "older") + Line(c.level, c.stamp, "newest"));
    CEventLogDlg& dlg = dlg_ ? (dlg_->Refresh(), *dlg_) : Open();
    // The line's picture is looked at until it shows what the case says (bounded).
    ui::PumpUntil(
        [&] {
          for (COLORREF colour : c.present)
            if (CountPixels(&dlg.m_stcLatest, colour) <= 0) return false;
          for (COLORREF colour : c.absent)
            if (CountPixels(&dlg.m_stcLatest, colour) != 0) return false;
          return true;
        },
        10000);
    EXPECT_EQ(dlg.m_nLatestLevel, c.latestLevel);
    EXPECT_EQ(Text(&dlg, kLatest).IsEmpty(), !c.lineShown);
    for (COLORREF colour : c.present) {
      EXPECT_GT(CountPixels(&dlg.m_stcLatest, colour), 0) << std::hex << colour;
    }
    for (COLORREF colour : c.absent) {
      EXPECT_EQ(CountPixels(&dlg.m_stcLatest, colour), 0) << std::hex << colour;
    }
  }
}

TEST_F(EventLogTest, BrokenLinesAreShownWithoutReadingPastTheirEnds) {
  // A short stamp, a line of one field, and a file cut in the middle of its
  // last character: that last line is half a line, as a write cut short
  // leaves it, and is left out.
  WriteLog(Line("3", "2026121", "short stamp") + "\"1\"\r\n" + "\"2\",\"20261216101530999\",\"cut\x82");
  CEventLogDlg& dlg = Open();
  ASSERT_EQ(dlg.m_list.GetItemCount(), 2);
  EXPECT_EQ(Column(1), (std::vector<std::string>{"", ""}));
  EXPECT_EQ(Column(2), (std::vector<std::string>{"", ""}));
  EXPECT_EQ(Column(0), (std::vector<std::string>{"エラー", "通知"}));

  // The line of one field, the newest: no stamp, no message.
  EXPECT_TRUE(ui::PumpUntil([&] { return dlg.m_nSelected == 0; }));
  EXPECT_EQ(Text(&dlg, kDateTime), "");
  EXPECT_EQ(Text(&dlg, kLevel), "レベル１ 【エラー】");
  EXPECT_EQ(Text(&dlg, kDescription), "");

  // The short stamp: the newest-event line would show it too, so it shows nothing.
  WriteLog(Line("3", "20261216101530999", "ok") + Line("2", "2026121", "short stamp"));
  dlg.Refresh();
  EXPECT_EQ(Text(&dlg, kLatest), "");
  EXPECT_EQ(Text(&dlg, kDateTime), "");
  EXPECT_EQ(Text(&dlg, kDescription), "\r\nshort stamp");
}

TEST_F(EventLogTest, ALogThatIsMissingOrDoesNotLoadShowsAnEmptyList) {
  for (const std::string& content : {std::string("none"), Line("3", "20261216101530999", "a") + "\"1\",\"2\",\"3\",\"4\",\"5\"\r\n",
                                     std::string("\"3\",\"20261216101530999\",\"bell\x07\"\r\n")}) {
    SCOPED_TRACE(content);
    std::filesystem::remove(LogPath());
    if (content != "none") WriteLog(content);
    CEventLogDlg& dlg = dlg_ ? (dlg_->Refresh(), *dlg_) : Open();
    EXPECT_EQ(dlg.m_list.GetItemCount(), 0);
    EXPECT_FALSE(dlg.m_btnClearAll.IsWindowEnabled());
    EXPECT_EQ(Text(&dlg, kLatest), "");
    EXPECT_EQ(Text(&dlg, kDateTime) + Text(&dlg, kLevel) + Text(&dlg, kDescription), "");
  }
}

TEST_F(EventLogTest, EachHeaderClickSortsTheOtherWayThanTheLast) {
  // In file order; the times alone would order them B, A, C, the stamps C, A, B.
  WriteLog(Line("2", "20261201120000000", "A") + Line("1", "20261202110000000", "B") +
           Line("3", "20261130130000000", "C"));
  CEventLogDlg& dlg = Open();
  EXPECT_EQ(Column(3), (std::vector<std::string>{"C", "B", "A"}));
  ui::testing::ClickListHeader(dlg.m_list, 2);
  EXPECT_EQ(Column(3), (std::vector<std::string>{"C", "A", "B"}));
  ui::testing::ClickListHeader(dlg.m_list, 3);
  EXPECT_EQ(Column(3), (std::vector<std::string>{"C", "B", "A"}));
  ui::testing::ClickListHeader(dlg.m_list, 0);
  EXPECT_EQ(Column(0), (std::vector<std::string>{"エラー", "警告", "通知"}));
  ui::testing::ClickListHeader(dlg.m_list, 1);
  EXPECT_EQ(Column(3), (std::vector<std::string>{"B", "A", "C"}));

  // A refill starts ascending again.
  dlg.Refresh();
  ui::testing::ClickListHeader(dlg.m_list, 3);
  EXPECT_EQ(Column(3), (std::vector<std::string>{"A", "B", "C"}));
}

TEST_F(EventLogTest, ClearingAsksFirstAndThenDeletesTheLog) {
  WriteLog(kThreeEvents);
  CEventLogDlg& dlg = Open();
  boxAnswer = IDCANCEL;
  ui::testing::Click(&dlg.m_btnClearAll);
  ASSERT_EQ(Shown().size(), 1u);
  EXPECT_EQ(Shown()[0].text, "イベントログをすべて消去します。よろしいですか？");
  EXPECT_EQ(Shown()[0].style & (MB_TYPEMASK | MB_ICONMASK), static_cast<UINT>(MB_OKCANCEL | MB_ICONQUESTION));
  EXPECT_EQ(kdwtest::ReadFileBytes(LogPath()), kThreeEvents);
  EXPECT_EQ(dlg.m_list.GetItemCount(), 3);

  boxAnswer = IDOK;
  ui::testing::Click(&dlg.m_btnClearAll);
  EXPECT_FALSE(std::filesystem::exists(LogPath()));
  EXPECT_EQ(dlg.m_list.GetItemCount(), 0);
  EXPECT_FALSE(dlg.m_btnClearAll.IsWindowEnabled());
  EXPECT_EQ(Text(&dlg, kLatest) + Text(&dlg, kDateTime) + Text(&dlg, kLevel) + Text(&dlg, kDescription), "");

  // The next event makes the log again, and the viewer shows it once refreshed.
  WriteEventLog(EVENTLOG_NOTICE, "after %s", "clearing");
  dlg.Refresh();
  EXPECT_EQ(Column(3), std::vector<std::string>{"after clearing"});
  EXPECT_TRUE(dlg.m_btnClearAll.IsWindowEnabled());
}

TEST_F(EventLogTest, ARefreshReadsTheLogAgainAndSelectsTheNewest) {
  WriteLog(kThreeEvents);
  CEventLogDlg& dlg = Open();
  ui::testing::ClickListRow(dlg.m_list, 2);
  EXPECT_TRUE(ui::PumpUntil([&] { return dlg.m_nSelected == 2; }));
  ASSERT_EQ(dlg.m_nSelected, 2);
  WriteEventLog(EVENTLOG_ERROR, "%s", "新しいイベント");
  dlg.Refresh();
  ASSERT_EQ(dlg.m_list.GetItemCount(), 4);
  EXPECT_EQ(Column(3)[0], "新しいイベント");
  EXPECT_EQ(Selected(), 0);
  EXPECT_EQ(Text(&dlg, kLevel), "レベル１ 【エラー】");
  EXPECT_EQ(dlg.m_nLatestLevel, 1);
}

TEST_F(EventLogTest, ClosingTellsTheOwnerAndTheWindowGoes) {
  WriteLog(kThreeEvents);
  Open();
  ui::testing::CloseBox(dlg_);
  EXPECT_TRUE(ui::PumpUntil([&] { return closedCalls == 1; }));
  EXPECT_EQ(closedCalls, 1);
  EXPECT_FALSE(IsWindow(hwnd_));

  Open();
  ui::testing::PressKey(dlg_, VK_ESCAPE);
  EXPECT_TRUE(ui::PumpUntil([&] { return closedCalls == 2; }));
  EXPECT_EQ(closedCalls, 2);
  EXPECT_FALSE(IsWindow(hwnd_));
}

}  // namespace
