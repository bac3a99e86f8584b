// The communication settings dialog against the synchronizer stand-in, whose
// connection test asks the login host for real, with tinyproxy, the service's
// web servers and the browser's settings in the test's own network namespace.
#include <sys/stat.h>

#include <filesystem>

#include "app/engine/app_messages.h"
#include "dialogs/logic/sync_results.h"
#include "platform/win/window.h"
#include "proxy/proxy_dlg.h"
#include "tests/dialogs/dialog_fixture.h"
#include "tests/proxy/blob.h"
#include "tests/support/net/peers.h"

namespace {

using kdwtest::net::Tinyproxy;
using proxytest::Blob;

// Message texts the dialog shows itself; the other messages come from the shared MSG_ constants.
constexpr char kPortRange[] = "ポート番号は0-65535の間で設定ください。";
constexpr char kNoComma[] = "プロキシ設定に「,」(カンマ)は使用できません。";
constexpr char kImportCaption[] = "IEの情報取得";
// The four controls that are enabled and disabled together with the server, port and credentials
// fields.
constexpr int kLabels[] = {1038, 1039, 1049, 1040};

// Each test gets a fresh application root with a service.ini naming the test hosts, a DNS with the
// login and data hosts, and the test page on both HTTP and HTTPS. The synchronizer's connection
// test therefore reaches a real server.
class ProxyDlgTest : public dlgtest::DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    // A failed base SetUp leaves no usable fixture. KDW_NEED_SANDBOX then skips outside the
    // sandbox before any server starts.
    if (HasFatalFailure()) return;
    KDW_NEED_SANDBOX();
    ForgetBrowserSettings();  // those of earlier tests
    ASSERT_TRUE(kdwtest::WriteFileBytes(apptest::Native("service.ini"),
                                        std::string("[Service]\r\nLoginHost=") + kdwtest::net::kLoginHost +
                                            "\r\nDataHost=" + kdwtest::net::kDataHost + "\r\n"));
    dns_ = std::make_unique<kdwtest::net::DnsServer>();
    for (const char* name : {kdwtest::net::kLoginHost, kdwtest::net::kDataHost}) dns_->Add(name);
    http_ = std::make_unique<kdwtest::net::WebServer>(80);
    https_ = std::make_unique<kdwtest::net::WebServer>(443, kdwtest::net::TrustedServerCert());
    ASSERT_TRUE(dns_->ok() && http_->ok() && https_->ok());
    for (auto* s : {http_.get(), https_.get()}) s->Route("/proxytest/index.html", {200, "ok", {}});
  }
  void TearDown() override {
    // The synchronizer goes first: its test may still be talking to the peers.
    DialogTest::TearDown();
    // The servers go in the reverse order of their creation, with DNS last.
    https_.reset();
    http_.reset();
    dns_.reset();
  }

  // Deletes only the value and keeps the key; with no key there is nothing to delete.
  static void ForgetBrowserSettings() {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, proxytest::kConnections, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return;
    RegDeleteValueA(key, "DefaultConnectionSettings");
    RegCloseKey(key);
  }
  // The placeholder server shows whether LoadProxySetting filled the record at all: a load that
  // sets nothing leaves "(none)".
  ProxySetting Stored() {
    ProxySetting s;
    s.strServer = "(none)";
    core_->LoadProxySetting(&s);
    return s;
  }
  void Store(const ProxySetting& s) { ASSERT_TRUE(core_->SaveProxySetting(s)); }
  // The proxy file's inode: a save replaces the file.
  static ino_t ProxyFileId() {
    for (const auto& e : std::filesystem::recursive_directory_iterator(apptest::Root()))
      if (e.path().filename() == "CRVProxySetting") {
        struct stat st {};
        if (stat(e.path().c_str(), &st) == 0) return st.st_ino;
      }
    return 0;
  }

  // The check box is clicked only when its state must change, so the dialog's own handler enables
  // or disables the fields as a user's click would.
  static void Type(CProxyDlg& dlg, bool on, const char* server, const char* port) {
    if ((dlg.m_chkUseProxy.GetCheck() == BST_CHECKED) != on) ui::testing::Click(&dlg.m_chkUseProxy);
    dlg.m_edServer.SetWindowText(server);
    dlg.m_edPort.SetWindowText(port);
  }
  // Apply, then what it started has been handled (a started test's outcome too).
  static void Apply(CProxyDlg& dlg) {
    // Clicking 1055 is how every test applies.
    ui::testing::Click(dlg.GetDlgItem(1055));
    // A test started by Apply finishes on the synchronizer's side, and its outcome arrives as a
    // posted message that HandlePosted delivers.
    Until([&] { return !dlg.TestRunning(); });
    HandlePosted();
  }
  static CString Text(CWnd* dlg, int id) {
    CString s;
    dlg->GetDlgItemText(id, s);
    return s;
  }
  // By default the box must be a warning with the proxy caption; the import and settings-program
  // cases pass their own caption and style.
  void ExpectLastBox(const char* text, const char* caption = CAPTION_PROXY, UINT style = BOX_WARNING) {
    ASSERT_FALSE(Boxes().empty()) << text;
    EXPECT_EQ(Boxes().back().text, text);
    EXPECT_EQ(Boxes().back().caption, caption);
    EXPECT_EQ(Boxes().back().style, style);
  }
  // Whether the fields the check box governs are enabled, all alike.
  static void ExpectFieldsEnabled(CProxyDlg& dlg, bool on) {
    for (int id : kLabels) EXPECT_EQ(dlg.GetDlgItem(id)->IsWindowEnabled() != FALSE, on) << id;
    EXPECT_EQ(dlg.m_edServer.IsWindowEnabled() != FALSE, on);
    EXPECT_EQ(dlg.m_edPort.IsWindowEnabled() != FALSE, on);
    EXPECT_EQ(dlg.m_btnAuth.IsWindowEnabled() != FALSE, on);
  }
  void AnswerCredentials(const char* user, const char* password) {
    // The handler runs whenever template 143 opens: it fills both fields and presses OK. It keeps
    // the two pointers, so the strings must stay alive while the dialog can still open.
    onDialog[143] = [=](CDialog* d) {
      d->SetDlgItemText(1048, user);
      d->SetDlgItemText(1041, password);
      ui::testing::Click(d->GetDlgItem(IDOK));
    };
  }

  std::unique_ptr<kdwtest::net::DnsServer> dns_;
  std::unique_ptr<kdwtest::net::WebServer> http_, https_;
};

