/*
 * Connects the main window's message loop to the synchronizer component. CreateSynchronizer sets
 * up the component library, the synchronizer and its notification sink, and ReleaseSynchronizer
 * undoes them. WindowProc routes the three registered messages, request completions and the two
 * watchdog timers to their handlers. On CRVINS_RUN_REQUEST, RunRequest runs the request held in
 * g_syncRequest: it either finishes the request at once or starts an asynchronous operation. That
 * operation's token-stamped outcome later arrives as WM_SYNC_REQUEST_DONE and is applied by
 * OnRequestDone, while the watchdog cancels a hung operation and the grace timer fails the request
 * if no outcome follows.
 */
#include "app/engine/sync_bridge.h"

#include <cstdio>
#include <cstdlib>
#include <new>

#include "app/engine/app_core.h"
#include "app/engine/app_flags.h"
#include "app/engine/app_helper.h"
#include "app/engine/app_messages.h"
#include "app/engine/main_view.h"
#include "app/engine/main_window_host.h"
#include "foundation/record_files.h"
#include "platform/com/creation.h"

namespace {

constexpr UINT kMbIconError = 0x10;  // MB_ICONERROR

constexpr const char* kPushText = "新着FAXがあります。";

// The captions of the wizard's dialogs, in the order they are looked for.
constexpr const char* kWizardTitles[] = {
    "Cirrova専用サーバー「Cirrovaサービス」に登録",
    "Cirrovaサービスにログイン",
    "グループIDの登録",
    "通信設定",
};

// Folder operations count S_FALSE as success as well as S_OK; this is used for opening, closing
// and folder syncs.
bool FolderResultOk(HRESULT hr) { return hr == S_OK || hr == S_FALSE; }

void UpdateAnyFolderOpen() {
  // Recomputes the summary flag from the per-folder flags 1, 2 and 3; entry 0 is not looked at.
  g_bSyncFoldersOpen = g_bSyncFolderOpen[1] || g_bSyncFolderOpen[2] || g_bSyncFolderOpen[3];
}

}  // namespace

CSyncBridge::CSyncBridge(IMainWindowHost* host) : m_pHost(host) {}

CSyncBridge::~CSyncBridge() {
  // Holding any one of the three pieces triggers the full release, which also fails a pending
  // request and resets the shared folder and readiness flags.
  if (m_bReady || m_pSynchronizer || m_pNotify) ReleaseSynchronizer();
  // Clears the published main window only while it is still this bridge's owner, so a window
  // published by someone else is left alone.
  if (g_hMainWnd.load() == m_hOwner) g_hMainWnd = nullptr;
}

void CSyncBridge::SetOwner(HWND owner) {
  m_hOwner = owner;
  // The owner is also published globally, so code outside the bridge can post to the same window.
  g_hMainWnd = owner;
}

// --- The synchronizer ---------------------------------------------------------------

int CSyncBridge::CreateSynchronizer() {
  // Shows the step's code through the host, when there is one, and returns its negative: steps 1,
  // 2 and 3 give -1, -2 and -3.
  auto fail = [this](int code) {
    char text[160];
    std::snprintf(text, sizeof text, "同期コンポーネントの初期化に失敗しました(%d)。\nKeldora Cirrovaマネージャ を終了します。",
                  code);
    if (m_pHost) m_pHost->MessageBox(text, kAppCaption, kMbIconError);
    return -code;
  };
  // Kept so that ReleaseSynchronizer balances it with CoUninitialize only when it succeeded;
  // S_FALSE (already initialised on this thread) counts as success and is balanced too.
  m_hrCoInit = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  if (FAILED(m_hrCoInit)) return fail(1);
  HRESULT hr = CoCreateInstance(CLSID_DPSynchronizer, nullptr, CLSCTX_INPROC_SERVER, IID_IDPSynchronizer,
                                m_pSynchronizer.PutVoid());
  // Each failure path undoes the earlier steps in reverse order, so a failed creation leaves
  // nothing held and m_bReady false.
  if (FAILED(hr) || !m_pSynchronizer) {
    m_pSynchronizer.Reset();
    CoUninitialize();
    return fail(2);
  }
  // The sink starts pointed at the owner with the plain notify message; StartAsync redirects it
  // for each asynchronous request.
  m_pNotify.Attach(new CSynchronizerNotify);
  m_pNotify->SetWindow(m_hOwner);
  m_pNotify->SetMessage(WM_SYNC_NOTIFY);
  if (FAILED(m_pSynchronizer->Advise(m_pNotify.Get()))) {
    m_pNotify.Reset();
    m_pSynchronizer.Reset();
    CoUninitialize();
    return fail(3);
  }
  CAppCore* core = GetAppCore();
  com::Bstr work = com::Bstr::FromCp932(core ? core->m_szWorkFolder : "");
  m_pSynchronizer->SetWorkFolder(work.Get());
  m_bReady = true;
  // Both flags are set only after every step has succeeded; RunSyncCycle checks g_bComReady before
  // doing any work.
  g_bComReady = true;
  return 0;
}

