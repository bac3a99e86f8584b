// The login dialog against the stand-in: its opening with the client list, the
// login and its failures, the password mail, removing a client, the list's
// keys, the interval edit, the links and the change of registration.
#include <wx/image.h>
#include <wx/uiaction.h>

#include "app/engine/app_messages.h"
#include "dialogs/change_group_dlg.h"
#include "dialogs/login_dlg.h"
#include "dialogs/logic/sync_results.h"
#include "dialogs/sync_progress_dlg.h"
#include "neighbours/cloud/store.h"
#include "platform/win/codepage.h"
#include "platform/win/message_loop.h"
#include "platform/win/time.h"
#include "tests/dialogs/dialog_fixture.h"

namespace dlgtest {
namespace {

// Packs the request token into the high 32 bits and the operation into the low 32, giving an
// LPARAM for WM_SYNC_NOTIFY. For example, token 5 and op 2 give 0x0000000500000002. Casting op to
// UINT first stops a negative op from spreading into the token bits.
LPARAM Completion(UINT token, int op) {
  return static_cast<LPARAM>((static_cast<std::uint64_t>(token) << 32) | static_cast<UINT>(op));
}

// Helpers over DialogTest that set up the stored account, wait for the dialog's opening, type into
// it, press login and check the boxes shown.
class LoginTest : public DialogTest {
 protected:
  // No stored account: the dialog opens without progress dialogs.
  void Unstored() { ASSERT_TRUE(core_->SaveAccount("owner@example.jp", "", "", FALSE)); }
  // Tests that use the forgot-password link call this first; without it the link opens disabled.
  void FirstLoginMade() { ASSERT_NO_FATAL_FAILURE(SetFaxSetting("CRV", "FirstLogin", "1")); }
  // The opening's progress dialogs have run (n dialogs seen in all): a marker
  // posted now comes after the dialog's own start message in this thread's
  // queue, so once it has arrived the opening has been handled.
  bool Opened(size_t n) {
    // The application-range message that the wait below looks for among the passed messages.
    constexpr UINT kMarker = WM_APP + 77;
    // Clearing first stops a marker from an earlier call from ending this wait.
    passed_.clear();
    PostMessageA(target_, kMarker, 0, 0);
    // The loop stays false until the marker has passed; only then does the dialog count decide.
    bool ok = Until([&] {
      for (auto& [message, w] : passed_)
        if (message == kMarker) return Dialogs().size() >= n;
      return false;
    });
    // Handling what is still queued lets a late extra dialog be counted, so the exact comparison
    // with n can catch it.
    HandlePosted();  // a further dialog asked for by now would show here
    return ok && Dialogs().size() == n;
  }
  // Fills the group and password edits. The auto-login box is clicked only when its state differs
  // from autoLogin, so the dialog's own click handling runs, which changes the login button's
  // text.
  static void Type(CLoginDlg& dlg, const char* group, const char* password, bool autoLogin = true) {
    dlg.SetDlgItemText(1003, group);
    dlg.SetDlgItemText(1011, password);
    if ((dlg.m_chkAutoLogin.GetCheck() == BST_CHECKED) != autoLogin) ui::testing::Click(&dlg.m_chkAutoLogin);
  }
  static CString Text(CWnd* dlg, int id) {
    CString s;
    dlg->GetDlgItemText(id, s);
    return s;
  }
  // The login button, then pumping until a box or a dialog shows or the dialog is done.
  void PressLogin(CLoginDlg& dlg) {
    // Counts taken before the click let the wait notice a new box or dialog.
    size_t boxes = Boxes().size(), dialogs = Dialogs().size();
    ui::testing::Click(dlg.GetDlgItem(1008));
    // Waits until no request is pending and something has changed: a new box, a new dialog, or a
    // step other than StepClosed. A timeout is left for the caller's checks to report.
    Until([&] {
      return !dlg.RequestPending() &&
             (Boxes().size() > boxes || Dialogs().size() > dialogs || dlg.m_nNextStep != StepClosed);
    });
    HandlePosted();
  }
  // Pixels of the window's picture in the link colour's blue.
  static int BluePixels(CWnd* window, const std::string& png) {
    // -1 tells a failed screenshot apart from a picture with no blue.
    if (!ui::testing::SaveScreenshot(window, png)) return -1;
    wxImage img(wxString::FromUTF8(png), wxBITMAP_TYPE_PNG);
    // A pixel counts when its blue is above 150 and exceeds its red by more than 60. Pure blue
    // (0,0,255) counts; light grey (200,200,200) does not.
    int n = 0;
    for (int y = 0; y < img.GetHeight(); ++y)
      for (int x = 0; x < img.GetWidth(); ++x)
        if (img.GetBlue(x, y) > 150 && img.GetBlue(x, y) > img.GetRed(x, y) + 60) ++n;
    return n;
  }
  // Returns false when no box was shown. Otherwise it reports both fields through EXPECT and also
  // returns whether the text matched.
  bool LastBoxIs(const char* text, const char* caption) {
    if (Boxes().empty()) return false;
    EXPECT_EQ(Boxes().back().text, text);
    EXPECT_EQ(Boxes().back().caption, caption);
    return Boxes().back().text == text;
  }
};

// With the default stored account and the first login made, the opening shows four dialogs: a
// login for the list, the list, and a logout. The rows appear in the order added, with the first
// selected and removal enabled.
TEST_F(LoginTest, ItOpensWithTheStoredAccountAndListsTheGroupsClients) {
  FirstLoginMade();
  AddDevice("太郎のiPhone");
  AddDevice("花子のタブレット");
  CLoginDlg dlg;
  INT_PTR code = Run(Lend(dlg), [&] {
    ASSERT_TRUE(Opened(4));
    EXPECT_EQ(DialogIds(), (std::vector<UINT>{138, 149, 156, 149}));
    EXPECT_EQ(Dialogs()[1].text, "クライアント一覧のために、\nログインしています。");
    EXPECT_EQ(Dialogs()[3].caption, "ログアウト");
    // The opening's logout means the list leaves nothing logged in.
    EXPECT_FALSE(LoggedIn());
    ASSERT_EQ(dlg.m_listClients.GetItemCount(), 2);
    EXPECT_EQ(ui::testing::ShownListText(dlg.m_listClients, 0, 0), "太郎のiPhone");
    EXPECT_EQ(ui::testing::ShownListText(dlg.m_listClients, 1, 0), "花子のタブレット");
    EXPECT_EQ(dlg.m_listClients.GetNextItem(-1, LVNI_SELECTED), 0);
    EXPECT_TRUE(dlg.m_btnDisconnect.IsWindowEnabled());
    EXPECT_EQ(Text(&dlg, 1003), "group001");
    EXPECT_EQ(Text(&dlg, 1011), "secret01");
    EXPECT_EQ(Text(&dlg, 1008), "ログイン");
    EXPECT_EQ(Text(&dlg, 1027), "3");
    EXPECT_EQ(dlg.m_chkShareTEL.GetCheck(), BST_CHECKED);
    EXPECT_TRUE(dlg.m_linkForgotPassword.IsWindowEnabled());
    EXPECT_EQ(Text(&dlg, 1007), "<a>パスワードを忘れた</a>");
    // The click ends the dialog. Without it Run comes back with kStillOpen, as the next test
    // shows.
    ui::testing::Click(dlg.GetDlgItem(1002));
  });
  EXPECT_EQ(code, IDCANCEL);
  EXPECT_EQ(dlg.m_nNextStep, StepClosed);
}

TEST_F(LoginTest, WithoutAStoredAccountNothingRunsAndTheListStaysEmpty) {
  Unstored();
  CLoginDlg dlg;
  INT_PTR code = Run(Lend(dlg), [&] {
    // Only the first dialog appears; no list login follows without a stored account.
    ASSERT_TRUE(Opened(1));
    EXPECT_EQ(dlg.m_listClients.GetItemCount(), 0);
    EXPECT_FALSE(dlg.m_btnDisconnect.IsWindowEnabled());
    EXPECT_FALSE(dlg.m_linkForgotPassword.IsWindowEnabled());  // no first login yet
    EXPECT_EQ(Text(&dlg, 1007), "パスワードを忘れた");
    EXPECT_EQ(Text(&dlg, 1008), "ログアウト");  // automatic login off
    // With the button disabled the click does nothing: no box appears and the dialog stays open.
    ui::testing::Click(&dlg.m_btnDisconnect);    // disabled: nothing
  });
  EXPECT_EQ(code, kStillOpen);
  EXPECT_TRUE(Boxes().empty());
}

// A login that completes with a failure stops the opening after two dialogs. A list that fails at
// once still gets its logout, for four dialogs. In both cases the list stays empty and no box is
// shown.
TEST_F(LoginTest, AFailingListLoginStopsTheOpeningAndAFailingListStillLogsOut) {
  struct Case {
    const char* behave;
    std::vector<UINT> dialogs;
  } cases[] = {{"[Result]\nLogin=0x80004005\n", {138, 149}},
               {"[Immediate]\nGetDeviceList=0x8000FFFF\n", {138, 149, 156, 149}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.behave);
    AddDevice("太郎のiPhone");
    Behave(c.behave);
    // Clearing forgets the previous case's boxes and dialogs, so counts start from zero.
    ClearShown();
    CLoginDlg dlg;
    Run(Lend(dlg), [&] {
      EXPECT_TRUE(Opened(c.dialogs.size()));
      EXPECT_EQ(DialogIds(), c.dialogs);
      EXPECT_EQ(dlg.m_listClients.GetItemCount(), 0);
      EXPECT_FALSE(dlg.m_btnDisconnect.IsWindowEnabled());
    });
    EXPECT_TRUE(Boxes().empty());
  }
}

TEST_F(LoginTest, ALoginSavesTheAccountTheIntervalAndTheSharingChoice) {
  Unstored();
  CLoginDlg dlg;
  INT_PTR code = Run(Lend(dlg), [&] {
    ASSERT_TRUE(Opened(1));
    Type(dlg, "group001", "secret01");
    // The text is put straight into the edit rather than typed.
    dlg.m_editInterval.SetWindowText("99");  // out of range: 3
    ui::testing::Click(&dlg.m_chkShareTEL);
    PressLogin(dlg);
  });
  // The dialog ends with IDCANCEL even after a successful login; m_nNextStep carries the outcome.
  EXPECT_EQ(code, IDCANCEL);
  EXPECT_EQ(dlg.m_nNextStep, StepLoggedIn);
  // Unlike the opening, a login from the button stays logged in.
  EXPECT_TRUE(LoggedIn());
  std::string mail, group, password;
  BOOL autoLogin = FALSE;
  core_->LoadAccount(&mail, &group, &password, &autoLogin);
  EXPECT_EQ(mail, "owner@example.jp");
  EXPECT_EQ(group, "group001");
  EXPECT_EQ(password, "secret01");
  // Type's default checked the box, and the login saved that choice.
  EXPECT_TRUE(autoLogin);
  EXPECT_EQ(FaxSetting("CRV", "FirstLogin"), "1");
  int minutes = 0;
  BOOL share = TRUE;
  // GetInterval returns the minutes; the out parameter is not looked at.
  EXPECT_EQ(core_->GetInterval(&minutes), 3);
  core_->GetShareTEL(&share);
  EXPECT_FALSE(share);
}

// With auto-login unchecked the button becomes a logout. Pressing it saves the interval and the
// unchecked choice and ends the dialog. Because a login is set to fail with a box, an empty box
// list proves no login ran.
TEST_F(LoginTest, WithAutomaticLoginUncheckedTheButtonSendsNothingAndEnds) {
  CLoginDlg dlg;
  INT_PTR code = Run(Lend(dlg), [&] {
    ASSERT_TRUE(Opened(4));
    ui::testing::Click(&dlg.m_chkAutoLogin);
    EXPECT_EQ(Text(&dlg, 1008), "ログアウト");
    dlg.m_editInterval.SetWindowText("15");
    Behave("[Immediate]\nLogin=0x80004005\n");  // a login now would fail and show a box
    ui::testing::Click(dlg.GetDlgItem(1008));
    HandlePosted();
  });
  EXPECT_EQ(code, IDCANCEL);
  EXPECT_EQ(dlg.m_nNextStep, StepClosed);
  EXPECT_TRUE(Boxes().empty());
  std::string group;
  BOOL autoLogin = TRUE;
  core_->LoadAccount(nullptr, &group, nullptr, &autoLogin);
  EXPECT_FALSE(autoLogin);
  EXPECT_EQ(group, "group001");  // the rest of the account stays
  int minutes = 0;
  EXPECT_EQ(core_->GetInterval(&minutes), 15);
}

// Each case pairs one service behaviour with the expected box, step, and whether the dialog stays.
// A completed failure sets StepLogin. The last code that failures are checked against starts a
// connection test whose outcome picks the proxy message. A working connection, or a test that
// cannot start, is shown as unexpected and the dialog ends.
TEST_F(LoginTest, AFailedLoginSaysWhyAndTheDialogStaysForAnotherTry) {
  Unstored();
  struct Case {
    const char* behave;
    const char* text;
    const char* caption;
    int step;
    bool stays;
    bool unexpected;
  } cases[] = {
      {"[Immediate]\nLogin=0x80070057\n", MSG_LOGIN_REFUSED, "エラー", StepClosed, true, false},
      {"[Immediate]\nLogin=0x8000FFFF\n", nullptr, nullptr, StepClosed, false, true},
      // Not started, without a text of its own: explained, and the dialog usable again.
      {"[Immediate]\nLogin=0x80004005\n", nullptr, nullptr, StepClosed, true, true},
      {"[Result]\nLogin=0x80004005\n", MSG_LOGIN_FAILED, "エラー", StepLogin, true, false},
      {"[Result]\nLogin=0xA0011010\n", MSG_ALREADY_IN_GROUP, "エラー", StepLogin, true, false},
      // Without a text: the connection test explains it.
      {"[Result]\nLogin=0xA0011001\nTestConnection=0xA0011013\n", MSG_COMM_FAILED, "プロキシ設定", StepLogin, true,
       false},
      {"[Result]\nLogin=0xA0011001\nTestConnection=0x80004005\n", MSG_COMM_FAILED, "プロキシ設定", StepLogin, true,
       false},
      {"[Result]\nLogin=0xA0011001\nTestConnection=0xA0011014\n", MSG_PROXY_REQUIRED, "プロキシ設定", StepLogin, true,
       false},
      {"[Result]\nLogin=0xA0011001\nTestConnection=0xA0011015\n", MSG_PROXY_AUTH_REQUIRED, "プロキシ設定", StepLogin,
       true, false},
      {"[Result]\nLogin=0xA0011001\nTestConnection=0x00000000\n", nullptr, nullptr, StepClosed, false, true},
      {"[Result]\nLogin=0xA0011001\n[Immediate]\nTestConnection=0x8000FFFF\n", nullptr, nullptr, StepClosed, false,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.behave);
    Behave(c.behave);
    ClearShown();
    CLoginDlg dlg;
    INT_PTR code = Run(Lend(dlg), [&] {
      ASSERT_TRUE(Opened(1));
      Type(dlg, "group001", "secret01");
      PressLogin(dlg);
      // After any outcome the dialog is enabled again for another try.
      EXPECT_TRUE(dlg.IsWindowEnabled());
    });
    // Staying means Run came back while the dialog was still open.
    EXPECT_EQ(code == kStillOpen, c.stays);
    EXPECT_EQ(dlg.m_nNextStep, c.step);
    if (c.text) {
      ASSERT_EQ(Boxes().size(), 1u);
      EXPECT_TRUE(LastBoxIs(c.text, c.caption));
      // Every box these failures show carries the warning icon.
      EXPECT_EQ(Boxes()[0].style & MB_ICONMASK, static_cast<UINT>(MB_ICONWARNING));
    } else {
      EXPECT_TRUE(Boxes().empty());
    }
    // The last dialog is 146 exactly when the case marks the outcome unexpected.
    EXPECT_EQ(DialogIds().back() == 146, c.unexpected);
  }
}

// The login is delayed by 1000 ms. Meanwhile only the request-starting controls are disabled, and
// the cancel, proxy and input controls stay usable. Of three completions, only the one with the
// pending token and the login operation is acted on.
TEST_F(LoginTest, WhileItsLoginRunsOnlyWhatStartsARequestWaitsAndOnlyItsCompletionIsTaken) {
  Unstored();
  FirstLoginMade();
  Behave("[Mode]\nLogin=delay\nDelayMs=1000\n");
  CLoginDlg dlg;
  INT_PTR code = Run(Lend(dlg), [&] {
    ASSERT_TRUE(Opened(1));
    Type(dlg, "group001", "secret01");
    ui::testing::Click(dlg.GetDlgItem(1008));
    HandlePosted();
    EXPECT_TRUE(dlg.IsWindowEnabled());
    for (int id : {1008, 1007, 1037, 1136}) EXPECT_FALSE(dlg.GetDlgItem(id)->IsWindowEnabled()) << id;
    for (int id : {1002, 1009, 1013, 1003, 1011}) EXPECT_TRUE(dlg.GetDlgItem(id)->IsWindowEnabled()) << id;
    // CurrentToken is the pending request's token, so token + 1 cannot match it.
    UINT token = Sink()->CurrentToken();
    dlg.PostMessage(WM_SYNC_NOTIFY, S_OK, Completion(token + 1, SYNCOP_LOGIN));  // not its request
    // The right token with the wrong operation is ignored as well.
    dlg.PostMessage(WM_SYNC_NOTIFY, S_OK, Completion(token, SYNCOP_EVENT));
    HandlePosted();
    // Neither posted completion re-enabled the button or moved the step.
    EXPECT_FALSE(dlg.GetDlgItem(1008)->IsWindowEnabled());
    EXPECT_EQ(dlg.m_nNextStep, StepClosed);
    // Letting the delay run out delivers the real completion, which sets StepLoggedIn.
    ASSERT_TRUE(AdvanceUntil([&] { return dlg.m_nNextStep == StepLoggedIn; }, 200, 20));
  });
  EXPECT_EQ(code, IDCANCEL);
}

// With the login completing only on cancel, each way of leaving cancels it, and the aborted
// completion shows the login-failure box. Leaving by the 1009 link ends with StepProxy; every
// other way ends with StepClosed.
TEST_F(LoginTest, LeavingWhileTheLoginHangsCancelsItAndEndsWithTheFailureText) {
  Unstored();
  struct Case {
    int leave;  // 0 Esc, -1 the close box, else a button or link
    int step;
  } cases[] = {{0, StepClosed}, {-1, StepClosed}, {1009, StepProxy}, {1002, StepClosed}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.leave);
    Behave("[Mode]\nLogin=never\n");  // completes only when cancelled, with E_ABORT
    ClearShown();
    CLoginDlg dlg;
    INT_PTR code = Run(Lend(dlg), [&] {
      ASSERT_TRUE(Opened(1));
      Type(dlg, "group001", "secret01");
      ui::testing::Click(dlg.GetDlgItem(1008));
      HandlePosted();
      // The request must be in flight, or leaving would not test the cancel.
      ASSERT_TRUE(dlg.RequestPending());
      if (c.leave == 0) ui::testing::PressKey(&dlg, VK_ESCAPE);
      else if (c.leave == -1) ui::testing::CloseBox(&dlg);
      else if (c.leave == 1002) ui::testing::Click(dlg.GetDlgItem(1002));
      else ASSERT_TRUE(ui::testing::ClickLink(dlg.GetDlgItem(c.leave)));
      // Waits for both the aborted completion and the box it brings.
      ASSERT_TRUE(Until([&] { return !dlg.RequestPending() && !Boxes().empty(); }));
      HandlePosted();
    });
    EXPECT_EQ(code, IDCANCEL);
    EXPECT_EQ(dlg.m_nNextStep, c.step);
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].text, MSG_LOGIN_FAILED);
    EXPECT_EQ(Boxes()[0].caption, "エラー");
    // A cancelled login runs no connection test, so only the first dialog was shown.
    EXPECT_EQ(DialogIds(), (std::vector<UINT>{138}));  // no connection test, no "処理を中断"
    EXPECT_FALSE(LoggedIn());
    // A later Cancel finds nothing pending.
    EXPECT_EQ(Sync()->Cancel(), S_FALSE);  // nothing left under way
  }
}

