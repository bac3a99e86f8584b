// The main window's form view (form 101): the status guide, the group's client
// devices as the notification sink last received them, and the action records,
// each row holding its own copy of its record (so rows can change while the
// application's list does). Deleting the selected records and the select-all
// command arrive here and are carried out by the main window.
//
// Threads: the IMainView calls may come from any thread (the sync cycle's
// worker): each is carried out on the user-interface thread while the caller
// waits, and the user-interface thread never waits for a worker. Everything
// else belongs to the user-interface thread.
//
// The action list sorts stably, the record id breaking ties; additions and
// fills always sort by the date column in its current direction. The view
// keeps the rows (the list is an owner-data list: it holds their number and
// states and asks the view for what it draws), each row its own copy.
#pragma once

#include <memory>
#include <vector>

#include "app/dialog_guide_ctrl.h"
#include "app/engine/main_view.h"
#include "platform/ui/docview.h"
#include "platform/ui/listctrl.h"

struct CDeviceInfo;

// Ids of form 101 and its controls, and the view's commands.
constexpr UINT IDD_KDWCRV_FORM = 101;
constexpr int IDC_LABEL_STATE = 1018;
constexpr int IDC_GUIDE = 1215;
constexpr int IDC_LABEL_CLIENTS = 1019;
constexpr int IDC_CLIENT_LIST = 1311;
constexpr int IDC_LABEL_ACTIONS = 1020;
constexpr int IDC_ACTION_LIST = 1004;
constexpr UINT ID_DELETE_LOG = 32773;
constexpr UINT ID_VIEW_SELECT_ALL = 32780;
constexpr UINT IDB_ACTION_IMAGES = 135;
constexpr UINT IDB_CLIENT_IMAGES = 136;
constexpr int kActionColumns = 5;

// Where the form's lists stand, measured once (view coordinates): the action
// list's left edge, the margin on every side, and the tops of the client list,
// label 1020 and the action list.
struct FormLayout {
  int margin = 0;
  int clientTop = 0;
  int labelTop = 0;
  int actionTop = 0;
};

// The lists' sizes for a view of cx x cy under that layout: both as wide as the
// view less a margin on each side; the client list down to half a margin
// (rounded toward zero) above label 1020; the action list down to a margin
// above the view's bottom. A view smaller than its margins gives 0, never a
// negative size. Pure: no window is touched.
struct FormListSizes {
  int width = 0;
  int clientHeight = 0;
  int actionHeight = 0;
};
FormListSizes FormListSizesFor(const FormLayout& layout, int cx, int cy);

class CKdwCRVView : public CFormView, public IMainView {
  DECLARE_DYNCREATE(CKdwCRVView)
 public:
  CKdwCRVView();
  // Clears the application's tick flag first: no tick works on a view that is gone.
  ~CKdwCRVView() override;

  // The form's set-up, once: controls bound, images and columns, both lists
  // filled, full-row selection, then the server function and the tick on.
  void DoDataExchange(CDataExchange* dx) override;
  void OnInitialUpdate() override;

  // --- IMainView (any thread) ---------------------------------------------------
  void AddActionRow(const ActionRecord& record) override;
  void RemoveActionRow(int id) override;
  void FillClientList(const std::vector<CDeviceInfo>& devices) override;
  void SetClientRowImage(int row, bool on) override;
  void SetGuideText(GuideColour colour, const std::string& text) override;

  // --- User-interface thread --------------------------------------------------------
  // The client list from the main window's sink, once a device list has arrived
  // in this run; empty before.
  void FillClientList();
  void ClearClientList(BOOL noRedrawToggle);
  // Every record of the application, oldest first, sorted by date.
  void FillActionList();
  void ClearActionList(BOOL noRedrawToggle);
  // Empties ids, then the ids of the selected rows in row order, and deletes
  // those rows (in one pass, however many).
  void DeleteSelectedActionRows(std::vector<int>& ids);
  // Sorts by a column (0..4) in its current direction.
  void SortActionList(int column);
  // The direction of a column: TRUE descending.
  BOOL SortDescending(int column) const { return column >= 0 && column < kActionColumns && m_bSortDescending[column]; }
  // The row copies' record ids, top to bottom.
  std::vector<int> ActionRowIds() const;

  // The order of two row copies by a column: 0 when either is missing or the
  // column is unknown; ties broken by the record id; negated when descending.
  static int CompareActionRows(const ActionRecord* a, const ActionRecord* b, int column, bool descending);
  // The common-controls version as (major << 16 | minor); 0 for a library that
  // cannot be asked.
  static DWORD GetDllVersion(const char* library);
  // The action name shown for an ActionKind.
  static const char* ActionName(int action);
  // A row copy's text in an action list column (1 date, 2 time, 3 action
  // name, 4 target); empty for another column.
  static const char* ActionCellText(const ActionRecord& copy, int column);

  CImageList m_clientImages;
  CImageList m_actionImages;
  CStatic m_labelActions;
  CListCtrl m_clientList;
  CDialogGuideCtrl m_guide;
  CListCtrl m_actionList;

 protected:
  void OnSize(UINT type, int cx, int cy);
  LRESULT OnMeasureLayout(WPARAM, LPARAM);
  void OnDestroy();
  void OnActionListColumnClick(NMHDR* header, LRESULT* result);
  void OnActionListClick(NMHDR* header, LRESULT* result);
  void OnActionListRClick(NMHDR* header, LRESULT* result);
  void OnActionListGetDispInfo(NMHDR* header, LRESULT* result);
  void OnClientListClick(NMHDR* header, LRESULT* result);
  void OnDeleteLog();
  void OnSelectAll();
  DECLARE_MESSAGE_MAP()

 private:
  bool LayoutAllowed(UINT type) const;
  void ApplyLayout(int cx, int cy);
  void AddActionRowNow(const ActionRecord& record);
  void RemoveActionRowNow(int id);
  void FillClientRows(const std::vector<CDeviceInfo>& devices);
  ActionRecord* RowCopy(int row) const;
  void OnUi(const std::function<void()>& fn);

  bool m_bSetUp = false;
  BOOL m_bSortDescending[kActionColumns] = {};
  // Each action row's copy, in the order of the rows.
  std::vector<std::unique_ptr<ActionRecord>> m_rows;
  // The layout measured at the first size change applied (view coordinates).
  bool m_bLayoutMeasured = false;
  bool m_bMeasurePosted = false;
  FormLayout m_layout;
};
