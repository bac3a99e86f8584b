// The event log viewer (template 153, "イベントログ"): a modeless window that
// lists every event of KDWCRV.LOG newest first with its level icon, shows the
// newest event's date and time in a line coloured by its level, the selected
// event's date and time, level and message in three read-only panes, sorts by
// a clicked column and erases the whole log after a question.
//
// Use: the owner makes one viewer (std::make_unique), keeps the pointer only
// when CreateAndInit() returns 1 (then the object is the window's: it deletes
// itself when its window goes) and calls Refresh() while it is open. Closing
// (the close button, Esc, the close box) calls the owner's closed function and
// then destroys the window; an owner that destroys the window itself
// (DestroyWindow) forgets its pointer on its own.
//
// Loading runs on the user-interface thread under the "処理中" progress window
// (exec_check_item_dlg.h); the viewer's own input that waited meanwhile is
// dropped. A missing, unreadable or malformed log gives an empty list with
// "すべてクリア(&A)" disabled and no message; without a data folder nothing is
// loaded and no progress window shows. The rows point into the loaded log (the
// list is an owner-data list: the viewer keeps the rows and the list asks for
// what it draws), so rows always go before the log is freed. User-interface
// thread only.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "controls/edit_ex.h"
#include "foundation/record_files.h"
#include "platform/ui/afx.h"
#include "platform/ui/listctrl.h"

class CExecCheckItemDlg;

constexpr UINT IDD_EVENT_LOG = 153;
constexpr UINT IDB_EVENT_LEVELS = 140;  // five 16 x 16 level icons, white transparent

// The direction of the next column sort (TRUE ascending): set whenever the list
// is filled, toggled after each sort, shared by every viewer.
extern BOOL g_bEventSortAscending;

// What the viewer shows of one event, made without a window.
namespace eventlog {

// The level of an entry's level field, 1 to 5, or 0 for anything else.
int LevelOf(const EventLogEntry* entry);
// The level's texts: in the list, in the level pane; "" for level 0.
const char* LevelListText(int level);
const char* LevelPaneText(int level);
// Stamp "YYYYMMDDhhmmss..." to "YYYY/MM/DD" and "HH:MM:SS". A stamp shorter than
// 14 characters (or none) gives false and two empty texts: it is shown as none.
bool SplitStamp(const char* stamp, std::string* date, std::string* time);
// The description pane's text: CR LF first, then the CP932 message with CR LF
// after "。" and "、" and an empty line after "："; a lead byte without a
// trail byte after it is dropped (with the CR or LF of a line end it took in
// a cut file). An empty or absent message gives "".
std::string LayOutMessage(const char* message);
// The list's sort comparator: column 0 the level field, 1 and 2 the whole
// stamp, 3 the message, by their CP932 bytes; an absent field counts as "";
// other columns and missing entries compare equal. g_bEventSortAscending
// decides the direction.
int CompareItems(LPARAM entry1, LPARAM entry2, LPARAM column);

}  // namespace eventlog

class CEventLogDlg : public CDialog {
 public:
  // frame owns the window; onClosed runs just before the viewer destroys itself
  // on a close.
  CEventLogDlg(CWnd* frame, std::function<void()> onClosed);
  // Frees what is still loaded (a viewer whose window was never made).
  ~CEventLogDlg() override;

  // Creates the window centred, sets the list up (once), loads the log when
  // nothing is loaded and fills the list with the newest event selected. 1 when
  // the window was made, else 0 (no window: the caller still owns the object).
  int CreateAndInit();
  // Loads the log anew and refills the list, the newest event selected.
  void Refresh();
  // The event a row shows (null for no such row).
  const EventLogEntry* RowEntry(int row) const;

  CStatic m_stcLatest;           // 1202, the newest-event line
  CListCtrl m_list;              // 1204
  CButton m_btnClearAll;         // 1200
  CEditEx m_editDescription;     // 151
  CEdit m_editLevel;             // 1205
  CEdit m_editDateTime;          // 150
  BOOL m_bListReady = FALSE;     // list style, images and columns set up
  CWnd* m_pFrame;
  int m_nTemplateId = IDD_EVENT_LOG;
  BOOL m_bLoaded = FALSE;        // m_reader holds the log
  RecordFileReader m_reader{};   // entries oldest first
  char m_szLogPath[261] = {};
  CImageList m_imageList;
  int m_nSelected = 0;           // the selected row (0 when none)
  int m_nLatestLevel = 0;        // the newest-event line's level, 0 while it is empty
  CExecCheckItemDlg* m_pProgressDlg = nullptr;  // while loading
  ProgressCallback m_progress{};  // EventLogProgress with this viewer
  int m_nProgressShown = 0;       // where the bar was last put
  char m_szProgressCaption[128] = {};

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  void PostNcDestroy() override;
  void OnCancel() override;

  void OnDestroy();
  void OnColumnClick(NMHDR* header, LRESULT* result);
  void OnItemChanged(NMHDR* header, LRESULT* result);
  void OnGetDispInfo(NMHDR* header, LRESULT* result);
  void OnClearAll();
  HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT kind);
  DECLARE_MESSAGE_MAP()

 private:
  void SetUpList();
  // Empties the rows and the newest-event line.
  void ClearRows();
  BOOL LoadLog();
  void ReloadLog();
  void DeleteAndReloadLog();
  void FreeLog();
  void OpenProgress();
  void CloseProgress();
  // Moves the open progress window's bar a fifth at a time (and to 100).
  static void EventLogProgress(int percent, void* viewer);
  void FillList();
  // -1, or a row that cannot be read, empties the three panes.
  void ShowDetails(int row);

  std::function<void()> m_onClosed;
  std::vector<const EventLogEntry*> m_rows;  // the events the rows show, top to bottom
};