ProxySetting Setting(BOOL on, const char* server, const char* port, const char* user, const char* password,
                     int target) {
  ProxySetting s;
  s.bUseProxy = on;
  s.strServer = server;
  s.strPort = port;
  s.strUser = user;
  s.strPassword = password;
  s.nTargetPort = target;
  return s;
}

// Compares the six fields that the tests set with Setting.
void ExpectSetting(const ProxySetting& s, const ProxySetting& want) {
  EXPECT_EQ(s.bUseProxy, want.bUseProxy);
  EXPECT_EQ(s.strServer, want.strServer);
  EXPECT_EQ(s.strPort, want.strPort);
  EXPECT_EQ(s.strUser, want.strUser);
  EXPECT_EQ(s.strPassword, want.strPassword);
  EXPECT_EQ(s.nTargetPort, want.nTargetPort);
}

// With nothing stored, the dialog opens off, empty and targeting 443. With a stored record it
// shows that record, and Cancel saves nothing.
TEST_F(ProxyDlgTest, ItOpensWithTheStoredSettingAndTheCheckBoxGovernsTheFields) {
  // Bindings are checked on a dialog that is never shown.
  CProxyDlg bindings;
  for (const std::string& p : ui::VerifyBindings(bindings)) ADD_FAILURE() << p;

  CProxyDlg blank;
  Run(Lend(blank), [&] {
    EXPECT_EQ(blank.m_chkUseProxy.GetCheck(), BST_UNCHECKED);
    EXPECT_EQ(Text(&blank, 1016), "");
    EXPECT_EQ(Text(&blank, 1017), "");
    EXPECT_EQ(blank.m_nTargetPort, 443);
    ExpectFieldsEnabled(blank, false);
    // Buttons outside the governed group stay enabled while the check box is off.
    for (int id : {1048, 1036, 1935, 1055, IDCANCEL}) EXPECT_TRUE(blank.GetDlgItem(id)->IsWindowEnabled()) << id;
    CWnd* help = blank.GetDlgItem(1032);
    EXPECT_FALSE(help->IsWindowVisible());
    EXPECT_FALSE(help->IsWindowEnabled());
    EXPECT_NE(blank.m_edPort.GetStyle() & ES_NUMBER, 0u);
    // GetDefID keeps its default-button flag in the high word, so only the low word is compared.
    EXPECT_EQ(blank.GetDefID() & 0xFFFF, 1055u);
    ui::testing::Click(&blank.m_chkUseProxy);
    ExpectFieldsEnabled(blank, true);
    ui::testing::Click(&blank.m_chkUseProxy);
    ExpectFieldsEnabled(blank, false);
  });

  Store(Setting(TRUE, "proxy.kdw.test", "8080", "alice", "pw", 80));
  CProxyDlg dlg;
  INT_PTR code = Run(Lend(dlg), [&] {
    CString caption;
    dlg.GetWindowText(caption);
    EXPECT_EQ(caption, "通信設定");
    EXPECT_EQ(dlg.m_chkUseProxy.GetCheck(), BST_CHECKED);
    EXPECT_EQ(Text(&dlg, 1016), "proxy.kdw.test");
    EXPECT_EQ(Text(&dlg, 1017), "8080");
    EXPECT_EQ(dlg.m_strUser, "alice");
    EXPECT_EQ(dlg.m_nTargetPort, 80);
    ExpectFieldsEnabled(dlg, true);
    Shot(&dlg, "proxy");
    dlg.m_edServer.SetWindowText("changed.kdw.test");
    ui::testing::Click(dlg.GetDlgItem(IDCANCEL));
  });
  EXPECT_EQ(code, IDCANCEL);
  ExpectSetting(Stored(), Setting(TRUE, "proxy.kdw.test", "8080", "alice", "pw", 80));  // Cancel applies nothing
  EXPECT_TRUE(Boxes().empty());
}

