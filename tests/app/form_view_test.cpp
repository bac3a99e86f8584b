// The form view under Xvfb: its controls and columns, the rows it shows and
// their order, deleting the selected records, the context menu, the layout
// rule, the status guide, and view calls from a worker thread.
#include <algorithm>
#include <atomic>
#include <thread>

#include "app/engine/app_flags.h"
#include "app/engine/sync_notify.h"
#include "platform/ui/afx.h"
#include "platform/ui/template.h"
#include "platform/win/file.h"
#include "platform/win/handle.h"
#include "platform/win/message_loop.h"
#include "tests/app/main_window_fixture.h"
#include "tests/platform/ui/ui_fixture.h"

namespace apptest {
namespace {

using Kind = ui::ModalEvent::Kind;

std::string Row(const std::string& stamp, int action, const std::string& text) {
  return "\"0\",\"" + stamp + "\",\"" + std::to_string(action) + "\",\"" + text + "\"";
}

std::vector<std::string> Column(CListCtrl& list, int column) {
  std::vector<std::string> texts;
  for (int i = 0; i < list.GetItemCount(); ++i) texts.emplace_back(list.GetItemText(i, column).GetString());
  return texts;
}

ActionRecord Record(int id, const char* date, const char* time, int action, const char* text) {
  ActionRecord r;
  r.nId = id;
  std::snprintf(r.szDate, sizeof r.szDate, "%s", date);
  std::snprintf(r.szTime, sizeof r.szTime, "%s", time);
  r.nAction = action;
  r.strText = text;
  return r;
}

class FormViewTest : public MainWindowTest {
 protected:
  // Four records, not in date order in the file (ids 0..3 in file order).
  void StartWithRecords() {
    WriteActionIndex({Row("202401030900", 1, "0312345678"), Row("202401020304", 0, "0312345678"),
                      Row("202401020304", 2, "{B-FOLDER}"), Row("202312311159", 3, "KDWTEL.CSV")});
    ASSERT_TRUE(Start());
  }
  CListCtrl& Actions() { return View()->m_actionList; }
};

TEST_F(FormViewTest, TheFormBindsItsControlsAndBuildsTheColumns) {
  ASSERT_NO_FATAL_FAILURE(StartWithRecords());
  CKdwCRVView* view = View();
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(ui::WindowKind(&view->m_clientList), "list view");
  EXPECT_EQ(ui::WindowKind(&view->m_actionList), "list view");
  EXPECT_EQ(ui::WindowKind(&view->m_guide), "static");
  EXPECT_EQ(ui::WindowKind(&view->m_labelActions), "static");
  EXPECT_EQ(view->m_clientList.GetDlgCtrlID(), IDC_CLIENT_LIST);
  EXPECT_EQ(view->m_actionList.GetDlgCtrlID(), IDC_ACTION_LIST);
  // Widths in average characters of the view's own context (the system font: 8).
  const int client[] = {4, 40}, action[] = {4, 10, 5, 20, 31};
  for (int i = 0; i < 2; ++i) EXPECT_EQ(view->m_clientList.GetColumnWidth(i), client[i] * 8) << i;
  for (int i : {0, 3, 4}) EXPECT_EQ(view->m_actionList.GetColumnWidth(i), action[i] * 8) << i;
  // Dates and times are never cut: at least their share, more when the font needs it.
  for (int i : {1, 2}) EXPECT_GE(view->m_actionList.GetColumnWidth(i), action[i] * 8) << i;
  EXPECT_EQ(view->m_actionList.GetExtendedStyle(), LVS_EX_FULLROWSELECT);
  EXPECT_EQ(view->m_clientList.GetExtendedStyle(), LVS_EX_FULLROWSELECT);
  EXPECT_EQ(view->m_actionImages.GetImageCount(), 4);
  EXPECT_EQ(view->m_clientImages.GetImageCount(), 2);
  // Before a device list has arrived the client list stays empty.
  EXPECT_EQ(view->m_clientList.GetItemCount(), 0);
  view->FillClientList();
  EXPECT_EQ(view->m_clientList.GetItemCount(), 0);
}

TEST_F(FormViewTest, RowsShowTheirRecordsSortedByDateWithTheIdBreakingTies) {
  ASSERT_NO_FATAL_FAILURE(StartWithRecords());
  CListCtrl& list = Actions();
  ASSERT_EQ(list.GetItemCount(), 4);
  EXPECT_EQ(View()->ActionRowIds(), (std::vector<int>{3, 1, 2, 0}));
  EXPECT_EQ(Column(list, 0), (std::vector<std::string>{"", "", "", ""}));
  EXPECT_EQ(Column(list, 1), (std::vector<std::string>{"2023/12/31", "2024/01/02", "2024/01/02", "2024/01/03"}));
  EXPECT_EQ(Column(list, 2), (std::vector<std::string>{"11:59", "03:04", "03:04", "09:00"}));
  EXPECT_EQ(Column(list, 3),
            (std::vector<std::string>{"電話帳配信", "ＦＡＸ送信依頼", "ＦＡＸ受信配信", "ＦＡＸ送信終了"}));
  EXPECT_EQ(Column(list, 4), (std::vector<std::string>{"KDWTEL.CSV", "0312345678", "{B-FOLDER}", "0312345678"}));
  LVITEM item{};
  item.mask = LVIF_IMAGE;
  item.iItem = 0;
  ASSERT_TRUE(list.GetItem(&item));
  EXPECT_EQ(item.iImage, 3);  // the image is the action
}

TEST_F(FormViewTest, AHeaderClickSortsDescendingThenAscendingAndNewRowsSortByDate) {
  ASSERT_NO_FATAL_FAILURE(StartWithRecords());
  CListCtrl& list = Actions();
  struct Step {
    int column;
    std::vector<int> ids;
  } steps[] = {
      {3, {3, 2, 0, 1}},  // action descending
      {3, {1, 0, 2, 3}},  // ascending
      {4, {2, 3, 1, 0}},  // target descending (ignoring case), ties by id reversed too
      {2, {3, 0, 2, 1}},  // time descending
      {1, {0, 2, 1, 3}},  // date descending
  };
  for (const Step& s : steps) {
    ui::testing::ClickListHeader(list, s.column);
    EXPECT_EQ(View()->ActionRowIds(), s.ids) << "column " << s.column;
  }
  // A new record (2024/01/02 03:04 on the test clock), while sorted by date
  // descending, re-sorts by date; the row at the last position gets the focus.
  app_->AddActionRecord(ACTION_SEND_DONE, "0399999999", View());
  const int n = list.GetItemCount();
  ASSERT_EQ(n, 5);
  EXPECT_EQ(View()->ActionRowIds(), (std::vector<int>{0, 4, 2, 1, 3}));
  EXPECT_EQ(list.GetNextItem(-1, LVNI_FOCUSED), n - 1);
  // Sorted by another column, a new record still sorts by date in its direction.
  ui::testing::ClickListHeader(list, 4);
  app_->AddActionRecord(ACTION_SEND_REQUEST, "0311111111", View());
  EXPECT_EQ(View()->ActionRowIds(), (std::vector<int>{0, 5, 4, 2, 1, 3}));
}

TEST_F(FormViewTest, TheComparisonIgnoresCaseAndMissingRowsAndUnknownColumns) {
  ActionRecord a = Record(1, "2024/01/02", "03:04", 0, "abc"), b = Record(2, "2024/01/02", "03:04", 0, "ABD");
  EXPECT_LT(CKdwCRVView::CompareActionRows(&a, &b, 4, false), 0);
  EXPECT_GT(CKdwCRVView::CompareActionRows(&a, &b, 4, true), 0);
  b.strText = "ABC";
  EXPECT_LT(CKdwCRVView::CompareActionRows(&a, &b, 4, false), 0);  // equal text: the smaller id first
  EXPECT_EQ(CKdwCRVView::CompareActionRows(&a, nullptr, 1, false), 0);
  EXPECT_EQ(CKdwCRVView::CompareActionRows(&a, &b, 5, false), 0);
  EXPECT_EQ(CKdwCRVView::CompareActionRows(&a, &b, -1, false), 0);
  EXPECT_STREQ(CKdwCRVView::ActionName(7), "電話帳配信");
}

TEST_F(FormViewTest, DeletingSelectedRecordsAsksFirstAndRewritesTheIndex) {
  ASSERT_NO_FATAL_FAILURE(StartWithRecords());
  CListCtrl& list = Actions();
  // Nothing selected: Del (the accelerator's command) asks nothing and changes nothing.
  MenuCommand(ID_DELETE_LOG);
  EXPECT_TRUE(Shown(Kind::MessageBox).empty());
  const std::string index = ActionIndex();

  list.SetItemState(1, LVIS_SELECTED, LVIS_SELECTED);
  list.SetItemState(3, LVIS_SELECTED, LVIS_SELECTED);
  Answer([](const ui::ModalEvent&) { return IDCANCEL; });
  MenuCommand(ID_DELETE_LOG);
  auto boxes = Shown(Kind::MessageBox);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "選択された 動作記録 を削除してよろしいですか？");
  EXPECT_EQ(boxes[0].caption, "Keldora Cirrovaマネージャ");
  EXPECT_EQ(boxes[0].style, MB_OKCANCEL | MB_ICONQUESTION);
  EXPECT_EQ(list.GetItemCount(), 4);
  EXPECT_EQ(ActionIndex(), index);
  EXPECT_TRUE(app_->m_bTickEnabled);

