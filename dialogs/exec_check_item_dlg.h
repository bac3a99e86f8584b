// The modeless "処理中" window with one progress bar, shown while a long file
// load runs on the user-interface thread (the start-up load, the event log
// viewer's load). Each report moves the bar and repaints the window; when it has
// an owner, the owner is repainted too and loses the user's input that waits for
// it. It never runs modally, has no buttons and takes no input (template 155 is
// disabled and has no system menu). User-interface thread only.
//
// The load's pump (ui::PumpForLoad) touches only this window and its owner:
// every other window's input and messages wait in the queue, in their order,
// until the load returns to its loop; the last step drops the user's input
// that waited for the window that loaded, all of it.
//
// Driver pattern: new CExecCheckItemDlg(parent); CreateModeless(); caption,
// offset and scale; run the reader with {ProgressToDialog, dialog}; Close() and
// forget the pointer (the object deletes itself); DrainToPaint(own window).
#pragma once

#include "platform/ui/dialog.h"

class CExecCheckItemDlg : public CDialog {
 public:
  explicit CExecCheckItemDlg(CWnd* parent = nullptr);

  // Creates the window from m_nTemplateId owned by m_pParent, centred, bar at
  // 0, hidden and without pumping: the first report shows it, so that it
  // reaches the display with the caption the driver has set by then (its
  // first frame shows that caption). Nonzero when created.
  BOOL CreateModeless();
  // The bar (control 1203, range 0..100) to m_nProgressOffset + percent *
  // m_nProgressScale / 100, then PumpMessages; without the bar only the pump.
  // The bar draws itself when it moves; the first report, and one where the
  // bar moved at least 20 ms after this window's last repaint, repaint it as
  // well. Other reports see to this window's queued messages and the owner as
  // PumpMessages does, without the repaint of this window.
  void SetProgress(int percent);
  // Repaints this window, and the owner when there is one, dropping the
  // owner's pending input.
  void PumpMessages();
  // Destroys the window; the object deletes itself.
  void Close();

  // A driver that loads in phases sets these before each phase.
  int m_nProgressOffset = 0;  // bar position for 0 %
  int m_nProgressScale = 100;  // width of the slice 0..100 % covers
  int m_nTemplateId = 155;
  CWnd* m_pParent;

 protected:
  ~CExecCheckItemDlg() override = default;
  void PostNcDestroy() override;

 private:
  // This window's queued messages and the owner's pending input; the
  // repaint of this window only when asked (PumpMessages asks).
  void Pump(bool repaint);
  bool m_bShown = false;  // the first report has shown the window
  int m_nShownPosition = -1;  // where the bar was last put; -1 before the first report
  bool m_bRepainted = false;  // a report has repainted this window
  DWORD m_dwLastRepaint = 0;  // GetTickCount of that repaint
};

// A ProgressCallback function: SetProgress on the dialog given as the user value
// (nothing for null).
void ProgressToDialog(int percent, void* dialog);

// The driver's last step: the window's pending user input (clicks, keys, its
// close box) is dropped and its repaint carried out; other windows' input and
// messages stay queued for the loop (nothing for null).
void DrainToPaint(CWnd* window);
