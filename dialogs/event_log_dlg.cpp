/*
 * A modeless event-log viewer. It loads the log file into a RecordFileReader behind a progress
 * window and lists the entries newest first in a virtual list. The list holds only a count and
 * asks for each cell through LVN_GETDISPINFO. The selected event's date and time, level and
 * laid-out message appear in three panes. m_rows holds pointers into the loaded log, and every
 * reload path clears it before the log is freed. Column clicks reorder m_rows and flip
 * g_bEventSortAscending. Closing runs the callback given at construction and destroys the window,
 * and the object then deletes itself.
 */
#include "dialogs/event_log_dlg.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "dialogs/exec_check_item_dlg.h"
#include "platform/ui/app.h"
#include "platform/win/codepage.h"
#include "platform/win/file.h"

// Direction of the next sort, read by CompareItems. FillList resets it to ascending, and each
// column click flips it after sorting.
BOOL g_bEventSortAscending = TRUE;

namespace {

// Control IDs of the dialog template, bound in DoDataExchange.
constexpr int kLatestId = 1202;
constexpr int kListId = 1204;
constexpr int kClearAllId = 1200;
constexpr int kDescriptionId = 151;
constexpr int kLevelId = 1205;
constexpr int kDateTimeId = 150;

// Common controls version needed for full-row selection; SetUpList leaves the style off on older
// versions.
constexpr DWORD kFullRowSelectVersion = 0x00040047;  // 4.71
constexpr int kStampChars = 14;                      // YYYYMMDDhhmmss; the milliseconds are not shown
// Room a list cell takes around its text, and the icon of column 0.
constexpr int kCellPadding = 16;
constexpr int kIconWidth = 16;

// How one level is shown: its word in the list, the level pane's text, and the text and background
// colours of the newest-event line.
struct Level {
  const char* listText;
  const char* paneText;
  COLORREF text;
  COLORREF back;  // kFace: the button face
};
constexpr COLORREF kFace = 0xFFFFFFFF;  // no RGB value has it
// Indexed by level minus 1, so level 1 is entry 0.
const Level kLevels[5] = {
    {"エラー", "レベル１ 【エラー】", RGB(255, 0, 0), kFace},
    {"警告", "レベル２ 【警告】", RGB(255, 255, 0), RGB(0, 0, 255)},
    {"通知", "レベル３ 【通知】", RGB(0, 0, 255), kFace},
    {"情報", "レベル４ 【情報】", RGB(0, 0, 255), kFace},
    {"開発", "レベル５ 【開発】", RGB(0, 0, 255), kFace},
};

const char* OrEmpty(const char* text) { return text ? text : ""; }

// Trail bytes of a CP932 double-byte character. Any other byte after a lead byte marks a broken
// character.
constexpr bool IsTrailByte(unsigned char c) { return (c >= 0x40 && c <= 0x7E) || (c >= 0x80 && c <= 0xFC); }

// Null when no entries are loaded; callers keep i within 0 to EntryCount minus 1.
const EventLogEntry* EntryAt(const RecordFileReader& reader, int i) {
  return reader.pEntries ? static_cast<const EventLogEntry*>(DArrayGetAt(reader.pEntries, i)) : nullptr;
}

int EntryCount(const RecordFileReader& reader) { return reader.pEntries ? reader.pEntries->nCount : 0; }

}  // namespace

// --- What is shown of an event ------------------------------------------------------------

