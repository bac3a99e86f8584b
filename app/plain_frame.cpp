/*
 * Implements a frame and view that meet the engine's host and view interfaces without drawing
 * anything. The frame owns the sync bridge, which sees every message first. Creation connects the
 * bridge, creates the synchronizer, applies the stored proxy, and then posts either the start-up
 * login request or the settings message. The view records rows, client names and guide text in
 * plain members, with each change carried out on the window's thread. Closing always ends the
 * program.
 */
#include "app/plain_frame.h"

#include <algorithm>

#include "app/engine/app_flags.h"
#include "app/engine/app_messages.h"
#include "app/engine/sync_notify.h"
#include "app/engine/sync_request.h"
#include "app/kdwcrv_app.h"
#include "platform/ui/app.h"

IMPLEMENT_DYNCREATE(CPlainDoc, CDocument)
IMPLEMENT_DYNCREATE(CPlainView, CView)
IMPLEMENT_DYNCREATE(CPlainFrame, CFrameWnd)

// --- The view -----------------------------------------------------------------------

void CPlainView::OnInitialUpdate() { CView::OnInitialUpdate(); }

// Every IMainView call passes through here, so the view's members are changed only on the window's
// thread.
void CPlainView::OnUi(const std::function<void()>& fn) { ui::RunOnWindowThread(m_hWnd, fn); }

void CPlainView::AddActionRow(const ActionRecord& record) {
  OnUi([&] { m_rowIds.push_back(record.nId); });
}

void CPlainView::RemoveActionRow(int id) {
  OnUi([&] {
    // Only the first matching id is removed; an unknown id leaves the list unchanged.
    auto it = std::find(m_rowIds.begin(), m_rowIds.end(), id);
    if (it != m_rowIds.end()) m_rowIds.erase(it);
  });
}

void CPlainView::FillClientList(const std::vector<CDeviceInfo>& devices) {
  OnUi([&] {
    // The names are rebuilt from scratch on each call, so an empty devices vector clears them.
    m_clientNames.clear();
    for (const CDeviceInfo& d : devices) m_clientNames.push_back(d.name);
  });
}

void CPlainView::SetClientRowImage(int, bool) {
  // The plain view shows no images.
}

void CPlainView::SetGuideText(GuideColour colour, const std::string& text) {
  OnUi([&] {
    m_guideColour = colour;
    m_guideText = text;
  });
}

// --- The frame -----------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CPlainFrame, CFrameWnd)
  ON_WM_CREATE()
  ON_WM_CLOSE()
END_MESSAGE_MAP()

CPlainFrame::CPlainFrame() : m_bridge(this) {
  // Because g_bComReady starts false here, OnCreate posts the start-up login only if something
  // sets it between construction and creation.
  g_bComReady = false;
  g_bClosing = false;
}

CPlainFrame::~CPlainFrame() = default;

BOOL CPlainFrame::PreCreateWindow(CREATESTRUCT& cs) {
  cs.style = static_cast<LONG>(WS_OVERLAPPEDWINDOW);
  cs.cx = 620;
  cs.cy = 530;
  cs.lpszName = kAppCaption;
  cs.lpszClass = kCrvWindowClass;
  return CFrameWnd::PreCreateWindow(cs);
}

int CPlainFrame::OnCreate(LPCREATESTRUCT cs) {
  if (CFrameWnd::OnCreate(cs) == -1) return -1;
  m_bridge.SetOwner(m_hWnd);
  // Without a synchronizer, -1 makes the window creation fail.
  if (m_bridge.CreateSynchronizer() < 0) return -1;
  CAppCore* core = GetAppCore();
  ProxySetting proxy;
  if (core) core->LoadProxySetting(&proxy);
  m_bridge.ApplyProxy(proxy);
  CKdwCRVApp* app = GetKdwCRVApp();
  const bool setCrv = app && app->m_bSetCrv;
  // The login check is posted only outside the m_bSetCrv mode, with an account ready and COM
  // ready; otherwise the settings message is posted. Both are posted so that creation finishes
  // first.
  if (!setCrv && core && core->AutoLoginReady() && g_bComReady)
    g_syncRequest.Post(m_hWnd, REQ_STARTUP_LOGIN);
  else
    PostMessage(WM_CRVINS_ofKD16, CRVINS_OPEN_SETTINGS, 0);
  return 0;
}

LRESULT CPlainFrame::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  // When the bridge reports that it handled the message, its result is returned and MFC's own
  // routing is skipped.
  if (m_bridge.WindowProc(message, wParam, lParam, &result)) return result;
  return CFrameWnd::WindowProc(message, wParam, lParam);
}

void CPlainFrame::OnClose() {
  // Without a tray to hide into, closing ends the program the way an exit does.
  g_bClosing = true;
  // The folders are closed, then the synchronizer is released, and the owner is cleared before the
  // frame is destroyed.
  if (g_bSyncFoldersOpen) SyncCloseFoldersNow();
  m_bridge.ReleaseSynchronizer();
  m_bridge.SetOwner(nullptr);
  CFrameWnd::OnClose();
}

// Null when the active view is not a CPlainView.
IMainView* CPlainFrame::View() { return dynamic_cast<CPlainView*>(GetActiveView()); }

// A null pointer is stored as empty text.
void CPlainFrame::ShowRecordCount(const char* paneText) { m_strRecordCount = paneText ? paneText : ""; }

void CPlainFrame::OpenSettings() {
  // The settings wizard is not here yet: the request is only counted.
  ++m_nSettingsRequests;
}

void CPlainFrame::MarkCycleDue() { ++m_nCycleDue; }

// Posted rather than sent, so the close runs after the calling handler has returned.
void CPlainFrame::CloseForGood() { PostMessage(WM_CLOSE); }

int CPlainFrame::MessageBox(const char* text, const char* caption, UINT type) {
  return CWnd::MessageBox(text, caption, type);
}