// The first Apply has no credentials, so tinyproxy on 3129 refuses and the box asks for them. The
// record is saved anyway with an empty user. The credentials button then fills the members without
// saving, and the second Apply saves them and passes.
TEST_F(ProxyDlgTest, AProxyThatWantsCredentialsIsSavedTestedAndGetsThem) {
  Tinyproxy locked(3129, std::make_pair(std::string("carol"), std::string("pa55word")));
  ASSERT_TRUE(locked.ok());
  AnswerCredentials("carol", "pa55word");
  CProxyDlg dlg;
  INT_PTR code = Run(Lend(dlg), [&] {
    Type(dlg, true, "127.0.0.1", "3129");
    Apply(dlg);
    ExpectLastBox(MSG_PROXY_AUTH_REQUIRED);
    // Saved once the synchronizer took it, whatever the test said.
    ExpectSetting(Stored(), Setting(TRUE, "127.0.0.1", "3129", "", "", 443));

    ui::testing::Click(dlg.GetDlgItem(1034));
    EXPECT_EQ(dlg.m_strUser, "carol");
    EXPECT_EQ(dlg.m_strPassword, "pa55word");
    EXPECT_EQ(Stored().strUser, "");  // the credentials button saves nothing
    Apply(dlg);
  });
  EXPECT_EQ(code, IDCANCEL);  // the test passed and closed the dialog
  // Only templates 142 and 143 were shown, in that order; no other dialog opened.
  EXPECT_EQ(DialogIds(), (std::vector<UINT>{142, 143}));
  ExpectSetting(Stored(), Setting(TRUE, "127.0.0.1", "3129", "carol", "pa55word", 443));
  // The passing test made exactly one HTTPS request, and neither its raw text nor an Authorization
  // header carries the password, so the credentials stopped at the proxy.
  ASSERT_EQ(https_->Requests().size(), 1u);
  EXPECT_EQ(https_->Requests()[0].raw.find("pa55word"), std::string::npos);
  EXPECT_EQ(https_->Requests()[0].headers.count("authorization"), 0u);
}

