// The three progress dialogs (sync_progress_dlg.h tells the design they share).
#pragma once

#include "dialogs/sync_progress_dlg.h"

// Template 149. Mode 0 logs in with m_strGroupID and m_strPassword (both must
// be given) unless the synchronizer reports a login already; mode 1 logs out
// unless it reports none. A login completed with S_OK records the first login
// (FirstLogin 1).
class CLOGInOutDlg : public CSyncProgressDlg {
 public:
  enum { kLogin = 0, kLogout = 1 };
  explicit CLOGInOutDlg(CWnd* parent = nullptr);
  CString m_strGroupID;
  CString m_strPassword;

 protected:
  bool InputsPresent(int mode) const override;
  bool RunsRequest(int mode) const override;
  const char* Caption(int mode) const override;
  const char* ActionText(int mode) const override;
  HRESULT Prepare(int mode, bool* needless) override;
  int Operation(int mode) const override;
  HRESULT Call(int mode, IDPSynchronizer* synchronizer) override;
  void Succeeded(int mode) override;
};

// Template 156. Mode 0 fetches the group's client devices (the sink's list is
// emptied first and then holds them); mode 1 removes the device m_strDeviceId
// (which must be given).
class CDEVICESDlg : public CSyncProgressDlg {
 public:
  enum { kList = 0, kDelete = 1 };
  explicit CDEVICESDlg(CWnd* parent = nullptr);
  CString m_strDeviceId;

 protected:
  bool InputsPresent(int mode) const override;
  bool RunsRequest(int mode) const override;
  const char* Caption(int mode) const override;
  const char* ActionText(int mode) const override;
  int Operation(int mode) const override;
  HRESULT Call(int mode, IDPSynchronizer* synchronizer) override;
};

// Template 158. Mode 0 makes this computer leave its login group; any other
// mode shows an empty caption and text and ends with IDCANCEL without a request.
class CLEAVEGROUPDlg : public CSyncProgressDlg {
 public:
  enum { kLeave = 0 };
  explicit CLEAVEGROUPDlg(CWnd* parent = nullptr);

 protected:
  bool InputsPresent(int mode) const override;
  bool RunsRequest(int mode) const override;
  const char* Caption(int mode) const override;
  const char* ActionText(int mode) const override;
  int Operation(int mode) const override;
  HRESULT Call(int mode, IDPSynchronizer* synchronizer) override;
};