// A login that ignores cancel is waited for at least kCancelGraceMs after the first Esc. Then it
// is given up with the failure box, and its token is dropped so a late outcome is discarded.
TEST_F(LoginTest, ALoginThatIgnoresCancelIsGivenUpAfterTheProgressDialogsWait) {
  Unstored();
  Behave("[Mode]\nLogin=stuck\n");
  CLoginDlg dlg;
  DWORD left = 0;
  INT_PTR code = Run(Lend(dlg), [&] {
    ASSERT_TRUE(Opened(1));
    Type(dlg, "group001", "secret01");
    ui::testing::Click(dlg.GetDlgItem(1008));
    HandlePosted();
    ui::testing::PressKey(&dlg, VK_ESCAPE);
    // The wait is measured from the first Esc.
    left = GetTickCount();
    HandlePosted();
    EXPECT_TRUE(dlg.RequestPending());  // still waiting for it
    EXPECT_TRUE(Boxes().empty());
    // A second Esc does not shorten the wait.
    ui::testing::PressKey(&dlg, VK_ESCAPE);  // once is enough
    ASSERT_TRUE(AdvanceUntil([&] { return !Boxes().empty(); }, 500, 40));
    // Unsigned DWORD subtraction gives the elapsed ticks even across a counter wrap.
    EXPECT_GE(GetTickCount() - left, kCancelGraceMs);
    HandlePosted();
  });
  EXPECT_EQ(code, IDCANCEL);
  EXPECT_EQ(dlg.m_nNextStep, StepClosed);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].text, MSG_LOGIN_FAILED);
  EXPECT_EQ(Sink()->CurrentToken(), 0u);  // its late outcome would go nowhere
}