// Each refused input must leave exactly one new box, no proxy file and no request to either
// server, so neither a save nor a test started.
TEST_F(ProxyDlgTest, InputThatCannotBeUsedOrStoredIsRefusedAndNothingIsSaved) {
  struct Case {
    const char* server;
    const char* port;
    const char* user;
    const char* password;
    const char* text;
  } cases[] = {
      {"", "3128", "", "", MSG_PROXY_INPUT},
      {"127.0.0.1", "", "", "", MSG_PROXY_INPUT},
      {"127.0.0.1", "65536", "", "", kPortRange},
      {"127.0.0.1", "-1", "", "", kPortRange},
      {"127.0.0.1", "4294967376", "", "", kPortRange},  // would wrap to 80
      {"127.0.0.1", " 80", "", "", kPortRange},
      {"127.0.0.1", "80a", "", "", kPortRange},
      {"127.0.0.1", "abc", "", "", kPortRange},
      {"proxy,corp", "3128", "", "", kNoComma},
      {"127.0.0.1", "3128", "a,b", "", kNoComma},
      {"127.0.0.1", "3128", "", "p,w", kNoComma},
      // Port 0 passes the dialog's check; the synchronizer refuses it.
      {"127.0.0.1", "0", "", "", MSG_PROXY_INPUT},
  };
  CProxyDlg dlg;
  Run(Lend(dlg), [&] {
    // 4294967376 is 2^32 + 80, so a check made after conversion to 32 bits would see 80; it must
    // be refused like the other out-of-range ports.
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.server) + " / " + c.port + " / " + c.user + " / " + c.password);
      Type(dlg, true, c.server, c.port);
      AnswerCredentials(c.user, c.password);
      // The credentials button opens the dialog that AnswerCredentials fills, so the case's user
      // and password reach the dialog's members and their commas are checked on Apply.
      ui::testing::Click(dlg.GetDlgItem(1034));
      // Counting before Apply lets each case require exactly one new box.
      size_t boxes = Boxes().size();
      Apply(dlg);
      ASSERT_EQ(Boxes().size(), boxes + 1);
      ExpectLastBox(c.text);
      EXPECT_EQ(ProxyFileId(), 0u);
    }
  });
  EXPECT_TRUE(http_->Requests().empty());
  EXPECT_TRUE(https_->Requests().empty());
}

TEST_F(ProxyDlgTest, OnlyWhatTheSynchronizerAcceptsIsSavedAndNothingChangedOnlyTests) {
  Store(Setting(TRUE, "127.0.0.1", "3128", "", "", 443));
  ino_t file = ProxyFileId();
  // SetProxy and ClearProxy are made to fail at once, each with its own code.
  Behave("[Immediate]\nSetProxy=0x80004005\nClearProxy=0x80070057\n");
  CProxyDlg dlg;
  INT_PTR code = Run(Lend(dlg), [&] {
    Type(dlg, true, "127.0.0.1", "3129");
    Apply(dlg);
    // Changing the port makes Apply call SetProxy; its failure opens template 146 and saves
    // nothing.
    EXPECT_EQ(DialogIds(), (std::vector<UINT>{142, 146}));
    Type(dlg, false, "127.0.0.1", "3128");
    Apply(dlg);
    // Switching the proxy off calls ClearProxy, which also fails. This time a warning box is
    // shown, and the proxy file keeps its inode.
    ExpectLastBox(MSG_PROXY_INPUT);
    EXPECT_EQ(ProxyFileId(), file);
    ExpectSetting(Stored(), Setting(TRUE, "127.0.0.1", "3128", "", "", 443));

    // As stored again: no call on the proxy (it would fail), no save, the test
    // runs (the stand-in has no proxy, so it goes direct and passes); Enter applies.
    Type(dlg, true, "127.0.0.1", "3128");
    ui::testing::Focus(&dlg.m_edServer);
    // Enter in the server field triggers the default button, which applies.
    ui::testing::PressKey(&dlg.m_edServer, VK_RETURN);
    Until([&] { return !dlg.TestRunning(); });
    HandlePosted();
  });
  EXPECT_EQ(code, IDCANCEL);
  // No second template 146: the unchanged setting led to no SetProxy call.
  EXPECT_EQ(DialogIds(), (std::vector<UINT>{142, 146}));
  EXPECT_EQ(ProxyFileId(), file);
  // A single request: only the last Apply's test reached the server.
  EXPECT_EQ(https_->Requests().size(), 1u);
}

