/*
 * Runs the proxy settings dialog. OnInitDialog copies the stored ProxySetting into the members and
 * controls, and the credential, import and check-box handlers edit those members. OnApply reads
 * the check box and the two edits back, validates them, hands changed values to the synchronizer,
 * saves them and starts the connection test. The test's completion returns through WindowProc as
 * WM_SYNC_NOTIFY and goes to OnConnectionTestResult. IsChanged, Members and HandToSynchronizer
 * read only the members, never the controls, so OnApply must refresh the members first; the user
 * ID and password exist only as members.
 */
#include "proxy/proxy_dlg.h"

#include <vector>

#include "app/engine/app_messages.h"
#include "app/engine/sync_notify.h"
#include "dialogs/dialog_boxes.h"
#include "dialogs/logic/sync_results.h"
#include "dialogs/unexpected_dlg.h"
#include "platform/com/bstr.h"
#include "platform/net/network_settings.h"
#include "platform/net/service_hosts.h"
#include "proxy/ie_proxy_result.h"
#include "proxy/proxy_user_dlg.h"

namespace {

constexpr char kPortRange[] = "ポート番号は0-65535の間で設定ください。";
constexpr char kNoComma[] = "プロキシ設定に「,」(カンマ)は使用できません。";
constexpr char kNotSaved[] = "プロキシ設定を保存できませんでした。";
constexpr char kNoNetworkSettings[] = "ネットワークの設定を開くプログラムが見つかりませんでした。";
constexpr char kCaptionDialog[] = "通信設定";
constexpr char kCaptionImport[] = "IEの情報取得";
// The Apply button's control ID, given to SetRequestStarters in the constructor; the message map
// spells the same ID as the literal 1055, so both must change together.
constexpr int kApplyButton = 1055;

// S_FALSE counts like S_OK, both when the test is started and when its outcome arrives.
bool Accepted(HRESULT hr) { return hr == S_OK || hr == S_FALSE; }

bool HasComma(const CString& text) { return text.Find(',') >= 0; }

}  // namespace

const CRuntimeClass CProxyDlg::classCProxyDlg = {"CProxyDlg", nullptr, RUNTIME_CLASS(CDialog)};

BEGIN_MESSAGE_MAP(CProxyDlg, CSyncDialog)
  ON_BN_CLICKED(1034, &CProxyDlg::OnAuthSettings)
  ON_BN_CLICKED(1935, &CProxyDlg::OnGetIESettings)
  ON_BN_CLICKED(1036, &CProxyDlg::OnOpenInternetOptions)
  ON_BN_CLICKED(1934, &CProxyDlg::OnUseProxy)
  ON_BN_CLICKED(1055, &CProxyDlg::OnApply)
END_MESSAGE_MAP()

CProxyDlg::CProxyDlg(CWnd* parent) : CSyncDialog(IDD_PROXY, parent) { SetRequestStarters({kApplyButton}); }

// Drops the request here as OnCancel does, so a dialog destroyed without OnCancel also gives up
// its pending test.
CProxyDlg::~CProxyDlg() { DropRequest(); }

void CProxyDlg::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Control(dx, 1934, m_chkUseProxy);
  DDX_Control(dx, 1038, m_stAddress);
  DDX_Control(dx, 1039, m_stPort);
  DDX_Control(dx, 1049, m_stAuth);
  DDX_Control(dx, 1040, m_stHttps);
  DDX_Control(dx, 1016, m_edServer);
  DDX_Control(dx, 1017, m_edPort);
  DDX_Control(dx, 1034, m_btnAuth);
}

BOOL CProxyDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  ProxySetting stored;
  // Without an app core the default ProxySetting is shown.
  if (CAppCore* core = GetAppCore()) core->LoadProxySetting(&stored);
  m_bUseProxy = stored.bUseProxy;
  m_strServer = stored.strServer.c_str();
  m_strPort = stored.strPort.c_str();
  m_strUser = stored.strUser.c_str();
  m_strPassword = stored.strPassword.c_str();
  m_nTargetPort = stored.nTargetPort;
  m_chkUseProxy.SetCheck(m_bUseProxy ? BST_CHECKED : BST_UNCHECKED);
  // UpdateControls reads the check box, so it must come after SetCheck.
  UpdateControls();
  m_edServer.SetWindowText(m_strServer);
  m_edPort.SetWindowText(m_strPort);
  return TRUE;
}

