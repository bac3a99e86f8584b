/*
 * Carries one synchronizer request at a time from a worker thread to the owner window's thread and
 * back. Fill claims the block under m_lock and stamps it with a fresh sequence number, and Post or
 * Send then deliver that number to the owner window. BeginRun accepts the run only while the block
 * is posted and the number still matches, SetPending may tie it to an asynchronous completion
 * token, and Finish ends it. Finish clears the busy flag and sets the manual-reset end event; Wait
 * watches that event, then copies the outcome and logs any failure. The Sync* wrappers pair one
 * Post with one Wait, showing a status text meanwhile.
 */
#include "app/engine/sync_request.h"

#include <string>

#include "app/engine/app_flags.h"
#include "app/engine/app_messages.h"
#include "app/engine/event_once.h"
#include "app/engine/main_view.h"
#include "app/engine/waiting_notices.h"
#include "foundation/record_files.h"
#include "platform/win/error.h"
#include "platform/win/synch.h"
#include "platform/win/time.h"
#include "platform/win/window.h"

SyncRequest g_syncRequest;

namespace {

// Longest single wait on the end event before the busy flag is checked again; also the sleep used
// when the event is missing or waiting on it fails.
constexpr DWORD kPollMs = 500;

// Shared by every request, so each Fill gets a new number. It is pre-incremented, so the first
// request gets 1. A late CRVINS_RUN_REQUEST carrying an older number is refused by BeginRun.
std::atomic<UINT> g_nextSeq{0};

// Writes one notice-level event naming the operation with the HRESULT as eight hex digits; folder
// requests add the folder id and file requests the file name. Operations not listed here, such as
// REQ_STARTUP_LOGIN, write nothing.
void WriteFailureEvent(int op, HRESULT hr, int folderId, const std::string& fileName) {
  const unsigned h = static_cast<unsigned>(hr);
  switch (op) {
    case REQ_LOGIN: WriteEventLog(EVENTLOG_NOTICE, "[ ログイン ] 失敗しました。HRESULT[ %08X ]", h); break;
    case REQ_LOGOUT: WriteEventLog(EVENTLOG_NOTICE, "[ ログアウト ] 失敗しました。HRESULT[ %08X ]", h); break;
    case REQ_OPEN_FOLDERS:
      WriteEventLog(EVENTLOG_NOTICE, "[ 同期フォルダ 開く ] 失敗しました。HRESULT[ %08X ]。FOLDER[ %d ]", h, folderId);
      break;
    case REQ_CLOSE_FOLDERS:
      WriteEventLog(EVENTLOG_NOTICE, "[ 同期フォルダ 閉じる ] 失敗しました。HRESULT[ %08X ]。FOLDER[ %d ]", h,
                    folderId);
      break;
    case REQ_SAVE_FILE:
      // An item is saved again every cycle until it goes: said once a run for each failure of it.
      if (!FirstTimeInRun("save\n" + fileName + "\n" + std::to_string(h))) break;
      WriteEventLog(EVENTLOG_NOTICE, "[ SaveFile ] 失敗しました。HRESULT[ %08X ]。FILE[ %s ]", h, fileName.c_str());
      break;
    case REQ_DELETE_FILE:
      // Same once-a-run rule as saves but under its own prefix, so a save failure and a delete
      // failure of the same file are each written once.
      if (!FirstTimeInRun("delete\n" + fileName + "\n" + std::to_string(h))) break;
      WriteEventLog(EVENTLOG_NOTICE, "[ DeleteFile ] 失敗しました。HRESULT[ %08X ]。FILE[ %s ]", h, fileName.c_str());
      break;
    case REQ_SYNC_INBOX: WriteEventLog(EVENTLOG_NOTICE, "[ 同期 Inbox ] 失敗しました。HRESULT[ %08X ]", h); break;
    case REQ_SYNC_OUTBOX: WriteEventLog(EVENTLOG_NOTICE, "[ 同期 Outbox ] 失敗しました。HRESULT[ %08X ]", h); break;
    case REQ_SYNC_CONTACT: WriteEventLog(EVENTLOG_NOTICE, "[ 同期 Contact ] 失敗しました。HRESULT[ %08X ]", h); break;
    case REQ_DEVICE_LIST:
      WriteEventLog(EVENTLOG_NOTICE, "[ モバイルデバイスの一覧を取得 ] 失敗しました。HRESULT[ %08X ]", h);
      break;
    case REQ_PUSH_NOTIFY:
      WriteEventLog(EVENTLOG_NOTICE, "[ モバイルデバイスにプッシュ通知 ] 失敗しました。HRESULT[ %08X ]", h);
      break;
    default: break;
  }
}

// Does nothing for a null text or while no view is published.
void ShowStatus(const char* text) {
  if (!text) return;
  if (IMainView* view = g_pView.load()) view->SetGuideText(GuideColour::Blue, text);
}

// Post and wait, the status text shown meanwhile.
BOOL Run(int op, const char* status, int folderId = 0, const std::string& fileName = {}) {
  ShowStatus(status);
  BOOL ok = FALSE;
  // Post returns true even when delivery fails, because it then ends the request itself; Wait then
  // returns at once with that failure and logs it.
  if (g_syncRequest.Post(g_hMainWnd.load(), op, folderId, fileName)) {
    ok = g_syncRequest.Wait();
  } else {
    // Another request is still in flight: this one never started.
    WriteFailureEvent(op, E_UNEXPECTED, folderId, fileName);
  }
  // Only requests that showed a status put the idle text back, so device-list, save and delete
  // calls leave the guide line as it was.
  if (status) ShowStatus(IdleGuideText().c_str());
  return ok;
}

}  // namespace