namespace eventlog {

// The level is the first character of pLevel: '1' to '5' give 1 to 5. Anything else, or no entry,
// gives 0, which the level texts show as empty.
int LevelOf(const EventLogEntry* entry) {
  if (!entry || !entry->pLevel) return 0;
  const char c = entry->pLevel[0];
  return c >= '1' && c <= '5' ? c - '0' : 0;
}

const char* LevelListText(int level) { return level >= 1 && level <= 5 ? kLevels[level - 1].listText : ""; }

const char* LevelPaneText(int level) { return level >= 1 && level <= 5 ? kLevels[level - 1].paneText : ""; }

// For example, "12345678901234" gives "1234/56/78" and "90:12:34". Only the first 14 characters
// are read, so anything after them is ignored.
bool SplitStamp(const char* stamp, std::string* date, std::string* time) {
  date->clear();
  time->clear();
  // A short stamp would have the formats read past its end.
  if (!stamp || strnlen(stamp, kStampChars) < static_cast<size_t>(kStampChars)) return false;
  const char* s = stamp;
  *date = {s[0], s[1], s[2], s[3], '/', s[4], s[5], '/', s[6], s[7]};
  *time = {s[8], s[9], ':', s[10], s[11], ':', s[12], s[13]};
  return true;
}

// Returns the message with a CRLF in front, copying single bytes and whole double-byte characters,
// with added line breaks after some full-width punctuation. For example, "A：B" becomes CRLF, "A：",
// two CRLFs, then "B". A null or empty message gives an empty string.
std::string LayOutMessage(const char* message) {
  if (!message || !*message) return {};
  const size_t length = std::strlen(message);
  std::string out;
  // Room for the leading CRLF plus three bytes per input byte: a two-byte punctuation character
  // plus four added bytes is the most.
  out.reserve(2 + 3 * length);
  out += "\r\n";
  for (size_t i = 0; i < length;) {
    const unsigned char c = static_cast<unsigned char>(message[i]);
    if (!win::IsLeadByte(c)) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    const unsigned char trail = static_cast<unsigned char>(message[i + 1]);  // the NUL at the end at most
    if (!IsTrailByte(trail)) {
      // Half a character is not shown; at a line's end it took the CR of the
      // line end with it, which goes too.
      i += trail == '\r' || trail == '\n' ? 2 : 1;
      continue;
    }
    out += static_cast<char>(c);
    out += static_cast<char>(trail);
    i += 2;
    // Only characters with lead byte 0x81 can be the punctuation that breaks lines.
    if (c != 0x81) continue;
    if (trail == 0x46) out += "\r\n\r\n";                     // "："
    else if (trail == 0x42 || trail == 0x41) out += "\r\n";  // "。" "、"
  }
  return out;
}

// Compares two entries by a column's field as plain byte strings, taking a null field as empty;
// the sign follows g_bEventSortAscending. A null entry or an unknown column compares equal.
int CompareItems(LPARAM entry1, LPARAM entry2, LPARAM column) {
  const auto* a = reinterpret_cast<const EventLogEntry*>(entry1);
  const auto* b = reinterpret_cast<const EventLogEntry*>(entry2);
  if (!a || !b) return 0;
  const char* fa = nullptr;
  const char* fb = nullptr;
  switch (column) {
    case 0: fa = a->pLevel, fb = b->pLevel; break;
    // Date and time both sort by the whole stamp: its fixed-width digits make string order the
    // same as time order.
    case 1:
    case 2: fa = a->pStamp, fb = b->pStamp; break;
    case 3: fa = a->pMessage, fb = b->pMessage; break;
    default: return 0;
  }
  const int r = std::strcmp(OrEmpty(fa), OrEmpty(fb));
  return g_bEventSortAscending ? r : -r;
}

}  // namespace eventlog

// --- The window ---------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CEventLogDlg, CDialog)
  ON_WM_DESTROY()
  ON_NOTIFY(LVN_COLUMNCLICK, kListId, &CEventLogDlg::OnColumnClick)
  ON_NOTIFY(LVN_ITEMCHANGED, kListId, &CEventLogDlg::OnItemChanged)
  ON_NOTIFY(LVN_GETDISPINFO, kListId, &CEventLogDlg::OnGetDispInfo)
  ON_BN_CLICKED(kClearAllId, &CEventLogDlg::OnClearAll)
  ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