// The first Apply changes nothing, so only a test runs; it goes through the dead proxy and fails.
// Unchecking keeps the text in the fields, yet the next Apply stores the default record: off,
// every string empty and target 443 instead of 80.
TEST_F(ProxyDlgTest, SwitchingTheProxyOffStoresTheDefaultRecordAndClearsTheSynchronizersProxy) {
  Store(Setting(TRUE, "127.0.0.1", "3999", "alice", "pw", 80));
  // The synchronizer uses that proxy (nothing listens there) until the dialog clears it.
  com::Bstr server = com::Bstr::FromCp932("127.0.0.1"), user = com::Bstr::FromCp932("alice"),
            password = com::Bstr::FromCp932("pw");
  // Puts the synchronizer on the dead proxy, so only clearing it lets the final test go direct.
  ASSERT_EQ(Sync()->SetProxy(80, server.Get(), 3999, TRUE, user.Get(), password.Get()), S_OK);
  CProxyDlg dlg;
  INT_PTR code = Run(Lend(dlg), [&] {
    Apply(dlg);
    ExpectLastBox(MSG_COMM_FAILED);
    ui::testing::Click(&dlg.m_chkUseProxy);
    EXPECT_EQ(Text(&dlg, 1016), "127.0.0.1");
    Apply(dlg);
  });
  EXPECT_EQ(code, IDCANCEL);
  ExpectSetting(Stored(), Setting(FALSE, "", "", "", "", 443));
  EXPECT_EQ(https_->Requests().size(), 1u);  // direct
}

// Each configured TestConnection result maps to one message box, except two codes that open
// template 146 with no box. A passing result closes the dialog.
TEST_F(ProxyDlgTest, EachOutcomeOfTheTestHasItsMessageAndASuccessCloses) {
  struct Case {
    const char* behave;
    const char* text;  // nullptr: CUnexpectedDlg
  } cases[] = {
      {"[Result]\nTestConnection=0x80004005\n", MSG_COMM_FAILED},
      {"[Result]\nTestConnection=0xA0011013\n", MSG_COMM_FAILED},
      {"[Result]\nTestConnection=0xA0011014\n", MSG_PROXY_REQUIRED},
      {"[Result]\nTestConnection=0xA0011015\n", MSG_PROXY_AUTH_REQUIRED},
      {"[Result]\nTestConnection=0x80004001\n", nullptr},
      {"[Immediate]\nTestConnection=0x8000FFFF\n", nullptr},
  };
  CProxyDlg dlg;
  INT_PTR code = Run(Lend(dlg), [&] {
    // A real failure first: nothing listens on that port.
    Type(dlg, true, "127.0.0.1", "65535");
    // Port 65535 has no listener, so this failure comes from a real connection attempt rather than
    // a configured result.
    Apply(dlg);
    ExpectLastBox(MSG_COMM_FAILED);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.behave);
      Behave(c.behave);
      // Cleared before each case, so Boxes and DialogIds hold only that Apply's output.
      ClearShown();
      Apply(dlg);
      if (c.text) {
        ExpectLastBox(c.text);
        EXPECT_EQ(DialogIds(), std::vector<UINT>{});
      } else {
        EXPECT_TRUE(Boxes().empty());
        EXPECT_EQ(DialogIds(), std::vector<UINT>{146});
      }
    }
    // A result of 1 counts as a pass and ends the modal loop.
    Behave("[Result]\nTestConnection=1\n");
    Apply(dlg);
  });
  EXPECT_EQ(code, IDCANCEL);
}