// Real mouse and key input through RunInItsLoop, with a real box. For each mode the box must show
// exactly once, with the failure text, while the dialog is already hidden. Messages reaching the
// dialog meanwhile are dispatched by the box's loop.
TEST_F(LoginTest, LeftByARealEscWhileTheLoginHangsItsOwnLoopEndsAfterTheRealFailureBox) {
  Unstored();
  for (const char* mode : {"never", "stuck"}) {
    SCOPED_TRACE(mode);
    const bool stuck = std::string(mode) == "stuck";
    Behave(std::string("[Mode]\nLogin=") + mode + "\n");
    ClearShown();
    // Answering kModalShow lets the box really appear, so the watcher below handles it.
    boxAnswer = [](const ui::ModalEvent&) { return ui::kModalShow; };
    CLoginDlg dlg;
    std::vector<CString> shown;
    bool hiddenUnderTheBox = false;
    ui::testing::RealBoxWatch watch([&](ui::testing::RealBox& box) {
      shown.push_back(box.text);
      // What reaches the dialog while the box is up (a repaint, a timer) is
      // dispatched by the box's own loop.
      dlg.PostMessage(WM_NULL);
      win::PumpPending();
      // Records whether the dialog was hidden while the box was up; the test expects it to be.
      hiddenUnderTheBox = !dlg.IsWindowVisible();
      box.Press(0);
    });
    bool buttonDisabled = false, leaving = false;
    INT_PTR code = RunInItsLoop(
        Lend(dlg),
        [&] {
          ASSERT_TRUE(Opened(1));
          // The simulated click only lands once the dialog is mapped on the display.
          ASSERT_TRUE(Until([&] { return ui::testing::IsMappedOnDisplay(&dlg); }));
          Type(dlg, "group001", "secret01");
          // Real input through the X server: the clicked button takes the focus, and the login disables it.
          CWnd* button = dlg.GetDlgItem(1008);
          CRect r;
          button->GetWindowRect(&r);
          wxUIActionSimulator sim;
          // GetWindowRect gives screen coordinates, so this moves to the button's centre.
          sim.MouseMove((r.left + r.right) / 2, (r.top + r.bottom) / 2);
          sim.MouseClick();
          ASSERT_TRUE(Until([&] { return dlg.RequestPending(); }));
          buttonDisabled = !button->IsWindowEnabled();
          sim.Char(WXK_ESCAPE);
          // Leaving turns true once the real Esc has been handled.
          leaving = Until([&] { return dlg.Leaving(); });
          // A login that ignores the cancel is given up after the progress dialogs' wait.
          if (stuck) AdvanceUntil([&] { return !shown.empty(); }, 500, 40);
        },
        30000);
    EXPECT_TRUE(buttonDisabled);
    EXPECT_TRUE(leaving);
    EXPECT_EQ(code, IDCANCEL);
    EXPECT_EQ(dlg.m_nNextStep, StepClosed);
    EXPECT_EQ(shown, std::vector<CString>{MSG_LOGIN_FAILED});
    EXPECT_TRUE(hiddenUnderTheBox);
    EXPECT_FALSE(LoggedIn());
  }
}

