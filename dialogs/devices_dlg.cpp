/*
 * Drives CSyncProgressDlg for template 156 with two device operations. kList fetches the device
 * list, and kDelete deletes the one device named by m_strDeviceId. The caption, progress text and
 * operation code are chosen by mode, and Call makes the matching request on the synchronizer.
 */
#include "dialogs/progress_dlgs.h"
#include "platform/com/bstr.h"
#include "platform/com/safearray.h"

namespace {
CSyncJobClass g_devicesJob;
}  // namespace

CDEVICESDlg::CDEVICESDlg(CWnd*) : CSyncProgressDlg(156, g_devicesJob) {}

// Only deletion needs input: an empty device ID keeps it from running.
bool CDEVICESDlg::InputsPresent(int mode) const { return mode != kDelete || !m_strDeviceId.IsEmpty(); }

bool CDEVICESDlg::RunsRequest(int mode) const { return mode == kList || mode == kDelete; }

const char* CDEVICESDlg::Caption(int mode) const {
  return mode == kList ? "モバイルデバイスの一覧を取得" : mode == kDelete ? "モバイルデバイスの情報を削除" : "";
}

const char* CDEVICESDlg::ActionText(int mode) const {
  return mode == kList     ? "モバイルデバイスの一覧を取得しています。"
         : mode == kDelete ? "モバイルデバイスの情報を削除しています。"
                           : "";
}

// Any mode other than kList maps to deletion.
int CDEVICESDlg::Operation(int mode) const { return mode == kList ? SYNCOP_DEVICE_LIST : SYNCOP_DELETE_DEVICES; }

HRESULT CDEVICESDlg::Call(int mode, IDPSynchronizer* synchronizer) {
  if (mode == kList) {
    m_pNotify->ClearDeviceList();
    return synchronizer->GetDeviceList();
  }
  // A one-element BSTR vector indexed from 0 carries the single ID. It is destroyed after the
  // call, or after a failed put.
  SAFEARRAY* ids = SafeArrayCreateVector(VT_BSTR, 0, 1);
  if (!ids) return E_OUTOFMEMORY;
  com::Bstr id = com::Bstr::FromCp932(m_strDeviceId.str());
  LONG index = 0;
  HRESULT hr = SafeArrayPutElement(ids, &index, id.Get());  // the array keeps a copy
  if (hr == S_OK) hr = synchronizer->DeleteDevices(ids);
  SafeArrayDestroy(ids);
  return hr;
}