LRESULT RecordNotify(HWND hwnd, UINT message, WPARAM, LPARAM lParam) {
  if (message == WM_SYNC_NOTIFY) static_cast<std::vector<LPARAM>*>(GetWindowUserData(hwnd))->push_back(lParam);
  return 0;
}

// The first test takes 5000 ms and fails. While it runs the Apply button is disabled, and no other
// way of applying starts anything or opens anything.
TEST_F(ProxyDlgTest, ApplyWaitsWhileATestRunsAndEachTestsOutcomeIsShown) {
  Behave("[Mode]\nTestConnection=delay\nDelayMs=5000\n[Result]\nTestConnection=0xA0011013\n");
  CProxyDlg dlg;
  INT_PTR code = Run(Lend(dlg), [&] {
    ui::testing::Click(dlg.GetDlgItem(1055));
    ASSERT_TRUE(dlg.TestRunning());
    EXPECT_FALSE(dlg.GetDlgItem(1055)->IsWindowEnabled());
    // Pressed again, by Enter (the default button) and as a command that still comes: nothing starts.
    ui::testing::Click(dlg.GetDlgItem(1055));
    ui::testing::PressKey(&dlg.m_edServer, VK_RETURN);
    dlg.SendMessage(WM_COMMAND, MAKEWPARAM(1055, BN_CLICKED), 0);
    EXPECT_EQ(DialogIds(), (std::vector<UINT>{142}));  // no "処理を中断", which would log out
    EXPECT_TRUE(Boxes().empty());
    ASSERT_TRUE(dlg.TestRunning());
    // Advances until the test has ended; its outcome is shown only once HandlePosted delivers the
    // posted message.
    ASSERT_TRUE(AdvanceUntil([&] { return !dlg.TestRunning(); }, 500, 40));
    HandlePosted();
    ExpectLastBox(MSG_COMM_FAILED);
    EXPECT_TRUE(dlg.GetDlgItem(1055)->IsWindowEnabled());
    // The next Apply runs its own test, whose outcome closes the dialog.
    Behave("[Mode]\nTestConnection=delay\nDelayMs=1000\n");
    ui::testing::Click(dlg.GetDlgItem(1055));
    ASSERT_TRUE(dlg.TestRunning());
    ASSERT_TRUE(AdvanceUntil([&] { return !dlg.TestRunning(); }, 500, 40));
  });
  EXPECT_EQ(code, IDCANCEL);
  // Only the first test's box was shown: the second test's pass produced none.
  EXPECT_EQ(Boxes().size(), 1u);
}

// Cancel closes the dialog while a 5000 ms test is still running; the test's late outcome must not
// show a box.
TEST_F(ProxyDlgTest, ATestStillRunningWhenTheDialogClosesIsNotTakenByAnyone) {
  Behave("[Mode]\nTestConnection=delay\nDelayMs=5000\n");
  CProxyDlg dlg;
  INT_PTR code = Run(Lend(dlg), [&] {
    ui::testing::Click(dlg.GetDlgItem(1055));
    ASSERT_TRUE(dlg.TestRunning());
    ui::testing::Click(dlg.GetDlgItem(IDCANCEL));
  });
  EXPECT_EQ(code, IDCANCEL);
  // The wizard points the sink back at its owner; the outcome reaches it as a stray.
  std::vector<LPARAM> seen;
  // A window whose procedure records notifications; it stands for the owner the sink is pointed
  // back at.
  HWND owner = CreateWindowTargetA("KdwProxyDlgOwner", nullptr, &RecordNotify, &seen);
  Sink()->SetWindow(owner);
  EXPECT_TRUE(AdvanceUntil([&] { return !seen.empty(); }, 500, 40));
  ASSERT_EQ(seen.size(), 1u);
  // Token 0 is expected: the notification is not tied to the closed dialog's test.
  EXPECT_EQ(SyncNotifyToken(seen[0]), 0u);
  EXPECT_EQ(SyncNotifyOperation(seen[0]), SYNCOP_TEST_CONNECTION);
  EXPECT_TRUE(Boxes().empty());
  DestroyWindow(owner);
}

