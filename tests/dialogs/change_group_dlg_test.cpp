// The change of registration: its opening values, the checks before anything
// is sent, and each answer of the service.
#include <wx/uiaction.h>

#include "dialogs/change_group_dlg.h"
#include "dialogs/logic/sync_results.h"
#include "neighbours/cloud/store.h"
#include "platform/win/message_loop.h"
#include "tests/dialogs/dialog_fixture.h"

namespace dlgtest {
namespace {

class ChangeTest : public DialogTest {
 protected:
  // Sets the current mail and password (1026, 1027) and the new group, mail and password (1022,
  // 1023, 1024); it only sets text and clicks nothing.
  static void Fill(CDialog& dlg, const char* curMail, const char* curPw, const char* group, const char* mail,
                   const char* pw) {
    dlg.SetDlgItemText(1026, curMail);
    dlg.SetDlgItemText(1027, curPw);
    dlg.SetDlgItemText(1022, group);
    dlg.SetDlgItemText(1023, mail);
    dlg.SetDlgItemText(1024, pw);
  }
  // The change button, then pumping until something shows or the dialog is done.
  void PressChange(CChangeGroupDlg& dlg) {
    ui::testing::Click(dlg.GetDlgItem(1020));
    // Once it is not pending the request was refused or its completion handled.
    Until([&] { return !dlg.RequestPending(); });
    // Runs what is queued on this thread now, such as a progress dialog's close, before the caller
    // inspects boxes or fields.
    HandlePosted();
  }
  static CString Text(CWnd* dlg, int id) {
    CString s;
    dlg->GetDlgItemText(id, s);
    return s;
  }
};

TEST_F(ChangeTest, ItOpensWithTheStoredValuesAndRefusesIncompleteInput) {
  CChangeGroupDlg dlg;
  struct Step {
    const char *curMail, *curPw, *group, *mail, *pw;
    const char* text;
    const char* caption;
  } steps[] = {
      {"owner@example.jp", "secret01", "", "", "", MSG_CHANGE_INPUT, "エラー"},  // untouched: the new fields are empty
      {"owner@example.jp", "", "group002", "new@example.jp", "secret02", MSG_ACCOUNT_WRONG, "共有設定"},
      {"owner@example.jp", "secr01", "group002", "new@example.jp", "secret02", MSG_CHANGE_INPUT, "エラー"},
  };
  INT_PTR code = Run(Lend(dlg), [&] {
    // The group field starts with the stored group001 and is read-only, the current mail and
    // password start with the stored values with the password masked, and the new group starts
    // empty.
    EXPECT_EQ(Text(&dlg, 1025), "group001");
    EXPECT_TRUE(dlg.GetDlgItem(1025)->GetStyle() & ES_READONLY);
    EXPECT_EQ(Text(&dlg, 1026), "owner@example.jp");
    EXPECT_EQ(Text(&dlg, 1027), "secret01");
    EXPECT_TRUE(dlg.GetDlgItem(1027)->GetStyle() & ES_PASSWORD);
    EXPECT_EQ(Text(&dlg, 1022), "");
    // The sink already targets this dialog's window even though no request has started.
    EXPECT_EQ(Sink()->Window(), dlg.m_hWnd);
    // Each step must add exactly one box: the first leaves the new fields empty, the second blanks
    // the current password, and the third shortens it to six characters.
    for (const Step& s : steps) {
      Fill(dlg, s.curMail, s.curPw, s.group, s.mail, s.pw);
      // Counting from the size before each click ties every box to its own step rather than to the
      // running total.
      size_t before = Boxes().size();
      ui::testing::Click(dlg.GetDlgItem(1020));
      ASSERT_EQ(Boxes().size(), before + 1);
      EXPECT_EQ(Boxes().back().text, s.text);
      EXPECT_EQ(Boxes().back().caption, s.caption);
    }
    // No at the question: nothing is sent.
    boxAnswer = [](const ui::ModalEvent&) { return IDNO; };
    Fill(dlg, "owner@example.jp", "secret01", "group002", "new@example.jp", "secret02");
    ui::testing::Click(dlg.GetDlgItem(1020));
    EXPECT_EQ(Boxes().back().text, "登録内容を変更しますか？\n");
    EXPECT_EQ(Boxes().back().caption, "登録内容の変更");
    EXPECT_EQ(Boxes().back().style, static_cast<UINT>(MB_YESNO | MB_ICONWARNING));
    // The sink's token stays 0, so no request was begun after the No.
    EXPECT_EQ(Sink()->CurrentToken(), 0u);
  });
  // No step ended the dialog itself, so the script closed it once the drive returned.
  EXPECT_EQ(code, kStillOpen);
  EXPECT_FALSE(dlg.m_bChanged);
  EXPECT_EQ(cloud::CheckCredentials("group001", "secret01"), S_OK);
}

TEST_F(ChangeTest, EachAnswerOfTheServiceIsShownAndSomeCloseTheDialog) {
  struct Case {
    const char* behave;
    const char* curPw;
    const char* text;
    const char* caption;
    UINT icon;
    bool closes;
    bool unexpected;
  } cases[] = {
      {"", "secret09", MSG_ACCOUNT_WRONG2, "エラー", MB_ICONWARNING, false, false},  // the real service: wrong password
      {"[Result]\nChangeGroup=0xA0011005\n", "secret01", MSG_GROUP_ID_IN_USE, "エラー", MB_ICONWARNING, false, false},
      {"[Result]\nChangeGroup=0xA0011001\n", "secret01", MSG_UPDATE_FAILED, "エラー", MB_ICONWARNING, true, false},
      {"[Result]\nChangeGroup=0x8000FFFF\n", "secret01", nullptr, nullptr, 0, true, true},
      {"[Result]\nChangeGroup=0x00000001\n", "secret01", MSG_CHANGE_FAILED, "エラー", MB_ICONWARNING, false, false},
      {"[Immediate]\nChangeGroup=0x80070057\n", "secret01", MSG_CHANGE_INPUT, "エラー", MB_ICONWARNING, false, false},
      {"[Immediate]\nChangeGroup=0x0A001104\n", "secret01", MSG_ACCOUNT_WRONG, "共有設定", MB_ICONINFORMATION, false,
       false},
      {"[Immediate]\nChangeGroup=0xA0011002\n", "secret01", MSG_UPDATE_FAILED, "共有設定", MB_ICONINFORMATION, true,
       false},
      {"[Immediate]\nChangeGroup=0x8000FFFF\n", "secret01", nullptr, nullptr, 0, true, true},
      {"[Immediate]\nChangeGroup=0x80004005\n", "secret01", nullptr, nullptr, 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.behave);
    Behave(c.behave);
    // Resets the script so that Boxes and DialogIds count only what this case showed.
    ClearShown();
    CChangeGroupDlg dlg;
    INT_PTR code = Run(Lend(dlg), [&] {
      Fill(dlg, "owner@example.jp", c.curPw, "group002", "new@example.jp", "secret02");
      PressChange(dlg);
      // A case that closes leaves no dialog to read, so the kept input is checked only when it
      // stays open.
      if (!c.closes) {
        EXPECT_EQ(Text(&dlg, 1022), "group002");  // the inputs stay for another try
      }
    });
    // kStillOpen marks a dialog the drive left open, so it must match exactly the cases whose
    // closes flag is false.
    EXPECT_EQ(code == kStillOpen, !c.closes);
    // No case here succeeds, so m_bChanged stays false in every one.
    EXPECT_FALSE(dlg.m_bChanged);
    size_t boxes = 1 + (c.text ? 1 : 0);  // the question first
    // Cases with a null text, such as 0x8000FFFF and 0x80004005, show only the confirmation box.
    ASSERT_EQ(Boxes().size(), boxes);
    if (c.text) {
      EXPECT_EQ(Boxes().back().text, c.text);
      EXPECT_EQ(Boxes().back().caption, c.caption);
      // MB_ICONMASK keeps only the icon bits, so the button type plays no part in the check.
      EXPECT_EQ(Boxes().back().style & MB_ICONMASK, c.icon);
    }
    // Template 146 must be the last dialog seen exactly in the cases marked unexpected, and in no
    // others.
    EXPECT_EQ(DialogIds().back() == 146, c.unexpected);
  }
  std::string group;
  // After all ten cases the stored account still names group001; only the group is asked for here.
  core_->LoadAccount(nullptr, &group, nullptr, nullptr);
  EXPECT_EQ(group, "group001");
}

TEST_F(ChangeTest, ASecondPressWhileItRunsChangesNothingAndTheSuccessSavesWhatWasSent) {
  ASSERT_TRUE(core_->SaveAccount("owner@example.jp", "group001", "secret01", FALSE));
  Behave("[Mode]\nChangeGroup=delay\nDelayMs=1000\n");
  CChangeGroupDlg dlg;
  INT_PTR code = Run(Lend(dlg), [&] {
    Fill(dlg, "owner@example.jp", "secret01", "group002", "new@example.jp", "secret02");
    ui::testing::Click(dlg.GetDlgItem(1020));
    // The default Yes answered the question, so the request is under way when the click returns.
    ASSERT_TRUE(dlg.RequestPending());
    EXPECT_FALSE(dlg.GetDlgItem(1020)->IsWindowEnabled());
    EXPECT_FALSE(dlg.GetDlgItem(1002)->IsWindowEnabled());  // nor can it be closed
    // Typed after sending, pressed again (by the user, and as a command that
    // still comes): neither reaches the service, nor is it what is saved.
    dlg.SetDlgItemText(1022, "group003");
    ui::testing::Click(dlg.GetDlgItem(1020));
    dlg.SendMessage(WM_COMMAND, MAKEWPARAM(1020, BN_CLICKED), 0);
    EXPECT_EQ(Boxes().size(), 1u);  // the one question
    ASSERT_TRUE(AdvanceUntil([&] { return dlg.m_bChanged != FALSE; }, 200, 20));
  });
  // The success ends the dialog with IDCANCEL, not IDOK; m_bChanged is what carries the result.
  EXPECT_EQ(code, IDCANCEL);
  EXPECT_EQ(DialogIds(), (std::vector<UINT>{137}));  // no "処理を中断"
  // Two boxes in all: the question, then MSG_CHANGED as information with only an OK button.
  ASSERT_EQ(Boxes().size(), 2u);
  EXPECT_EQ(Boxes().back().text, MSG_CHANGED);
  EXPECT_EQ(Boxes().back().caption, "共有設定");
  EXPECT_EQ(Boxes().back().style, static_cast<UINT>(MB_OK | MB_ICONINFORMATION));
  std::string mail, group, password;
  // Starts TRUE so that the FALSE checked below proves the stored value was read.
  BOOL autoLogin = TRUE;
  core_->LoadAccount(&mail, &group, &password, &autoLogin);
  // The saved values are those typed before the press; group003, typed afterwards, is not what was
  // stored.
  EXPECT_EQ(mail, "new@example.jp");
  EXPECT_EQ(group, "group002");
  EXPECT_EQ(password, "secret02");
  EXPECT_FALSE(autoLogin);
  EXPECT_EQ(cloud::CheckCredentials("group002", "secret02"), S_OK);
}

TEST_F(ChangeTest, WhileItsChangeRunsItCannotBeClosedAndTheSuccessIsSavedAsItComes) {
  ASSERT_TRUE(core_->SaveAccount("owner@example.jp", "group001", "secret01", FALSE));
  Behave("[Mode]\nChangeGroup=delay\nDelayMs=1000\n");
  // kModalShow lets each box really show, so the RealBoxWatch below answers it instead of the
  // script.
  boxAnswer = [](const ui::ModalEvent&) { return ui::kModalShow; };
  CChangeGroupDlg dlg;
  std::vector<CString> shown;
  // For each real box, records its text, posts WM_NULL to the dialog and pumps what is pending,
  // then presses the box's first button.
  ui::testing::RealBoxWatch watch([&](ui::testing::RealBox& box) {
    shown.push_back(box.text);
    dlg.PostMessage(WM_NULL);
    win::PumpPending();
    box.Press(0);  // はい, then OK
  });
  bool cancelDisabled = false, openAfterEsc = false, openAfterCloseBox = false, openAfterClick = false;
  // A loop still running after 30 seconds is ended from outside and the test fails.
  INT_PTR code = RunInItsLoop(
      Lend(dlg),
      [&] {
        // Real mouse and key input needs the window mapped on the display; clickOn aims at a
        // control's centre, so a rect from x 100 to 180 gives x 140.
        ASSERT_TRUE(Until([&] { return ui::testing::IsMappedOnDisplay(&dlg); }));
        Fill(dlg, "owner@example.jp", "secret01", "group002", "new@example.jp", "secret02");
        wxUIActionSimulator sim;
        auto clickOn = [&](int id) {
          CRect r;
          dlg.GetDlgItem(id)->GetWindowRect(&r);
          sim.MouseMove((r.left + r.right) / 2, (r.top + r.bottom) / 2);
          sim.MouseClick();
        };
        clickOn(1020);  // the question box shows for real and is answered はい
        // The request starts only once the real question box returns, hence a wait here rather
        // than an immediate check.
        ASSERT_TRUE(Until([&] { return dlg.RequestPending(); }));
        cancelDisabled = !dlg.GetDlgItem(1002)->IsWindowEnabled();
        // Esc, the close box and キャンセル while the change runs: the dialog stays.
        sim.Char(WXK_ESCAPE);
        // A condition that is never true makes Until simply pump for 300 ms, so the key is handled
        // before the dialog is looked at.
        Until([] { return false; }, 300);
        openAfterEsc = dlg.IsWindowVisible() && dlg.RequestPending();
        ui::testing::CloseBox(&dlg);
        Until([] { return false; }, 300);
        openAfterCloseBox = dlg.IsWindowVisible() && dlg.RequestPending();
        clickOn(1002);
        Until([] { return false; }, 300);
        openAfterClick = dlg.IsWindowVisible() && dlg.RequestPending();
        AdvanceUntil([&] { return dlg.m_bChanged != FALSE; }, 200, 20);
      },
      30000);
  EXPECT_TRUE(cancelDisabled);
  EXPECT_TRUE(openAfterEsc);
  EXPECT_TRUE(openAfterCloseBox);
  EXPECT_TRUE(openAfterClick);
  EXPECT_EQ(code, IDCANCEL);
  EXPECT_TRUE(dlg.m_bChanged);
  // Only the question and MSG_CHANGED showed for real; Esc, the close box and キャンセル raised no box.
  EXPECT_EQ(shown, (std::vector<CString>{"登録内容を変更しますか？\n", MSG_CHANGED}));
  // The service and the stored account agree.
  std::string mail, group, password;
  BOOL autoLogin = TRUE;
  core_->LoadAccount(&mail, &group, &password, &autoLogin);
  EXPECT_EQ(group, "group002");
  EXPECT_EQ(password, "secret02");
  EXPECT_EQ(mail, "new@example.jp");
  EXPECT_EQ(cloud::CheckCredentials("group002", "secret02"), S_OK);
}

}  // namespace
}  // namespace dlgtest