CEventLogDlg::CEventLogDlg(CWnd* frame, std::function<void()> onClosed)
    : CDialog(IDD_EVENT_LOG, frame), m_pFrame(frame), m_onClosed(std::move(onClosed)) {}

// Frees a log still loaded when the object goes.
CEventLogDlg::~CEventLogDlg() {
  if (m_bLoaded) FreeLog();
}

void CEventLogDlg::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Control(dx, kLatestId, m_stcLatest);
  DDX_Control(dx, kListId, m_list);
  DDX_Control(dx, kClearAllId, m_btnClearAll);
  DDX_Control(dx, kDescriptionId, m_editDescription);
  DDX_Control(dx, kLevelId, m_editLevel);
  DDX_Control(dx, kDateTimeId, m_editDateTime);
}

// Creates the modeless window from its template and fills it, returning 0 when creation fails and
// 1 otherwise. The columns are set up only once, and a log already loaded is not read again.
int CEventLogDlg::CreateAndInit() {
  if (!Create(static_cast<UINT>(m_nTemplateId), m_pFrame)) return 0;
  CenterWindow();
  if (!m_bListReady) SetUpList();
  // Drawn once, filled: while the log loads only the progress window is seen to.
  SetRedraw(FALSE);
  ClearRows();
  if (!m_bLoaded) LoadLog();
  FillList();
  SetRedraw(TRUE);
  return 1;
}

void CEventLogDlg::SetUpList() {
  if (ui::CommonControlsVersion() >= kFullRowSelectVersion) m_list.SetExtendedStyle(LVS_EX_FULLROWSELECT);
  // One 16-pixel image per level, with white transparent; OnGetDispInfo picks image level minus 1.
  m_imageList.Create(IDB_EVENT_LEVELS, 16, 1, RGB(255, 255, 255));
  m_list.SetImageList(&m_imageList, LVSIL_SMALL);

  // 8 pixels per character when no text metrics can be had.
  int averageChar = 8;
  if (CDC* dc = GetDC()) {
    TEXTMETRIC tm{};
    if (dc->GetTextMetrics(&tm) && tm.tmAveCharWidth > 0) averageChar = tm.tmAveCharWidth;
    ReleaseDC(dc);
  }
  static const struct {
    const char* title;
    const char* sample;
    int extra;  // what the cell holds besides the text
  } kColumns[] = {
      {"種類", "  XXXXXX", kIconWidth},
      {"日付", "YYYY/MM/DD", 0},
      {"時刻", "HH:MM:SS", 0},
      {"説明", "01234567890123456789012345678901", 0},
  };
  // The widths follow the samples' average-character widths; this desktop's
  // font and cell padding are wider than the original's, so a column is never
  // narrower than its sample as drawn (a date or time would else be cut).
  CClientDC listDc(&m_list);
  // Measures with the list's own font, so the extents match what the list draws.
  listDc.SelectObject(m_list.GetFont());
  int column = 0;
  for (const auto& c : kColumns) {
    const int chars = static_cast<int>(std::strlen(c.sample));
    const int drawn = listDc.GetTextExtent(c.sample, chars).cx + kCellPadding + c.extra;
    // Each width is the larger of characters times the average width and the drawn sample plus
    // padding and icon. For example, the date sample has 10 characters, so with an 8-pixel average
    // the column takes the larger of 80 and its extent plus 16.
    m_list.InsertColumn(column++, c.title, LVCFMT_LEFT, std::max(chars * averageChar, drawn));
  }
  m_bListReady = TRUE;
}

// Empties the list and the row pointers together and blanks the newest-event line. m_nLatestLevel
// 0 returns that line to default colours.
void CEventLogDlg::ClearRows() {
  m_list.DeleteAllItems();
  m_rows.clear();
  m_stcLatest.SetWindowText("");
  m_nLatestLevel = 0;
}

