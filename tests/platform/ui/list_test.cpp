/*
 * Exercises the list-view wrapper inside dialog 9001: comparator sorting, mouse and key
 * notifications, image lists, callback texts, row and column changes, filling from a worker
 * thread, and an owner-data list whose rows live in its dialog. ListDlg records the notifications
 * mapped for control 1018 as Notes, and tests read them back by code with Take. OnDemandList
 * answers its own reflected display-info requests and records key releases. The ListTest fixture
 * creates and shows the dialog, adds two columns and five rows whose item data points into the
 * fixture's entries array, waits until the dialog is mapped, then clears notes so each test starts
 * from that state.
 */
#include <algorithm>
#include <cstdio>
#include <atomic>
#include <thread>
#include <string>
#include <vector>

#include "tests/platform/ui/ui_fixture.h"

namespace {

// Item data of each fixture row points at one of these, and CompareValues orders rows by value.
struct Entry {
  const char* name;
  int value;
};

// A list that supplies its texts on demand (reflected LVN_GETDISPINFO) and
// watches its own key releases.
class OnDemandList : public CListCtrl {
 public:
  std::vector<UINT> keysUp;
  CString supplied;

 protected:
  // Builds the text from the row's item data and the asked column, for example "動的 77/1" for item
  // data 77 and column 1. It hands the control a pointer into the member CString, so the buffer
  // outlives the handler.
  void OnGetDispInfo(NMHDR* h, LRESULT* result) {
    auto* info = reinterpret_cast<NMLVDISPINFO*>(h);
    supplied.Format("動的 %d/%d", static_cast<int>(info->item.lParam), info->item.iSubItem);
    info->item.pszText = const_cast<char*>(supplied.GetString());
    *result = 0;
  }
  // Calls the base class first so the list still handles the release, then records the key code
  // for tests to check.
  void OnKeyUp(UINT ch, UINT repeat, UINT flags) {
    CListCtrl::OnKeyUp(ch, repeat, flags);
    keysUp.push_back(ch);
  }
  DECLARE_MESSAGE_MAP()
};

// Reflection lets the control answer LVN_GETDISPINFO itself instead of its parent dialog.
BEGIN_MESSAGE_MAP(OnDemandList, CListCtrl)
  ON_NOTIFY_REFLECT(LVN_GETDISPINFO, &OnDemandList::OnGetDispInfo)
  ON_WM_KEYUP()
END_MESSAGE_MAP()

struct Note {
  int code;
  int item;
  int subItem;
  UINT newState, oldState;
};

class ListDlg : public CDialog {
 public:
  ListDlg() : CDialog(9001) {}
  OnDemandList m_list;
  std::vector<Note> notes;

  // Copies the matching notes in arrival order without removing them, so calling it twice returns
  // the same notes; tests clear notes to start afresh.
  std::vector<Note> Take(int code) {
    std::vector<Note> out;
    for (const Note& n : notes)
      if (n.code == code) out.push_back(n);
    return out;
  }