// The browser's value names the locked proxy on 3129. Import (1935) runs the evaluation, which
// prompts through template 144; the handler records the prompt's explanation and answers with the
// right credentials.
TEST_F(ProxyDlgTest, TheBrowsersProxyIsProposedWithTheCredentialsItsTestNeededAndAppliedOnApply) {
  Tinyproxy locked(3129, std::make_pair(std::string("alice"), std::string("s3cret")));
  ASSERT_TRUE(locked.ok());
  ASSERT_TRUE(proxytest::StoreBlob(Blob(0x02, "127.0.0.1:3129")));
  CString explanation;
  onDialog[144] = [&](CDialog* d) {
    d->GetDlgItemText(1016, explanation);
    d->SetDlgItemText(1048, "alice");
    d->SetDlgItemText(1041, "s3cret");
    ui::testing::Click(d->GetDlgItem(IDOK));
  };
  CProxyDlg dlg;
  INT_PTR code = Run(Lend(dlg), [&] {
    ui::testing::Click(dlg.GetDlgItem(1935));
    // The prompt says which proxy wants the password.
    EXPECT_GE(explanation.Find("127.0.0.1:3129"), 0) << explanation.str();
    ExpectLastBox("設定を取得しました\n\n  ○パスワード付きプロキシサーバーを利用する。\n\n設定を反映しますか。",
                  kImportCaption, MB_YESNO | MB_ICONQUESTION);
    // The proposal fills the fields and sets target port 80, as a LAN proxy lands in the HTTP
    // group, but it saves nothing until Apply.
    EXPECT_EQ(dlg.m_chkUseProxy.GetCheck(), BST_CHECKED);
    EXPECT_EQ(Text(&dlg, 1016), "127.0.0.1");
    EXPECT_EQ(Text(&dlg, 1017), "3129");
    EXPECT_EQ(dlg.m_nTargetPort, 80);
    ExpectFieldsEnabled(dlg, true);
    EXPECT_EQ(ProxyFileId(), 0u);  // nothing saved before Apply
    Apply(dlg);
  });
  EXPECT_EQ(code, IDCANCEL);
  ExpectSetting(Stored(), Setting(TRUE, "127.0.0.1", "3129", "alice", "s3cret", 80));
  // The dialog's own test went over HTTP, the credentials to the proxy only.
  ASSERT_FALSE(http_->Requests().empty());
  // Every HTTP request reached the server without the password and without an Authorization
  // header.
  for (const kdwtest::net::Request& r : http_->Requests()) {
    EXPECT_EQ(r.raw.find("s3cret"), std::string::npos);
    EXPECT_EQ(r.headers.count("authorization"), 0u);
  }
}

// A bracketed IPv6 proxy keeps its brackets in the server field, and the space before an IPv4
// proxy is dropped. In both cases Apply's test passes through that proxy and the record is saved
// with target 80.
TEST_F(ProxyDlgTest, AProposalIsAppliedAsItsProxyPassed) {
  Tinyproxy v6(8890, std::nullopt, "::1");
  Tinyproxy v4(3128);
  ASSERT_TRUE(v6.ok() && v4.ok());
  struct Case {
    const char *browser, *server, *port;
  } cases[] = {{"[::1]:8890", "[::1]", "8890"}, {" 127.0.0.1:3128", "127.0.0.1", "3128"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.browser);
    ForgetBrowserSettings();
    ASSERT_TRUE(proxytest::StoreBlob(Blob(0x02, c.browser)));
    ClearShown();
    CProxyDlg dlg;
    INT_PTR code = Run(Lend(dlg), [&] {
      ui::testing::Click(dlg.GetDlgItem(1935));
      EXPECT_EQ(Text(&dlg, 1016), c.server);
      EXPECT_EQ(Text(&dlg, 1017), c.port);
      Apply(dlg);
    });
    EXPECT_EQ(code, IDCANCEL);  // its own test passed through the same proxy
    ExpectSetting(Stored(), Setting(TRUE, c.server, c.port, "", "", 80));
    ASSERT_EQ(Boxes().size(), 1u);  // the proposal's question only
  }
}

