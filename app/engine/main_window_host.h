// What the request bridge (sync_bridge.h) needs of the main window. The main
// window implements it; tests use a double. GUI-free; user-interface thread only.
#pragma once

#include "platform/win/types.h"

class IMainView;

class IMainWindowHost {
 public:
  // The form view; null while there is none.
  virtual IMainView* View() = 0;
  // Status-bar pane 0 (CRVINS_UPDATE_COUNT: "動作記録件数 %5d 件").
  virtual void ShowRecordCount(const char* paneText) = 0;
  // The settings wizard (CMainFrame::OnCrvSettings): CRVINS_OPEN_SETTINGS while
  // it is not open. Runs modally; the bridge keeps no state across it.
  virtual void OpenSettings() = 0;
  // MAINCTL_SYNC_NOW: a cycle falls due at the next tick that may start one.
  virtual void MarkCycleDue() = 0;
  // CRVNOTI_EXIT: close for good, without a question (not inside this call:
  // the close is posted).
  virtual void CloseForGood() = 0;
  // A message box owned by the main window (the synchronizer's creation failures).
  virtual int MessageBox(const char* text, const char* caption, UINT type) = 0;

 protected:
  ~IMainWindowHost() = default;
};
