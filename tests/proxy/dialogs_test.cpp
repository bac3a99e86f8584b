/*
 * Exercises the two credential dialogs. It checks their control bindings against their templates,
 * then runs each dialog modally and drives it from inside its modal loop through RunDialog.
 * CProxyUserDlg must show its stored user and password when it opens, write edits back on OK even
 * when they are empty, and keep the old values on Cancel. CProxyTestUserDlg must open with empty
 * fields whatever its members held and hand back empty strings on OK. It must also show a
 * read-only explanation built by its static Explanation from the page kind and the proxy.
 */
#include <gtest/gtest.h>

#include "platform/ui/afx.h"
#include "platform/ui/testing.h"
#include "proxy/proxy_user_dlg.h"

namespace {

// VerifyBindings returns one text per mismatch, and each text becomes a separate failure.
TEST(CredentialDialogs, BindingsMatchTheTemplates) {
  CProxyUserDlg user;
  CProxyTestUserDlg test;
  for (const std::string& p : ui::VerifyBindings(user)) ADD_FAILURE() << p;
  for (const std::string& p : ui::VerifyBindings(test)) ADD_FAILURE() << p;
}

// Runs the dialog; body drives it from inside its modal loop.
template <class Dlg>
INT_PTR RunDialog(Dlg& dlg, const std::function<void(CDialog*)>& body) {
  // Any event other than a dialog, such as a message box, is answered with IDOK. For the dialog,
  // the body must close it by clicking a button, and DoModal returns that button's ID.
  ui::testing::ModalScript script([&](const ui::ModalEvent& e) {
    if (e.kind != ui::ModalEvent::Kind::Dialog) return IDOK;
    body(e.dialog);
    return 0;
  });
  // The script is a local, so its hook covers only this one DoModal call.
  return dlg.DoModal();
}

TEST(CredentialDialogs, TheStoredCredentialsAreEditedAndKeptOnCancel) {
  CProxyUserDlg dlg;
  dlg.m_strUser = "山田";
  dlg.m_strPassword = "秘密pass";
  EXPECT_EQ(RunDialog(dlg,
                [](CDialog* d) {
                  CString user, password;
                  d->GetDlgItemText(1048, user);
                  d->GetDlgItemText(1041, password);
                  EXPECT_EQ(user, "山田");
                  EXPECT_EQ(password, "秘密pass");
                  // The password box must be masked.
                  EXPECT_NE(d->GetDlgItem(1041)->GetStyle() & ES_PASSWORD, 0u);
                  ui::testing::Click(d->GetDlgItem(IDOK));
                }),
            IDOK);
  EXPECT_EQ(dlg.m_strUser, "山田");
  EXPECT_EQ(dlg.m_strPassword, "秘密pass");

  // Clearing both fields and pressing OK writes empty strings back, so empty credentials are
  // accepted.
  EXPECT_EQ(RunDialog(dlg,
                [](CDialog* d) {
                  d->SetDlgItemText(1048, "");
                  d->SetDlgItemText(1041, "");
                  ui::testing::Click(d->GetDlgItem(IDOK));
                }),
            IDOK);
  EXPECT_EQ(dlg.m_strUser, "");
  EXPECT_EQ(dlg.m_strPassword, "");

  dlg.m_strUser = "kept";
  EXPECT_EQ(RunDialog(dlg,
                [](CDialog* d) {
                  d->SetDlgItemText(1048, "changed");
                  ui::testing::Click(d->GetDlgItem(IDCANCEL));
                }),
            IDCANCEL);
  EXPECT_EQ(dlg.m_strUser, "kept");
}

TEST(CredentialDialogs, ThePromptNamesThePageAndTheProxy) {
  for (BOOL https : {TRUE, FALSE}) {
    CProxyTestUserDlg dlg;
    dlg.m_bHttps = https;
    dlg.m_strProxy = "proxy.kdw.test:3128";
    // The stale name must not appear: the field opens empty and OK returns both members empty.
    dlg.m_strUser = "stale";
    EXPECT_EQ(RunDialog(dlg,
                  [&](CDialog* d) {
                    CString caption, explanation, user;
                    d->GetWindowText(caption);
                    d->GetDlgItemText(1016, explanation);
                    d->GetDlgItemText(1048, user);
                    EXPECT_EQ(caption, "Lumivex 設定");
                    EXPECT_EQ(explanation, CProxyTestUserDlg::Explanation(https, "proxy.kdw.test:3128"));
                    EXPECT_EQ(explanation.Find(https ? "「https://」のページ" : "「http://」のページ"), 0);
                    EXPECT_GE(explanation.Find("proxy.kdw.test:3128"), 0);
                    EXPECT_GE(explanation.Find("\r\nInternet Explorerを起動時に"), 0);
                    EXPECT_EQ(user, "");
                    EXPECT_NE(d->GetDlgItem(1016)->GetStyle() & ES_READONLY, 0u);
                    ui::testing::Click(d->GetDlgItem(IDOK));
                  }),
              IDOK);
    EXPECT_EQ(dlg.m_strUser, "");
    EXPECT_EQ(dlg.m_strPassword, "");
  }
  // With no proxy, the "プロキシサーバー：" part is left out of the text entirely.
  EXPECT_EQ(CProxyTestUserDlg::Explanation(FALSE, "").Find("プロキシサーバー："), -1);
}

}  // namespace