// The mail goes to the saved account address with the group typed in the edit, not a stored group.
// The link stays disabled until the request ends, after a yes/no question and a sent notice.
TEST_F(LoginTest, ThePasswordMailGoesToTheGroupTypedInTheEdit) {
  Unstored();
  FirstLoginMade();
  Behave("[Mode]\nResetPassword=delay\nDelayMs=1000\n");
  CLoginDlg dlg;
  INT_PTR code = Run(Lend(dlg), [&] {
    ASSERT_TRUE(Opened(1));
    dlg.SetDlgItemText(1003, "group001");
    ASSERT_TRUE(ui::testing::ClickLink(&dlg.m_linkForgotPassword));
    HandlePosted();
    EXPECT_FALSE(dlg.m_linkForgotPassword.IsWindowEnabled());  // one request at a time
    // The two boxes are the question and the notice that the mail was sent.
    ASSERT_TRUE(AdvanceUntil([&] { return Boxes().size() == 2; }, 200, 20));
    EXPECT_TRUE(dlg.m_linkForgotPassword.IsWindowEnabled());
  });
  EXPECT_EQ(code, kStillOpen);
  EXPECT_EQ(dlg.m_nNextStep, StepLogin);
  ASSERT_EQ(Boxes().size(), 2u);
  EXPECT_EQ(Boxes()[0].caption, "Cirrovaサービス");
  EXPECT_EQ(Boxes()[0].style, static_cast<UINT>(MB_YESNO | MB_ICONQUESTION));
  EXPECT_EQ(Boxes()[1].text, MSG_PASSWORD_SENT);
  EXPECT_EQ(Boxes()[1].caption, "送信完了");
  EXPECT_EQ(Boxes()[1].style, static_cast<UINT>(MB_OK));
  std::vector<cloud::Message> mails = cloud::ListMails();
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_EQ(mails[0].Header("To"), "owner@example.jp");
  EXPECT_EQ(mails[0].Header("GroupID"), "group001");
}