void CProxyDlg::UpdateControls() {
  BOOL on = m_chkUseProxy.GetCheck() == BST_CHECKED;
  // The import and network-settings buttons are not listed and stay enabled whatever the check box
  // says.
  CWnd* controls[] = {&m_stAddress, &m_stPort, &m_stAuth, &m_stHttps, &m_edServer, &m_edPort, &m_btnAuth};
  for (CWnd* c : controls) c->EnableWindow(on);
}

void CProxyDlg::OnUseProxy() { UpdateControls(); }

void CProxyDlg::OnAuthSettings() {
  CProxyUserDlg dlg(nullptr);
  dlg.m_strUser = m_strUser;
  dlg.m_strPassword = m_strPassword;
  // Cancel leaves the members untouched; accepted values reach the synchronizer and the store only
  // at the next Apply.
  if (dlg.DoModal() != IDOK) return;
  m_strUser = dlg.m_strUser;
  m_strPassword = dlg.m_strPassword;
}

void CProxyDlg::OnOpenInternetOptions() {
  if (!net::OpenNetworkSettings()) ShowBox(this, kNoNetworkSettings, kCaptionDialog, MB_OK | MB_ICONWARNING);
}

void CProxyDlg::OnGetIESettings() {
  std::string host = net::ServiceDataHost();
  // Both schemes to the service host are asked, so the import can propose either an HTTP or an
  // HTTPS proxy.
  std::vector<CString> urls = {CString("http://") + host.c_str(), CString("https://") + host.c_str()};
  CIEProxyResult result;
  result.GetIESetting(urls);
  CString message = result.GetResultMessage();
  // An empty message means there is nothing to report, and the members stay as they were.
  if (message.IsEmpty()) return;
  if (!result.m_bOk) {
    ShowBox(this, message, kCaptionImport, MB_OK | MB_ICONERROR);
    return;
  }
  if (ShowBox(this, message, kCaptionImport, MB_YESNO | MB_ICONQUESTION) != IDYES) return;
  // Yes replaces all six members from one group: the HTTP values with service port 80 when
  // m_bHttpGroup is set, else the HTTPS values with 443. Nothing is saved until Apply.
  m_bUseProxy = result.m_bUseProxy;
  if (result.m_bHttpGroup) {
    m_strServer = result.m_strHttpServer;
    m_strPort = result.m_strHttpPort;
    m_strUser = result.m_strHttpUser;
    m_strPassword = result.m_strHttpPassword;
    m_nTargetPort = 80;
  } else {
    m_strServer = result.m_strHttpsServer;
    m_strPort = result.m_strHttpsPort;
    m_strUser = result.m_strHttpsUser;
    m_strPassword = result.m_strHttpsPassword;
    m_nTargetPort = 443;
  }
  m_chkUseProxy.SetCheck(m_bUseProxy ? BST_CHECKED : BST_UNCHECKED);
  m_edServer.SetWindowText(m_strServer);
  m_edPort.SetWindowText(m_strPort);
  UpdateControls();
}

bool CProxyDlg::ParsePort(const CString& text, int* port) {
  // Digits only and at most five of them after any leading zeros: no sign, no
  // blanks, nothing that atoi would wrap into the range.
  const std::string& s = text.str();
  // Empty text is no port, so it never yields 0.
  if (s.empty()) return false;
  long value = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
    // Checking after each digit keeps value bounded: "65536" fails at its fifth digit, while
    // "0065535" passes because leading zeros add nothing to value.
    if (value > 65535) return false;
  }
  *port = static_cast<int>(value);
  return true;
}

void CProxyDlg::Warn(const char* text) { ShowBox(this, text, CAPTION_PROXY, BOX_WARNING); }

ProxySetting CProxyDlg::Members() const {
  ProxySetting s;
  s.bUseProxy = m_bUseProxy;
  s.strServer = m_strServer.str();
  s.strPort = m_strPort.str();
  s.strUser = m_strUser.str();
  s.strPassword = m_strPassword.str();
  s.nTargetPort = m_nTargetPort;
  return s;
}

BOOL CProxyDlg::IsChanged(const ProxySetting& stored) const {
  BOOL checked = m_chkUseProxy.GetCheck() == BST_CHECKED;
  // Compares the check box rather than m_bUseProxy, and normalises the stored BOOL so that any
  // nonzero value counts as on; the strings are compared byte for byte.
  return checked != (stored.bUseProxy != FALSE) || m_strServer.str() != stored.strServer ||
         m_strPort.str() != stored.strPort || m_strUser.str() != stored.strUser ||
         m_strPassword.str() != stored.strPassword || m_nTargetPort != stored.nTargetPort;
}

