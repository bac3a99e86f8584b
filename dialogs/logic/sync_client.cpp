/*
 * Tracks one pending synchronizer request by its token and operation, and holds the synchronizer
 * and its notify sink as COM pointers. A completion is accepted once. A dropped request ends the
 * sink's request only when the sink's token still matches.
 */
#include "dialogs/logic/sync_client.h"

CSyncClient::~CSyncClient() {
  m_pNotify.Reset();
  m_pSynchronizer.Reset();
}

void CSyncClient::SetSynchronizer(IDPSynchronizer* synchronizer, CSynchronizerNotify* notify) {
  // Only a different pointer replaces the held one, so passing the pointer already held keeps its
  // reference.
  if (synchronizer != m_pSynchronizer.Get()) m_pSynchronizer = com::ComPtr<IDPSynchronizer>(synchronizer);
  if (notify != m_pNotify.Get()) m_pNotify = com::ComPtr<CSynchronizerNotify>(notify);
}

bool CSyncClient::TakeCompletion(LPARAM lParam, int operation) {
  // A notification counts only while a request is pending and both its token and operation match;
  // clearing the pending state makes a repeated notification return false.
  if (m_uPendingToken == 0 || SyncNotifyToken(lParam) != m_uPendingToken) return false;
  if (SyncNotifyOperation(lParam) != operation || m_nPendingOp != operation) return false;
  m_uPendingToken = 0;
  m_nPendingOp = -1;
  OnRequestStateChanged(false);
  return true;
}

void CSyncClient::DropRequest() {
  if (m_uPendingToken == 0) return;
  // Spend the sink's token only when it is still ours: another dialog may
  // have started a request since.
  if (m_pNotify && m_pNotify->CurrentToken() == m_uPendingToken) m_pNotify->EndRequest();
  m_uPendingToken = 0;
  m_nPendingOp = -1;
  OnRequestStateChanged(false);
}
