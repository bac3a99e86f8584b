// The progress dialogs: a small modal window ("しばらくお待ちください。") that
// runs one synchronizer request and ends with IDOK exactly when it succeeded
// with S_OK, IDCANCEL otherwise (failed, refused at once, cancelled, or its
// inputs missing -- then no request runs at all). Three classes share this
// design, each with its own template and its own job state (logic/sync_job.h):
//   CLOGInOutDlg   (149) mode 0 login, 1 logout     (login_out_dlg.h)
//   CDEVICESDlg    (156) mode 0 device list, 1 removal of one device
//   CLEAVEGROUPDlg (158) mode 0 leave the login group
// A class runs one open dialog at a time.
//
// Use: construct (no parent), SetSynchronizer (sync_client.h), set the mode
// and the inputs (m_strReason, and what the class asks for), DoModal.
// The request is made on the user-interface thread when the dialog's worker
// asks for it; the sink is pointed at the dialog with WM_SYNC_JOB_DONE and a
// new token, and only that token's outcome ends the job (events pass by).
// Whatever ends the job returns the sink's message to WM_SYNC_NOTIFY.
// The Cancel button is enabled from the 31st half-second tick; it asks the
// synchronizer to cancel (while the worker runs) and the dialog still waits for
// the completion -- for at most kCancelGraceMs, after which the request is
// given up and the dialog ends with IDCANCEL.
// User-interface thread only (the worker only posts).
#pragma once

#include "dialogs/logic/sync_client.h"
#include "dialogs/logic/sync_job.h"
#include "platform/ui/afx.h"

constexpr UINT_PTR TIMER_JOB_TICK = 1;
constexpr UINT_PTR TIMER_CANCEL_GRACE = 2;
constexpr UINT kJobTickMs = 500;
constexpr int kTicksBeforeCancel = 30;
constexpr UINT kCancelGraceMs = 10000;

class CSyncProgressDlg : public CDialog, public CSyncClient {
 public:
  // The request to run (the class's modes); 0 after construction.
  void SetMode(int mode) { m_state.mode = mode; }
  int Mode() const { return m_state.mode.load(); }
  // Its worker thread still runs (it clears this just after asking the dialog to close).
  bool WorkerRunning() const { return m_state.workerRunning.load(); }

  CString m_strReason;  // "<reason>のために、" heads the text; empty: an empty line
  int m_nTicks = 0;

  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 protected:
  CSyncProgressDlg(UINT templateId, CSyncJobClass& state);

  // What the classes differ in.
  virtual bool InputsPresent(int mode) const = 0;
  virtual bool RunsRequest(int mode) const = 0;  // false: no request, IDCANCEL
  virtual const char* Caption(int mode) const = 0;
  virtual const char* ActionText(int mode) const = 0;
  // Before the asynchronous call: anything but S_OK fails the job with it;
  // *needless: the call is not needed, the job succeeds at once.
  virtual HRESULT Prepare(int mode, bool* needless) {
    (void)mode;
    *needless = false;
    return S_OK;
  }
  virtual int Operation(int mode) const = 0;
  virtual HRESULT Call(int mode, IDPSynchronizer* synchronizer) = 0;
  // A completion with S_OK, before the job ends.
  virtual void Succeeded(int mode) { (void)mode; }

  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  void OnCancel() override;
  void OnTimer(UINT_PTR id);

  CStatic m_staticIcon;  // 1024
  CStatic m_staticText;  // 1025

  DECLARE_MESSAGE_MAP()

 private:
  void RunRequest();
  void OnJobDone(WPARAM wParam, LPARAM lParam);
  void OnJobClose();
  void EndJob(BOOL success, HRESULT hr);
  bool OwnsJob() const;

  CSyncJobClass& m_state;
  bool m_bCancelAsked = false;
};