TEST_F(LoginTest, ThePasswordMailsRefusalsAndNo) {
  Unstored();
  FirstLoginMade();
  struct Case {
    const char* group;
    const char* behave;
    int answer;
    const char* text;
    bool stays;
    int step;
    bool unexpected;  // CUnexpectedDlg was the last dialog shown
  } cases[] = {
      {"group001", "", IDNO, nullptr, true, StepClosed, false},                   // nothing sent
      {"nogroup9", "", IDYES, MSG_NO_GROUP_TO_RESET, true, StepLogin, false},     // completed: no such group
      {"abc", "", IDYES, MSG_NO_GROUP_TO_RESET, true, StepLogin, false},          // refused at once
      {"group001", "[Immediate]\nResetPassword=0x8000FFFF\n", IDYES, nullptr, false, StepLogin, true},  // then ends
      // A failed mail is explained by the connection test.
      {"group001", "[Result]\nResetPassword=0x80004005\nTestConnection=0xA0011014\n", IDYES, MSG_PROXY_REQUIRED,
       true, StepLogin, false},
      // The connection works, so the failure is unexplained: the dialog ends.
      {"group001", "[Result]\nResetPassword=0x80004005\nTestConnection=0x00000000\n", IDYES, nullptr, false,
       StepClosed, true},
      // The test cannot start: explained as unexpected, but the dialog stays for another try.
      {"group001", "[Result]\nResetPassword=0x80004005\n[Immediate]\nTestConnection=0x8000FFFF\n", IDYES, nullptr,
       true, StepLogin, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.group) + " " + c.behave);
    Behave(c.behave);
    ClearShown();
    // MB_TYPEMASK isolates the button set. The yes/no question gets the case's answer, and any
    // other box gets IDOK.
    boxAnswer = [&](const ui::ModalEvent& e) { return (e.style & MB_TYPEMASK) == MB_YESNO ? c.answer : IDOK; };
    CLoginDlg dlg;
    INT_PTR code = Run(Lend(dlg), [&] {
      ASSERT_TRUE(Opened(1));
      dlg.SetDlgItemText(1003, c.group);
      ASSERT_TRUE(ui::testing::ClickLink(&dlg.m_linkForgotPassword));
      // Until the mail's request and any connection test after it are over.
      Until([&] {
        return Boxes().size() >= (c.text ? 2u : 1u) && dlg.m_linkForgotPassword.IsWindowEnabled() &&
               !dlg.RequestPending() && (DialogIds().back() == 146) == c.unexpected;
      });
      HandlePosted();
    });
    EXPECT_EQ(code == kStillOpen, c.stays);
    EXPECT_EQ(dlg.m_nNextStep, c.step);
    if (c.text) {
      ASSERT_EQ(Boxes().size(), 2u);
      EXPECT_EQ(Boxes()[1].text, c.text);
    } else {
      EXPECT_EQ(Boxes().size(), 1u);
    }
    EXPECT_EQ(DialogIds().back() == 146, c.unexpected);
  }
  // No case sent a mail: each was declined, refused or failed.
  EXPECT_TRUE(cloud::ListMails().empty());
}

