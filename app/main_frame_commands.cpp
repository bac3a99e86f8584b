// The commands of the menus, the toolbar, the accelerators and the tray menu,
// and the states of their items and buttons.
#include <cstdio>
#include <memory>
#include <string>

#include "app/engine/app_core.h"
#include "app/engine/app_flags.h"
#include "app/engine/app_messages.h"
#include "app/engine/waiting_notices.h"
#include "app/kdwcrv_app.h"
#include "app/kdwcrv_view.h"
#include "app/main_frame.h"
#include "app/openers.h"
#include "faxapi/kdw_env.h"
#include "foundation/record_files.h"
#include "platform/ui/app.h"
#include "platform/ui/gdi.h"
#include "platform/win/error.h"
#include "platform/win/file.h"

namespace {

// Shown in grey on the guide line while the server function is off; OnServerStart replaces it with
// the idle text.
constexpr const char* kStoppedText = "停止";

// The name is appended as given, so callers pass the separator themselves, as in
// "\\KdwManual.pdf". If the lookup writes nothing, the zero-filled buffer makes the result just
// name.
std::string ProgramFile(const char* name) {
  char folder[512] = {};
  KdwEnvGetProgramFolder(folder, sizeof folder);
  return std::string(folder) + name;
}

}  // namespace

// --- States ---------------------------------------------------------------------------

void CMainFrame::OnUpdateAlwaysEnabled(CCmdUI* ui) { ui->Enable(TRUE); }

// Greys a command for as long as a cycle runs.
void CMainFrame::OnUpdateNoCycle(CCmdUI* ui) { ui->Enable(!CycleRunning()); }

// Delete needs a list that is already created and has at least one selected row. The m_hWnd test
// keeps GetSelectedCount from being asked of a control that does not exist yet.
void CMainFrame::OnUpdateDeleteLog(CCmdUI* ui) {
  CKdwCRVView* view = FormView();
  ui->Enable(!CycleRunning() && view && view->m_actionList.m_hWnd && view->m_actionList.GetSelectedCount() > 0);
}

// Start and Stop read the same flag with opposite checks, so exactly one of them is checked. With
// no core, Stop shows as checked.
void CMainFrame::OnUpdateServerStart(CCmdUI* ui) {
  CAppCore* core = GetAppCore();
  ui->Enable(!CycleRunning());
  ui->SetCheck(core && core->m_bRunning ? 1 : 0);
}

void CMainFrame::OnUpdateServerStop(CCmdUI* ui) {
  CAppCore* core = GetAppCore();
  ui->Enable(!CycleRunning());
  ui->SetCheck(core && core->m_bRunning ? 0 : 1);
}

// --- Window and tray -----------------------------------------------------------------------

void CMainFrame::OnOpenWindow() {
  ShowWindow(SW_SHOWNORMAL);
  SetForegroundWindow();
}

LRESULT CMainFrame::OnTrayNotification(WPARAM wParam, LPARAM lParam) {
  return m_trayIcon.OnTrayNotification(wParam, lParam);
}

// A second request refreshes the open viewer instead of making another one. The closing callback
// clears m_pEventLogDlg so that the next request creates a new viewer, and OnClose destroys it
// before the window goes.
void CMainFrame::OnEventLog() {
  if (m_pEventLogDlg) {
    m_pEventLogDlg->Refresh();
  } else {
    auto viewer = std::make_unique<CEventLogDlg>(this, [this] { OnEventLogClosed(); });
    // On failure the unique_ptr still owns the dialog and deletes it, and nothing is activated.
    if (viewer->CreateAndInit() != 1) return;
    m_pEventLogDlg = viewer.release();  // the window's from now on
  }
  m_pEventLogDlg->SetActiveWindow();
}

void CMainFrame::OnEventLogClosed() { m_pEventLogDlg = nullptr; }

// --- Records and the server function -------------------------------------------------------------