bool SyncRequest::Fill(HWND owner, int op, int folderId, const std::string& fileName, bool watchdog, UINT* seq) {
  std::lock_guard<std::mutex> g(m_lock);
  // Refuses while a request is in flight and leaves every field unchanged.
  if (m_bBusy.load()) return false;
  m_nSeq = ++g_nextSeq;
  m_nOp = op;
  m_bSuccess = FALSE;
  m_hr = 0;
  m_nFolderId = folderId;
  m_strFileName = fileName;
  m_pOwner = owner;
  m_uToken = 0;
  m_nPendingOp = 0;
  m_state = State::Posted;
  // The end event is manual-reset and made by the first request. It is reset here so that Wait
  // does not see the previous request's signal; if creation failed, Wait falls back to plain
  // sleeping.
  if (!m_hEnded) m_hEnded = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (m_hEnded) ResetEvent(m_hEnded);
  // Armed before the post, so that a request that ends at once cannot leave it running.
  m_bWatchdogArmed = watchdog && owner && SetTimer(owner, TIMER_WATCHDOG, kWatchdogMs, nullptr) != 0;
  // Busy becomes true only once every field holds the new request, still under the lock.
  m_bBusy = true;
  *seq = m_nSeq;
  return true;
}

bool SyncRequest::Post(HWND owner, int op, int folderId, const std::string& fileName) {
  UINT seq = 0;
  if (!Fill(owner, op, folderId, fileName, true, &seq)) return false;
  // With no owner nothing can run the request, so it ends failed at once while Post still reports
  // it as accepted.
  if (!owner) {
    Finish(FALSE, E_UNEXPECTED);
  } else if (!PostMessageA(owner, WM_CRVINS_ofKD16, CRVINS_RUN_REQUEST, static_cast<LPARAM>(seq))) {
    DWORD e = GetLastError();
    // An error code of 0 falls back to E_UNEXPECTED, so a failed post can never be stored as
    // success.
    Finish(FALSE, e ? HRESULT_FROM_WIN32(e) : E_UNEXPECTED);
  }
  return true;
}