// While a password mail is pending, removal, change and the list click start nothing. The link is
// drawn without its blue, and afterward every control comes back. When a request ends, the removal
// button follows the list as it is at that moment.
TEST_F(LoginTest, WhileThePasswordMailRunsNothingElseStartsAndItsResultShows) {
  FirstLoginMade();
  AddDevice("一台目");
  kdwtest::TempDir shots;
  CLoginDlg dlg;
  Run(Lend(dlg), [&] {
    ASSERT_TRUE(Opened(4));
    Behave("[Mode]\nResetPassword=delay\nDelayMs=1000\n");
    // The link's picture is looked at until it shows what is checked (bounded).
    EXPECT_TRUE(Until([&] { return BluePixels(&dlg.m_linkForgotPassword, shots / "before.png") > 0; }, 10000));
    ASSERT_TRUE(ui::testing::ClickLink(&dlg.m_linkForgotPassword));
    HandlePosted();
    ASSERT_TRUE(dlg.RequestPending());
    for (int id : {1007, 1008, 1037, 1136}) EXPECT_FALSE(dlg.GetDlgItem(id)->IsWindowEnabled()) << id;
    EXPECT_TRUE(Until([&] { return BluePixels(&dlg.m_linkForgotPassword, shots / "waiting.png") == 0; }, 10000))
        << "drawn disabled";
    // The removal and the change of registration do not start meanwhile.
    ui::testing::Click(&dlg.m_btnDisconnect);
    ui::testing::ClickLink(dlg.GetDlgItem(1037));
    // 1136 is reached by a direct command message rather than a click.
    dlg.SendMessage(WM_COMMAND, MAKEWPARAM(1136, BN_CLICKED), 0);
    // Each blocked attempt added no box; only the mail's question is there.
    EXPECT_EQ(Boxes().size(), 1u);  // the mail's question
    // A click in the list, which updates the removal button, leaves it waiting too.
    ui::testing::ClickListRow(dlg.m_listClients, 0);
    EXPECT_FALSE(dlg.m_btnDisconnect.IsWindowEnabled());
    ASSERT_TRUE(AdvanceUntil([&] { return Boxes().size() == 2; }, 200, 20));
    HandlePosted();
    for (int id : {1007, 1008, 1037, 1136}) EXPECT_TRUE(dlg.GetDlgItem(id)->IsWindowEnabled()) << id;
    // The next request's end gives the removal button the list's state of then:
    // no row selected, no removal.
    Behave("[Mode]\nResetPassword=delay\nDelayMs=1000\n");
    ASSERT_TRUE(ui::testing::ClickLink(&dlg.m_linkForgotPassword));
    HandlePosted();
    ASSERT_TRUE(dlg.RequestPending());
    // The row is deselected while the request is pending, so its end must leave removal disabled.
    dlg.m_listClients.SetItemState(0, 0, LVIS_SELECTED);
    ASSERT_TRUE(AdvanceUntil([&] { return Boxes().size() == 4; }, 200, 20));
    HandlePosted();
    EXPECT_TRUE(dlg.GetDlgItem(1037)->IsWindowEnabled());
    EXPECT_FALSE(dlg.m_btnDisconnect.IsWindowEnabled());
    EXPECT_TRUE(Until([&] { return BluePixels(&dlg.m_linkForgotPassword, shots / "after.png") > 0; }, 10000));
  });
  // The blocked attempts showed no dialogs beyond the opening's four.
  EXPECT_EQ(DialogIds(), (std::vector<UINT>{138, 149, 156, 149}));
  ASSERT_EQ(Boxes().size(), 4u);
  EXPECT_EQ(Boxes()[1].text, MSG_PASSWORD_SENT);
  EXPECT_EQ(Boxes()[3].text, MSG_PASSWORD_SENT);
  // The device is still there, because the removal never started.
  EXPECT_EQ(cloud::ListDevices("group001").size(), 1u);
  EXPECT_EQ(cloud::ListMails().size(), 2u);
}