void CMainFrame::OnSelectAll() {
  CAppCore* core = GetAppCore();
  CKdwCRVView* view = FormView();
  if (CycleRunning() || !core || !view) return;
  core->m_bTickEnabled = FALSE;
  CListCtrl& list = view->m_actionList;
  const int rows = list.GetItemCount();
  // The mask equals the state, so only the selected and focused bits of each row change and its
  // other states stay as they were.
  for (int i = 0; i < rows; ++i) list.SetItemState(i, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  list.SetFocus();
  core->m_bTickEnabled = TRUE;
}

// The tick stays off from the first step until after the count is shown again; it is turned back
// on even when nothing is selected or the user cancels.
void CMainFrame::OnDeleteLog() {
  CAppCore* core = GetAppCore();
  CKdwCRVView* view = FormView();
  if (CycleRunning() || !core || !view) return;
  core->m_bTickEnabled = FALSE;
  if (view->m_actionList.GetSelectedCount() > 0 &&
      CWnd::MessageBox("選択された 動作記録 を削除してよろしいですか？", kAppCaption, MB_OKCANCEL | MB_ICONQUESTION) ==
          IDOK) {
    CWaitCursor wait;
    std::vector<int> ids;
    view->DeleteSelectedActionRows(ids);
    // The index is rewritten from what remains, so it holds what the list shows.
    // A rewrite that fails keeps the old file whole: the deleted records come
    // back at the next start, and the user is told so rather than left to find out.
    if (!core->DeleteActionRecords(ids)) {
      // The error code is read before WriteEventLog runs, which could overwrite it.
      const DWORD error = GetLastError();
      WriteEventLog(EVENTLOG_ERROR, "動作記録ファイルを更新できませんでした。ERROR[ %u ]", error);
      CWnd::MessageBox("動作記録ファイルを更新できませんでした。\n削除した動作記録は、次回の起動時に再び表示されます。",
                       kAppCaption, MB_OK | MB_ICONWARNING);
    }
    // The count is refreshed whether or not the file was rewritten, because the rows have left the
    // list either way.
    ShowActionCount();
  }
  core->m_bTickEnabled = TRUE;
}

void CMainFrame::OnServerStart() {
  CAppCore* core = GetAppCore();
  // Nothing happens while a cycle runs or when the function is already on. Only the flag and the
  // guide text change here.
  if (CycleRunning() || !core || core->m_bRunning) return;
  core->m_bRunning = TRUE;
  if (CKdwCRVView* view = FormView()) view->m_guide.SetGuideTextBlue(IdleGuideText().c_str());
}

void CMainFrame::OnServerStop() {
  CAppCore* core = GetAppCore();
  if (CycleRunning() || !core || !core->m_bRunning) return;
  core->m_bRunning = FALSE;
  if (CKdwCRVView* view = FormView()) view->m_guide.SetGuideTextGray(kStoppedText);
}

// --- Help --------------------------------------------------------------------------------------

BOOL CMainFrame::OnHelpInfo(HELPINFO* info) {
  // Control 9 and the window itself have no page of their own.
  if (info && info->iCtrlId > 0 && info->iCtrlId != 9)
    if (CWinApp* app = AfxGetApp()) app->WinHelp(static_cast<DWORD_PTR>(info->iCtrlId) | 0x10000, HELP_CONTEXT);
  // The call above passes the control ID with 0x10000 added as the help context; for example,
  // control 1001 (0x3E9) gives 0x103E9. TRUE is returned in every case, even when no help was
  // opened, so F1 ends here.
  return TRUE;
}

void CMainFrame::OnManual() { OpenPdfFile(this, ProgramFile("\\KdwManual.pdf").c_str(), kAppCaption); }

void CMainFrame::OnHelpChm() {
  const std::string path = ProgramFile("\\Kdw32.chm");
  // The file's existence is checked first because OpenHelpFile shows no message of its own when it
  // fails.
  if (PathFileExistsA(path.c_str())) {
    OpenHelpFile(this, path.c_str());
    return;
  }
  char text[600];
  // snprintf cuts a very long path to fit the 600 bytes instead of writing past them.
  std::snprintf(text, sizeof text, "Not Exist Html Help File\n\n   File Path [ %s ]", path.c_str());
  CString title;
  title.LoadString(AFX_IDS_APP_TITLE);
  CWnd::MessageBox(text, title, MB_OK);
}

// OpenWebPage reports any failure to the user itself.
void CMainFrame::OnSupportPage() { OpenWebPage(KDW_SUPPORT_URL); }
