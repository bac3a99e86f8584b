// The login dialog: opening, its buttons and links, colours and the interval edit.
#include "dialogs/login_dlg.h"

#include "app/engine/app_core.h"
#include "app/engine/app_helper.h"
#include "app/engine/app_messages.h"
#include "dialogs/change_group_dlg.h"
#include "dialogs/dialog_boxes.h"
#include "dialogs/license_dlg.h"
#include "dialogs/logic/account_input.h"
#include "dialogs/logic/sync_job.h"

namespace {
constexpr UINT kTemplate = 138;
constexpr UINT kRowBitmap = 150;
constexpr int kForgotLink = 1007;
constexpr int kLoginButton = 1008;
constexpr int kChangeLink = 1037;
constexpr int kDisconnectButton = 1136;
constexpr COLORREF kLinkBlue = RGB(0, 102, 204);
constexpr COLORREF kLinkGrey = RGB(145, 145, 145);
// The major version sits in the high word and the minor in the low word: 4.71 gives 0x00040047,
// which is compared with CommonControlsVersion.
constexpr DWORD kFullRowSelectVersion = (4u << 16) | 71u;  // the list control's version that has it
}  // namespace

const CRuntimeClass CLoginDlg::classCLoginDlg = {"CLoginDlg", nullptr, RUNTIME_CLASS(CDialog)};

BEGIN_MESSAGE_MAP(CLoginDlg, CSyncDialog)
  ON_BN_CLICKED(1008, &CLoginDlg::OnLogin)
  ON_BN_CLICKED(1002, &CLoginDlg::OnCloseButton)
  ON_NOTIFY(NM_CLICK, 1007, &CLoginDlg::OnForgotPassword)
  ON_NOTIFY(NM_CLICK, 1037, &CLoginDlg::OnChangeRegistration)
  ON_NOTIFY(NM_CLICK, 1013, &CLoginDlg::OnTermsLink)
  ON_NOTIFY(NM_CLICK, 1009, &CLoginDlg::OnProxyLink)
  ON_BN_CLICKED(1005, &CLoginDlg::OnAutoLoginClicked)
  ON_EN_CHANGE(1027, &CLoginDlg::OnIntervalChange)
  ON_BN_CLICKED(1136, &CLoginDlg::OnDisconnectClient)
  ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

CLoginDlg::CLoginDlg(CWnd* parent) : CSyncDialog(kTemplate, parent) {
  // These four controls match the ones the header lists as disabled while a request runs.
  SetRequestStarters({kLoginButton, kForgotLink, kChangeLink, kDisconnectButton});
}

CLoginDlg::~CLoginDlg() = default;

void CLoginDlg::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Control(dx, 1005, m_chkAutoLogin);
  DDX_Control(dx, 1027, m_editInterval);
  DDX_Control(dx, 1029, m_spinInterval);
  DDX_Control(dx, 2617, m_chkShareTEL);
  DDX_Control(dx, 1136, m_btnDisconnect);
  DDX_Control(dx, 1133, m_listClients);
  DDX_Control(dx, kForgotLink, m_linkForgotPassword);
  // UpdateData moves these values between the members and the controls; the interval edit is
  // filled by hand further down.
  DDX_Check(dx, 1005, m_bAutoLogin);
  DDX_Text(dx, 1003, m_strGroupID);
  DDX_Text(dx, 1011, m_strPassword);
}

BOOL CLoginDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  // 8 pixels is used when there is no DC or no usable metrics; the column is 40 average characters
  // wide, so 8 gives 320 pixels.
  int averageChar = 8;
  if (CDC* dc = GetDC()) {
    TEXTMETRIC tm{};
    if (dc->GetTextMetrics(&tm) && tm.tmAveCharWidth > 0) averageChar = tm.tmAveCharWidth;
    ReleaseDC(dc);
  }
  if (ui::CommonControlsVersion() >= kFullRowSelectVersion) m_listClients.SetExtendedStyle(LVS_EX_FULLROWSELECT);
  m_listClients.SetImageList1x16(kRowBitmap, m_imageList);
  m_listClients.InsertColumn(0, "クライアントデバイス名", LVCFMT_CENTER, 40 * averageChar);

  CAppHelper helper;
  std::string mail, group, password;
  helper.GetCloudAccount(&mail, &group, &password, &m_bAutoLogin);
  m_strMailAddr = mail;
  m_strGroupID = group;
  m_strPassword = password;
  // This must run before the forgot link is set up and the interval is written, because both use
  // the values it reads.
  ReadIntervalAndSharing();

  m_fontLink.CreateFont(12, 0, 0, 0, FW_DONTCARE, FALSE, TRUE, FALSE, SHIFTJIS_CHARSET, OUT_DEFAULT_PRECIS,
                        CLIP_DEFAULT_PRECIS, DRAFT_QUALITY, DEFAULT_PITCH, "MS UI Gothic");
  // The link is enabled only when FirstLogin was read as non-zero; OnCtlColor greys it out
  // otherwise.
  if (m_bFirstLogin) {
    m_linkForgotPassword.EnableWindow(TRUE);
    m_linkForgotPassword.SetWindowText("<a>パスワードを忘れた</a>");
  } else {
    m_linkForgotPassword.EnableWindow(FALSE);
  }
  m_linkForgotPassword.SetFont(&m_fontLink);
  if (CWnd* proxyLink = GetDlgItem(1009)) proxyLink->SetFont(&m_fontLink);

  UpdateData(FALSE);
  // Two digits cover the spin's range of 1 to 60.
  m_editInterval.LimitText(2);
  m_spinInterval.SetRange32(1, 60);
  CString interval;
  interval.Format("%d", m_nInterval);
  m_editInterval.SetWindowText(interval);
  m_chkShareTEL.SetCheck(m_bShareTEL ? BST_CHECKED : BST_UNCHECKED);
  UpdateLoginButton();

  // The sink is pointed at this window before any request is made.
  if (m_pNotify) m_pNotify->SetWindow(m_hWnd);
  ForceForeground(this);
  // The opening requests are posted so that they run after OnInitDialog returns and the dialog is
  // shown.
  PostMessage(WM_SYNC_JOB_START);
  return TRUE;
}