// Each removal shows a login, the removal and a logout. The next row moves up into the removed
// row's place and is selected. Removing the last row leaves no selection and disables the button.
TEST_F(LoginTest, RemovingAClientRemovesItsRowAndSelectsTheNext) {
  AddDevice("一台目");
  AddDevice("二台目");
  AddDevice("三台目");
  CLoginDlg dlg;
  Run(Lend(dlg), [&] {
    ASSERT_TRUE(Opened(4));
    ui::testing::Click(&dlg.m_btnDisconnect);
    ASSERT_TRUE(Until([&] { return dlg.m_listClients.GetItemCount() == 2; }));
    HandlePosted();
    EXPECT_EQ(ui::testing::ShownListText(dlg.m_listClients, 0, 0), "二台目");
    EXPECT_EQ(dlg.m_listClients.GetNextItem(-1, LVNI_SELECTED), 0);
    EXPECT_TRUE(dlg.m_btnDisconnect.IsWindowEnabled());
    // The last row: nothing takes its place.
    dlg.m_listClients.SetItemState(1, LVIS_SELECTED, LVIS_SELECTED);
    ui::testing::Click(&dlg.m_btnDisconnect);
    ASSERT_TRUE(Until([&] { return dlg.m_listClients.GetItemCount() == 1; }));
    HandlePosted();
    EXPECT_EQ(dlg.m_listClients.GetNextItem(-1, LVNI_SELECTED), -1);
    EXPECT_FALSE(dlg.m_btnDisconnect.IsWindowEnabled());
  });
  EXPECT_EQ(DialogIds(), (std::vector<UINT>{138, 149, 156, 149, 149, 156, 149, 149, 156, 149}));
  EXPECT_EQ(Boxes().size(), 2u);  // the two questions
  EXPECT_EQ(Boxes()[0].style, static_cast<UINT>(MB_OKCANCEL | MB_ICONQUESTION));
  ASSERT_EQ(cloud::ListDevices("group001").size(), 1u);
  // The service keeps names as UTF-8, so the name is converted to code page 932 before the
  // comparison.
  EXPECT_EQ(win::Utf8ToCp932(cloud::ListDevices("group001")[0].name), "二台目");
}

// Three cases. Cancelling the question shows no dialog. A failed removal shows three dialogs and
// its box. A failed login shows one dialog and its own box. In every case the row and its
// selection stay.
TEST_F(LoginTest, ARemovalThatFailsOrIsNotConfirmedKeepsTheRow) {
  AddDevice("一台目");
  struct Case {
    const char* behave;
    int answer;
    const char* text;
    size_t dialogs;
  } cases[] = {
      {"", IDCANCEL, nullptr, 0},
      {"[Result]\nDeleteDevices=0x80004005\n", IDOK, "クライアントの接続解除に失敗しました。", 3},
      {"[Result]\nLogin=0x80004005\n", IDOK, "クライアントの接続解除のためのログインができませんでした。", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.behave);
    // Clearing the behaviour before opening lets the opening succeed; the case's behaviour is set
    // only after it.
    Behave("");
    ClearShown();
    boxAnswer = [&](const ui::ModalEvent& e) { return (e.style & MB_TYPEMASK) == MB_OKCANCEL ? c.answer : IDOK; };
    CLoginDlg dlg;
    Run(Lend(dlg), [&] {
      ASSERT_TRUE(Opened(4));
      Behave(c.behave);
      ui::testing::Click(&dlg.m_btnDisconnect);
      // A timeout is left for the count checks below to report.
      Until([&] { return Dialogs().size() >= 4 + c.dialogs && Boxes().size() >= (c.text ? 2u : 1u); });
      HandlePosted();
      EXPECT_EQ(dlg.m_listClients.GetItemCount(), 1);
      EXPECT_EQ(dlg.m_listClients.GetNextItem(-1, LVNI_SELECTED), 0);
    });
    EXPECT_EQ(Dialogs().size(), 4 + c.dialogs);
    if (c.text) {
      ASSERT_EQ(Boxes().size(), 2u);
      EXPECT_EQ(Boxes()[1].text, c.text);
      EXPECT_EQ(Boxes()[1].caption, "クライアントの接続解除");
    }
  }
  EXPECT_EQ(cloud::ListDevices("group001").size(), 1u);
}

// Home moves the selection without updating the button, while Down updates it. A right-click below
// the rows and a click on a row each bring the button into line with the selection.
TEST_F(LoginTest, TheRemovalButtonFollowsClicksAndTheVerticalKeys) {
  AddDevice("一台目");
  AddDevice("二台目");
  CLoginDlg dlg;
  Run(Lend(dlg), [&] {
    ASSERT_TRUE(Opened(4));
    // Home moves the selection but the button is not brought in line.
    dlg.m_btnDisconnect.EnableWindow(FALSE);
    ui::testing::PressKey(&dlg.m_listClients, VK_HOME);
    EXPECT_FALSE(dlg.m_btnDisconnect.IsWindowEnabled());
    ui::testing::PressKey(&dlg.m_listClients, VK_DOWN);
    EXPECT_EQ(dlg.m_listClients.GetNextItem(-1, LVNI_SELECTED), 1);
    EXPECT_TRUE(dlg.m_btnDisconnect.IsWindowEnabled());
    // A right-click on the empty space below the rows updates it as a click does.
    dlg.m_listClients.SetItemState(1, 0, LVIS_SELECTED);
    ui::testing::ClickListRow(dlg.m_listClients, -1, true);
    EXPECT_FALSE(dlg.m_btnDisconnect.IsWindowEnabled());
    ui::testing::ClickListRow(dlg.m_listClients, 0);
    EXPECT_TRUE(dlg.m_btnDisconnect.IsWindowEnabled());
  });
}