// Rereads the log from disk and refills with redraw off; the panes are blanked and the selection
// returns to the top row.
void CEventLogDlg::Refresh() {
  SetRedraw(FALSE);
  ClearRows();
  ShowDetails(-1);
  ReloadLog();
  m_nSelected = 0;
  FillList();
  SetRedraw(TRUE);
}

// Asks first. On OK the log file is deleted and the log reloaded, so the list shows whatever a new
// load finds.
void CEventLogDlg::OnClearAll() {
  if (AfxMessageBox("イベントログをすべて消去します。よろしいですか？", MB_OKCANCEL | MB_ICONQUESTION) != IDOK) return;
  SetRedraw(FALSE);
  ClearRows();
  ShowDetails(-1);
  DeleteAndReloadLog();
  m_nSelected = 0;
  FillList();
  SetRedraw(TRUE);
}

// --- Loading ------------------------------------------------------------------------------

BOOL CEventLogDlg::LoadLog() {
  m_bLoaded = FALSE;
  // Without a log path, the function returns here before any progress window opens.
  if (GetEventLogPath(m_szLogPath, sizeof m_szLogPath) <= 0 || !m_szLogPath[0]) return FALSE;
  OpenProgress();
  int error = 0;  // a log that does not load is shown empty, without a message
  // m_progress, set by OpenProgress just before, reports the load to EventLogProgress;
  // CloseProgress clears it afterwards.
  m_bLoaded = LoadEventLog(&m_reader, m_szLogPath, &error, &m_progress) ? TRUE : FALSE;
  CloseProgress();
  return m_bLoaded;
}

void CEventLogDlg::ReloadLog() {
  if (m_bLoaded) FreeLog();
  LoadLog();
}

void CEventLogDlg::DeleteAndReloadLog() {
  if (m_bLoaded) FreeLog();
  // A writer holding the file keeps it: the next load then shows what it holds.
  if (m_szLogPath[0]) DeleteFileA(m_szLogPath);
  LoadLog();
}

// Releases the reader's entries, after which the pointers in m_rows no longer refer to loaded
// data.
void CEventLogDlg::FreeLog() {
  int error = 0;
  FreeEventLog(&m_reader, &error);
  m_bLoaded = FALSE;
}

void CEventLogDlg::OpenProgress() {
  auto* progress = new CExecCheckItemDlg(nullptr);  // deletes itself when closed
  // If the window cannot be made, Close disposes of it and the load runs with no progress shown.
  if (!progress->CreateModeless()) {
    progress->Close();
    return;
  }
  m_pProgressDlg = progress;
  m_nProgressShown = 0;
  // Pairs the static callback with this object, which EventLogProgress gets back as viewer.
  m_progress = {&CEventLogDlg::EventLogProgress, this};
  std::snprintf(m_szProgressCaption, sizeof m_szProgressCaption, "%s", "イベントログ 読み込み中");
  m_pProgressDlg->SetWindowText(m_szProgressCaption);
  m_pProgressDlg->m_nProgressOffset = 0;
  m_pProgressDlg->m_nProgressScale = 100;
  m_pProgressDlg->SetProgress(0);
}

void CEventLogDlg::EventLogProgress(int percent, void* viewer) {
  auto* self = static_cast<CEventLogDlg*>(viewer);
  if (!self || !self->m_pProgressDlg) return;
  // Each repaint of the bar costs round trips to the display: a fifth at a
  // time still shows the load moving and keeps a full log's load quick.
  if (percent != 100 && percent / 20 == self->m_nProgressShown / 20) return;
  // Only a move into a new fifth, or 100, reaches this point. With 20 shown, 35 is skipped because
  // both give 1, and 41 is shown because it gives 2.
  self->m_nProgressShown = percent;
  self->m_pProgressDlg->SetProgress(percent);
}

void CEventLogDlg::CloseProgress() {
  if (m_pProgressDlg) m_pProgressDlg->Close();
  m_pProgressDlg = nullptr;
  m_progress = {};
  DrainToPaint(this);
}

// --- The list and the panes ---------------------------------------------------------------

