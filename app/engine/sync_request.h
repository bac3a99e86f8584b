// The request block through which a worker thread has the user-interface thread
// run one synchronizer operation, and the worker's blocking request functions.
//
// The pattern: the worker fills g_syncRequest and posts WM_CRVINS_ofKD16 /
// CRVINS_RUN_REQUEST to the main window's target (Post), then polls the busy
// flag every 500 ms (Wait). The bridge (sync_bridge.h) runs the operation on the
// user-interface thread; a synchronous one ends at once, an asynchronous one
// when its completion (WM_SYNC_REQUEST_DONE with the request's token) arrives.
// The worker wakes as soon as its request has ended (the 500 ms are the longest
// it sleeps between looks).
// The watchdog (TIMER_WATCHDOG, 10 min) runs from Post until the request ends:
// it cancels the operation, and when even that brings no completion within
// kWatchdogGraceMs the request ends with E_ABORT. So every request ends.
//
// Threads: Post and Wait from a worker (Wait sleeps: never on the user-interface
// thread, which runs the request); Send from the user-interface thread. One
// request at a time: a Post while one is in flight is refused.
#pragma once

#include <atomic>
#include <mutex>
#include <string>

#include "platform/win/types.h"

enum SyncRequestOp {
  REQ_STARTUP_LOGIN = 0,  // posted by the main window's creation; nothing waits for it
  REQ_LOGIN = 1,
  REQ_LOGOUT = 2,
  REQ_OPEN_FOLDERS = 3,
  REQ_CLOSE_FOLDERS = 4,
  REQ_SAVE_FILE = 5,
  REQ_DELETE_FILE = 6,
  REQ_SYNC_INBOX = 7,
  REQ_SYNC_OUTBOX = 8,
  REQ_SYNC_CONTACT = 9,
  REQ_DEVICE_LIST = 10,
  REQ_PUSH_NOTIFY = 11,
};

class SyncRequest {
 public:
  // Fills the block (op, the folder id and file name of REQ_SAVE_FILE and
  // REQ_DELETE_FILE), arms the watchdog on owner and posts CRVINS_RUN_REQUEST.
  // False (nothing changed) while another request is in flight. A post that
  // fails ends the request at once, failed.
  bool Post(HWND owner, int op, int folderId = 0, const std::string& fileName = {});
  // The same run at once through SendMessageA, without a watchdog; the request
  // has ended when it returns. User-interface thread (owner's thread) only.
  bool Send(HWND owner, int op, int folderId = 0, const std::string& fileName = {});
  // Waits until the request is no longer busy (500 ms at most between looks), stops
  // the watchdog, writes the operation's failure event (level 3) when it failed
  // (REQ_STARTUP_LOGIN writes none; a save or delete of the same file failing
  // with the same HRESULT is written once a run) and returns whether it succeeded.
  BOOL Wait();

  // The outcome, valid once Busy() is false. Result(): the failing HRESULT,
  // 0 on success, but S_FALSE for a folder sync that left items out.
  bool Busy() const { return m_bBusy.load(); }
  BOOL Succeeded() const;
  HRESULT Result() const;
  int FolderId() const;  // for folder requests: the folder worked on last
  int Op() const;
  // An asynchronous operation has started and its completion is awaited;
  // *token (may be null) receives the sink's token of it.
  bool Pending(UINT* token = nullptr) const;

 private:
  friend class CSyncBridge;
  enum class State { Idle, Posted, Running, Pending };
  struct Params {
    int op = 0;
    int folderId = 0;
    std::string fileName;
  };
  bool Fill(HWND owner, int op, int folderId, const std::string& fileName, bool watchdog, UINT* seq);
  // Bridge side (user-interface thread).
  bool BeginRun(UINT seq, Params* params);
  void SetFolderId(int folderId);
  void SetPending(UINT token, int operation);
  bool IsPending(UINT token, int operation) const;
  void Finish(BOOL success, HRESULT hr);
  void DisarmWatchdog();
  std::string FileName() const;

  mutable std::mutex m_lock;  // the fields below
  State m_state = State::Idle;
  UINT m_nSeq = 0;
  int m_nOp = 0;
  BOOL m_bSuccess = FALSE;
  HRESULT m_hr = 0;
  int m_nFolderId = 0;
  std::string m_strFileName;
  HWND m_pOwner = nullptr;
  bool m_bWatchdogArmed = false;
  UINT m_uToken = 0;     // the sink's token of the pending operation
  int m_nPendingOp = 0;  // its SyncOperation code
  std::atomic<bool> m_bBusy{false};
  HANDLE m_hEnded = nullptr;  // set when the request ends; made with the first request
};

// The main window's one request block.
extern SyncRequest g_syncRequest;

// The worker's blocking requests: each posts to g_hMainWnd, waits and returns
// the outcome of SyncRequest::Wait. Those with a status text show it in blue on
// g_pView's guide while they run and "稼動 ( 監視中 )" afterwards.
BOOL SyncLogin();          // "稼動 ( ログイン )"
BOOL SyncLogout();         // "稼動 ( ログアウト )"
BOOL SyncOpenFolders();    // "稼動 ( 同期フォルダ オープン中)"; opens every folder not yet open
BOOL SyncCloseFolders();   // "稼動 ( 同期フォルダ クローズ中 )"; closes the open ones
BOOL SyncInbox();          // "稼動 ( Inbox同期中 )"
BOOL SyncOutbox();         // "稼動 ( Outbox同期中 )"; items left out (S_FALSE) are said once a run
BOOL SyncContact();        // "稼動 ( Contact同期中 )"
BOOL SyncPushNotify();     // "稼動 ( モバイルデバイスにプッシュ通知 )"
BOOL SyncGetDeviceList();  // once per run: later calls succeed at once
BOOL SyncSaveFile(int folderId, const std::string& name);    // name relative to the sync folder
BOOL SyncDeleteFile(int folderId, const std::string& name);
// User-interface thread (closing, the wizard): closes the open folders at once.
BOOL SyncCloseFoldersNow();
