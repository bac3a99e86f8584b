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
// Requests (StartRequest / TakeCompletion): the dialog points the sink at its
// window with the message and operation, gets a new token, and acts on a
// posted completion only when it carries that token and operation -- so a late
// completion of an earlier request (or of another dialog's) is never taken
// for its own. An immediate result other than S_OK means not started: the
// token is spent at once and nothing is pending.
//
// User-interface thread only. GUI-free.
#pragma once

#include "app/engine/sync_notify.h"
#include "app/synchronizer.h"
#include "platform/com/unknown.h"

class CSyncClient {
 public:
  CSyncClient() = default;
  ~CSyncClient();
  CSyncClient(const CSyncClient&) = delete;
  CSyncClient& operator=(const CSyncClient&) = delete;

  void SetSynchronizer(IDPSynchronizer* synchronizer, CSynchronizerNotify* notify);
  IDPSynchronizer* Synchronizer() const { return m_pSynchronizer.Get(); }
  CSynchronizerNotify* Notify() const { return m_pNotify.Get(); }

  // Starts one asynchronous operation whose completion goes to window as
  // message: the sink pointed there with the operation and a new token, then
  // call() (the synchronizer method) and its immediate result. Without a
  // synchronizer or sink nothing is called and the result is E_UNEXPECTED.
  template <class Call>
  HRESULT StartRequest(HWND window, UINT message, int operation, Call call) {
    if (!m_pSynchronizer || !m_pNotify) return E_UNEXPECTED;
    m_uPendingToken = m_pNotify->BeginRequest(window, message, operation);
    m_nPendingOp = operation;
    HRESULT hr = call(m_pSynchronizer.Get());
    if (hr != S_OK) DropRequest();
    return hr;
  }
  // True when lParam (of a posted completion) is the outcome of the pending
  // request and its operation is the one given; the request is then over.
  bool TakeCompletion(LPARAM lParam, int operation);
  // Gives the pending request up: its outcome, should it come, is ignored.
  void DropRequest();
  bool RequestPending() const { return m_uPendingToken != 0; }
  UINT PendingToken() const { return m_uPendingToken; }

 protected:
  // Declared in this order so that the sink goes first.
  com::ComPtr<IDPSynchronizer> m_pSynchronizer;
  com::ComPtr<CSynchronizerNotify> m_pNotify;

 private:
  UINT m_uPendingToken = 0;
  int m_nPendingOp = -1;
};