void CSyncBridge::ReleaseSynchronizer() {
  // A request still waiting would never hear of its operation again.
  if (g_syncRequest.Pending(nullptr)) Fail(E_ABORT);
  // The teardown runs only when creation finished; otherwise only the flags below are reset.
  if (m_bReady && m_pSynchronizer && m_pNotify) {
    m_pSynchronizer->Unadvise(m_pNotify.Get());
    // Unadvise called from inside a callback would not wait: make sure none runs.
    m_pNotify->WaitForCallbacks();
    // With no window set, the sink posts nothing, so a late callback cannot reach the owner.
    m_pNotify->SetWindow(nullptr);
    m_pNotify.Reset();
    m_pSynchronizer.Reset();
    if (SUCCEEDED(m_hrCoInit)) CoUninitialize();
  }
  m_bReady = false;
  // Every folder counts as closed afterwards, so a later RunOpenFolders opens all of them again.
  for (auto& open : g_bSyncFolderOpen) open = false;
  g_bSyncFoldersOpen = false;
  g_bComReady = false;
}

HRESULT CSyncBridge::ApplyProxy(const ProxySetting& s) {
  // Returns E_UNEXPECTED before creation and S_FALSE when proxy use is off, so the caller can tell
  // that nothing was set.
  if (!m_pSynchronizer) return E_UNEXPECTED;
  if (!s.bUseProxy) return S_FALSE;
  // Credentials are passed when either the user or the password is non-empty.
  BOOL credentials = !s.strUser.empty() || !s.strPassword.empty();
  com::Bstr server = com::Bstr::FromCp932(s.strServer), user = com::Bstr::FromCp932(s.strUser),
            password = com::Bstr::FromCp932(s.strPassword);
  if (!server.Get() || !user.Get() || !password.Get()) return E_OUTOFMEMORY;
  // The port string is parsed with atoi, so a non-numeric port becomes 0.
  return m_pSynchronizer->SetProxy(s.nTargetPort, server.Get(), std::atoi(s.strPort.c_str()), credentials,
                                   user.Get(), password.Get());
}

// --- Messages -------------------------------------------------------------------------------

BOOL CSyncBridge::WindowProc(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  LRESULT r = 0;
  // Message 0 is rejected first, so a registered message id of 0 can never match one of the
  // branches below.
  if (message == 0) return FALSE;
  if (message == WM_MAINCTL_ofKD16) {
    r = OnMainCtl(wParam);
  } else if (message == WM_CRVINS_ofKD16) {
    r = OnCrvIns(wParam, lParam);
  } else if (message == WM_CRVNOTI_ofKD16) {
    r = OnCrvNoti(wParam);
  } else if (message == WM_SYNC_REQUEST_DONE) {
    // Events pass on to the main window unhandled; only outcomes are applied here.
    if (SyncNotifyOperation(lParam) == SYNCOP_EVENT) return FALSE;
    OnRequestDone(wParam, lParam);
  } else if (message == WM_TIMER && wParam == TIMER_WATCHDOG) {
    OnWatchdog();
    return FALSE;  // the timer message goes on as an ordinary tick
  } else if (message == WM_TIMER && wParam == TIMER_WATCHDOG_GRACE) {
    OnWatchdogGrace();
  } else {
    return FALSE;
  }
  // result may be null; the handler's value is then dropped.
  if (result) *result = r;
  return TRUE;
}