HRESULT CProxyDlg::HandToSynchronizer() {
  if (!m_pSynchronizer) return E_UNEXPECTED;
  // With the proxy off, no address or credentials are sent.
  if (!m_bUseProxy) return m_pSynchronizer->ClearProxy();
  int port = 0;
  // The result is not checked here because OnApply has already run ParsePort on the same text
  // before calling this.
  ParsePort(m_strPort, &port);
  com::Bstr server = com::Bstr::FromCp932(m_strServer.str());
  com::Bstr user = com::Bstr::FromCp932(m_strUser.str());
  com::Bstr password = com::Bstr::FromCp932(m_strPassword.str());
  // Credentials are flagged as used when either the user ID or the password is non-empty.
  BOOL credentials = !m_strUser.IsEmpty() || !m_strPassword.IsEmpty();
  return m_pSynchronizer->SetProxy(m_nTargetPort, server.Get(), port, credentials, user.Get(), password.Get());
}

void CProxyDlg::OnApply() {
  // The members are refreshed from the controls first, since every check below and every helper
  // reads the members.
  m_bUseProxy = m_chkUseProxy.GetCheck() == BST_CHECKED;
  m_edServer.GetWindowText(m_strServer);
  m_edPort.GetWindowText(m_strPort);
  if (m_bUseProxy) {
    int port = 0;
    if (m_strServer.IsEmpty() || m_strPort.IsEmpty()) return Warn(MSG_PROXY_INPUT);
    if (!ParsePort(m_strPort, &port)) return Warn(kPortRange);
    // The user ID and password are checked too, although they are edited in CProxyUserDlg or come
    // from the import.
    if (HasComma(m_strServer) || HasComma(m_strUser) || HasComma(m_strPassword)) return Warn(kNoComma);
  }

  CAppCore* core = GetAppCore();
  ProxySetting stored;
  if (core) core->LoadProxySetting(&stored);
  // Unchanged values skip the synchronizer and the save and go straight to the test.
  if (IsChanged(stored)) {
    // A kMessage reaction shows its text and keeps the dialog open, any kind other than kTest
    // opens the unexpected-error dialog, and only kTest goes on to the save.
    SyncReaction r = ReactToResult(SyncStage::ProxyStart, HandToSynchronizer());
    if (r.kind == SyncReaction::kMessage) return ShowReactionText(this, r);
    if (r.kind != SyncReaction::kTest) return RunUnexpectedDlg(this, *this);
    // Stored only what the synchronizer took; with the proxy off nothing of
    // the old address or credentials is kept.
    ProxySetting next = m_bUseProxy ? Members() : ProxySetting{};
    if (!core || !core->SaveProxySetting(next)) return Warn(kNotSaved);
  }
  // The test runs whether or not anything changed.
  StartConnectionTest();
}

void CProxyDlg::StartConnectionTest() {
  // The request is tagged SYNCOP_TEST_CONNECTION and completes as WM_SYNC_NOTIFY to this window,
  // where WindowProc matches it with TakeCompletion.
  HRESULT hr = StartRequest(m_hWnd, WM_SYNC_NOTIFY, SYNCOP_TEST_CONNECTION,
                            [](IDPSynchronizer* s) { return s->TestConnection(); }, Started::OnOkOrFalse);
  // Any result other than S_OK or S_FALSE goes straight to the unexpected-error dialog.
  if (!Accepted(hr)) RunUnexpectedDlg(this, *this);
}

LRESULT CProxyDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_SYNC_NOTIFY && TakeCompletion(lParam, SYNCOP_TEST_CONNECTION))
    OnConnectionTestResult(SyncNotifyResult(wParam));
  // The base WindowProc still runs for every message, including a notify handled above.
  return CSyncDialog::WindowProc(message, wParam, lParam);
}

void CProxyDlg::OnConnectionTestResult(HRESULT result) {
  // A passed test closes the dialog through OnCancel, which also drops the request; the settings
  // saved by Apply stay.
  if (Accepted(result)) return OnCancel();
  SyncReaction r = ReactToResult(SyncStage::TestDone, result);
  if (r.kind == SyncReaction::kMessage) return ShowReactionText(this, r);
  RunUnexpectedDlg(this, *this);
}

void CProxyDlg::OnCancel() {
  // The pending test is given up before the window closes.
  DropRequest();
  CDialog::OnCancel();
}