TEST_F(ProxyDlgTest, AnImportThatFailsOrIsDeclinedChangesNothingAndADirectOneClearsTheFields) {
  Tinyproxy proxy(3128);
  ASSERT_TRUE(proxy.ok());
  struct Case {
    const char* name;
    std::string blob;  // "" no value
    int answer;
    UINT style;
    bool use;
    const char* server;
    const char* port;
    int target;
  } cases[] = {
      {"the LAN proxy is dead", Blob(0x02, "127.0.0.1:3999"), IDOK, MB_OK | MB_ICONERROR, true, "10.0.0.1", "8080", 80},
      {"declined", Blob(0x02, "127.0.0.1:3128"), IDNO, MB_YESNO | MB_ICONQUESTION, true, "10.0.0.1", "8080", 80},
      {"direct", "", IDYES, MB_YESNO | MB_ICONQUESTION, false, "", "", 443},
      {"HTTPS only", Blob(0x02, "https=127.0.0.1:3128"), IDYES, MB_YESNO | MB_ICONQUESTION, true, "127.0.0.1", "3128",
       443},
  };
  ProxySetting stored = Setting(TRUE, "10.0.0.1", "8080", "", "", 80);
  Store(stored);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ForgetBrowserSettings();
    if (!c.blob.empty()) {
      ASSERT_TRUE(proxytest::StoreBlob(c.blob));
    }
    // boxAnswer decides how the import's message box is answered; the dead-proxy case shows an
    // error box with OK only.
    boxAnswer = [&](const ui::ModalEvent&) { return c.answer; };
    ClearShown();
    CProxyDlg dlg;
    Run(Lend(dlg), [&] {
      ui::testing::Click(dlg.GetDlgItem(1935));
      ASSERT_EQ(Boxes().size(), 1u);
      EXPECT_EQ(Boxes()[0].caption, kImportCaption);
      EXPECT_EQ(Boxes()[0].style, c.style);
      EXPECT_EQ(dlg.m_chkUseProxy.GetCheck(), c.use ? BST_CHECKED : BST_UNCHECKED);
      EXPECT_EQ(Text(&dlg, 1016), c.server);
      EXPECT_EQ(Text(&dlg, 1017), c.port);
      EXPECT_EQ(dlg.m_nTargetPort, c.target);
      // The governed fields follow the check box as the import set it.
      ExpectFieldsEnabled(dlg, c.use);
    });
    ExpectSetting(Stored(), stored);
  }
  // Reset so that later tests get the default answer again.
  boxAnswer = nullptr;
}

// The button would start any of these programs, so the test runs only where none of them is
// installed.
TEST_F(ProxyDlgTest, WithoutANetworkSettingsProgramTheUserIsTold) {
  for (const char* program : {"/usr/bin/gnome-control-center", "/usr/bin/systemsettings", "/usr/bin/systemsettings5",
                              "/usr/bin/nm-connection-editor"})
    if (std::filesystem::exists(program)) GTEST_SKIP() << program << " would start";
  CProxyDlg dlg;
  // With none of the programs present, clicking 1036 shows only the warning below, under the
  // dialog's own caption.
  Run(Lend(dlg), [&] { ui::testing::Click(dlg.GetDlgItem(1036)); });
  ExpectLastBox("ネットワークの設定を開くプログラムが見つかりませんでした。", "通信設定", MB_OK | MB_ICONWARNING);
}

}  // namespace