LRESULT CSyncBridge::OnMainCtl(WPARAM code) {
  if (code == MAINCTL_SYNC_NOW || code == MAINCTL_SYNC_NOW2) {
    if (m_pHost) m_pHost->MarkCycleDue();
    // Besides marking the next cycle due, a sync-now resets the outbox stamp; a reset made during
    // a running cycle survives that cycle's EndOutboxScan, whose compare-exchange only replaces
    // the stamp it read.
    g_dwLastOutboxTick = 0xFFFFFFFFu;
  }
  return 1;
}

LRESULT CSyncBridge::OnCrvIns(WPARAM code, LPARAM lParam) {
  switch (code) {
    case CRVINS_OPEN_SETTINGS:
      // Undoes the skip of 10 ticks that CRVNOTI_OPEN_SETTINGS set before posting this code.
      g_nSkipTicks = 0;
      // While the settings are already open, the existing wizard window is raised instead of a
      // second one being opened.
      if (g_bInSettings) BringSettingsToFront();
      else if (m_pHost) m_pHost->OpenSettings();
      return 0;
    case CRVINS_UPDATE_COUNT: {
      CAppCore* core = GetAppCore();
      char text[64];
      // Without an app core the count shown is 0.
      std::snprintf(text, sizeof text, "動作記録件数 %5d 件", core ? static_cast<int>(core->ActionRecordCount()) : 0);
      if (m_pHost) m_pHost->ShowRecordCount(text);
      return 0;
    }
    // lParam carries the request's sequence number; RunRequest ignores it unless it names the
    // request in flight.
    case CRVINS_RUN_REQUEST: RunRequest(static_cast<UINT>(lParam)); return 1;
    default: return 1;
  }
}

LRESULT CSyncBridge::OnCrvNoti(WPARAM code) {
  switch (code) {
    case CRVNOTI_OPEN_SETTINGS:
      // Refused with 0 while a worker thread runs a cycle; otherwise ticks are skipped and the
      // opening is posted instead of being done inside this handler.
      if (g_hWorkerThread.load()) return 0;
      g_nSkipTicks = 10;
      PostMessageA(m_hOwner, WM_CRVINS_ofKD16, CRVINS_OPEN_SETTINGS, 0);
      return 1;
    case CRVNOTI_EXIT:
      if (m_pHost) m_pHost->CloseForGood();
      return 1;
    default: return 1;
  }
}

void CSyncBridge::BringSettingsToFront() {
  // The first caption that has a window is brought forward; if none is found, nothing happens.
  for (const char* title : kWizardTitles)
    if (HWND w = FindWindowA(nullptr, title)) {
      SetForegroundWindow(w);
      return;
    }
}

// --- Running a request -------------------------------------------------------------------------

void CSyncBridge::Fail(HRESULT hr) { g_syncRequest.Finish(FALSE, hr); }
void CSyncBridge::Succeed() { g_syncRequest.Finish(TRUE, S_OK); }

template <class Call>
HRESULT CSyncBridge::StartAsync(int operation, Call call) {
  // The sink gets its fresh token before the call, so an outcome delivered during the call already
  // carries it.
  UINT token = m_pNotify->BeginRequest(m_hOwner, WM_SYNC_REQUEST_DONE, operation);
  g_syncRequest.SetPending(token, operation);
  HRESULT hr = call();
  // Any immediate result other than S_OK, S_FALSE included, means nothing started: the token is
  // spent and the sink returns to plain notifications.
  if (hr != S_OK) {
    m_pNotify->EndRequest();
    m_pNotify->SetMessage(WM_SYNC_NOTIFY);
  }
  return hr;
}

template <class Call>
void CSyncBridge::Start(int operation, Call call) {
  if (HRESULT hr = StartAsync(operation, call); hr != S_OK) Fail(hr);
}

