#include "dialogs/sync_dialog.h"

#include <algorithm>

#include "dialogs/sync_progress_dlg.h"

namespace {
constexpr UINT_PTR TIMER_LEAVE_GRACE = 0x5D1;
constexpr UINT kLeaveGraceMs = kCancelGraceMs;
}  // namespace

CSyncDialog::CSyncDialog(UINT templateId, CWnd* parent) : CDialog(templateId, parent) {}

bool CSyncDialog::IsRequestStarter(int id) const {
  return std::find(m_starters.begin(), m_starters.end(), id) != m_starters.end();
}

void CSyncDialog::OnRequestStateChanged(bool pending) {
  if (!m_hWnd) {
    m_held.clear();
    return;
  }
  if (pending) {
    for (int id : m_starters) {
      CWnd* control = GetDlgItem(id);
      if (!control) continue;
      m_held.emplace_back(id, control->IsWindowEnabled());
      control->EnableWindow(FALSE);
    }
    return;
  }
  for (auto& [id, enabled] : m_held)
    if (CWnd* control = GetDlgItem(id)) control->EnableWindow(enabled);
  m_held.clear();
}

BOOL CSyncDialog::OnCommand(WPARAM wParam, LPARAM lParam) {
  if (RequestPending() && IsRequestStarter(LOWORD(wParam))) return TRUE;
  return CDialog::OnCommand(wParam, lParam);
}

BOOL CSyncDialog::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
  auto* header = reinterpret_cast<NMHDR*>(lParam);
  if (header && RequestPending() && IsRequestStarter(static_cast<int>(header->idFrom))) {
    if (result) *result = 0;
    return TRUE;
  }
  return CDialog::OnNotify(wParam, lParam, result);
}

void CSyncDialog::LeaveCancellingRequest() {
  if (!RequestPending()) {
    FinishLeaving();
    return;
  }
  if (m_bLeaving) return;
  m_bLeaving = true;
  // The dialog ends once the cancelled request has reported back, or after the bounded wait.
  if (m_pSynchronizer) m_pSynchronizer->Cancel();
  SetTimer(TIMER_LEAVE_GRACE, kLeaveGraceMs);
}

void CSyncDialog::FinishLeaving() {
  KillTimer(TIMER_LEAVE_GRACE);
  m_bLeaving = false;
  CDialog::OnCancel();
}

LRESULT CSyncDialog::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_TIMER && wParam == TIMER_LEAVE_GRACE) {
    KillTimer(TIMER_LEAVE_GRACE);
    if (m_bLeaving) {
      // The request never reported back: given up, so its late outcome goes nowhere.
      DropRequest();
      OnLeaveGivenUp();
      FinishLeaving();
    }
    return 0;
  }
  LRESULT result = CDialog::WindowProc(message, wParam, lParam);
  // A completion taken while leaving (or anything else that ended the request) lets the dialog go.
  if (m_bLeaving && !RequestPending() && m_hWnd) FinishLeaving();
  return result;
}
