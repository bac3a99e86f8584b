#include "dialogs/exec_check_item_dlg.h"

#include "platform/ui/controls.h"
#include "platform/win/time.h"

namespace {
constexpr int kBarId = 1203;
// The bar draws itself when it moves; the whole window is seen to at most
// this often besides, as a display shows no more than some fifty frames a second.
constexpr DWORD kRepaintMs = 20;
}

CExecCheckItemDlg::CExecCheckItemDlg(CWnd* parent) : CDialog(155, parent), m_pParent(parent) {
  m_bCreateHidden = true;
}

BOOL CExecCheckItemDlg::CreateModeless() {
  if (!Create(static_cast<UINT>(m_nTemplateId), m_pParent)) return FALSE;
  CenterWindow();
  // Hidden, the bar at 0, no pump: nothing reaches the display before the
  // driver's caption, so the window's first frame already shows it.
  if (CWnd* bar = GetDlgItem(kBarId)) {
    bar->SendMessage(PBM_SETRANGE, 0, MAKELPARAM(0, 100));
    bar->SendMessage(PBM_SETPOS, static_cast<WPARAM>(m_nProgressOffset));
  }
  return TRUE;
}

void CExecCheckItemDlg::SetProgress(int percent) {
  if (!m_bShown && m_hWnd) {
    m_bShown = true;
    ShowWindow(SW_SHOWNOACTIVATE);
  }
  if (CWnd* bar = GetDlgItem(kBarId)) {
    bar->SendMessage(PBM_SETRANGE, 0, MAKELPARAM(0, 100));
    const int position = m_nProgressOffset + percent * m_nProgressScale / 100;
    const bool moved = position != m_nShownPosition;
    bar->SendMessage(PBM_SETPOS, static_cast<WPARAM>(position));
    m_nShownPosition = position;
    // A bar that stands still has nothing to paint, and one that moves has
    // drawn itself: the queued messages and the owner are seen to without
    // waiting for the display, unless the window is due for a repaint.
    const DWORD now = GetTickCount();
    if (m_bRepainted && (!moved || now - m_dwLastRepaint < kRepaintMs)) {
      Pump(false);
      return;
    }
    m_bRepainted = true;
    m_dwLastRepaint = now;
  }
  PumpMessages();
}

void CExecCheckItemDlg::PumpMessages() { Pump(true); }

void CExecCheckItemDlg::Pump(bool repaint) {
  MSG msg;
  while (m_hWnd && PeekMessageA(&msg, m_hWnd, 0, 0, PM_REMOVE | PM_NOYIELD)) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  // Paints and the user's input are the toolkit's events here, not queued
  // messages: only this window's and the owner's are touched, the rest waits.
  if (repaint || m_pParent) ui::PumpForLoad(repaint ? this : nullptr, m_pParent);
}

void CExecCheckItemDlg::Close() {
  // Without a window nothing would delete the object.
  if (!DestroyWindow()) delete this;
}

void CExecCheckItemDlg::PostNcDestroy() { delete this; }

void ProgressToDialog(int percent, void* dialog) {
  if (dialog) static_cast<CExecCheckItemDlg*>(dialog)->SetProgress(percent);
}

void DrainToPaint(CWnd* window) {
  if (window) ui::PumpForLoad(nullptr, window);
}