void CSyncBridge::RunRequest(UINT seq) {
  SyncRequest::Params p;
  if (!g_syncRequest.BeginRun(seq, &p)) return;  // not the request in flight
  // Fails instead of returning, so the request still gets an outcome.
  if (!m_pSynchronizer || !m_pNotify) {
    Fail(E_UNEXPECTED);
    return;
  }
  try {
    RunRequestOp(p.op);
  } catch (const std::bad_alloc&) {
    // A bad_alloc thrown inside an operation spends any token already begun before the request is
    // failed.
    m_pNotify->EndRequest();
    Fail(E_OUTOFMEMORY);
  }
}

void CSyncBridge::RunRequestOp(int op) {
  IDPSynchronizer* s = m_pSynchronizer.Get();
  switch (op) {
    case REQ_STARTUP_LOGIN:
    case REQ_LOGIN: RunLogin(op); return;
    case REQ_LOGOUT: {
      // The sink carries the login-state code while the synchronous query runs.
      m_pNotify->SetOperation(SYNCOP_LOGIN_STATE);
      BOOL loggedIn = FALSE;
      if (HRESULT hr = s->IsLoggedIn(&loggedIn); hr != S_OK) return Fail(hr);
      // When nobody is logged in, the request succeeds without calling Logout.
      if (!loggedIn) return Succeed();
      return Start(SYNCOP_LOGOUT, [s] { return s->Logout(); });
    }
    case REQ_OPEN_FOLDERS: RunOpenFolders(); return;
    case REQ_CLOSE_FOLDERS: RunCloseFolders(); return;
    case REQ_SAVE_FILE:
    case REQ_DELETE_FILE: {
      // File name and folder id come from the request's stored parameters; save and delete are
      // synchronous and finish the request at once.
      com::Bstr name = com::Bstr::FromCp932(g_syncRequest.FileName());
      if (!name.Get()) return Fail(E_OUTOFMEMORY);
      auto id = static_cast<SyncFolderId>(g_syncRequest.FolderId());
      HRESULT hr = op == REQ_SAVE_FILE ? s->SaveFile(id, name.Get()) : s->DeleteFile(id, name.Get());
      return hr == S_OK ? Succeed() : Fail(hr);
    }
    case REQ_SYNC_INBOX:
    case REQ_SYNC_OUTBOX:
    case REQ_SYNC_CONTACT: {
      // The arithmetic takes the three request codes and the folder ids as running in the same
      // order: REQ_SYNC_OUTBOX, one past REQ_SYNC_INBOX, gives the folder one past
      // SYNC_FOLDER_INBOX.
      auto id = static_cast<SyncFolderId>(op - REQ_SYNC_INBOX + SYNC_FOLDER_INBOX);
      return Start(SYNCOP_SYNC_FOLDER, [s, id] { return s->SyncFolder(id); });
    }
    case REQ_DEVICE_LIST:
      // One list per run of the program; the device dialog fetches its own.
      if (m_pNotify->DeviceListReceived()) return Succeed();
      // The list is emptied before each fetch, since OnResultList appends what it reads.
      m_pNotify->ClearDeviceList();
      return Start(SYNCOP_DEVICE_LIST, [s] { return s->GetDeviceList(); });
    case REQ_PUSH_NOTIFY: {
      com::Bstr text = com::Bstr::FromCp932(kPushText);
      if (!text.Get()) return Fail(E_OUTOFMEMORY);
      // text is captured by reference; Start calls the lambda before returning, while text is
      // still alive.
      return Start(SYNCOP_PUSH_NOTIFICATION, [s, &text] { return s->PushNotification(text.Get()); });
    }
    default:
      // Nothing can run it: ending it keeps the worker from waiting for ever.
      return Fail(E_INVALIDARG);
  }
}