  // While a cycle runs, the menu's command does nothing.
  Answer([](const ui::ModalEvent&) { return IDOK; });
  SetCycleRunning(true);
  Frame()->OnDeleteLog();
  EXPECT_EQ(list.GetItemCount(), 4);
  SetCycleRunning(false);

  MenuCommand(ID_DELETE_LOG);  // rows 1 and 3: ids 1 and 0
  EXPECT_EQ(View()->ActionRowIds(), (std::vector<int>{3, 2}));
  EXPECT_EQ(app_->ActionRecordCount(), 2u);
  EXPECT_EQ(ActionIndex(), Row("202401020304", 2, "{B-FOLDER}") + "\r\n" + Row("202312311159", 3, "KDWTEL.CSV") + "\r\n");
  EXPECT_EQ(Frame()->m_wndStatusBar.GetPaneText(0), "動作記録件数     2 件");
  EXPECT_TRUE(app_->m_bTickEnabled);

  // Everything (Ctrl+A's command): the records are gone, the ids start again
  // at 0, the index is empty.
  MenuCommand(ID_VIEW_SELECT_ALL);
  EXPECT_EQ(list.GetSelectedCount(), 2u);
  EXPECT_EQ(CWnd::GetFocus(), &list);
  MenuCommand(ID_DELETE_LOG);
  EXPECT_EQ(list.GetItemCount(), 0);
  EXPECT_EQ(app_->ActionRecordCount(), 0u);
  EXPECT_EQ(ActionIndex(), "");
  EXPECT_EQ(Frame()->m_wndStatusBar.GetPaneText(0), "動作記録件数     0 件");
  app_->AddActionRecord(ACTION_SEND_REQUEST, "0312345678", View());
  EXPECT_EQ(View()->ActionRowIds(), std::vector<int>{0});
}

TEST_F(FormViewTest, AnIndexThatCannotBeRewrittenStaysWholeAndTheUserIsTold) {
  ASSERT_NO_FATAL_FAILURE(StartWithRecords());
  const std::string index = ActionIndex();
  // Held elsewhere without sharing, the index cannot be rewritten.
  HANDLE held = CreateFileA(Native("faxserver/data/KDWCRV.IDX").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  Actions().SetItemState(0, LVIS_SELECTED, LVIS_SELECTED);
  Answer([](const ui::ModalEvent&) { return IDOK; });
  MenuCommand(ID_DELETE_LOG);
  CloseHandle(held);
  auto boxes = Shown(Kind::MessageBox);
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[1].text, "動作記録ファイルを更新できませんでした。\n削除した動作記録は、次回の起動時に再び表示されます。");
  EXPECT_EQ(boxes[1].style, MB_OK | MB_ICONWARNING);
  EXPECT_EQ(ActionIndex(), index);
  EXPECT_EQ(Actions().GetItemCount(), 3);
  const std::string log = kdwtest::ReadFileBytes(Native("faxserver/data/KDWCRV.LOG"));
  EXPECT_NE(log.find("動作記録ファイルを更新できませんでした。ERROR[ 32 ]"), std::string::npos) << log;
  EXPECT_TRUE(app_->m_bTickEnabled);
}

TEST_F(FormViewTest, ARightClickOnARowOffersDeleteAndOnEmptySpaceNothing) {
  ASSERT_NO_FATAL_FAILURE(StartWithRecords());
  CListCtrl& list = Actions();
  Answer([](const ui::ModalEvent& e) { return e.kind == Kind::PopupMenu ? static_cast<int>(ID_DELETE_LOG) : IDCANCEL; });
  ui::testing::ClickListRow(list, -1, true);
  win::PumpPending();
  EXPECT_TRUE(Shown(Kind::PopupMenu).empty());
  ui::testing::ClickListRow(list, 2, true);
  EXPECT_TRUE(ui::PumpUntil([&] { return !Shown(Kind::MessageBox).empty(); }));
  auto menus = Shown(Kind::PopupMenu);
  ASSERT_EQ(menus.size(), 1u);  // the row's only: the click on empty space, handled before it, offered none
  EXPECT_EQ(menus[0].menuItems, std::vector<CString>{"削除(&D)"});
  EXPECT_EQ(menus[0].owner, View()->m_hWnd);
  // The command reached the deletion, whose question was answered Cancel.
  EXPECT_EQ(list.GetItemCount(), 4);
  EXPECT_EQ(list.GetSelectedCount(), 1u);  // the right click selected its row
}

TEST_F(FormViewTest, TheListsFollowTheViewsSizeExceptWhileTheTickIsOff) {
  ASSERT_NO_FATAL_FAILURE(StartWithRecords());
  CMainFrame* frame = Frame();
  CKdwCRVView* view = View();
  auto place = [&](CWnd& w) {
    CRect r;
    w.GetWindowRect(&r);
    view->ScreenToClient(&r);
    return r;
  };
  // Whether the lists stand as the rule puts them for the view's size now
  // (sizes that would be negative are 0).
  auto laidOut = [&] {
    CRect client;
    view->GetClientRect(&client);
    CRect actions = place(view->m_actionList), clients = place(view->m_clientList), label = place(view->m_labelActions);
    const int m = actions.left, width = std::max(0, client.Width() - 2 * m);
    return m > 0 && actions.Width() == width && actions.Height() == std::max(0, client.Height() - actions.top - m) &&
           clients.Width() == width && clients.bottom == label.top - m / 2;
  };
  auto clientSize = [&] {
    CRect client;
    view->GetClientRect(&client);
    return client;
  };
  EXPECT_TRUE(ui::PumpUntil(laidOut));
  frame->MoveWindow(0, 0, 800, 700);
  EXPECT_TRUE(ui::PumpUntil(laidOut));
  CRect before = place(view->m_actionList), size = clientSize();
  app_->m_bTickEnabled = FALSE;  // as during the delete question or the wizard
  frame->MoveWindow(0, 0, 700, 600);
  // The view has its new size: it has had its chance to move the lists.
  EXPECT_TRUE(ui::PumpUntil([&] { return !(clientSize() == size); }));
  win::PumpPending();
  EXPECT_EQ(place(view->m_actionList), before);
  app_->m_bTickEnabled = TRUE;
  frame->MoveWindow(0, 0, 640, 560);
  EXPECT_TRUE(ui::PumpUntil(laidOut));
  // Lower than the action list's top and margin: its height stops at 0.
  frame->MoveWindow(0, 0, 10, 80);
  EXPECT_TRUE(ui::PumpUntil([&] { return clientSize().Height() < place(view->m_actionList).top; }));
  EXPECT_TRUE(ui::PumpUntil(laidOut));
  EXPECT_EQ(place(view->m_actionList).Height(), 0);
}

TEST(FormLayoutTest, TheListsTakeTheViewLessItsMarginsAndNeverANegativeSize) {
  const FormLayout even{10, 60, 170, 190}, odd{7, 60, 170, 190}, labelHigh{10, 60, 62, 190};
  struct Case {
    FormLayout layout;
    int cx, cy;
    FormListSizes sizes;  // width, client height, action height
  } cases[] = {
      {even, 800, 700, {780, 105, 500}},
      {odd, 800, 700, {786, 107, 503}},  // half the margin rounds toward zero
      {even, 20, 200, {0, 105, 0}},      // exactly the margins
      {even, 21, 201, {1, 105, 1}},
      {even, 15, 150, {0, 105, 0}},      // smaller than the margins
      {even, 0, 0, {0, 105, 0}},
      {labelHigh, 800, 700, {780, 0, 500}},  // the label within half a margin of the list
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.layout.margin << " " << c.cx << "x" << c.cy);
    const FormListSizes got = FormListSizesFor(c.layout, c.cx, c.cy);
    EXPECT_EQ(got.width, c.sizes.width);
    EXPECT_EQ(got.clientHeight, c.sizes.clientHeight);
    EXPECT_EQ(got.actionHeight, c.sizes.actionHeight);
  }
}

