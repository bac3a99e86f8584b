/*
 * Runs the main form view: the guide, the client list, the action list and the layout that
 * stretches both lists with the window. Worker calls go through OnUi, which runs a lambda on the
 * window's thread; the lambdas capture arguments by reference, which holds because the caller
 * waits until the lambda has run. The action list is owner-data: m_rows owns a copy of each record
 * and OnActionListGetDispInfo draws from it, so every change to m_rows is matched by SetItemCount,
 * DeleteItem or DeleteAllItems to keep the control's count in step. The layout is measured once,
 * after the window is visible, from the lists' places on the form, then reapplied on each restore
 * or maximise.
 */
#include "app/kdwcrv_view.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <unordered_map>

#include "app/engine/app_core.h"
#include "app/engine/sync_notify.h"
#include "app/kdwcrv_app.h"
#include "app/main_frame.h"
#include "platform/ui/app.h"
#include "platform/ui/dialog.h"
#include "platform/ui/menu.h"
#include "platform/win/codepage.h"

namespace {

// Cell texts go through buffers of about a kilobyte: longer ones are cut, never
// inside a two-byte character.
constexpr size_t kCellTextMax = 1023;
// What the desktop's list keeps around a cell's text.
constexpr int kCellPadding = 16;

// Returns the text whole when it fits in max bytes. Otherwise it walks characters, a lead byte
// plus its trail counting as two, and stops before the one that would pass max. With max 5 and
// "ab" followed by three two-byte characters, i goes 0, 1, 2, 4 and stops there because 4 + 2 > 5,
// so 4 bytes are kept and no character is split.
std::string CellText(std::string_view text, size_t max = kCellTextMax) {
  if (text.size() <= max) return std::string(text);
  size_t i = 0;
  while (i < text.size()) {
    // A lead byte at the very end has no trail byte after it, so it counts as one byte.
    size_t step = win::IsLeadByte(text[i]) && i + 1 < text.size() ? 2 : 1;
    if (i + step > max) break;
    i += step;
  }
  return std::string(text.substr(0, i));
}

// Case-insensitive for single-byte letters; two-byte characters compare as they stand.
int CompareText(const char* a, const char* b) {
  for (;;) {
    unsigned char x = static_cast<unsigned char>(*a), y = static_cast<unsigned char>(*b);
    // Equal single-byte characters need no folding: dates and times are all
    // such, and a sort of ten thousand rows compares them over a hundred thousand times.
    if (x == y && x < 0x80) {
      if (x == 0) return 0;
      ++a, ++b;
      continue;
    }
    // One string has ended: 0 is below every other byte, so the shorter string sorts first, e.g.
    // "ab" before "abc".
    if (x == 0 || y == 0) return static_cast<int>(x) - static_cast<int>(y);
    // Only a byte that is not a lead byte is folded to lower case, so a lead byte is never
    // changed.
    bool lead = win::IsLeadByte(static_cast<char>(x));
    if (!lead && x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
    if (!win::IsLeadByte(static_cast<char>(y)) && y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
    // Bytes are compared unsigned, so bytes of 0x80 and above sort after plain ASCII.
    if (x != y) return static_cast<int>(x) - static_cast<int>(y);
    ++a, ++b;
    // After equal lead bytes the trail bytes are compared raw, with no folding. If either string
    // ends right after the lead byte, the next pass returns through the end-of-string check.
    if (lead && *a && *b) {
      if (*a != *b) return static_cast<int>(static_cast<unsigned char>(*a)) - static_cast<int>(static_cast<unsigned char>(*b));
      ++a, ++b;
    }
  }
}

// Collapses a difference to -1, 0 or 1, e.g. 7 gives 1 and -3 gives -1.
int Sign(int v) { return (v > 0) - (v < 0); }

// The view's own: measure the layout once the window is on the screen.
constexpr UINT WM_MEASURE_LAYOUT = WM_APP + 300;

// The client coordinates of a child window in its parent.
CRect PlaceIn(CWnd* parent, CWnd& child) {
  CRect r;
  child.GetWindowRect(&r);
  // GetWindowRect gives screen coordinates; converting the rectangle gives the child's place in
  // the parent's client area.
  parent->ScreenToClient(&r);
  return r;
}

}  // namespace

IMPLEMENT_DYNCREATE(CKdwCRVView, CFormView)

BEGIN_MESSAGE_MAP(CKdwCRVView, CFormView)
  ON_WM_SIZE()
  ON_MESSAGE(WM_MEASURE_LAYOUT, &CKdwCRVView::OnMeasureLayout)
  ON_WM_DESTROY()
  ON_NOTIFY(LVN_COLUMNCLICK, IDC_ACTION_LIST, &CKdwCRVView::OnActionListColumnClick)
  ON_NOTIFY(NM_CLICK, IDC_ACTION_LIST, &CKdwCRVView::OnActionListClick)
  ON_NOTIFY(NM_RCLICK, IDC_ACTION_LIST, &CKdwCRVView::OnActionListRClick)
  ON_NOTIFY(LVN_GETDISPINFO, IDC_ACTION_LIST, &CKdwCRVView::OnActionListGetDispInfo)
  ON_NOTIFY(NM_CLICK, IDC_CLIENT_LIST, &CKdwCRVView::OnClientListClick)
  ON_COMMAND(ID_DELETE_LOG, &CKdwCRVView::OnDeleteLog)
  ON_COMMAND(ID_VIEW_SELECT_ALL, &CKdwCRVView::OnSelectAll)
END_MESSAGE_MAP()

CKdwCRVView::CKdwCRVView() : CFormView(IDD_KDWCRV_FORM) {}

CKdwCRVView::~CKdwCRVView() {
  if (CAppCore* core = GetAppCore()) core->m_bTickEnabled = FALSE;
}

// Any value other than the three named kinds, out-of-range ones included, gets the last name.
const char* CKdwCRVView::ActionName(int action) {
  switch (action) {
    case ACTION_SEND_REQUEST: return "ＦＡＸ送信依頼";
    case ACTION_SEND_DONE: return "ＦＡＸ送信終了";
    case ACTION_FAX_DELIVERED: return "ＦＡＸ受信配信";
    default: return "電話帳配信";
  }
}

DWORD CKdwCRVView::GetDllVersion(const char* library) {
  if (!library) return 0;
  // Folds ASCII letters to lower case so the name matches in any case. Only the common-controls
  // library is answered; any other name, and null, give 0.
  std::string name = library;
  for (char& c : name) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return name == "comctl32.dll" ? ui::CommonControlsVersion() : 0;
}

int CKdwCRVView::CompareActionRows(const ActionRecord* a, const ActionRecord* b, int column, bool descending) {
  if (!a || !b || column < 0 || column >= kActionColumns) return 0;
  int r = 0;
  // Columns 0 (the image) and 3 (the action name) both sort by the action kind number, not by the
  // name text; the image index is the kind itself (see OnActionListGetDispInfo).
  switch (column) {
    case 0:
    case 3: r = Sign(a->nAction - b->nAction); break;
    case 1:
      // The date column orders by date, then by time, so two records of one day sort by their
      // time.
      r = CompareText(a->szDate, b->szDate);
      if (r == 0) r = CompareText(a->szTime, b->szTime);
      break;
    case 2: r = CompareText(a->szTime, b->szTime); break;
    // Only column 4, the target text, can reach here, since the column was range-checked above.
    default: r = CompareText(a->strText.c_str(), b->strText.c_str()); break;
  }
  if (r == 0) r = Sign(a->nId - b->nId);  // ties keep the order in which the records came
  // Negating after the id tie-break makes descending the exact reverse of ascending, ids included.
  return descending ? -r : r;
}

// --- Set-up ----------------------------------------------------------------------------------

void CKdwCRVView::DoDataExchange(CDataExchange* dx) {
  CFormView::DoDataExchange(dx);
  DDX_Control(dx, IDC_LABEL_ACTIONS, m_labelActions);
  DDX_Control(dx, IDC_CLIENT_LIST, m_clientList);
  DDX_Control(dx, IDC_GUIDE, m_guide);
  DDX_Control(dx, IDC_ACTION_LIST, m_actionList);
  // The DDX_Control lines above run on every data exchange. The set-up below runs once, guarded by
  // m_bSetUp, and never on a verify-only pass.
  if (dx->m_bVerifyOnly || m_bSetUp) return;
  m_bSetUp = true;

  TEXTMETRIC tm{};
  {
    CClientDC dc(this);
    dc.GetTextMetrics(&tm);
  }
  // Widths are counted in average character widths of the view's font, e.g. 40 characters at width
  // 7 give 280 pixels.
  const int w = tm.tmAveCharWidth;

  // Sixteen-pixel images cut from one bitmap, with white as the transparent colour.
  m_clientImages.Create(IDB_CLIENT_IMAGES, 16, 0, RGB(255, 255, 255));
  m_clientList.SetImageList(&m_clientImages, LVSIL_SMALL);
  m_clientList.InsertColumn(0, "　　", LVCFMT_LEFT, 4 * w);
  m_clientList.InsertColumn(1, "クライアントデバイス名", LVCFMT_LEFT, 40 * w);

  m_actionImages.Create(IDB_ACTION_IMAGES, 16, 0, RGB(255, 255, 255));
  m_actionList.SetImageList(&m_actionImages, LVSIL_SMALL);
  static const struct {
    const char* title;
    int chars;
  } kColumns[kActionColumns] = {{"　　", 4}, {"日付", 10}, {"時刻", 5}, {"動作", 20}, {"対象", 31}};
  // Dates and times always take the same room. This desktop's font and its
  // list's cell padding are wider than the original's, so those two columns
  // grow to fit them rather than cut every date short.
  int fixedWidth[kActionColumns] = {};
  {
    CClientDC dc(&m_actionList);
    dc.SelectObject(m_actionList.GetFont());
    fixedWidth[1] = dc.GetTextExtent("0000/00/00", 10).cx + kCellPadding;
    fixedWidth[2] = dc.GetTextExtent("00:00", 5).cx + kCellPadding;
  }
  // A column's width is the larger of its character count times w and its measured floor. Other
  // columns have a floor of 0, so only the date and time columns can grow. For example, date at w
  // 7 gives 70 pixels, but a 72-pixel sample plus 16 of padding gives 88, which wins.
  for (int i = 0; i < kActionColumns; ++i)
    m_actionList.InsertColumn(i, kColumns[i].title, LVCFMT_LEFT, std::max(kColumns[i].chars * w, fixedWidth[i]));

  // Both lists are filled before the core is marked running and the tick enabled.
  FillClientList();
  FillActionList();
  // 0x40047 is version 4.71 in the (major << 16 | minor) form; below that version, full-row
  // selection is not set.
  if (GetDllVersion("comctl32.dll") >= 0x40047) {
    m_clientList.SetExtendedStyle(LVS_EX_FULLROWSELECT);
    m_actionList.SetExtendedStyle(LVS_EX_FULLROWSELECT);
  }
  // Setting m_bTickEnabled also opens LayoutAllowed, so a size change before this point applies no
  // layout.
  if (CAppCore* core = GetAppCore()) {
    core->m_bRunning = TRUE;
    core->m_bTickEnabled = TRUE;
  }
}

void CKdwCRVView::OnInitialUpdate() {
  CFormView::OnInitialUpdate();
  // The lists take the view's size once the window shows (the tick flag now lets it apply).
  if (!m_bMeasurePosted) m_bMeasurePosted = PostMessage(WM_MEASURE_LAYOUT) != FALSE;
}

// Hands fn to the window's thread and returns once it has run there.
void CKdwCRVView::OnUi(const std::function<void()>& fn) { ui::RunOnWindowThread(m_hWnd, fn); }

// --- The client list -----------------------------------------------------------------------------

void CKdwCRVView::FillClientList() {
  // When the frame is not a CMainFrame, has no sink, or no device list has arrived yet, the list
  // is shown empty.
  CMainFrame* frame = dynamic_cast<CMainFrame*>(GetParentFrame());
  CSynchronizerNotify* sink = frame ? frame->Bridge().Notify() : nullptr;
  if (!sink || !sink->DeviceListReceived()) {
    ClearClientList(FALSE);
    return;
  }
  FillClientRows(sink->Devices());
}

void CKdwCRVView::FillClientList(const std::vector<CDeviceInfo>& devices) {
  OnUi([&] { FillClientRows(devices); });
}

void CKdwCRVView::FillClientRows(const std::vector<CDeviceInfo>& devices) {
  if (!m_clientList.m_hWnd) return;
  // Redraw is switched off once around both the clear and the inserts, hence
  // ClearClientList(TRUE), which leaves the toggle alone.
  m_clientList.SetRedraw(FALSE);
  ClearClientList(TRUE);
  int row = 0;
  for (const CDeviceInfo& d : devices) {
    // Column 0 holds only image 0, the off state; the name goes in column 1.
    int at = m_clientList.InsertItem(row, "", 0);
    // A failed insert skips that device without advancing row, so later devices close the gap and
    // a list row can differ from its device's index in the vector.
    if (at < 0) continue;
    m_clientList.SetItemText(at, 1, CellText(d.name).c_str());
    ++row;
  }
  m_clientList.SetRedraw(TRUE);
}

// noRedrawToggle is TRUE when the caller has already switched redraw off, so the caller's own
// toggle is not undone midway.
void CKdwCRVView::ClearClientList(BOOL noRedrawToggle) {
  if (!m_clientList.m_hWnd) return;
  if (!noRedrawToggle) m_clientList.SetRedraw(FALSE);
  m_clientList.DeleteAllItems();
  if (!noRedrawToggle) m_clientList.SetRedraw(TRUE);
}

void CKdwCRVView::SetClientRowImage(int row, bool on) {
  OnUi([&] {
    // The row is checked against the list's count on the window's thread, so an index the list no
    // longer has does nothing.
    if (!m_clientList.m_hWnd || row < 0 || row >= m_clientList.GetItemCount()) return;
    LVITEM item{};
    item.mask = LVIF_IMAGE;
    item.iItem = row;
    // Image 1 marks the device on and image 0 off. The row is then focused and scrolled into view,
    // and keyboard focus goes back to the action list.
    item.iImage = on ? 1 : 0;
    m_clientList.SetItem(&item);
    m_clientList.SetItemState(row, LVIS_FOCUSED, LVIS_FOCUSED);
    m_clientList.EnsureVisible(row, FALSE);
    m_actionList.SetFocus();
  });
}

void CKdwCRVView::SetGuideText(GuideColour colour, const std::string& text) {
  OnUi([&] {
    // A colour value outside the three cases matches nothing and leaves the guide as it was.
    switch (colour) {
      case GuideColour::Gray: m_guide.SetGuideTextGray(text.c_str()); break;
      case GuideColour::Blue: m_guide.SetGuideTextBlue(text.c_str()); break;
      case GuideColour::Green: m_guide.SetGuideTextGreen(text.c_str()); break;
    }
  });
}

// --- The action list ---------------------------------------------------------------------------------

ActionRecord* CKdwCRVView::RowCopy(int row) const {
  // Null for any row outside m_rows, e.g. the -1 that GetNextItem gives when no row is focused.
  return row >= 0 && static_cast<size_t>(row) < m_rows.size() ? m_rows[static_cast<size_t>(row)].get() : nullptr;
}

std::vector<int> CKdwCRVView::ActionRowIds() const {
  std::vector<int> ids;
  ids.reserve(m_rows.size());
  for (const auto& r : m_rows) ids.push_back(r->nId);
  return ids;
}

const char* CKdwCRVView::ActionCellText(const ActionRecord& copy, int column) {
  switch (column) {
    case 1: return copy.szDate;
    case 2: return copy.szTime;
    case 3: return ActionName(copy.nAction);
    case 4: return copy.strText.c_str();
    // Column 0 shows only the image, so its text is empty.
    default: return "";
  }
}

// The owner-data list asks here for each cell it draws; the answer comes from that row's copy in
// m_rows.
void CKdwCRVView::OnActionListGetDispInfo(NMHDR* header, LRESULT* result) {
  *result = 0;
  auto* info = reinterpret_cast<NMLVDISPINFOA*>(header);
  const ActionRecord* copy = RowCopy(info->item.iItem);
  // The image index is the action kind itself; a row without a copy gets -1, so no image is drawn.
  if (info->item.mask & LVIF_IMAGE) info->item.iImage = copy ? copy->nAction : -1;
  if (!(info->item.mask & LVIF_TEXT) || !info->item.pszText || info->item.cchTextMax <= 0) return;
  const std::string text = CellText(copy ? ActionCellText(*copy, info->item.iSubItem) : "",
                                    std::min(kCellTextMax, static_cast<size_t>(info->item.cchTextMax - 1)));
  std::memcpy(info->item.pszText, text.c_str(), text.size() + 1);
}

void CKdwCRVView::FillActionList() {
  if (!m_actionList.m_hWnd) return;
  m_actionList.SetRedraw(FALSE);
  ClearActionList(TRUE);
  if (CAppCore* core = GetAppCore()) {
    m_rows.reserve(core->ActionRecordCount());
    // Each record is copied into a row of its own, so drawing never reads the core's storage.
    core->ForEachActionRecord([&](const ActionRecord& r) { m_rows.push_back(std::make_unique<ActionRecord>(r)); });
  }
  // A fill always sorts by the date column, whatever column was clicked last.
  SortActionList(1);
  // The count is set after the sort, so the control's rows match m_rows from the first draw.
  m_actionList.SetItemCount(static_cast<int>(m_rows.size()));
  m_actionList.SetRedraw(TRUE);
}

void CKdwCRVView::ClearActionList(BOOL noRedrawToggle) {
  if (!m_actionList.m_hWnd) return;
  if (!noRedrawToggle) m_actionList.SetRedraw(FALSE);
  m_actionList.DeleteAllItems();
  // The control's rows and the copies are dropped together, keeping the owner-data count equal to
  // m_rows.size().
  m_rows.clear();
  if (!noRedrawToggle) m_actionList.SetRedraw(TRUE);
}

void CKdwCRVView::SortActionList(int column) {
  // No window or fewer than two rows leaves nothing to sort.
  if (column < 0 || column >= kActionColumns || !m_actionList.m_hWnd || m_rows.size() < 2) return;
  // The direction is only read here; OnActionListColumnClick flips it before calling.
  const bool descending = m_bSortDescending[column] != FALSE;
  auto before = [column, descending](const std::unique_ptr<ActionRecord>& a, const std::unique_ptr<ActionRecord>& b) {
    return CompareActionRows(a.get(), b.get(), column, descending) < 0;
  };
  // Rows already in order (records come oldest first) stay as they are.
  if (std::is_sorted(m_rows.begin(), m_rows.end(), before)) return;
  // The selection and the focus go with their rows.
  const int count = static_cast<int>(m_rows.size());
  std::vector<const ActionRecord*> selected;
  // Selected rows are remembered by their copy's address, which survives the sort where indexes do
  // not; i < count keeps the walk inside m_rows.
  for (int i = m_actionList.GetNextItem(-1, LVNI_SELECTED); i >= 0 && i < count; i = m_actionList.GetNextItem(i, LVNI_SELECTED))
    selected.push_back(m_rows[static_cast<size_t>(i)].get());
  const ActionRecord* focused = RowCopy(m_actionList.GetNextItem(-1, LVNI_FOCUSED));
  // Rows with equal key and equal id keep their relative order.
  std::stable_sort(m_rows.begin(), m_rows.end(), before);
  if (!selected.empty() || focused) {
    std::unordered_map<const ActionRecord*, int> at;
    at.reserve(m_rows.size());
    for (int i = 0; i < count; ++i) at.emplace(m_rows[static_cast<size_t>(i)].get(), i);
    // Row -1 clears the selected state from every row before the saved rows are selected again at
    // their new indexes.
    m_actionList.SetItemState(-1, 0, LVIS_SELECTED);
    if (focused) m_actionList.SetItemState(at[focused], LVIS_FOCUSED, LVIS_FOCUSED);
    for (const ActionRecord* r : selected) m_actionList.SetItemState(at[r], LVIS_SELECTED, LVIS_SELECTED);
  }
  // Rows draw from m_rows, so a repaint shows the new order; the count is unchanged.
  m_actionList.Invalidate();
}

void CKdwCRVView::AddActionRow(const ActionRecord& record) {
  OnUi([&] { AddActionRowNow(record); });
}

void CKdwCRVView::AddActionRowNow(const ActionRecord& record) {
  if (!m_actionList.m_hWnd) return;
  m_actionList.SetRedraw(FALSE);
  const int n = static_cast<int>(m_rows.size());
  m_rows.push_back(std::make_unique<ActionRecord>(record));
  // The count is raised before the sort so the sort's selection walk covers every row.
  m_actionList.SetItemCount(n + 1);
  SortActionList(1);
  m_actionList.SetItemState(n, LVIS_FOCUSED, LVIS_FOCUSED);
  m_actionList.EnsureVisible(n, FALSE);
  m_actionList.SetRedraw(TRUE);
}

void CKdwCRVView::RemoveActionRow(int id) {
  OnUi([&] { RemoveActionRowNow(id); });
}

// Only the first row with that id is removed; an id that no row has does nothing.
void CKdwCRVView::RemoveActionRowNow(int id) {
  if (!m_actionList.m_hWnd) return;
  for (size_t i = 0; i < m_rows.size(); ++i) {
    if (m_rows[i]->nId != id) continue;
    m_actionList.SetRedraw(FALSE);
    // The list moves the states of the rows after it up with the rows.
    m_actionList.DeleteItem(static_cast<int>(i));
    // The copy is erased right after its control row, so the indexes of m_rows and the list stay
    // aligned.
    m_rows.erase(m_rows.begin() + static_cast<std::ptrdiff_t>(i));
    m_actionList.SetRedraw(TRUE);
    return;
  }
}

void CKdwCRVView::DeleteSelectedActionRows(std::vector<int>& ids) {
  ids.clear();
  if (!m_actionList.m_hWnd) return;
  const int count = static_cast<int>(m_rows.size());
  std::vector<bool> gone(m_rows.size(), false);
  // i < count keeps any selection index past the end of m_rows from being used.
  for (int i = m_actionList.GetNextItem(-1, LVNI_SELECTED); i >= 0 && i < count; i = m_actionList.GetNextItem(i, LVNI_SELECTED)) {
    gone[static_cast<size_t>(i)] = true;
    ids.push_back(m_rows[static_cast<size_t>(i)]->nId);
  }
  if (ids.empty()) return;
  // Rebuilt from the rows that stay: one pass however many go.
  std::vector<std::unique_ptr<ActionRecord>> kept;
  kept.reserve(m_rows.size() - ids.size());
  for (size_t i = 0; i < m_rows.size(); ++i)
    if (!gone[i]) kept.push_back(std::move(m_rows[i]));
  m_actionList.SetRedraw(FALSE);
  // ClearActionList also empties m_rows, whose remaining rows are already moved into kept.
  // DeleteAllItems drops every selection, so no row stays selected afterwards.
  ClearActionList(TRUE);
  m_rows = std::move(kept);
  // For example, 10 rows with 3 selected leave a count of 7.
  m_actionList.SetItemCount(static_cast<int>(m_rows.size()));
  m_actionList.SetRedraw(TRUE);
}

// --- Messages ------------------------------------------------------------------------------------------

bool CKdwCRVView::LayoutAllowed(UINT type) const {
  // Lists are resized only on restore or maximise, once the tick is on and both lists exist;
  // minimised sizes are ignored.
  CAppCore* core = GetAppCore();
  return core && core->m_bTickEnabled && m_clientList.m_hWnd && m_actionList.m_hWnd &&
         (type == SIZE_RESTORED || type == SIZE_MAXIMIZED);
}

void CKdwCRVView::OnSize(UINT type, int cx, int cy) {
  CFormView::OnSize(type, cx, cy);
  if (!LayoutAllowed(type)) return;
  // Once measured, the lists are resized at once. Otherwise one measuring message is posted, and
  // m_bMeasurePosted keeps it to one in flight.
  if (m_bLayoutMeasured) {
    ApplyLayout(cx, cy);
  } else if (!m_bMeasurePosted) {
    // A size change can come while the window is still on its way to the
    // screen, where positions cannot be read yet: measured just after.
    m_bMeasurePosted = PostMessage(WM_MEASURE_LAYOUT) != FALSE;
  }
}

LRESULT CKdwCRVView::OnMeasureLayout(WPARAM, LPARAM) {
  // Cleared first so that a later size change can post again when this pass finds the window not
  // yet shown.
  m_bMeasurePosted = false;
  CWnd* top = GetTopLevelParent();
  // Not on the screen (started into the tray): the size change of its showing measures.
  if (m_bLayoutMeasured || !LayoutAllowed(SIZE_RESTORED) || !top || !top->IsWindowVisible() || top->IsIconic())
    return 0;
  m_bLayoutMeasured = true;
  // The lists' places on the form become the layout; the action list's left edge is the margin
  // used on every side.
  CRect actions = PlaceIn(this, m_actionList);
  m_layout.margin = actions.left;
  m_layout.actionTop = actions.top;
  m_layout.clientTop = PlaceIn(this, m_clientList).top;
  m_layout.labelTop = PlaceIn(this, m_labelActions).top;
  CRect rc;
  GetClientRect(&rc);
  ApplyLayout(rc.Width(), rc.Height());
  return 0;
}

FormListSizes FormListSizesFor(const FormLayout& layout, int cx, int cy) {
  // With margin 11, clientTop 40, labelTop 150, actionTop 170 and a 600 x 400 view: width 600 - 22
  // = 578, client height 150 - 5 - 40 = 105, action height 400 - 170 - 11 = 219.
  const int m = layout.margin;
  FormListSizes sizes;
  // A view dragged smaller than its margins leaves the lists at nothing: no
  // window takes a negative size (to the toolkit -1 even means its best size).
  sizes.width = std::max(0, cx - 2 * m);
  sizes.clientHeight = std::max(0, layout.labelTop - m / 2 - layout.clientTop);
  sizes.actionHeight = std::max(0, cy - layout.actionTop - m);
  return sizes;
}

void CKdwCRVView::ApplyLayout(int cx, int cy) {
  const FormListSizes sizes = FormListSizesFor(m_layout, cx, cy);
  // SWP_NOMOVE keeps each list where the form placed it; only the sizes change.
  m_clientList.SetWindowPos(nullptr, 0, 0, sizes.width, sizes.clientHeight, SWP_NOMOVE | SWP_NOZORDER);
  m_actionList.SetWindowPos(nullptr, 0, 0, sizes.width, sizes.actionHeight, SWP_NOMOVE | SWP_NOZORDER);
}

void CKdwCRVView::OnDestroy() {
  // The lists are emptied while their windows still exist; both clears check the window handle
  // first.
  ClearClientList(TRUE);
  ClearActionList(TRUE);
  CFormView::OnDestroy();
}

void CKdwCRVView::OnActionListColumnClick(NMHDR* header, LRESULT* result) {
  const auto* nm = reinterpret_cast<const NMLISTVIEW*>(header);
  const int column = nm->iSubItem;
  // Each click flips that column's direction. All columns start FALSE, so the first click on a
  // column sorts it descending.
  if (column >= 0 && column < kActionColumns) {
    m_bSortDescending[column] = !m_bSortDescending[column];
    SortActionList(column);
  }
  *result = 0;
}

void CKdwCRVView::OnActionListClick(NMHDR* header, LRESULT* result) {
  const auto* nm = reinterpret_cast<const NMITEMACTIVATE*>(header);
  const int rows = m_actionList.GetItemCount();
  const int top = m_actionList.GetTopIndex();
  // Only rows on the page plus one partly shown are hit-tested, e.g. top 20, 15 per page and 100
  // rows try rows 20 to 35. A click anywhere in a row's bounds selects and focuses it; a miss
  // changes nothing.
  const int last = std::min(rows, top + m_actionList.GetCountPerPage() + 1);
  for (int i = top; i < last; ++i) {
    CRect r;
    if (!m_actionList.GetItemRect(i, &r, LVIR_BOUNDS) || !r.PtInRect(nm->ptAction)) continue;
    m_actionList.SetItemState(i, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    break;
  }
  *result = 0;
}

void CKdwCRVView::OnActionListRClick(NMHDR* header, LRESULT* result) {
  *result = 0;
  const auto* nm = reinterpret_cast<const NMITEMACTIVATE*>(header);
  if (nm->iItem < 0) return;  // over no row: no menu
  CMenu menu;
  if (!menu.CreatePopupMenu()) return;
  menu.AppendMenu(MF_STRING, ID_DELETE_LOG, "削除(&D)");
  CPoint at(nm->ptAction);
  // ptAction is in the list's client coordinates, and the menu needs screen ones.
  m_actionList.ClientToScreen(&at);
  // The menu's command goes to this view's map and on to the main frame through OnDeleteLog.
  menu.TrackPopupMenu(TPM_RIGHTBUTTON, at.x, at.y, this);
}

void CKdwCRVView::OnClientListClick(NMHDR*, LRESULT* result) {
  // A click on the client list hands keyboard focus straight back to the action list.
  m_actionList.SetFocus();
  *result = 0;
}

void CKdwCRVView::OnDeleteLog() {
  // Both commands are only forwarded; with no main frame they do nothing.
  if (CMainFrame* frame = GetMainFrame()) frame->OnDeleteLog();
}

void CKdwCRVView::OnSelectAll() {
  if (CMainFrame* frame = GetMainFrame()) frame->OnSelectAll();
}