void CSyncBridge::RunLogin(int op) {
  auto failed = [this, op](HRESULT hr) {
    // If the startup login fails before any account is verified, the settings opening is posted
    // before the request fails.
    if (op == REQ_STARTUP_LOGIN && !g_bAccountVerified)
      PostMessageA(m_hOwner, WM_CRVINS_ofKD16, CRVINS_OPEN_SETTINGS, 0);
    Fail(hr);
  };
  IDPSynchronizer* s = m_pSynchronizer.Get();
  m_pNotify->SetOperation(SYNCOP_LOGIN_STATE);
  BOOL loggedIn = FALSE;
  if (HRESULT hr = s->IsLoggedIn(&loggedIn); hr != S_OK) return failed(hr);
  // Logged in already: nothing to do. Only a login with the stored account
  // verifies it, so the flag is left as it is.
  if (loggedIn) return Succeed();
  std::string mail, group, password;
  BOOL autoLogin = FALSE;
  // The stored account; only the group and the password are used for the login.
  CAppHelper().GetCloudAccount(&mail, &group, &password, &autoLogin);
  com::Bstr g = com::Bstr::FromCp932(group), p = com::Bstr::FromCp932(password);
  if (!g.Get() || !p.Get()) return failed(E_OUTOFMEMORY);
  // On S_OK the request stays pending until the login's outcome reaches OnRequestDone; any other
  // immediate result fails it through the same lambda.
  if (HRESULT hr = StartAsync(SYNCOP_LOGIN, [&] { return s->Login(g.Get(), p.Get()); }); hr != S_OK) failed(hr);
}

void CSyncBridge::RunOpenFolders() {
  IDPSynchronizer* s = m_pSynchronizer.Get();
  // Opens each closed folder synchronously, in id order; the first failure stops the loop, so
  // folders opened before it stay open and marked.
  for (int id = SYNC_FOLDER_INBOX; id <= SYNC_FOLDER_CONTACT; ++id) {
    if (g_bSyncFolderOpen[id]) continue;
    // The folder id is recorded first, so a failure names the folder it happened on.
    g_syncRequest.SetFolderId(id);
    com::Bstr path = com::Bstr::FromCp932(CAppHelper().GetAppFolder(id));
    if (!path.Get()) return Fail(E_OUTOFMEMORY);
    // The sink is pointed back at the owner before each opening.
    m_pNotify->SetWindow(m_hOwner);
    m_pNotify->SetOperation(SYNCOP_OPEN_FOLDER);
    HRESULT hr = s->OpenSyncFolder(static_cast<SyncFolderId>(id), path.Get());
    if (!FolderResultOk(hr)) {
      UpdateAnyFolderOpen();
      return Fail(hr);
    }
    g_bSyncFolderOpen[id] = true;
    UpdateAnyFolderOpen();
  }
  Succeed();
}

void CSyncBridge::RunCloseFolders() {
  IDPSynchronizer* s = m_pSynchronizer.Get();
  HRESULT firstFailure = S_OK;
  int failedFolder = 0;
  // Unlike opening, closing tries every open folder; folders that close are marked closed, and
  // only the first failure is kept.
  for (int id = SYNC_FOLDER_INBOX; id <= SYNC_FOLDER_CONTACT; ++id) {
    if (!g_bSyncFolderOpen[id]) continue;
    g_syncRequest.SetFolderId(id);
    HRESULT hr = s->CloseSyncFolder(static_cast<SyncFolderId>(id));
    if (FolderResultOk(hr)) {
      g_bSyncFolderOpen[id] = false;
    } else if (firstFailure == S_OK) {
      firstFailure = hr;
      failedFolder = id;
    }
  }
  UpdateAnyFolderOpen();
  if (firstFailure == S_OK) return Succeed();
  // The request ends naming the first folder that failed, not the last one tried.
  g_syncRequest.SetFolderId(failedFolder);
  Fail(firstFailure);
}