// Without a core the members keep their defaults: interval 3, sharing on, FirstLogin off.
void CLoginDlg::ReadIntervalAndSharing() {
  CAppCore* core = GetAppCore();
  if (!core) return;
  core->GetFirstLogin(&m_bFirstLogin);
  core->GetInterval(&m_nInterval);
  core->GetShareTEL(&m_bShareTEL);
}

void CLoginDlg::SaveIntervalAndSharing() {
  if (CAppCore* core = GetAppCore()) {
    core->SetInterval(m_nInterval);
    core->SetShareTEL(m_bShareTEL);
  }
}

void CLoginDlg::UpdateLoginButton() {
  if (CWnd* button = GetDlgItem(kLoginButton))
    button->SetWindowText(m_chkAutoLogin.GetCheck() == BST_CHECKED ? "ログイン" : "ログアウト");
}

void CLoginDlg::OnAutoLoginClicked() { UpdateLoginButton(); }

// Returns TRUE when there is no problem; the problem is shown only when showMessage asks for it.
BOOL CLoginDlg::ValidateAccountInput(BOOL showMessage, const char* caption) {
  InputProblem problem = LoginInputProblem(m_strGroupID.str(), m_strPassword.str(), caption);
  if (!problem) return TRUE;
  if (showMessage) ShowInputProblem(this, problem);
  return FALSE;
}

HBRUSH CLoginDlg::OnCtlColor(CDC* dc, CWnd* wnd, UINT kind) {
  HBRUSH brush = CDialog::OnCtlColor(dc, wnd, kind);
  if (wnd && wnd->GetDlgCtrlID() == kForgotLink) dc->SetTextColor(m_bFirstLogin ? kLinkBlue : kLinkGrey);
  return brush;
}

// SetWindowText raises EN_CHANGE again. Rewriting only when digits were removed ends that second
// pass at the early return.
void CLoginDlg::OnIntervalChange() {
  CString text;
  m_editInterval.GetWindowText(text);
  DigitsOnly kept = KeepDigits(text.str());
  if (!kept.changed) return;
  m_editInterval.SetWindowText(kept.digits.c_str());
  m_editInterval.SetSel(kept.caret, kept.caret);
  m_editInterval.SendMessage(EM_SCROLLCARET);
}

void CLoginDlg::OnTermsLink(NMHDR*, LRESULT* result) {
  *result = 0;
  CCRVLICDlg terms(nullptr);
  terms.DoModal();
}

void CLoginDlg::OnProxyLink(NMHDR*, LRESULT* result) {
  *result = 0;
  EndWithStep(StepProxy);
}

void CLoginDlg::OnCloseButton() { EndWithStep(StepClosed); }

// The step is set before OnCancel, so the caller reads it after DoModal returns.
void CLoginDlg::EndWithStep(int step) {
  m_nNextStep = step;
  OnCancel();
}

void CLoginDlg::OnChangeRegistration(NMHDR*, LRESULT* result) {
  *result = 0;
  static const char kCaption[] = "登録内容の変更";
  // UpdateData(TRUE) pulls the group ID and password into the members before they are validated.
  UpdateData(TRUE);
  if (!ValidateAccountInput(TRUE, kCaption)) return;
  // The change dialog opens only after a login through the progress dialog has succeeded.
  if (RunLogin(kCaption) != IDOK) {
    ShowBox(this, "登録内容の変更のためのログインができませんでした。", kCaption, BOX_WARNING);
    return;
  }
  CChangeGroupDlg change(this);
  // The change dialog takes its own references to this dialog's synchronizer and sink.
  change.SetSynchronizer(m_pSynchronizer.Get(), m_pNotify.Get());
  change.DoModal();
  if (change.m_bChanged) {
    std::string mail, group, password;
    // A copy is passed so that rereading the account leaves m_bAutoLogin as the user set it.
    BOOL autoLogin = m_bAutoLogin;
    CAppHelper().GetCloudAccount(&mail, &group, &password, &autoLogin);
    m_strGroupID = group;
    m_strPassword = password;
    m_strMailAddr = mail;
    UpdateData(FALSE);
  }
  // The logout runs whether or not the registration was changed.
  RunLogout(kCaption);
}