bool SyncRequest::Send(HWND owner, int op, int folderId, const std::string& fileName) {
  UINT seq = 0;
  if (!Fill(owner, op, folderId, fileName, false, &seq)) return false;
  // The handler runs on this thread before the call returns; the outcome is read from the block,
  // not from the return value.
  SendMessageA(owner, WM_CRVINS_ofKD16, CRVINS_RUN_REQUEST, static_cast<LPARAM>(seq));
  // A synchronous request has ended here; one that could not run ends failed.
  if (m_bBusy.load()) Finish(FALSE, E_UNEXPECTED);
  return true;
}

BOOL SyncRequest::Wait() {
  HANDLE ended = nullptr;
  {
    std::lock_guard<std::mutex> g(m_lock);
    ended = m_hEnded;
  }
  // Loops on the atomic flag, not the event alone, so a timeout simply repeats the check.
  while (m_bBusy.load()) {
    if (!ended || WaitForSingleObject(ended, kPollMs) == WAIT_FAILED) Sleep(kPollMs);
  }
  int op, folderId;
  BOOL ok;
  HRESULT hr;
  std::string file;
  {
    std::lock_guard<std::mutex> g(m_lock);
    if (m_bWatchdogArmed) {
      KillTimer(m_pOwner, TIMER_WATCHDOG);
      m_bWatchdogArmed = false;
    }
    // The outcome is copied under the lock and the event log is written after the lock is
    // released.
    op = m_nOp;
    ok = m_bSuccess;
    hr = m_hr;
    folderId = m_nFolderId;
    file = m_strFileName;
  }
  if (!ok) WriteFailureEvent(op, hr, folderId, file);
  return ok;
}

BOOL SyncRequest::Succeeded() const {
  std::lock_guard<std::mutex> g(m_lock);
  return m_bSuccess;
}
HRESULT SyncRequest::Result() const {
  std::lock_guard<std::mutex> g(m_lock);
  return m_hr;
}
int SyncRequest::FolderId() const {
  std::lock_guard<std::mutex> g(m_lock);
  return m_nFolderId;
}
int SyncRequest::Op() const {
  std::lock_guard<std::mutex> g(m_lock);
  return m_nOp;
}
std::string SyncRequest::FileName() const {
  std::lock_guard<std::mutex> g(m_lock);
  return m_strFileName;
}

bool SyncRequest::BeginRun(UINT seq, Params* params) {
  std::lock_guard<std::mutex> g(m_lock);
  // Accepts only the request it was posted for. For example, if request 7 has ended and request 8
  // was filled, a late message carrying 7 fails the number check. A request already running or
  // pending is also refused, so each runs at most once.
  if (!m_bBusy.load() || m_state != State::Posted || seq != m_nSeq) return false;
  m_state = State::Running;
  params->op = m_nOp;
  params->folderId = m_nFolderId;
  params->fileName = m_strFileName;
  return true;
}

void SyncRequest::SetFolderId(int folderId) {
  std::lock_guard<std::mutex> g(m_lock);
  m_nFolderId = folderId;
}

// IsPending later matches a completion against both the token and the operation recorded here.
void SyncRequest::SetPending(UINT token, int operation) {
  std::lock_guard<std::mutex> g(m_lock);
  m_state = State::Pending;
  m_uToken = token;
  m_nPendingOp = operation;
}

bool SyncRequest::IsPending(UINT token, int operation) const {
  std::lock_guard<std::mutex> g(m_lock);
  // A token of 0 never matches, because Fill and Finish reset the stored token to 0.
  return m_bBusy.load() && m_state == State::Pending && token != 0 && token == m_uToken &&
         operation == m_nPendingOp;
}

bool SyncRequest::Pending(UINT* token) const {
  std::lock_guard<std::mutex> g(m_lock);
  if (!m_bBusy.load() || m_state != State::Pending) return false;
  if (token) *token = m_uToken;
  return true;
}