 protected:
  void DoDataExchange(CDataExchange* dx) override { DDX_Control(dx, 1018, m_list); }
  // Every mapped code is read as NMLISTVIEW, and the item, column and both state masks are kept
  // for later checks.
  void OnListNotify(NMHDR* h, LRESULT* result) {
    auto* lv = reinterpret_cast<NMLISTVIEW*>(h);
    notes.push_back(Note{h->code, lv->iItem, lv->iSubItem, lv->uNewState, lv->uOldState});
    *result = 0;
  }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(ListDlg, CDialog)
  ON_NOTIFY(NM_CLICK, 1018, &ListDlg::OnListNotify)
  ON_NOTIFY(NM_RCLICK, 1018, &ListDlg::OnListNotify)
  ON_NOTIFY(NM_DBLCLK, 1018, &ListDlg::OnListNotify)
  ON_NOTIFY(LVN_ITEMCHANGED, 1018, &ListDlg::OnListNotify)
  ON_NOTIFY(LVN_COLUMNCLICK, 1018, &ListDlg::OnListNotify)
END_MESSAGE_MAP()

int CompareValues(LPARAM a, LPARAM b, LPARAM descending) {
  // A nonzero third argument sorts descending: for values 50 and 30 it returns 30 - 50 = -20, so
  // 50 comes first.
  int va = reinterpret_cast<const Entry*>(a)->value, vb = reinterpret_cast<const Entry*>(b)->value;
  return descending ? vb - va : va - vb;
}

// The static counter cycles through 0, 1, -1 whatever the arguments are, so the answers contradict
// one another; the counter also carries over between calls.
int Inconsistent(LPARAM, LPARAM, LPARAM) {
  static int n = 0;
  return (++n % 3) - 1;
}

class ListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dlg.Create(9001));
    dlg.ShowWindow(SW_SHOW);
    CListCtrl& l = dlg.m_list;
    ASSERT_EQ(l.InsertColumn(0, "名前", LVCFMT_LEFT, 120), 0);
    ASSERT_EQ(l.InsertColumn(1, "値", LVCFMT_CENTER, 60), 1);
    for (int i = 0; i < 5; ++i) {
      // Image index i % 2 alternates 0 and 1, so row 3 gets image 1. The item data points at
      // entries[i], which lives as long as the fixture.
      int row = l.InsertItem(LVIF_TEXT | LVIF_PARAM | LVIF_IMAGE, i, entries[i].name, 0, 0, i % 2,
                             reinterpret_cast<LPARAM>(&entries[i]));
      ASSERT_EQ(row, i);
      CString v;
      v.Format("%d", entries[i].value);
      l.SetItemText(row, 1, v);
    }
    // Waits up to 20000 ms for the dialog to show. The notes are cleared afterwards because the
    // inserts above already produced notifications.
    ASSERT_TRUE(ui::PumpUntil([&] { return ui::testing::IsMappedOnDisplay(&dlg); }, 20000));
    dlg.notes.clear();
  }
  void TearDown() override { dlg.DestroyWindow(); }

  // Column 0 of each row, top to bottom.
  std::vector<CString> Names() {
    std::vector<CString> out;
    for (int i = 0; i < dlg.m_list.GetItemCount(); ++i) out.push_back(dlg.m_list.GetItemText(i, 0));
    return out;
  }

  // Sorted descending by value this gives う 50, お 40, あ 30, え 20, い 10, the order the sort test
  // expects.
  Entry entries[5] = {{"あ", 30}, {"い", 10}, {"う", 50}, {"え", 20}, {"お", 40}};
  ListDlg dlg;
};

TEST_F(ListTest, SortsWithAComparatorAndTheSelectionFollowsItsRow) {
  CListCtrl& l = dlg.m_list;
  l.SetItemState(2, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);  // "う"
  // Selection and focus move with う from row 2 to row 0.
  ASSERT_TRUE(l.SortItems(&CompareValues, 1));
  std::vector<CString> want = {"う", "お", "あ", "え", "い"};
  EXPECT_EQ(Names(), want);
  EXPECT_EQ(l.GetItemText(0, 1), "50");
  EXPECT_EQ(l.GetNextItem(-1, LVNI_SELECTED), 0);
  EXPECT_EQ(l.GetNextItem(-1, LVNI_FOCUSED), 0);
  EXPECT_EQ(reinterpret_cast<const Entry*>(l.GetItemData(4))->value, 10);
  // Rows already in order stay, with their selection.
  ASSERT_TRUE(l.SortItems(&CompareValues, 1));
  EXPECT_EQ(Names(), want);
  EXPECT_EQ(l.GetNextItem(-1, LVNI_SELECTED), 0);
  // Ascending order reverses the rows, so う and its selection end up at row 4.
  l.SortItems(&CompareValues, 0);
  EXPECT_EQ(l.GetItemText(0, 0), "い");
  EXPECT_EQ(l.GetNextItem(-1, LVNI_SELECTED), 4);
  // A comparator that contradicts itself leaves every row there, in some order.
  l.SortItems(&Inconsistent, 0);
  std::vector<CString> names = Names();
  ASSERT_EQ(names.size(), 5u);
  for (const Entry& e : entries) EXPECT_NE(std::find(names.begin(), names.end(), CString(e.name)), names.end());
}