// With the edit's two-character limit, "1a" keeps "1" with the caret at 1, and "a5" keeps "5" with
// the caret at 0. "42" is unchanged, so its caret is not checked.
TEST_F(LoginTest, TheIntervalKeepsOnlyDigitsWithTheCaretAfterTheKeptOnes) {
  Unstored();
  CLoginDlg dlg;
  Run(Lend(dlg), [&] {
    ASSERT_TRUE(Opened(1));
    // Two characters at most reach the edit (its limit).
    struct Case {
      const char* pasted;
      const char* kept;
      int caret;
    } cases[] = {{"1a", "1", 1}, {"a5", "5", 0}, {"42", "42", -1}};
    for (const Case& c : cases) {
      dlg.m_editInterval.SetWindowText(c.pasted);
      EXPECT_EQ(Text(&dlg, 1027), c.kept) << c.pasted;
      int start = -1, end = -1;
      dlg.m_editInterval.GetSel(start, end);
      if (c.caret >= 0) {
        EXPECT_EQ(start, c.caret) << c.pasted;
        EXPECT_EQ(end, c.caret) << c.pasted;
      }
    }
  });
}

// The 1009 link ends with IDCANCEL and StepProxy, and 1002 with IDCANCEL. Enter in the group edit
// ends with IDOK and no login. The 1013 link shows dialog 151 and leaves the dialog open.
TEST_F(LoginTest, TheLinksAndKeysEndItWithTheirSteps) {
  Unstored();
  struct Case {
    int id;  // a link, a button, or 0 for Enter
    INT_PTR code;
    int step;
  } cases[] = {{1009, IDCANCEL, StepProxy}, {1002, IDCANCEL, StepClosed}, {0, IDOK, StepClosed}, {1013, kStillOpen, StepClosed}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    ClearShown();
    CLoginDlg dlg;
    INT_PTR code = Run(Lend(dlg), [&] {
      ASSERT_TRUE(Opened(1));
      if (c.id == 1002) ui::testing::Click(dlg.GetDlgItem(1002));
      else if (c.id) ASSERT_TRUE(ui::testing::ClickLink(dlg.GetDlgItem(c.id)));
      else ui::testing::PressKey(dlg.GetDlgItem(1003), VK_RETURN);
      HandlePosted();
    });
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(dlg.m_nNextStep, c.step);
    if (c.id == 1013) {
      EXPECT_EQ(DialogIds(), (std::vector<UINT>{138, 151}));  // the terms, the dialog stays
    }
  }
}

// A login, the change dialog owned by the login dialog, and a logout run in turn. The new group,
// mail and password are then saved, checked by the service and read back into the edits, with
// auto-login kept on.
TEST_F(LoginTest, TheChangeOfRegistrationRunsBetweenALoginAndALogoutAndReloadsTheAccount) {
  CLoginDlg dlg;
  HWND login = nullptr;
  // Runs when dialog 137 is shown. It waits for m_bChanged so the change has finished before the
  // dialog returns.
  onDialog[137] = [&](CDialog* change) {
    change->SetDlgItemText(1022, "group002");
    change->SetDlgItemText(1023, "new@example.jp");
    change->SetDlgItemText(1024, "secret02");
    ui::testing::Click(change->GetDlgItem(1020));
    Until([&] { return static_cast<CChangeGroupDlg*>(change)->m_bChanged; });
  };
  Run(Lend(dlg), [&] {
    ASSERT_TRUE(Opened(4));
    // Kept so the change dialog's owner can be compared after Run.
    login = dlg.m_hWnd;
    ASSERT_TRUE(ui::testing::ClickLink(dlg.GetDlgItem(1037)));
    // The last of them (the logout) is over once the account is read again.
    Until([&] { return Dialogs().size() == 7 && Text(&dlg, 1003) == "group002" && !dlg.RequestPending(); });
    HandlePosted();
    EXPECT_EQ(Text(&dlg, 1003), "group002");
    EXPECT_EQ(Text(&dlg, 1011), "secret02");
  });
  EXPECT_EQ(DialogIds(), (std::vector<UINT>{138, 149, 156, 149, 149, 137, 149}));
  EXPECT_EQ(Dialogs()[4].text, "登録内容の変更のために、\nログインしています。");
  EXPECT_EQ(Dialogs()[5].owner, login);
  EXPECT_FALSE(LoggedIn());
  EXPECT_EQ(cloud::CheckCredentials("group002", "secret02"), S_OK);
  std::string mail, group;
  BOOL autoLogin = FALSE;
  core_->LoadAccount(&mail, &group, nullptr, &autoLogin);
  EXPECT_EQ(mail, "new@example.jp");
  EXPECT_EQ(group, "group002");
  EXPECT_TRUE(autoLogin);
}

// When the change's login fails, the change dialog is never shown. Only its login dialog was
// added, and the box gives the reason under the change's caption.
TEST_F(LoginTest, WhenTheLoginForAChangeFailsTheChangeDoesNotOpen) {
  CLoginDlg dlg;
  Run(Lend(dlg), [&] {
    ASSERT_TRUE(Opened(4));
    Behave("[Result]\nLogin=0x80004005\n");
    ASSERT_TRUE(ui::testing::ClickLink(dlg.GetDlgItem(1037)));
    Until([&] { return !Boxes().empty(); });
  });
  EXPECT_EQ(DialogIds(), (std::vector<UINT>{138, 149, 156, 149, 149}));
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].text, "登録内容の変更のためのログインができませんでした。");
  EXPECT_EQ(Boxes()[0].caption, "登録内容の変更");
}

}  // namespace
}  // namespace dlgtest