TEST_F(FormViewTest, AWorkersViewCallsAreCarriedOutOnTheWindowThread) {
  ASSERT_NO_FATAL_FAILURE(StartWithRecords());
  CKdwCRVView* view = View();
  IMainView* asView = view;
  std::atomic<bool> done{false};
  std::thread worker([&] {
    asView->SetGuideText(GuideColour::Green, "稼動 ( FAX受信処理: 2024/01/02 03:04:05 )");
    asView->FillClientList({{"d1", "タブレット"}, {"d2", "スマートフォン"}});
    asView->SetClientRowImage(1, true);
    asView->AddActionRow(Record(40, "2025/01/01", "00:00", 2, "{C-FOLDER}"));
    asView->RemoveActionRow(3);
    asView->RemoveActionRow(99);  // no such row: nothing
    done = true;
  });
  EXPECT_TRUE(ui::PumpUntil([&] { return done.load(); }));
  worker.join();
  EXPECT_EQ(view->m_guide.GuideText(), "稼動 ( FAX受信処理: 2024/01/02 03:04:05 )");
  EXPECT_EQ(view->m_guide.TextColour(), RGB(0, 255, 0));
  EXPECT_EQ(Column(view->m_clientList, 1), (std::vector<std::string>{"タブレット", "スマートフォン"}));
  LVITEM item{};
  item.mask = LVIF_IMAGE;
  item.iItem = 1;
  ASSERT_TRUE(view->m_clientList.GetItem(&item));
  EXPECT_EQ(item.iImage, 1);
  EXPECT_EQ(view->m_clientList.GetNextItem(-1, LVNI_FOCUSED), 1);
  EXPECT_EQ(view->ActionRowIds(), (std::vector<int>{1, 2, 0, 40}));
}