void CEventLogDlg::FillList() {
  // Starts from empty rows and ascending order. Without a loaded log the list stays empty and the
  // clear-all button disabled.
  ClearRows();
  g_bEventSortAscending = TRUE;
  const int count = m_bLoaded ? EntryCount(m_reader) : 0;
  m_btnClearAll.EnableWindow(m_bLoaded && count > 0);
  if (!m_bLoaded) return;

  std::string date, time;
  if (count > 0) {
    // The log's last entry is the newest. The line appears only when that entry has a level from 1
    // to 5 and a full stamp, and it takes that level's colours.
    const EventLogEntry* newest = EntryAt(m_reader, count - 1);
    const int level = eventlog::LevelOf(newest);
    if (level != 0 && newest->pStamp && eventlog::SplitStamp(newest->pStamp, &date, &time)) {
      char line[128];
      std::snprintf(line, sizeof line, "最新イベントは %s %s です。", date.c_str(), time.c_str());
      m_nLatestLevel = level;
      m_stcLatest.SetWindowText(line);
    }
  }

  // Newest first, as inserting each at the top would give; the list holds
  // only their number and asks for the rows it draws.
  m_rows.reserve(static_cast<size_t>(count));
  for (int i = count - 1; i >= 0; --i)
    if (const EventLogEntry* entry = EntryAt(m_reader, i)) m_rows.push_back(entry);
  m_list.SetItemCount(static_cast<int>(m_rows.size()));

  // With no rows, row 0 selects nothing and the panes stay blank.
  m_list.SetItemState(m_nSelected, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  ShowDetails(m_nSelected);
}

// Null for a row outside m_rows, including -1 when nothing is selected.
const EventLogEntry* CEventLogDlg::RowEntry(int row) const {
  return row >= 0 && static_cast<size_t>(row) < m_rows.size() ? m_rows[static_cast<size_t>(row)] : nullptr;
}

// Fills one cell on demand. The image comes from the level, and no level shows level 1's image.
// The text is copied into the list's own buffer.
void CEventLogDlg::OnGetDispInfo(NMHDR* header, LRESULT* result) {
  *result = 0;
  auto* info = reinterpret_cast<NMLVDISPINFOA*>(header);
  const EventLogEntry* entry = RowEntry(info->item.iItem);
  const int level = eventlog::LevelOf(entry);
  if (info->item.mask & LVIF_IMAGE) info->item.iImage = level ? level - 1 : 0;
  if (!(info->item.mask & LVIF_TEXT) || !info->item.pszText || info->item.cchTextMax <= 0) return;
  std::string date, time;
  const char* text = "";
  switch (info->item.iSubItem) {
    case 0: text = eventlog::LevelListText(level); break;
    case 1:
    case 2:
      if (entry) eventlog::SplitStamp(entry->pStamp, &date, &time);
      text = info->item.iSubItem == 1 ? date.c_str() : time.c_str();
      break;
    case 3: text = entry ? OrEmpty(entry->pMessage) : ""; break;
    default: break;
  }
  // The list's buffer holds the kilobyte a cell shows: a longer message is
  // cut before a character that would not fit whole.
  const size_t room = static_cast<size_t>(info->item.cchTextMax - 1);
  size_t n = 0;
  // For example, cchTextMax 5 gives room 4: "ab" plus a two-byte character copies all 4 bytes,
  // while "abc" plus one stops at 3 and leaves the character out.
  for (size_t step = 0; text[n]; n += step) {
    step = win::IsLeadByte(text[n]) && text[n + 1] ? 2 : 1;
    if (n + step > room) break;
  }
  std::memcpy(info->item.pszText, text, n);
  info->item.pszText[n] = '\0';
}

// Fills the three panes from a row's entry; a row without an entry blanks them all.
void CEventLogDlg::ShowDetails(int row) {
  const EventLogEntry* entry = RowEntry(row);
  std::string date, time;
  if (entry && eventlog::SplitStamp(entry->pStamp, &date, &time)) {
    m_editDateTime.SetWindowText((date + " " + time).c_str());
  } else {
    m_editDateTime.SetWindowText("");
  }
  m_editLevel.SetWindowText(eventlog::LevelPaneText(eventlog::LevelOf(entry)));
  m_editDescription.SetWindowText(entry ? eventlog::LayOutMessage(entry->pMessage).c_str() : "");
}

void CEventLogDlg::OnItemChanged(NMHDR*, LRESULT* result) {
  // The panes follow the first selected row. No selection blanks them and keeps 0 as the row to
  // select on the next fill.
  const int row = m_list.GetNextItem(-1, LVNI_SELECTED);
  ShowDetails(row);
  m_nSelected = row < 0 ? 0 : row;
  *result = 0;
}

void CEventLogDlg::OnColumnClick(NMHDR* header, LRESULT* result) {
  const auto* click = reinterpret_cast<const NMLISTVIEW*>(header);
  const LPARAM column = click->iSubItem;
  // The selected event stays selected where its row goes.
  const EventLogEntry* selected = RowEntry(m_list.GetNextItem(-1, LVNI_SELECTED));
  const EventLogEntry* focused = RowEntry(m_list.GetNextItem(-1, LVNI_FOCUSED));
  // The sort is stable, so entries equal in the column keep their order. Only m_rows is reordered,
  // and the list then redraws, because it reads rows by index.
  std::stable_sort(m_rows.begin(), m_rows.end(), [column](const EventLogEntry* a, const EventLogEntry* b) {
    return eventlog::CompareItems(reinterpret_cast<LPARAM>(a), reinterpret_cast<LPARAM>(b), column) < 0;
  });
  if (selected || focused) {
    // Index -1 clears the selection on every row before the remembered events are marked at their
    // new rows.
    m_list.SetItemState(-1, 0, LVIS_SELECTED);
    for (int i = 0; i < static_cast<int>(m_rows.size()); ++i) {
      if (m_rows[static_cast<size_t>(i)] == focused) m_list.SetItemState(i, LVIS_FOCUSED, LVIS_FOCUSED);
      if (m_rows[static_cast<size_t>(i)] == selected) m_list.SetItemState(i, LVIS_SELECTED, LVIS_SELECTED);
    }
  }
  m_list.Invalidate();
  // The flip comes after sorting, so the first click after a fill sorts ascending and the next
  // descending.
  g_bEventSortAscending = !g_bEventSortAscending;
  *result = 0;
}

HBRUSH CEventLogDlg::OnCtlColor(CDC* dc, CWnd* wnd, UINT kind) {
  HBRUSH brush = CDialog::OnCtlColor(dc, wnd, kind);
  // Only the newest-event line is recoloured, and only while a level from 1 to 5 is recorded for
  // it.
  if (wnd && wnd->GetDlgCtrlID() == kLatestId && m_nLatestLevel >= 1 && m_nLatestLevel <= 5) {
    const Level& level = kLevels[m_nLatestLevel - 1];
    dc->SetTextColor(level.text);
    dc->SetBkColor(level.back == kFace ? GetSysColor(COLOR_BTNFACE) : level.back);
  }
  return brush;
}

// --- Closing ------------------------------------------------------------------------------

void CEventLogDlg::OnCancel() {
  // The callback runs first, while the window still exists.
  if (m_onClosed) m_onClosed();
  // A modeless dialog is destroyed rather than ended; PostNcDestroy then deletes the object.
  DestroyWindow();
}

void CEventLogDlg::OnDestroy() {
  // The rows go before the log they point into is freed.
  m_list.DeleteAllItems();
  m_rows.clear();
  if (m_bLoaded) FreeLog();
  CDialog::OnDestroy();
}

// The object lives exactly as long as its window.
void CEventLogDlg::PostNcDestroy() { delete this; }
