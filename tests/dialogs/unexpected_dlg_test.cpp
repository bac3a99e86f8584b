// The "処理を中断" dialog: OK logs out when logged in, and the logout's result
// goes through the result checker, which may open a second one.
#include "dialogs/progress_dlgs.h"
#include "dialogs/logic/sync_results.h"
#include "dialogs/unexpected_dlg.h"
#include "tests/dialogs/dialog_fixture.h"

namespace dlgtest {
namespace {

class UnexpectedTest : public DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    ASSERT_TRUE(owner_.Create(9005));  // the calling dialog
    owner_.ShowWindow(SW_SHOW);
  }
  void TearDown() override {
    owner_.DestroyWindow();
    DialogTest::TearDown();
  }
  void LogIn() {
    CLOGInOutDlg login;
    Lend(login).SetMode(CLOGInOutDlg::kLogin);
    login.m_strGroupID = "group001";
    login.m_strPassword = "secret01";
    ASSERT_EQ(Run(login), IDOK);
    ASSERT_TRUE(LoggedIn());
    ClearShown();
  }
  // Runs the dialog and presses OK; its end code.
  INT_PTR PressOk() {
    CUnexpectedDlg dlg(&owner_);
    Lend(dlg);
    return Run(dlg, [&] {
      ui::testing::Click(dlg.GetDlgItem(IDOK));
      Until([&] { return !dlg.RequestPending(); });  // the logout's completion has been judged
      HandlePosted();
    });
  }
  CDialog owner_;
};

TEST_F(UnexpectedTest, OkWhileNotLoggedInClosesAtOnceWithoutALogout) {
  Behave("[Immediate]\nLogout=0x80004005\n");
  EXPECT_EQ(PressOk(), IDCANCEL);
  EXPECT_EQ(Sink()->Window(), target_);  // never pointed at the dialog
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(UnexpectedTest, OkLogsOutAndClosesSilentlyWhenTheLogoutCountsAsSuccess) {
  ASSERT_NO_FATAL_FAILURE(LogIn());
  EXPECT_EQ(PressOk(), IDCANCEL);
  EXPECT_FALSE(LoggedIn());
  ASSERT_NO_FATAL_FAILURE(LogIn());
  Behave("[Result]\nLogout=0x80070057\n");
  EXPECT_EQ(PressOk(), IDCANCEL);
  EXPECT_TRUE(Boxes().empty());
  EXPECT_EQ(DialogIds(), (std::vector<UINT>{146}));  // no second one
}

TEST_F(UnexpectedTest, TheLogoutsFailureIsShownAsTheCheckerSays) {
  CWinApp app("Keldora Cirrovaマネージャ");  // the application's box takes its title
  ASSERT_NO_FATAL_FAILURE(LogIn());
  Behave("[Result]\nLogout=0xA0011002\n");
  EXPECT_EQ(PressOk(), IDCANCEL);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].text, MSG_REGIST_FAILED);
  EXPECT_EQ(Boxes()[0].caption, "Keldora Cirrovaマネージャ");
  EXPECT_EQ(Boxes()[0].style & MB_ICONMASK, static_cast<UINT>(MB_ICONEXCLAMATION));

  ClearShown();
  Behave("[Result]\nLogout=0xA0011011\n");
  EXPECT_EQ(PressOk(), IDCANCEL);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].text.Find("のファイルが大きいためアップロード"), 0);  // no file name
  EXPECT_EQ(Boxes()[0].caption, "エラー");
  EXPECT_EQ(Boxes()[0].owner, owner_.m_hWnd);
}

TEST_F(UnexpectedTest, AnUnexpectedLogoutOpensASecondOneOwnedByTheSameOwner) {
  ASSERT_NO_FATAL_FAILURE(LogIn());
  Behave("[Result]\nLogout=0x80004005\n");
  EXPECT_EQ(PressOk(), IDCANCEL);
  ASSERT_EQ(DialogIds(), (std::vector<UINT>{146, 146}));
  EXPECT_EQ(Dialogs()[0].owner, owner_.m_hWnd);
  EXPECT_EQ(Dialogs()[1].owner, owner_.m_hWnd);
}

}  // namespace
}  // namespace dlgtest