TEST_F(ListTest, ClicksKeysAndStateChangesAreReported) {
  CListCtrl& l = dlg.m_list;

  // A left click on row 1 should give one NM_CLICK and an LVN_ITEMCHANGED whose last entry selects
  // row 1.
  ui::testing::ClickListRow(l, 1);
  auto clicks = dlg.Take(NM_CLICK);
  ASSERT_EQ(clicks.size(), 1u);
  EXPECT_EQ(clicks[0].item, 1);
  EXPECT_EQ(l.GetNextItem(-1, LVNI_SELECTED), 1);
  auto changed = dlg.Take(LVN_ITEMCHANGED);
  ASSERT_FALSE(changed.empty());
  EXPECT_EQ(changed.back().item, 1);
  EXPECT_TRUE(changed.back().newState & LVIS_SELECTED);

  // A right click selects its row first (single selection: only it).
  dlg.notes.clear();
  // A right click on row 3 must clear row 1's selection and set row 3's.
  ui::testing::ClickListRow(l, 3, true);
  auto rclicks = dlg.Take(NM_RCLICK);
  ASSERT_EQ(rclicks.size(), 1u);
  EXPECT_EQ(rclicks[0].item, 3);
  EXPECT_EQ(l.GetSelectedCount(), 1u);
  EXPECT_EQ(l.GetNextItem(-1, LVNI_SELECTED), 3);
  bool lostOne = false, gotThree = false;
  for (const Note& n : dlg.Take(LVN_ITEMCHANGED)) {
    lostOne |= n.item == 1 && (n.oldState & LVIS_SELECTED) && !(n.newState & LVIS_SELECTED);
    gotThree |= n.item == 3 && (n.newState & LVIS_SELECTED);
  }
  EXPECT_TRUE(lostOne);
  EXPECT_TRUE(gotThree);

  // Empty space, a double click, a header.
  dlg.notes.clear();
  // Row -1 clicks empty space, and the notification carries item -1.
  ui::testing::ClickListRow(l, -1);
  ASSERT_EQ(dlg.Take(NM_CLICK).size(), 1u);
  // Take does not consume, so this second call reads the same single note.
  EXPECT_EQ(dlg.Take(NM_CLICK)[0].item, -1);
  ui::testing::DoubleClickListRow(l, 2);
  ASSERT_EQ(dlg.Take(NM_DBLCLK).size(), 1u);
  EXPECT_EQ(dlg.Take(NM_DBLCLK)[0].item, 2);
  // A click on header column 1 is reported through iSubItem.
  ui::testing::ClickListHeader(l, 1);
  ASSERT_EQ(dlg.Take(LVN_COLUMNCLICK).size(), 1u);
  EXPECT_EQ(dlg.Take(LVN_COLUMNCLICK)[0].subItem, 1);

  // A key: the list moves its selection, the control hears the release.
  l.SetItemState(2, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  ui::testing::Focus(&l);
  ui::testing::PressKey(&l, VK_DOWN);
  // Waits until the release has arrived and the selection has moved from row 2 to row 3. The pump
  // result is not checked here; the assertions below check both.
  ui::PumpUntil([&] { return !dlg.m_list.keysUp.empty() && l.GetNextItem(-1, LVNI_SELECTED) == 3; }, 10000);
  ASSERT_FALSE(dlg.m_list.keysUp.empty());
  EXPECT_EQ(dlg.m_list.keysUp.back(), VK_DOWN);
  EXPECT_EQ(l.GetNextItem(-1, LVNI_SELECTED), 3);

  // Programmatic changes are reported too, and read back.
  dlg.notes.clear();
  l.SetItemState(0, LVIS_SELECTED, LVIS_SELECTED);
  EXPECT_EQ(l.GetItemState(0, LVIS_SELECTED), LVIS_SELECTED);
  // In this single-selection list, selecting row 0 clears row 3.
  EXPECT_EQ(l.GetItemState(3, LVIS_SELECTED), 0u);  // single selection
  EXPECT_FALSE(dlg.Take(LVN_ITEMCHANGED).empty());
}

TEST_F(ListTest, ImagesTextOnDemandAndRowOperations) {
  CListCtrl& l = dlg.m_list;
  CImageList images;
  CBitmap strip;
  // Bitmap 9100 holds two 16x16 images side by side. White is used as the mask colour.
  ASSERT_TRUE(strip.LoadBitmap(9100));
  ASSERT_TRUE(images.Create(16, 16, ILC_COLOR8 | ILC_MASK, 2, 1));
  // Add returns the index of the first image it added.
  EXPECT_EQ(images.Add(&strip, RGB(255, 255, 255)), 0);
  EXPECT_EQ(images.GetImageCount(), 2);
  l.SetImageList(&images, LVSIL_SMALL);
  EXPECT_EQ(l.GetImageList(LVSIL_SMALL), images.GetSafeHandle());
  CImageList fromResource;
  // Building the list straight from resource 9100 with width 16 splits the same strip into 2
  // images.
  ASSERT_TRUE(fromResource.Create(9100, 16, 1, RGB(255, 255, 255)));
  EXPECT_EQ(fromResource.GetImageCount(), 2);
  LVITEM item{};
  item.mask = LVIF_IMAGE;
  item.iItem = 3;
  ASSERT_TRUE(l.GetItem(&item));
  // SetUp gave row 3 image 3 % 2 = 1.
  EXPECT_EQ(item.iImage, 1);

  // A row whose texts are asked for when shown.
  int row = l.InsertItem(LVIF_TEXT | LVIF_PARAM, 5, LPSTR_TEXTCALLBACK, 0, 0, 0, 77);
  l.SetItemText(row, 1, LPSTR_TEXTCALLBACK);
  EXPECT_EQ(ui::testing::ShownListText(l, row, 0), "動的 77/0");
  EXPECT_EQ(ui::testing::ShownListText(l, row, 1), "動的 77/1");
  // GetItemText on a callback cell also goes through the handler.
  EXPECT_EQ(l.GetItemText(row, 0), "動的 77/0");
  EXPECT_EQ(ui::testing::ShownListText(l, 0, 0), "あ");

  // Insert in the middle; delete; a selection moves with its row.
  l.SetItemState(4, LVIS_SELECTED, LVIS_SELECTED);  // "お"
  // Inserting at row 1 pushes the selected お from row 4 to row 5. Deleting row 0 brings it back to
  // row 4.
  EXPECT_EQ(l.InsertItem(1, "か"), 1);
  EXPECT_EQ(l.GetItemText(1, 0), "か");
  EXPECT_EQ(l.GetNextItem(-1, LVNI_SELECTED), 5);
  EXPECT_TRUE(l.DeleteItem(0));
  EXPECT_EQ(l.GetNextItem(-1, LVNI_SELECTED), 4);
  EXPECT_FALSE(l.DeleteItem(99));
  // 5 rows, plus the callback row, plus か, minus the deleted row, gives 6.
  EXPECT_EQ(l.GetItemCount(), 6);

  // Many rows with redrawing off; the last one scrolled into view.
  l.SetRedraw(FALSE);
  // With redrawing off, the 2000 inserts bring the count to 2006.
  for (int i = 0; i < 2000; ++i) l.InsertItem(l.GetItemCount(), "行");
  l.SetRedraw(TRUE);
  EXPECT_EQ(l.GetItemCount(), 2006);
  EXPECT_GT(l.GetCountPerPage(), 0);
  l.EnsureVisible(2005, FALSE);
  // A top index past 1000 shows that the list really scrolled toward row 2005.
  EXPECT_TRUE(ui::PumpUntil([&] { return l.GetTopIndex() > 1000; }, 10000));
  EXPECT_TRUE(l.DeleteAllItems());
  EXPECT_EQ(l.GetItemCount(), 0);
  EXPECT_EQ(l.GetSelectedCount(), 0u);
  // Detaches the local image list before it goes out of scope.
  l.SetImageList(nullptr, LVSIL_SMALL);
}

TEST_F(ListTest, EachTextStaysWithItsColumn) {
  CListCtrl& l = dlg.m_list;
  int row = l.InsertItem(LVIF_TEXT | LVIF_PARAM, 5, "行", 0, 0, 0, 77);
  l.SetItemText(row, 1, LPSTR_TEXTCALLBACK);
  struct Cell {
    int column;
    const char* text;
  };
  auto expect = [&](std::initializer_list<Cell> cells) {
    for (const Cell& c : cells) EXPECT_EQ(l.GetItemText(row, c.column), c.text) << "column " << c.column;
  };
  expect({{0, "行"}, {1, "動的 77/1"}});
  // A column put in front moves every text and callback mark one along.
  ASSERT_EQ(l.InsertColumn(0, "前", LVCFMT_LEFT, 40), 0);
  // The new column 0 is empty, and the callback now reports iSubItem 2.
  expect({{0, ""}, {1, "行"}, {2, "動的 77/2"}});
  EXPECT_EQ(l.GetItemText(0, 1), "あ");
  EXPECT_EQ(l.GetItemText(0, 2), "30");
  // Past the last column with an empty one between; a mark gives way to a
  // text again, and an empty text stays empty.
  EXPECT_TRUE(l.SetItemText(row, 4, "四"));
  l.SetItemText(row, 2, "二");
  expect({{1, "行"}, {2, "二"}, {3, ""}, {4, "四"}});
  l.SetItemText(row, 4, "");
  expect({{3, ""}, {4, ""}});
}

TEST_F(ListTest, AWorkerThreadFillsTheListThroughTheUiThread) {
  CListCtrl& l = dlg.m_list;
  std::atomic<bool> done{false};
  std::atomic<int> inserted{0};
  // The worker calls the control from its own thread. The test thread keeps pumping messages until
  // done, so those calls can be served.
  std::thread worker([&] {
    for (int i = 0; i < 50; ++i) {
      if (l.InsertItem(l.GetItemCount(), "ワーカー") >= 0) ++inserted;
    }
    l.DeleteItem(0);
    l.SetItemState(0, LVIS_SELECTED, LVIS_SELECTED);
    done = true;
  });
  EXPECT_TRUE(ui::PumpUntil([&] { return done.load(); }, 10000));
  worker.join();
  EXPECT_EQ(inserted.load(), 50);
  // 5 rows plus 50 minus the deleted first row gives 54, and い moves up to row 0.
  EXPECT_EQ(l.GetItemCount(), 54);
  EXPECT_EQ(l.GetItemText(0, 0), "い");
  EXPECT_EQ(l.GetNextItem(-1, LVNI_SELECTED), 0);
}

// An owner-data list: the dialog keeps the rows and answers for every cell.
class OwnerDataDlg : public CDialog {
 public:
  // The dialog keeps the row texts in rows and counts display requests in asked.
  OwnerDataDlg() : CDialog(9007) {}
  CListCtrl m_list;
  std::vector<std::string> rows;
  int asked = 0;

 protected:
  void DoDataExchange(CDataExchange* dx) override { DDX_Control(dx, 1019, m_list); }
  // Writes into the list's buffer, with the length limited by cchTextMax so long text is cut. Rows
  // past the vector are left unanswered. The image alternates as i % 2.
  void OnGetDispInfo(NMHDR* h, LRESULT* result) {
    auto* info = reinterpret_cast<NMLVDISPINFO*>(h);
    ++asked;
    // A negative iItem becomes a huge size_t and fails the bound check.
    const size_t i = static_cast<size_t>(info->item.iItem);
    if (i < rows.size()) {
      if (info->item.mask & LVIF_TEXT)
        std::snprintf(info->item.pszText, static_cast<size_t>(info->item.cchTextMax), "%s/%d", rows[i].c_str(),
                      info->item.iSubItem);
      if (info->item.mask & LVIF_IMAGE) info->item.iImage = static_cast<int>(i % 2);
    }
    *result = 0;
  }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(OwnerDataDlg, CDialog)
  ON_NOTIFY(LVN_GETDISPINFO, 1019, &OwnerDataDlg::OnGetDispInfo)
END_MESSAGE_MAP()

TEST(OwnerDataList, TheOwnerKeepsTheRowsAndTheListTheirCountAndStates) {
  OwnerDataDlg dlg;
  ASSERT_TRUE(dlg.Create(9007));
  dlg.ShowWindow(SW_SHOW);
  CListCtrl& l = dlg.m_list;
  l.InsertColumn(0, "名前", LVCFMT_LEFT, 80);
  l.InsertColumn(1, "値", LVCFMT_LEFT, 80);
  for (int i = 0; i < 10000; ++i) dlg.rows.push_back("行" + std::to_string(i));
  dlg.asked = 0;
  // Sets the row count without asking the dialog for any cell.
  l.SetItemCount(10000);  // one message for every row
  EXPECT_EQ(l.GetItemCount(), 10000);
  EXPECT_EQ(dlg.asked, 0);
  // Drawn rows are asked for, not every row.
  EXPECT_TRUE(ui::PumpUntil([&] { return dlg.asked > 0; }));
  // Fewer than 1000 requests among 10000 rows shows that only drawn rows were asked for.
  EXPECT_LT(dlg.asked, 1000);
  EXPECT_EQ(ui::testing::ShownListText(l, 9999, 1), "行9999/1");
  EXPECT_EQ(l.GetItemText(5, 0), "行5/0");
  LVITEM item{};
  item.mask = LVIF_IMAGE | LVIF_PARAM;
  item.iItem = 7;
  item.lParam = 99;
  ASSERT_TRUE(l.GetItem(&item));
  // Row 7 gets image 7 % 2 = 1, and lParam comes back as 0 instead of the 99 passed in.
  EXPECT_EQ(item.iImage, 1);
  EXPECT_EQ(item.lParam, 0);  // no item data of its own
  // The list keeps no text and does not sort.
  EXPECT_FALSE(l.SetItemText(5, 0, "別"));
  EXPECT_EQ(l.GetItemText(5, 0), "行5/0");
  EXPECT_FALSE(l.SortItems(&CompareValues, 0));

  // States stay by position: a deleted row takes the ones after it up; an
  // inserted row goes at the end; fewer rows drop the states past them.
  l.SetItemState(3, LVIS_SELECTED, LVIS_SELECTED);
  l.SetItemState(9000, LVIS_SELECTED, LVIS_SELECTED);
  dlg.rows.erase(dlg.rows.begin() + 1);
  EXPECT_TRUE(l.DeleteItem(1));
  EXPECT_EQ(l.GetItemCount(), 9999);
  EXPECT_EQ(l.GetNextItem(-1, LVNI_SELECTED), 2);
  dlg.rows.push_back("末尾");
  // The requested index 0 is ignored and the row is appended at 9999. Its text comes from the new
  // last entry of rows.
  EXPECT_EQ(l.InsertItem(0, "無視"), 9999);
  EXPECT_EQ(l.GetItemText(9999, 0), "末尾/0");
  // Shrinking to 100 rows drops the selection at 8999, leaving only row 2.
  l.SetItemCount(100);
  EXPECT_EQ(l.GetItemCount(), 100);
  EXPECT_EQ(l.GetSelectedCount(), 1u);
  EXPECT_EQ(l.GetNextItem(2, LVNI_SELECTED), -1);
  EXPECT_TRUE(l.DeleteAllItems());
  EXPECT_EQ(l.GetItemCount(), 0);
  dlg.DestroyWindow();
}

}  // namespace
