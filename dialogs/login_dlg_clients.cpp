// The login dialog's client list: filling it at opening, its rows and
// selection, and the removal of a client device.
#include "dialogs/dialog_boxes.h"
#include "dialogs/login_dlg.h"
#include "dialogs/logic/sync_results.h"
#include "dialogs/progress_dlgs.h"

namespace {
constexpr char kListReason[] = "クライアント一覧";
constexpr char kRemovalCaption[] = "クライアントの接続解除";
}  // namespace

INT_PTR CLoginDlg::RunLogin(const char* reason) {
  CLOGInOutDlg dlg;
  dlg.SetSynchronizer(m_pSynchronizer.Get(), m_pNotify.Get());
  dlg.SetMode(CLOGInOutDlg::kLogin);
  dlg.m_strReason = reason;
  dlg.m_strGroupID = m_strGroupID;
  dlg.m_strPassword = m_strPassword;
  return dlg.DoModal();
}

INT_PTR CLoginDlg::RunLogout(const char* reason) {
  CLOGInOutDlg dlg;
  dlg.SetSynchronizer(m_pSynchronizer.Get(), m_pNotify.Get());
  dlg.SetMode(CLOGInOutDlg::kLogout);
  dlg.m_strReason = reason;
  return dlg.DoModal();
}

void CLoginDlg::FillClientListAtStart() {
  UpdateData(TRUE);
  if (m_strGroupID.IsEmpty() || m_strPassword.IsEmpty()) return;
  if (RunLogin(kListReason) != IDOK) return;
  CDEVICESDlg list;
  list.SetSynchronizer(m_pSynchronizer.Get(), m_pNotify.Get());
  list.SetMode(CDEVICESDlg::kList);
  list.m_strReason = kListReason;
  if (list.DoModal() == IDOK && m_pNotify) {
    CWaitCursor wait;
    // A copy of the sink's list: the rows point into it for the dialog's life.
    m_listClients.DeleteAllItems();
    m_clients = m_pNotify->Devices();
    int row = 0;
    for (const CDeviceInfo& device : m_clients) AddClientItem(&device, row++);
    wait.Restore();
    SelectClient(0);
    FocusClientList();
  }
  RunLogout(kListReason);
}

void CLoginDlg::AddClientItem(const CDeviceInfo* device, int row) {
  int item = m_listClients.InsertItem(LVIF_TEXT | LVIF_PARAM, row, LPSTR_TEXTCALLBACK, 0, 0, 0,
                                      reinterpret_cast<LPARAM>(device));
  if (item < 0) return;
  LVITEMA sub{};
  sub.mask = LVIF_TEXT;
  sub.iItem = item;
  sub.iSubItem = 1;
  sub.pszText = LPSTR_TEXTCALLBACK;
  m_listClients.SetItem(&sub);
}

void CLoginDlg::GetClientText(LPSTR* text, LPARAM itemData, int subItem) {
  const auto* device = reinterpret_cast<const CDeviceInfo*>(itemData);
  m_clientText = device && subItem == 0 ? device->name : std::string();
  *text = m_clientText.data();
}

void CLoginDlg::SelectClient(int row) {
  if (row == -1) return;
  m_listClients.SetItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  m_listClients.EnsureVisible(row, FALSE);
}

int CLoginDlg::SelectedClient() const { return m_listClients.GetNextItem(-1, LVNI_SELECTED); }

void CLoginDlg::UpdateDisconnectButton() {
  // While a request runs the removal waits for it; the request's end asks again.
  m_btnDisconnect.EnableWindow(!RequestPending() && m_listClients.GetItemCount() > 0 && SelectedClient() != -1);
}

void CLoginDlg::OnRequestStateChanged(bool pending) {
  CSyncDialog::OnRequestStateChanged(pending);
  // The list may have changed meanwhile: its state of now decides, not the one before the request.
  if (!pending && m_hWnd) UpdateDisconnectButton();
}

void CLoginDlg::FocusClientList() {
  m_listClients.SetFocus();
  UpdateDisconnectButton();
}

void CLoginDlg::OnDisconnectClient() {
  UpdateData(TRUE);
  if (!ValidateAccountInput(TRUE, kRemovalCaption)) return;
  int row = SelectedClient();
  if (row == -1) return;
  if (ShowBox(this, "このクライアントに関する接続情報を削除します。\nよろしいですか？", "Cirrovaサービス",
              MB_OKCANCEL | MB_ICONQUESTION) != IDOK)
    return;
  const auto* device = reinterpret_cast<const CDeviceInfo*>(m_listClients.GetItemData(row));
  if (RunLogin(kRemovalCaption) != IDOK) {
    ShowBox(this, "クライアントの接続解除のためのログインができませんでした。", kRemovalCaption, BOX_WARNING);
  } else {
    CDEVICESDlg removal;
    removal.SetSynchronizer(m_pSynchronizer.Get(), m_pNotify.Get());
    removal.SetMode(CDEVICESDlg::kDelete);
    removal.m_strReason = kRemovalCaption;
    if (device) removal.m_strDeviceId = device->id;
    if (removal.DoModal() == IDOK) {
      m_listClients.DeleteItem(row);
    } else {
      ShowBox(this, "クライアントの接続解除に失敗しました。", kRemovalCaption, BOX_WARNING);
    }
    RunLogout(kRemovalCaption);
  }
  // After a removal the row that took its place, if any.
  SelectClient(row);
  FocusClientList();
}
