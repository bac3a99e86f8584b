// The user-interface side of the main window's requests: it creates and owns
// the synchronizer and its notification sink, runs g_syncRequest when
// CRVINS_RUN_REQUEST arrives, applies the completions, runs the watchdog, and
// handles the codes of the three registered messages. The main window owns one
// and lets it see every message of its target first (WindowProc); headless
// tests give it a plain platform/win target.
//
// User-interface thread only (the owner target's thread).
//
// Messages it consumes: WM_MAINCTL_ofKD16, WM_CRVINS_ofKD16, WM_CRVNOTI_ofKD16
// (every code), WM_SYNC_REQUEST_DONE other than events (SYNCOP_EVENT goes on),
// WM_TIMER of TIMER_WATCHDOG_GRACE. WM_TIMER of TIMER_WATCHDOG is acted on
// (Cancel) and then goes on to the main window as an ordinary tick. Both timers
// work whatever the wizard or closing state, so a hung operation cannot hold a
// worker, the wizard or the exit.
//
// Completions: only the outcome with the pending request's token and operation
// code is applied; any other (late, foreign, or while nothing waits) is dropped
// with an event at level 5.
#pragma once

#include "app/engine/sync_notify.h"
#include "app/engine/sync_request.h"
#include "platform/com/unknown.h"
#include "syncapi/synchronizer.h"

struct ProxySetting;
class IMainWindowHost;

class CSyncBridge {
 public:
  explicit CSyncBridge(IMainWindowHost* host);
  // Releases the synchronizer and the sink when they are still held.
  ~CSyncBridge();
  CSyncBridge(const CSyncBridge&) = delete;
  CSyncBridge& operator=(const CSyncBridge&) = delete;

  // The main window's target: requests run there, timers are set on it.
  // Publishes it as g_hMainWnd (null clears it).
  void SetOwner(HWND owner);
  HWND Owner() const { return m_hOwner; }

  // The component library for this thread, the synchronizer by class id, the
  // sink (pointed at the owner with WM_SYNC_NOTIFY), Advise, the work folder.
  // 0, or after the host's message box: -1 (initialisation), -2 (creation),
  // -3 (Advise) with everything undone.
  int CreateSynchronizer();
  // Unadvise, wait for callbacks under way, release sink and synchronizer, end
  // the library when it started here; g_bComReady 0 in every case. No logout.
  void ReleaseSynchronizer();
  // Hands the saved proxy to the synchronizer when its use flag is set
  // (credentials when user or password is given); the result is returned, not judged.
  HRESULT ApplyProxy(const ProxySetting& setting);

  // The synchronizer and the sink, lent to the dialogs (they take their own
  // references); null while not created.
  IDPSynchronizer* Synchronizer() const { return m_pSynchronizer.Get(); }
  CSynchronizerNotify* Notify() const { return m_pNotify.Get(); }

  // The owner's window procedure calls this first: TRUE when the message was
  // consumed (*result then holds its result).
  BOOL WindowProc(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);

 private:
  LRESULT OnMainCtl(WPARAM code);
  LRESULT OnCrvIns(WPARAM code, LPARAM lParam);
  LRESULT OnCrvNoti(WPARAM code);
  void BringSettingsToFront();
  void RunRequest(UINT seq);
  void RunRequestOp(int op);
  // Starts an asynchronous operation: the sink pointed at the owner with
  // WM_SYNC_REQUEST_DONE, the operation and a new token; the request then waits
  // for that token's outcome. Returns the immediate result (not S_OK: not started).
  template <class Call>
  HRESULT StartAsync(int operation, Call call);
  // StartAsync, the request ending failed when it did not start.
  template <class Call>
  void Start(int operation, Call call);
  void RunLogin(int op);
  void RunOpenFolders();
  void RunCloseFolders();
  void Fail(HRESULT hr);
  void Succeed();
  void OnRequestDone(WPARAM wParam, LPARAM lParam);
  // The table's completion column for the request's op: whether it succeeded.
  bool ApplyCompletion(int op, HRESULT hr);
  void OnWatchdog();
  void OnWatchdogGrace();

  IMainWindowHost* m_pHost;
  HWND m_hOwner = nullptr;
  com::ComPtr<IDPSynchronizer> m_pSynchronizer;
  com::ComPtr<CSynchronizerNotify> m_pNotify;
  HRESULT m_hrCoInit = E_FAIL;
  bool m_bReady = false;  // created, advised, work folder given
  UINT m_uGraceToken = 0;  // the request the grace timer is for
};