void SyncRequest::Finish(BOOL success, HRESULT hr) {
  std::lock_guard<std::mutex> g(m_lock);
  // A second Finish for a request that has already ended does nothing, so the first outcome
  // stands.
  if (!m_bBusy.load()) return;
  m_bSuccess = success;
  // Success keeps S_FALSE so skipped items can be reported and otherwise stores 0; failure stores
  // the HRESULT as given. For example, Finish(TRUE, E_FAIL) stores 0 and Finish(TRUE, S_FALSE)
  // stores 1.
  m_hr = success ? (hr == S_FALSE ? S_FALSE : 0) : hr;
  m_state = State::Idle;
  m_uToken = 0;
  if (m_pOwner) {
    // Both watchdog timers are stopped so that neither fires for a request that has ended.
    KillTimer(m_pOwner, TIMER_WATCHDOG_GRACE);
    if (m_bWatchdogArmed) KillTimer(m_pOwner, TIMER_WATCHDOG);
  }
  m_bWatchdogArmed = false;
  m_bBusy = false;
  // Set after busy is cleared, so a waiter woken by the event already finds the flag false.
  if (m_hEnded) SetEvent(m_hEnded);
}

// Stops only the main watchdog timer; the grace timer and the request itself are left running.
void SyncRequest::DisarmWatchdog() {
  std::lock_guard<std::mutex> g(m_lock);
  if (m_bWatchdogArmed && m_pOwner) KillTimer(m_pOwner, TIMER_WATCHDOG);
  m_bWatchdogArmed = false;
}

BOOL SyncLogin() { return Run(REQ_LOGIN, "稼動 ( ログイン )"); }
BOOL SyncLogout() { return Run(REQ_LOGOUT, "稼動 ( ログアウト )"); }
BOOL SyncOpenFolders() { return Run(REQ_OPEN_FOLDERS, "稼動 ( 同期フォルダ オープン中)"); }
BOOL SyncCloseFolders() { return Run(REQ_CLOSE_FOLDERS, "稼動 ( 同期フォルダ クローズ中 )"); }
BOOL SyncInbox() { return Run(REQ_SYNC_INBOX, "稼動 ( Inbox同期中 )"); }
BOOL SyncOutbox() {
  const BOOL ok = Run(REQ_SYNC_OUTBOX, "稼動 ( Outbox同期中 )");
  // The synchronizer left something of the Outbox out: a request the manager will never see.
  if (ok && g_syncRequest.Result() == S_FALSE && FirstTimeInRun("sync\noutbox\nskipped"))
    WriteEventLog(EVENTLOG_WARNING,
                  "[ 同期 Outbox ] 同期できない項目がありました。FAX送信依頼のフォルダ名とファイル名を確かめてください。"
                  "HRESULT[ %08X ]",
                  static_cast<unsigned>(S_FALSE));
  return ok;
}
BOOL SyncContact() { return Run(REQ_SYNC_CONTACT, "稼動 ( Contact同期中 )"); }
BOOL SyncPushNotify() { return Run(REQ_PUSH_NOTIFY, "稼動 ( モバイルデバイスにプッシュ通知 )"); }
BOOL SyncGetDeviceList() { return Run(REQ_DEVICE_LIST, nullptr); }
BOOL SyncSaveFile(int folderId, const std::string& name) { return Run(REQ_SAVE_FILE, nullptr, folderId, name); }
BOOL SyncDeleteFile(int folderId, const std::string& name) { return Run(REQ_DELETE_FILE, nullptr, folderId, name); }

// Relies on Send, so it must run on the owner window's thread. Send ends the request before
// returning (a request still busy counts as failed), so Wait returns at once.
BOOL SyncCloseFoldersNow() {
  if (!g_syncRequest.Send(g_hMainWnd.load(), REQ_CLOSE_FOLDERS)) {
    WriteFailureEvent(REQ_CLOSE_FOLDERS, E_UNEXPECTED, 0, {});
    return FALSE;
  }
  return g_syncRequest.Wait();
}
