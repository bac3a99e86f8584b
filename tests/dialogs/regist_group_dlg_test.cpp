// The group registration: the hidden leave button, the checks, each answer of
// the service with the connection test, a late completion, and leaving.
#include "app/engine/app_messages.h"
#include "dialogs/logic/sync_results.h"
#include "dialogs/progress_dlgs.h"
#include "dialogs/regist_group_dlg.h"
#include "neighbours/cloud/store.h"
#include "tests/dialogs/dialog_fixture.h"

namespace dlgtest {
namespace {

// A dialog that opens another while a key is down, as a person holding Shift
// and Ctrl while the registration opens.
class KeyHost : public CDialog {
 public:
  // Built from template 9005. Pressing 'R' calls open_ and returns TRUE, so the key is not passed
  // on. Every other message goes to CDialog as usual.
  explicit KeyHost(std::function<void()> open) : CDialog(9005), open_(std::move(open)) {}
  BOOL PreTranslateMessage(MSG* msg) override {
    if (msg->message == WM_KEYDOWN && msg->wParam == 'R') {
      open_();
      return TRUE;
    }
    return CDialog::PreTranslateMessage(msg);
  }

 private:
  // Runs inside the key handling, so the nested dialog opens while the modifier keys of that press
  // are still down.
  std::function<void()> open_;
};

class RegistTest : public DialogTest {
 protected:
  // Runs the registration as opened with Shift and Ctrl held down.
  INT_PTR RunWithShiftCtrl(CRegistGroupDlg& dlg, const std::function<void()>& drive) {
    // Stays -1 if the key press never reaches the host's handler.
    INT_PTR code = -1;
    KeyHost host([&] { code = Run(dlg, drive); });
    EXPECT_TRUE(host.Create(9005));
    host.ShowWindow(SW_SHOW);
    // The two true flags are the Shift and Ctrl of the header comment. The registration runs
    // nested inside this call, and the host is destroyed after it returns.
    ui::testing::PressKey(&host, 'R', true, true);
    host.DestroyWindow();
    return code;
  }
  // Control 1031 takes the mail, 1032 the group and 1011 the password, in parameter order.
  static void Fill(CDialog& dlg, const char* mail, const char* group, const char* password) {
    dlg.SetDlgItemText(1031, mail);
    dlg.SetDlgItemText(1032, group);
    dlg.SetDlgItemText(1011, password);
  }
  // The counts are taken before the click, so only a message box or dialog opened by this press
  // ends the wait. A registration that succeeds quietly ends it through StepLogin with no request
  // pending.
  void PressRegister(CRegistGroupDlg& dlg) {
    size_t boxes = Boxes().size(), dialogs = Dialogs().size();
    ui::testing::Click(dlg.GetDlgItem(1012));
    Until([&] {
      return Boxes().size() > boxes || Dialogs().size() > dialogs ||
             (dlg.m_nNextStep == StepLogin && !dlg.RequestPending());
    });
    HandlePosted();
  }
  // Both buttons are disabled while a request runs. After a failure, tests wait for both to come
  // back.
  static bool ButtonsEnabled(CDialog& dlg) {
    return dlg.GetDlgItem(1012)->IsWindowEnabled() && dlg.GetDlgItem(1002)->IsWindowEnabled();
  }
};

// The leave button is hidden when the dialog opens normally and visible when it opens under Shift
// and Ctrl. Both runs use template 145.
TEST_F(RegistTest, TheLeaveButtonShowsOnlyWhenShiftAndCtrlAreDownAsItOpens) {
  CRegistGroupDlg plain;
  Run(Lend(plain), [&] { EXPECT_FALSE(plain.m_btnLeaveGroup.IsWindowVisible()); });
  CRegistGroupDlg held;
  Lend(held);
  RunWithShiftCtrl(held, [&] { EXPECT_TRUE(held.m_btnLeaveGroup.IsWindowVisible()); });
  EXPECT_EQ(DialogIds(), (std::vector<UINT>{145, 145}));
}

// Empty fields get the mail prompt. The second click is refused with the combined message. No
// request token is taken, and the step stays StepLogin.
TEST_F(RegistTest, InputIsRefusedBeforeAnyRequest) {
  CRegistGroupDlg dlg;
  Run(Lend(dlg), [&] {
    Fill(dlg, "", "", "");
    ui::testing::Click(dlg.GetDlgItem(1012));
    Fill(dlg, "me@example.jp", "group1", "secret77");  // 6 characters
    ui::testing::Click(dlg.GetDlgItem(1012));
  });
  ASSERT_EQ(Boxes().size(), 2u);
  EXPECT_EQ(Boxes()[0].text, "メールアドレスを入力してください。");
  EXPECT_EQ(Boxes()[1].text, "グループID、メールアドレス、パスワードを正しく入力してください。");
  EXPECT_EQ(Boxes()[1].caption, "エラー");
  EXPECT_EQ(dlg.m_nNextStep, StepLogin);
  EXPECT_EQ(Sink()->CurrentToken(), 0u);
}

// Runs once with the normal completion and once with the code 1. The saved account is blanked
// first, so everything loaded afterwards comes from the dialog. The account is saved with
// automatic login even though the end code is IDCANCEL.
TEST_F(RegistTest, ANonNegativeCompletionSavesTheAccountWithAutomaticLogin) {
  for (const char* behave : {"", "[Result]\nRegisterGroup=0x00000001\n"}) {
    SCOPED_TRACE(behave);
    Behave(behave);
    ASSERT_TRUE(core_->SaveAccount("", "", "", FALSE));
    CRegistGroupDlg dlg;
    INT_PTR code = Run(Lend(dlg), [&] {
      Fill(dlg, "me@example.jp", "group777", "secret77");
      PressRegister(dlg);
    });
    EXPECT_EQ(code, IDCANCEL);
    EXPECT_EQ(dlg.m_nNextStep, StepLogin);
    std::string mail, group, password;
    BOOL autoLogin = FALSE;
    core_->LoadAccount(&mail, &group, &password, &autoLogin);
    EXPECT_EQ(mail, "me@example.jp");
    EXPECT_EQ(group, "group777");
    EXPECT_EQ(password, "secret77");
    EXPECT_TRUE(autoLogin);
  }
  // The registration also reached the cloud store under the new group and password.
  EXPECT_EQ(cloud::CheckCredentials("group777", "secret77"), S_OK);
}

// Each case gives the behaviour, the group to register, and the expected box text and caption
// (null when no box is shown). It also says whether the dialog closes and whether the last dialog
// shown is template 146. group001 already exists in the store, so the normal service refuses it.
// When RegisterGroup fails with E_FAIL, the connection test's own code decides what follows.
TEST_F(RegistTest, RefusalsAndFailuresSayWhyAndTheConnectionTestExplainsTheRest) {
  struct Case {
    const char* behave;
    const char* group;
    const char* text;
    const char* caption;
    bool closes;
    bool unexpected;
  } cases[] = {
      {"", "group001", MSG_GROUP_ID_IN_USE, "エラー", false, false},  // the real service
      {"[Result]\nRegisterGroup=0xA0011002\n", "group778", MSG_REGIST_FAILED, "エラー", false, false},
      {"[Immediate]\nRegisterGroup=0x80070057\n", "group778", MSG_REGIST_REFUSED, "エラー", false, false},
      {"[Result]\nRegisterGroup=0x80004005\nTestConnection=0xA0011013\n", "group778", MSG_COMM_FAILED, "プロキシ設定",
       true, false},
      {"[Result]\nRegisterGroup=0x80004005\nTestConnection=0x00000000\n", "group778", nullptr, nullptr, true, true},
      {"[Result]\nRegisterGroup=0x80004005\n[Immediate]\nTestConnection=0x8000FFFF\n", "group778", nullptr, nullptr,
       false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.behave);
    Behave(c.behave);
    // Clears what earlier cases showed, so the single-box check sees only this case.
    ClearShown();
    CRegistGroupDlg dlg;
    INT_PTR code = Run(Lend(dlg), [&] {
      Fill(dlg, "me@example.jp", c.group, "secret77");
      PressRegister(dlg);
      if (!c.closes) {
        // A dialog that stays open must give both buttons back after the failure.
        EXPECT_TRUE(Until([&] { return ButtonsEnabled(dlg); }));
      }
    });
    // Dialogs that close end before the drive returns. The rest are still open when it does.
    EXPECT_EQ(code == kStillOpen, !c.closes);
    EXPECT_EQ(dlg.m_nNextStep, c.closes ? StepLogin : StepRegistGroup);
    if (c.text) {
      ASSERT_EQ(Boxes().size(), 1u);
      EXPECT_EQ(Boxes()[0].text, c.text);
      EXPECT_EQ(Boxes()[0].caption, c.caption);
      EXPECT_EQ(Boxes()[0].style, static_cast<UINT>(MB_OK | MB_ICONWARNING));
    }
    // The value 146 appears only in rows marked unexpected: the two where the connection test
    // succeeds or fails at once.
    EXPECT_EQ(DialogIds().back() == 146, c.unexpected);
  }
  std::string group;
  core_->LoadAccount(nullptr, &group, nullptr, nullptr);
  EXPECT_EQ(group, "group001");  // nothing saved
}

// The first registration is delayed, and Esc closes the dialog while it runs. Its step stays
// StepRegistGroup and its end code is IDCANCEL.
TEST_F(RegistTest, ALateCompletionDoesNotSaveTheNextDialogsFields) {
  Behave("[Mode]\nRegisterGroup=delay\nDelayMs=2000\n");
  CRegistGroupDlg first;
  INT_PTR code = Run(Lend(first), [&] {
    Fill(first, "me@example.jp", "group777", "secret77");
    ui::testing::Click(first.GetDlgItem(1012));
    EXPECT_FALSE(first.GetDlgItem(1012)->IsWindowEnabled());
    EXPECT_FALSE(first.GetDlgItem(1002)->IsWindowEnabled());
    ui::testing::PressKey(&first, VK_ESCAPE);  // closed while it runs
  });
  EXPECT_EQ(code, IDCANCEL);
  EXPECT_EQ(first.m_nNextStep, StepRegistGroup);  // Esc keeps the step
  // The next dialog, counting what the sink posts to it.
  struct Next : CRegistGroupDlg {
    int notifications = 0;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
      if (message == WM_SYNC_NOTIFY) ++notifications;
      return CRegistGroupDlg::WindowProc(message, wParam, lParam);
    }
  } second;
  code = Run(Lend(second), [&] {
    Fill(second, "other@example.jp", "group888", "secret88");
    // The first one's outcome is posted (its token spent) to the window the sink points at: this one.
    ASSERT_TRUE(AdvanceUntil([&] { return Sink()->CurrentToken() == 0; }, 250, 20));
    EXPECT_EQ(Sink()->Window(), second.m_hWnd);
    // The post follows the token's end (on the component's thread).
    EXPECT_TRUE(Until([&] { return second.notifications > 0; }));
    // The late request itself still went through in the store.
    EXPECT_EQ(cloud::CheckCredentials("group777", "secret77"), S_OK);
  });
  // The second dialog is never submitted, so it is still open when the drive ends.
  EXPECT_EQ(code, kStillOpen);
  EXPECT_EQ(second.m_nNextStep, StepLogin);
  std::string group;
  core_->LoadAccount(nullptr, &group, nullptr, nullptr);
  // Neither the first dialog's fields nor the second's reached the saved account.
  EXPECT_EQ(group, "group001");
}

// The Cancel button (1002) ends with IDCANCEL and moves the step to StepLogin. A refused click
// sets StepRegistGroup, and Esc afterwards leaves it unchanged.
TEST_F(RegistTest, TheCancelButtonLeadsToTheLoginAndEscKeepsTheStep) {
  CRegistGroupDlg cancelled;
  EXPECT_EQ(Run(Lend(cancelled), [&] { ui::testing::Click(cancelled.GetDlgItem(1002)); }), IDCANCEL);
  EXPECT_EQ(cancelled.m_nNextStep, StepLogin);
  Behave("[Immediate]\nRegisterGroup=0x80070057\n");
  CRegistGroupDlg escaped;
  EXPECT_EQ(Run(Lend(escaped), [&] {
    Fill(escaped, "me@example.jp", "group777", "secret77");
    ui::testing::Click(escaped.GetDlgItem(1012));  // refused: StepRegistGroup
    ui::testing::PressKey(&escaped, VK_ESCAPE);
  }),
            IDCANCEL);
  EXPECT_EQ(escaped.m_nNextStep, StepRegistGroup);
}

// A contact digest is stored and the computer logged in to group001, so there is a group to leave.
TEST_F(RegistTest, LeavingTheGroupForgetsTheSharedPhoneBook) {
  ASSERT_TRUE(core_->SetContactMD5("0123456789abcdef"));
  CLOGInOutDlg login;
  Lend(login).SetMode(CLOGInOutDlg::kLogin);
  login.m_strGroupID = "group001";
  login.m_strPassword = "secret01";
  ASSERT_EQ(Run(login), IDOK);  // this computer now belongs to group001
  CRegistGroupDlg failing;
  Behave("[Result]\nLeaveGroup=0x80004005\n");
  // The first attempt fails, so its dialog stays open. Boxes()[0] is that attempt's question and
  // Boxes()[1] its failure message.
  EXPECT_EQ(RunWithShiftCtrl(Lend(failing), [&] {
    ui::testing::Click(&failing.m_btnLeaveGroup);
    Until([&] { return Boxes().size() == 2; });
  }),
            kStillOpen);
  EXPECT_EQ(Boxes()[1].text, "ログイングループの解除に失敗しました。");
  EXPECT_EQ(Boxes()[1].caption, "ログイングループの解除");
  Behave("");
  CRegistGroupDlg dlg;
  // The second attempt succeeds and clears the stored contact digest. The drive waits for that
  // because it happens just before the dialog closes with IDOK.
  INT_PTR code = RunWithShiftCtrl(Lend(dlg), [&] {
    ui::testing::Click(&dlg.m_btnLeaveGroup);
    std::string digest = "x";
    Until([&] { return core_->GetContactMD5(&digest).empty(); });  // set just before it closes
  });
  EXPECT_EQ(code, IDOK);
  EXPECT_EQ(dlg.m_nNextStep, StepLogin);
  EXPECT_EQ(Boxes()[2].text, "ログイングループを解除します。\nよろしいですか？");
  EXPECT_EQ(Boxes()[2].style, static_cast<UINT>(MB_OKCANCEL | MB_ICONQUESTION));
  // The leaving runs in a progress dialog from template 158, with the leaving text given as its
  // reason.
  EXPECT_EQ(Dialogs().back().templateId, 158u);
  EXPECT_EQ(Dialogs().back().text, "ログイングループの解除のために、\nログイングループを解除しています。");
  std::string digest = "x";
  EXPECT_EQ(core_->GetContactMD5(&digest), "");
}

}  // namespace
}  // namespace dlgtest
