// What every dialog that talks to the service holds: one counted reference to
// the synchronizer and one to the notification sink, lent by whoever opens it
// (the main window, or the dialog that opens this one), and the token of the
// one request of its own that it waits for.
//
// SetSynchronizer(synchronizer, sink) -- the one setter of every such dialog
// and of CSyncResultChecker:
// - for each pointer that differs from the one held, the new one gets a
//   reference (when not null) and the held one is released (when not null);
// - the lender keeps its own references: its counts are unchanged by the call,
//   and the holder's references last until the next call or its destruction,
//   which releases the sink first, then the synchronizer.
//
// Requests (StartRequest / TakeCompletion): one at a time. The dialog points
// the sink at its window with the message and operation, gets a new token,
// and acts on a posted completion only when it carries that token and
// operation -- so a late completion of an earlier request (or of another
// dialog's) is never taken for its own. An immediate result other than S_OK
// means not started: nothing is pending and the sink points back where it
// pointed before (CSynchronizerNotify::RefuseRequest), so a refused call never
// costs a request under way -- this dialog's or another's -- its outcome.
// While a request is pending a further StartRequest calls nothing and gives
// E_PENDING; the pending one stays as it was. OnRequestStateChanged tells a
// subclass when its request begins and ends (taken, dropped).
//
// User-interface thread only. GUI-free.
#pragma once

#include "app/engine/sync_notify.h"
#include "platform/com/unknown.h"
#include "syncapi/synchronizer.h"

class CSyncClient {
 public:
  CSyncClient() = default;
  virtual ~CSyncClient();
  CSyncClient(const CSyncClient&) = delete;
  CSyncClient& operator=(const CSyncClient&) = delete;

  void SetSynchronizer(IDPSynchronizer* synchronizer, CSynchronizerNotify* notify);
  IDPSynchronizer* Synchronizer() const { return m_pSynchronizer.Get(); }
  CSynchronizerNotify* Notify() const { return m_pNotify.Get(); }

  // Which immediate results mean that the operation started.
  enum class Started { OnOk, OnOkOrFalse };
  // Starts one asynchronous operation whose completion goes to window as
  // message: the sink pointed there with the operation and a new token, then
  // call() (the synchronizer method) and its immediate result; S_OK (or, as
  // started says, S_FALSE too) means it started. Without a synchronizer or sink
  // nothing is called and the result is E_UNEXPECTED.
  template <class Call>
  HRESULT StartRequest(HWND window, UINT message, int operation, Call call, Started started = Started::OnOk) {
    if (!m_pSynchronizer || !m_pNotify) return E_UNEXPECTED;
    if (m_uPendingToken != 0) return E_PENDING;
    UINT token = m_pNotify->BeginRequest(window, message, operation);
    HRESULT hr = call(m_pSynchronizer.Get());
    if (hr != S_OK && !(started == Started::OnOkOrFalse && hr == S_FALSE)) {
      m_pNotify->RefuseRequest(token);
      return hr;
    }
    m_uPendingToken = token;
    m_nPendingOp = operation;
    OnRequestStateChanged(true);
    return hr;
  }
  // True when lParam (of a posted completion) is the outcome of the pending
  // request and its operation is the one given; the request is then over.
  bool TakeCompletion(LPARAM lParam, int operation);
  // Gives the pending request up: its outcome, should it come, is ignored.
  void DropRequest();
  bool RequestPending() const { return m_uPendingToken != 0; }
  UINT PendingToken() const { return m_uPendingToken; }
  int PendingOperation() const { return m_nPendingOp; }

 protected:
  // A request of this client began (true) or is over (false).
  virtual void OnRequestStateChanged(bool pending) { (void)pending; }

  // Declared in this order so that the sink goes first.
  com::ComPtr<IDPSynchronizer> m_pSynchronizer;
  com::ComPtr<CSynchronizerNotify> m_pNotify;

 private:
  UINT m_uPendingToken = 0;
  int m_nPendingOp = -1;
};
