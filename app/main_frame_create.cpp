// Creating the main window: bars, tray icon, the fax engine, the synchronizer
// with the saved proxy, the tick, and the start-up login check or the wizard.
#include "app/engine/app_core.h"
#include "app/engine/app_flags.h"
#include "app/engine/app_messages.h"
#include "app/engine/fax_engine_watch.h"
#include "app/engine/sync_cycle.h"
#include "app/engine/sync_request.h"
#include "app/kdwcrv_app.h"
#include "app/main_frame.h"
#include "faxapi/kdw_ssio.h"
#include "faxserver/fax_engine.h"
#include "platform/win/file.h"

namespace {
constexpr UINT kIndicators[] = {ID_INDICATOR_COUNT};
}  // namespace

BOOL CMainFrame::PreCreateWindow(CREATESTRUCT& cs) {
  // Exactly the overlapped style: no document name joins the caption.
  cs.style = static_cast<LONG>(WS_OVERLAPPEDWINDOW);
  cs.cx = 620;
  cs.cy = 530;
  cs.lpszName = kAppCaption;
  cs.lpszClass = kCrvWindowClass;
  return CFrameWnd::PreCreateWindow(cs);
}

int CMainFrame::OnCreate(LPCREATESTRUCT cs) {
  if (CFrameWnd::OnCreate(cs) == -1) return -1;

  if (!m_wndToolBar.CreateEx(this, TBSTYLE_FLAT,
                             WS_CHILD | WS_VISIBLE | CBRS_TOP | CBRS_GRIPPER | CBRS_TOOLTIPS | CBRS_FLYBY |
                                 CBRS_SIZE_DYNAMIC) ||
      !m_wndToolBar.LoadToolBar(IDR_MAINFRAME))
    return -1;
  m_wndToolBar.SetBarStyle(m_wndToolBar.GetBarStyle() | CBRS_TOOLTIPS | CBRS_FLYBY | CBRS_SIZE_DYNAMIC);

  m_trayIcon.SetNotificationWnd(this, WM_TRAY_NOTIFY);
  m_trayIcon.SetIcon(IDR_TRAY);

  if (!m_wndStatusBar.Create(this, WS_CHILD | WS_VISIBLE | CBRS_BOTTOM, AFX_IDW_STATUS_BAR) ||
      !m_wndStatusBar.SetIndicators(kIndicators, 1))
    return -1;

  m_bridge.SetOwner(m_hWnd);
  // The scheduler makes the cycle mutex.
  m_scheduler = std::make_unique<CScheduler>(this);
  if (!g_hCycleMutex.load()) return -1;

  ShowActionCount();

  // Blocks up to 10 s while a missing engine starts (the demo starts it first).
  CheckFaxEngine(nullptr);

  CAppCore* core = GetAppCore();
  if (core) core->m_nStartDelay = 10;

  char result[261] = {};
  if (KdwSSIoGetResultFolder(result, sizeof result) && result[0] && !PathFileExistsA(result))
    CreateDirectoryA(result, nullptr);

  if (m_bridge.CreateSynchronizer() < 0) return -1;

  ProxySetting proxy;
  if (core) core->LoadProxySetting(&proxy);
  m_bridge.ApplyProxy(proxy);  // a proxy the synchronizer refuses is not reported

  SetTimer(TIMER_TICK, 1000);
  m_bExitOnClose = FALSE;

  CKdwCRVApp* app = GetKdwCRVApp();
  const bool setCrv = app && app->m_bSetCrv;
  if (!setCrv && core && core->AutoLoginReady() && g_bComReady)
    g_syncRequest.Post(m_hWnd, REQ_STARTUP_LOGIN);
  else
    PostMessage(WM_CRVINS_ofKD16, CRVINS_OPEN_SETTINGS, 0);
  return 0;
}