void CSyncBridge::OnRequestDone(WPARAM wParam, LPARAM lParam) {
  // wParam holds the result; lParam holds the operation in its low half and the token in its high
  // half.
  const HRESULT hr = SyncNotifyResult(wParam);
  const int operation = SyncNotifyOperation(lParam);
  // Only an outcome matching both the pending token and operation is applied; anything else is
  // logged at development level and dropped.
  if (!g_syncRequest.IsPending(SyncNotifyToken(lParam), operation)) {
    WriteEventLog(EVENTLOG_DEVELOP, "[ 同期要求 ] 待っていない完了を破棄しました。OPERATION[ %d ]。HRESULT[ %08X ]",
                  operation, static_cast<unsigned>(hr));
    return;
  }
  // The request code, not the operation code, decides how the result is judged.
  const int op = g_syncRequest.Op();
  bool ok = false;
  try {
    ok = ApplyCompletion(op, hr);
  } catch (const std::bad_alloc&) {
    if (m_pNotify) m_pNotify->SetMessage(WM_SYNC_NOTIFY);
    return Fail(E_OUTOFMEMORY);
  }
  // The sink goes back to plain notifications whether or not applying the completion threw.
  if (m_pNotify) m_pNotify->SetMessage(WM_SYNC_NOTIFY);
  // A folder sync's S_FALSE (items it left out) stays in the outcome: it may hide a request.
  if (ok) g_syncRequest.Finish(TRUE, hr == S_FALSE ? S_FALSE : S_OK);
  else Fail(hr);
}

bool CSyncBridge::ApplyCompletion(int op, HRESULT hr) {
  bool ok = false;
  switch (op) {
    case REQ_STARTUP_LOGIN:
    case REQ_LOGIN:
      ok = hr == S_OK;
      if (ok) {
        // A successful login records the first login on the core and marks the account verified,
        // which RunSyncCycle requires.
        if (CAppCore* core = GetAppCore()) core->SetFirstLogin(TRUE);
        g_bAccountVerified = true;
      } else if (op == REQ_STARTUP_LOGIN && !g_bAccountVerified) {
        PostMessageA(m_hOwner, WM_CRVINS_ofKD16, CRVINS_OPEN_SETTINGS, 0);
      }
      break;
    case REQ_SYNC_INBOX:
    case REQ_SYNC_OUTBOX:
    // S_FALSE from a folder sync counts as success and is carried into the finished request.
    case REQ_SYNC_CONTACT: ok = FolderResultOk(hr); break;
    case REQ_DEVICE_LIST:
      ok = hr == S_OK;
      // On success the view, when there is one, is filled from the sink's device list.
      if (ok && m_pHost)
        if (IMainView* view = m_pHost->View()) view->FillClientList(m_pNotify->Devices());
      break;
    default: ok = hr == S_OK; break;
  }
  return ok;
}

// --- The watchdog -------------------------------------------------------------------------------

void CSyncBridge::OnWatchdog() {
  // Disarmed on every tick that reaches here, whether or not a request is pending.
  g_syncRequest.DisarmWatchdog();
  UINT token = 0;
  if (!g_syncRequest.Pending(&token) || !m_pSynchronizer) return;
  m_pSynchronizer->Cancel();
  // The aborted operation should now complete; should it not, the grace timer ends the request.
  m_uGraceToken = token;
  // The token is saved so that the grace timer acts only on this same request, and only if it is
  // still pending.
  SetTimer(m_hOwner, TIMER_WATCHDOG_GRACE, kWatchdogGraceMs, nullptr);
}

void CSyncBridge::OnWatchdogGrace() {
  // Killed at once, so it fires only once per cancel.
  KillTimer(m_hOwner, TIMER_WATCHDOG_GRACE);
  UINT token = 0;
  // Does nothing if the request finished meanwhile or another request took its place.
  if (!g_syncRequest.Pending(&token) || token != m_uGraceToken) return;
  if (m_pNotify) {
    // Spending the token makes a late outcome of the cancelled operation arrive as stray and be
    // dropped.
    m_pNotify->EndRequest();
    m_pNotify->SetMessage(WM_SYNC_NOTIFY);
  }
  if (g_syncRequest.Op() == REQ_STARTUP_LOGIN && !g_bAccountVerified)
    PostMessageA(m_hOwner, WM_CRVINS_ofKD16, CRVINS_OPEN_SETTINGS, 0);
  Fail(E_ABORT);
}
