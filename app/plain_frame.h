// A plain main window, in place until the real one (CMainFrame with its form
// view and tray icon) lands: the frame of class "CLS_CRV_ofKD16" that owns the
// request bridge with the synchronizer, posts the start-up login check or the
// wizard's message, and ends for good on CRVNOTI_EXIT or its close box (it has
// no tray to hide into). Its view keeps what the engine writes to it.
// User-interface thread only, except the view's IMainView calls.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/engine/main_view.h"
#include "app/engine/main_window_host.h"
#include "app/engine/sync_bridge.h"
#include "platform/ui/docview.h"

class CPlainDoc : public CDocument {
  DECLARE_DYNCREATE(CPlainDoc)
};

class CPlainView : public CView, public IMainView {
  DECLARE_DYNCREATE(CPlainView)
 public:
  void OnInitialUpdate() override;

  // IMainView: carried out on the user-interface thread.
  void AddActionRow(const ActionRecord& record) override;
  void RemoveActionRow(int id) override;
  void FillClientList(const std::vector<CDeviceInfo>& devices) override;
  void SetClientRowImage(int row, bool on) override;
  void SetGuideText(GuideColour colour, const std::string& text) override;

  // What the view holds (user-interface thread).
  std::vector<int> m_rowIds;
  std::vector<std::string> m_clientNames;
  std::string m_guideText;
  GuideColour m_guideColour = GuideColour::Gray;

 private:
  void OnUi(const std::function<void()>& fn);
};

class CPlainFrame : public CFrameWnd, public IMainWindowHost {
  DECLARE_DYNCREATE(CPlainFrame)
 public:
  CPlainFrame();
  ~CPlainFrame() override;

  CSyncBridge& Bridge() { return m_bridge; }

  // IMainWindowHost.
  IMainView* View() override;
  void ShowRecordCount(const char* paneText) override;
  void OpenSettings() override;
  void MarkCycleDue() override;
  void CloseForGood() override;
  int MessageBox(const char* text, const char* caption, UINT type) override;

  BOOL PreCreateWindow(CREATESTRUCT& cs) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

  // What the host calls left behind, for the program's tests.
  std::string m_strRecordCount;
  int m_nSettingsRequests = 0;
  int m_nCycleDue = 0;

 protected:
  int OnCreate(LPCREATESTRUCT cs);
  void OnClose();
  DECLARE_MESSAGE_MAP()

 private:
  CSyncBridge m_bridge;
};
