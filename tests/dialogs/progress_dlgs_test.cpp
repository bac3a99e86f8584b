// The progress dialogs against the stand-in: their texts, the requests they
// run and skip, their end codes, events, cancelling and the bounded wait.
#include "app/engine/app_messages.h"
#include "dialogs/progress_dlgs.h"
#include "neighbours/cloud/store.h"
#include "platform/win/time.h"
#include "tests/dialogs/dialog_fixture.h"

namespace dlgtest {
namespace {

class ProgressTest : public DialogTest {
 protected:
  // Fills a login dialog with the given group, password and reason and runs it modally, returning
  // its end code. The defaults are a valid group and password, so a test only spells out the input
  // it is checking.
  INT_PTR Login(const char* group = "group001", const char* password = "secret01", const char* reason = "") {
    CLOGInOutDlg dlg;
    Lend(dlg).SetMode(CLOGInOutDlg::kLogin);
    dlg.m_strReason = reason;
    dlg.m_strGroupID = group;
    dlg.m_strPassword = password;
    return Run(dlg);
  }
  // One half-second tick of the dialog's timer: the clock moved on by its
  // period, then waiting until the dialog has counted it.
  bool Tick(CSyncProgressDlg& dlg) {
    // The count is read before the clock moves, so the wait below can tell a new tick from one the
    // dialog had already counted.
    int before = dlg.m_nTicks;
    // Moves the test clock on by exactly one timer period, so each call adds at most one tick.
    win::testclock::Advance(kJobTickMs);
    // WM_NULL does nothing by itself. Posting it gives the dialog's loop a message to process
    // after the clock has moved.
    PostMessageA(target_, WM_NULL, 0, 0);
    // Returns false if Until gives up before the count rises; callers wrap this in ASSERT_TRUE so
    // a stalled timer stops the test.
    return Until([&] { return dlg.m_nTicks > before; });
  }
  // A logout takes no group, password or reason. The empty reason is why its text begins with an
  // empty line in the first test.
  INT_PTR Logout() {
    CLOGInOutDlg dlg;
    Lend(dlg).SetMode(CLOGInOutDlg::kLogout);
    return Run(dlg);
  }
};

// Each shown dialog is recorded in Dialogs() in the order it opened, with its caption and text. A
// non-empty reason goes before a fixed phrase on the text's first line. The first successful login
// writes "1" to CRV/FirstLogin.
TEST_F(ProgressTest, LoginAndLogoutRunWithTheirTextsAndRecordTheFirstLogin) {
  EXPECT_EQ(Login("group001", "secret01", "クライアント一覧"), IDOK);
  EXPECT_TRUE(LoggedIn());
  EXPECT_EQ(FaxSetting("CRV", "FirstLogin"), "1");
  EXPECT_EQ(Logout(), IDOK);
  EXPECT_FALSE(LoggedIn());
  ASSERT_EQ(Dialogs().size(), 2u);
  EXPECT_EQ(Dialogs()[0].caption, "ログイン");
  EXPECT_EQ(Dialogs()[0].text, "クライアント一覧のために、\nログインしています。");
  EXPECT_EQ(Dialogs()[1].caption, "ログアウト");
  EXPECT_EQ(Dialogs()[1].text, "\nログアウトしています。");  // no reason: an empty line
  // Once both dialogs have ended, the sink is left posting WM_SYNC_NOTIFY.
  EXPECT_EQ(Sink()->Message(), WM_SYNC_NOTIFY);
}

// An empty password, an empty group, and a removal with no device id each end with IDCANCEL before
// any window is shown. That is why Dialogs() stays empty and nothing logs in.
TEST_F(ProgressTest, MissingInputsEndAtOnceWithoutARequest) {
  EXPECT_EQ(Login("group001", ""), IDCANCEL);
  EXPECT_EQ(Login("", "secret01"), IDCANCEL);
  CDEVICESDlg removal;
  Lend(removal).SetMode(CDEVICESDlg::kDelete);
  EXPECT_EQ(Run(removal), IDCANCEL);
  EXPECT_TRUE(Dialogs().empty());  // never shown
  EXPECT_FALSE(LoggedIn());
}

TEST_F(ProgressTest, ALoginOrLogoutThatIsNotNeededSucceedsWithoutTheCall) {
  // Were the calls made, they would be refused at once.
  Behave("[Immediate]\nLogin=0x80004005\nLogout=0x80004005\n");
  EXPECT_EQ(Logout(), IDOK);  // not logged in
  // Normal behaviour is restored so that this login really runs and succeeds.
  Behave("");
  ASSERT_EQ(Login(), IDOK);
  // Only Login is made to fail now. The second login can return IDOK only if the dialog skips the
  // call because the state is already logged in.
  Behave("[Immediate]\nLogin=0x80004005\n");
  EXPECT_EQ(Login(), IDOK);  // logged in already
  EXPECT_TRUE(LoggedIn());
}

// A login completing with S_FALSE's value 1 still ends with IDCANCEL and leaves FirstLogin at "0".
// A device list refused at once also ends with IDCANCEL, and the sink is reset to WM_SYNC_NOTIFY
// with its token back at 0.
TEST_F(ProgressTest, OnlyACompletionOfSOkSucceeds) {
  Behave("[Result]\nLogin=0x00000001\n");
  EXPECT_EQ(Login(), IDCANCEL);
  EXPECT_EQ(FaxSetting("CRV", "FirstLogin"), "0");
  Behave("[Immediate]\nGetDeviceList=0x8000FFFF\n");
  ASSERT_EQ(Login(), IDOK);
  CDEVICESDlg list;
  Lend(list).SetMode(CDEVICESDlg::kList);
  EXPECT_EQ(Run(list), IDCANCEL);
  EXPECT_EQ(Sink()->Message(), WM_SYNC_NOTIFY);
  EXPECT_EQ(Sink()->CurrentToken(), 0u);
}

// Devices come back in the order they were added. Dialogs()[0] is the login, so the list and the
// removal are entries 1 and 2. Removing by the first device's id leaves one device in the cloud
// store.
TEST_F(ProgressTest, TheDeviceListFillsTheSinkAndARemovalRemovesOneDevice) {
  std::string first = AddDevice("太郎のiPhone");
  AddDevice("花子のタブレット");
  ASSERT_EQ(Login(), IDOK);
  CDEVICESDlg list;
  Lend(list).SetMode(CDEVICESDlg::kList);
  ASSERT_EQ(Run(list), IDOK);
  ASSERT_EQ(Sink()->Devices().size(), 2u);
  EXPECT_EQ(Sink()->Devices()[0].name, "太郎のiPhone");
  CDEVICESDlg removal;
  Lend(removal).SetMode(CDEVICESDlg::kDelete);
  removal.m_strDeviceId = first;
  EXPECT_EQ(Run(removal), IDOK);
  ASSERT_EQ(cloud::ListDevices("group001").size(), 1u);
  EXPECT_EQ(Dialogs()[1].caption, "モバイルデバイスの一覧を取得");
  EXPECT_EQ(Dialogs()[2].caption, "モバイルデバイスの情報を削除");
  EXPECT_EQ(Dialogs()[2].text, "\nモバイルデバイスの情報を削除しています。");
}

// Mode 1 is not kLeave. The dialog still appears in Dialogs(), with an empty caption and a bare
// newline as text, but ends with IDCANCEL and leaves the login in place.
TEST_F(ProgressTest, LeavingTheGroupRunsOnlyInItsOwnMode) {
  ASSERT_EQ(Login(), IDOK);
  CLEAVEGROUPDlg other;
  Lend(other).SetMode(1);
  EXPECT_EQ(Run(other), IDCANCEL);
  ASSERT_EQ(Dialogs().size(), 2u);
  EXPECT_EQ(Dialogs()[1].caption, "");
  EXPECT_EQ(Dialogs()[1].text, "\n");
  EXPECT_TRUE(LoggedIn());
  CLEAVEGROUPDlg leave;
  Lend(leave).SetMode(CLEAVEGROUPDlg::kLeave);
  leave.m_strReason = "ログイングループの解除";
  EXPECT_EQ(Run(leave), IDOK);
  EXPECT_FALSE(LoggedIn());
  EXPECT_EQ(Dialogs()[2].text, "ログイングループの解除のために、\nログイングループを解除しています。");
}

// The login is delayed so that two foreign completions arrive first: one with the right token but
// the SYNCOP_EVENT operation, and one for the next token. Neither may close the dialog.
TEST_F(ProgressTest, AnEventOrAnotherRequestsOutcomeDoesNotEndIt) {
  Behave("[Mode]\nLogin=delay\nDelayMs=1000\n");
  CLOGInOutDlg dlg;
  Lend(dlg).SetMode(CLOGInOutDlg::kLogin);
  dlg.m_strGroupID = "group001";
  dlg.m_strPassword = "secret01";
  bool open = false;
  INT_PTR code = Run(dlg, [&] {
    ASSERT_TRUE(Until([&] { return Sink()->CurrentToken() != 0; }));
    UINT token = Sink()->CurrentToken();
    // Packs the token into the upper 32 bits of LPARAM and the operation into the lower 32. For
    // example, token 5 with operation 2 gives 0x0000000500000002.
    auto lp = [](UINT t, int op) { return static_cast<LPARAM>((static_cast<std::uint64_t>(t) << 32) | static_cast<UINT>(op)); };
    dlg.PostMessage(WM_SYNC_JOB_DONE, S_OK, lp(token, SYNCOP_EVENT));
    dlg.PostMessage(WM_SYNC_JOB_DONE, S_OK, lp(token + 1, SYNCOP_LOGIN));
    HandlePosted();
    // This is true only if the window outlived both posted messages while the delayed login was
    // still unfinished.
    open = dlg.GetSafeHwnd() && !LoggedIn();
    ASSERT_TRUE(AdvanceUntil([&] { return LoggedIn() && !dlg.WorkerRunning(); }, 200, 20));
    // Delivers the real completion, which is what ends the dialog.
    HandlePosted();
  });
  EXPECT_TRUE(open);
  EXPECT_EQ(code, IDOK);  // the real completion ended it
}

// The login never completes, so only the timer changes anything. Cancel stays disabled through
// tick 30 and becomes usable on tick 31.
TEST_F(ProgressTest, CancelIsOfferedFromThe31stTickAndEndsANeverEndingRequest) {
  Behave("[Mode]\nLogin=never\n");
  CLOGInOutDlg dlg;
  Lend(dlg).SetMode(CLOGInOutDlg::kLogin);
  dlg.m_strGroupID = "group001";
  dlg.m_strPassword = "secret01";
  CWnd* cancel = nullptr;
  INT_PTR code = Run(dlg, [&] {
    cancel = dlg.GetDlgItem(IDCANCEL);
    ASSERT_TRUE(Until([&] { return Sink()->CurrentToken() != 0; }));  // the request runs before the clock moves
    while (dlg.m_nTicks < 30) ASSERT_TRUE(Tick(dlg));
    EXPECT_EQ(dlg.m_nTicks, 30);
    EXPECT_FALSE(cancel->IsWindowEnabled());
    ui::testing::PressKey(&dlg, VK_ESCAPE);  // nothing while Cancel is disabled
    // The 31st tick is the one that enables Cancel.
    ASSERT_TRUE(Tick(dlg));
    EXPECT_TRUE(cancel->IsWindowEnabled());
    ui::testing::Click(cancel);  // the cancelled request completes with E_ABORT
    // The abort finishes the request, and the worker must stop before the end code is read.
    EXPECT_TRUE(Until([&] { return !dlg.WorkerRunning(); }));
    HandlePosted();
  });
  EXPECT_EQ(code, IDCANCEL);
  EXPECT_FALSE(LoggedIn());
}

// This request ignores cancellation, so only the dialog's own time limit can end it.
TEST_F(ProgressTest, ARequestThatIgnoresCancelIsGivenUpAfterABoundedWait) {
  Behave("[Mode]\nLogin=stuck\n");
  CLOGInOutDlg dlg;
  Lend(dlg).SetMode(CLOGInOutDlg::kLogin);
  dlg.m_strGroupID = "group001";
  dlg.m_strPassword = "secret01";
  INT_PTR code = Run(dlg, [&] {
    ASSERT_TRUE(Until([&] { return Sink()->CurrentToken() != 0; }));
    while (dlg.m_nTicks <= 30) ASSERT_TRUE(Tick(dlg));
    ui::testing::Click(dlg.GetDlgItem(IDCANCEL));
    // Time of the click, which the elapsed time is measured from after the worker ends.
    DWORD cancelled = GetTickCount();
    HandlePosted();
    EXPECT_NE(Sink()->CurrentToken(), 0u);  // still waiting for its completion
    // The worker ends only once the clock has been advanced past the grace period, as the next
    // check shows.
    ASSERT_TRUE(AdvanceUntil([&] { return !dlg.WorkerRunning(); }, 500, 40));
    EXPECT_GE(GetTickCount() - cancelled, kCancelGraceMs);
    HandlePosted();
  });
  EXPECT_EQ(code, IDCANCEL);
  EXPECT_EQ(Sink()->CurrentToken(), 0u);  // a completion arriving now carries no token
  EXPECT_EQ(Sink()->Message(), WM_SYNC_NOTIFY);
}

// The login's worker is held after its close message. The pause is reset to 0 before the logout so
// that only the first worker is slowed.
TEST_F(ProgressTest, TheNextDialogRunsItsRequestWhileThePreviousOnesWorkerIsStillEnding) {
  // The login's worker is held after its close message for longer than the
  // dialog waits for it (as a worker preempted there): the dialog ends first.
  SetSyncJobClosePauseForTesting(1500);
  EXPECT_EQ(Login(), IDOK);
  SetSyncJobClosePauseForTesting(0);
  CLOGInOutDlg next;
  Lend(next).SetMode(CLOGInOutDlg::kLogout);
  EXPECT_EQ(Run(next, [&] {
    // Waits for the logout to finish and its own worker to stop, even though the login's worker
    // may still be ending.
    Until([&] { return !LoggedIn() && !next.WorkerRunning(); }, 10000);
    HandlePosted();
  }),
            IDOK);
  EXPECT_FALSE(LoggedIn());
}

// kStillOpen is the code Run reports when the drive ends with the dialog still open, here with its
// login hanging.
TEST_F(ProgressTest, ADialogGoneWithItsRequestInFlightDoesNotHoldTheNextOne) {
  Behave("[Mode]\nLogin=never\n");
  CLOGInOutDlg gone;
  Lend(gone).SetMode(CLOGInOutDlg::kLogin);
  gone.m_strGroupID = "group001";
  gone.m_strPassword = "secret01";
  EXPECT_EQ(Run(gone, [&] { Until([&] { return Sink()->CurrentToken() != 0; }); }), kStillOpen);
  // Cancels the abandoned request directly on the component.
  Sync()->Cancel();
  Behave("");
  ASSERT_TRUE(Until([&] { return Sync()->Cancel() == S_FALSE; }));  // the component is idle again
  CLOGInOutDlg next;
  Lend(next).SetMode(CLOGInOutDlg::kLogin);
  next.m_strGroupID = "group001";
  next.m_strPassword = "secret01";
  // A fresh login must run and end with IDOK, showing the leftover request does not block it.
  EXPECT_EQ(Run(next, [&] {
    Until([&] { return LoggedIn() && !next.WorkerRunning(); });
    HandlePosted();
  }),
            IDOK);
}

}  // namespace
}  // namespace dlgtest