TEST_F(FormViewTest, TheGuidePaintsItsTextInItsColourOnAFlatField) {
  ASSERT_TRUE(Start());
  CDialogGuideCtrl& guide = View()->m_guide;
  kdwtest::TempDir dir;
  const std::string shot = dir / "guide.png";
  CRect rc;
  guide.GetClientRect(&rc);
  struct Case {
    void (CDialogGuideCtrl::*set)(const char*);
    COLORREF colour;
  } cases[] = {{&CDialogGuideCtrl::SetGuideTextGray, GetSysColor(COLOR_GRAYTEXT)},
               {&CDialogGuideCtrl::SetGuideTextBlue, RGB(0, 0, 255)},
               {&CDialogGuideCtrl::SetGuideTextGreen, RGB(0, 255, 0)},
               {&CDialogGuideCtrl::SetGuideText, RGB(0, 0, 0)}};
  for (const Case& c : cases) {
    (guide.*c.set)("稼動 ( Inbox同期中 )");
    EXPECT_EQ(guide.TextColour(), c.colour);
    EXPECT_EQ(guide.BackColour(), GetSysColor(COLOR_WINDOW));
    ASSERT_TRUE(ui::testing::SaveScreenshot(&guide, shot));
    // The text shows in its colour.
    EXPECT_GT(CountPixels(shot, c.colour), 10) << std::hex << c.colour;
  }
  guide.SetGuideTextBlue("");
  ASSERT_TRUE(ui::testing::SaveScreenshot(&guide, shot));
  EXPECT_EQ(CountPixels(shot, RGB(0, 0, 255)), 0);
  EXPECT_EQ(PixelAt(shot, rc.Width() / 2, rc.Height() - 1), GetSysColor(COLOR_BTNSHADOW));
  EXPECT_EQ(PixelAt(shot, rc.Width() / 2, rc.Height() / 2), GetSysColor(COLOR_WINDOW));
  // A text longer than the field is cut, not wrapped onto a second line.
  std::string longText;
  for (int i = 0; i < 12; ++i) longText += "稼動 ( Outbox同期中 ) ";
  guide.SetGuideText(longText.c_str());
  ASSERT_TRUE(ui::testing::SaveScreenshot(&guide, shot));
  EXPECT_EQ(CountPixelsInRow(shot, RGB(0, 0, 0), rc.Height() - 3), 0);
}

}  // namespace
}  // namespace apptest
