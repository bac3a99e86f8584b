// What the dialogs show for each result: every stage's reactions and the
// result checker's table.
#include <gtest/gtest.h>

#include "dialogs/logic/sync_results.h"

namespace {

using K = SyncReaction::Kind;

// A code the connection test does not explain; the last row expects kUnexpected for it.
constexpr HRESULT kOther = static_cast<HRESULT>(0xA0011003u);

// One row: the stage and code passed in, then the expected kind, box text and caption (null when
// no box is shown), icon, and whether the dialog closes.
struct ReactionCase {
  SyncStage stage;
  HRESULT hr;
  K kind;
  const char* text;
  const char* caption;
  UINT style;
  bool closes;
};

TEST(SyncResults, EachStageReactsToEachCodeAsTheDialogsShowIt) {
  const ReactionCase cases[] = {
      // Login, immediate: only S_OK runs; anything else that is not refused did not start.
      {SyncStage::LoginStart, S_OK, K::kRuns, nullptr, nullptr, 0, false},
      {SyncStage::LoginStart, E_INVALIDARG, K::kMessage, MSG_LOGIN_REFUSED, "エラー", MB_ICONWARNING, false},
      {SyncStage::LoginStart, E_UNEXPECTED, K::kUnexpected, nullptr, nullptr, 0, true},
      {SyncStage::LoginStart, S_FALSE, K::kUnexpected, nullptr, nullptr, 0, false},
      {SyncStage::LoginStart, E_FAIL, K::kUnexpected, nullptr, nullptr, 0, false},
      // Login, completion: anything non-negative is success.
      {SyncStage::LoginDone, S_OK, K::kSuccess, nullptr, nullptr, 0, false},
      {SyncStage::LoginDone, S_FALSE, K::kSuccess, nullptr, nullptr, 0, false},
      {SyncStage::LoginDone, SYNC_S_NO_SUCH_ACCOUNT, K::kSuccess, nullptr, nullptr, 0, false},
      {SyncStage::LoginDone, SYNC_E_ALREADY_IN_GROUP, K::kMessage, MSG_ALREADY_IN_GROUP, "エラー", MB_ICONWARNING, false},
      {SyncStage::LoginDone, E_FAIL, K::kMessage, MSG_LOGIN_FAILED, "エラー", MB_ICONWARNING, false},
      {SyncStage::LoginDone, E_ABORT, K::kTest, nullptr, nullptr, 0, false},
      // The temporary password.
      {SyncStage::ResetStart, S_OK, K::kRuns, nullptr, nullptr, 0, false},
      {SyncStage::ResetStart, E_INVALIDARG, K::kMessage, MSG_NO_GROUP_TO_RESET, "エラー", MB_OK, false},
      {SyncStage::ResetStart, E_UNEXPECTED, K::kUnexpected, nullptr, nullptr, 0, true},
      {SyncStage::ResetDone, S_OK, K::kMessage, MSG_PASSWORD_SENT, "送信完了", MB_OK, false},
      {SyncStage::ResetDone, S_FALSE, K::kMessage, MSG_PASSWORD_SENT, "送信完了", MB_OK, false},
      {SyncStage::ResetDone, SYNC_S_NO_SUCH_ACCOUNT, K::kMessage, MSG_NO_GROUP_TO_RESET, "エラー", MB_OK, false},
      {SyncStage::ResetDone, E_FAIL, K::kTest, nullptr, nullptr, 0, false},
      // The group registration.
      {SyncStage::RegisterStart, S_OK, K::kRuns, nullptr, nullptr, 0, false},
      {SyncStage::RegisterStart, S_FALSE, K::kMessage, MSG_REGIST_REFUSED, "エラー", MB_ICONWARNING, false},
      {SyncStage::RegisterDone, S_FALSE, K::kSuccess, nullptr, nullptr, 0, false},
      {SyncStage::RegisterDone, SYNC_S_NO_SUCH_ACCOUNT, K::kSuccess, nullptr, nullptr, 0, false},
      {SyncStage::RegisterDone, SYNC_E_REGIST_FAILED, K::kMessage, MSG_REGIST_FAILED, "エラー", MB_ICONWARNING, false},
      {SyncStage::RegisterDone, SYNC_E_GROUP_ID_IN_USE, K::kMessage, MSG_GROUP_ID_IN_USE, "エラー", MB_ICONWARNING, false},
      {SyncStage::RegisterDone, E_FAIL, K::kTest, nullptr, nullptr, 0, false},
      // The change of registration: S_OK only, and codes tested by value.
      {SyncStage::ChangeStart, S_OK, K::kRuns, nullptr, nullptr, 0, false},
      {SyncStage::ChangeStart, E_INVALIDARG, K::kMessage, MSG_CHANGE_INPUT, "エラー", MB_ICONWARNING, false},
      {SyncStage::ChangeStart, E_UNEXPECTED, K::kUnexpected, nullptr, nullptr, 0, true},
      {SyncStage::ChangeStart, SYNC_S_NO_SUCH_ACCOUNT, K::kMessage, MSG_ACCOUNT_WRONG, "共有設定", MB_ICONINFORMATION, false},
      {SyncStage::ChangeStart, SYNC_E_UPDATE_FAILED, K::kMessage, MSG_UPDATE_FAILED, "共有設定", MB_ICONINFORMATION, true},
      {SyncStage::ChangeStart, SYNC_E_REGIST_FAILED, K::kMessage, MSG_UPDATE_FAILED, "共有設定", MB_ICONINFORMATION, true},
      {SyncStage::ChangeStart, E_FAIL, K::kNothing, nullptr, nullptr, 0, false},
      {SyncStage::ChangeDone, S_OK, K::kSuccess, MSG_CHANGED, "共有設定", MB_ICONINFORMATION, false},
      {SyncStage::ChangeDone, SYNC_E_GROUP_ID_IN_USE, K::kMessage, MSG_GROUP_ID_IN_USE, "エラー", MB_ICONWARNING, false},
      {SyncStage::ChangeDone, SYNC_S_NO_SUCH_ACCOUNT, K::kMessage, MSG_ACCOUNT_WRONG2, "エラー", MB_ICONWARNING, false},
      {SyncStage::ChangeDone, SYNC_E_REGIST_FAILED, K::kMessage, MSG_UPDATE_FAILED, "エラー", MB_ICONWARNING, true},
      {SyncStage::ChangeDone, E_UNEXPECTED, K::kUnexpected, nullptr, nullptr, 0, true},
      {SyncStage::ChangeDone, S_FALSE, K::kMessage, MSG_CHANGE_FAILED, "エラー", MB_ICONWARNING, false},
      {SyncStage::ChangeDone, E_FAIL, K::kMessage, MSG_CHANGE_FAILED, "エラー", MB_ICONWARNING, false},
      // The proxy hand-over.
      {SyncStage::ProxyStart, S_OK, K::kTest, nullptr, nullptr, 0, false},
      {SyncStage::ProxyStart, S_FALSE, K::kTest, nullptr, nullptr, 0, false},
      {SyncStage::ProxyStart, E_INVALIDARG, K::kMessage, MSG_PROXY_INPUT, "プロキシ設定", MB_ICONWARNING, false},
      {SyncStage::ProxyStart, E_FAIL, K::kUnexpected, nullptr, nullptr, 0, false},
      // The connection test: three explanations, else the failure is unexplained.
      {SyncStage::TestDone, E_FAIL, K::kMessage, MSG_COMM_FAILED, "プロキシ設定", MB_ICONWARNING, false},
      {SyncStage::TestDone, SYNC_E_COMM_FAILED, K::kMessage, MSG_COMM_FAILED, "プロキシ設定", MB_ICONWARNING, false},
      {SyncStage::TestDone, SYNC_E_PROXY_REQUIRED, K::kMessage, MSG_PROXY_REQUIRED, "プロキシ設定", MB_ICONWARNING, false},
      {SyncStage::TestDone, SYNC_E_PROXY_AUTH_REQUIRED, K::kMessage, MSG_PROXY_AUTH_REQUIRED, "プロキシ設定", MB_ICONWARNING,
       false},
      {SyncStage::TestDone, S_OK, K::kUnexpected, nullptr, nullptr, 0, false},
      {SyncStage::TestDone, kOther, K::kUnexpected, nullptr, nullptr, 0, false},
  };
  // The trace prints the stage as a number and the code in hex, so a failing row can be found in
  // the table.
  for (const ReactionCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "stage " << static_cast<int>(c.stage) << " hr " << std::hex << c.hr);
    SyncReaction r = ReactToResult(c.stage, c.hr);
    EXPECT_EQ(r.kind, c.kind);
    EXPECT_STREQ(r.text, c.text);
    EXPECT_STREQ(r.caption, c.caption);
    // Style is checked only where a box is expected. The icon bits must match, and the button bits
    // must be MB_OK in every box. A row listing only MB_ICONWARNING has zero button bits, which
    // equals MB_OK.
    if (c.text) {
      EXPECT_EQ(r.style & MB_ICONMASK, c.style & MB_ICONMASK);
      EXPECT_EQ(r.style & MB_TYPEMASK, static_cast<UINT>(MB_OK));
    }
    EXPECT_EQ(r.closes, c.closes);
  }
}

// Codes are written as unsigned values so hex literals above 0x7FFFFFFF fit, then cast to HRESULT
// at the call. The table shows some negative codes, such as 0x80070057, counting as success with
// nothing shown.
TEST(SyncResults, TheCheckerSucceedsFailsSilentlyOrShowsByTheCodesValue) {
  using S = CheckedResult::Show;
  struct Case {
    std::uint32_t hr;
    bool success;
    S show;
  } cases[] = {
      {0x00000000u, true, S::kNone},       {0x00000001u, true, S::kNone},       {0x80070057u, true, S::kNone},
      {0xA0011009u, true, S::kNone},       {0xA0011010u, true, S::kNone},       {0xA0010001u, false, S::kNone},
      {0xA0011000u, false, S::kNone},      {0xA0011001u, false, S::kNone},      {0xA0011003u, false, S::kNone},
      {0xA0011005u, false, S::kNone},      {0xA0011006u, false, S::kNone},      {0xA0011007u, false, S::kNone},
      {0xA0011008u, false, S::kNone},      {0x0A001104u, false, S::kNone},      {0xA0011002u, false, S::kAppBox},
      {0xA0011011u, false, S::kBox},       {0xA0011012u, false, S::kBox},       {0x80004005u, false, S::kUnexpected},
      {0x8000FFFFu, false, S::kUnexpected}, {0xA0011004u, false, S::kUnexpected}, {0xA001100Au, false, S::kUnexpected},
      {0xA001100Fu, false, S::kUnexpected}, {0xA0011013u, false, S::kUnexpected}, {0xA0011015u, false, S::kUnexpected},
      {0x80004004u, false, S::kUnexpected}, {0x00000002u, false, S::kUnexpected}, {0x0A001105u, false, S::kUnexpected},
  };
  // An empty name is passed, since only the success flag and the way of showing are checked here.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.hr);
    CheckedResult r = JudgeResult(static_cast<HRESULT>(c.hr), "");
    EXPECT_EQ(r.success, c.success);
    EXPECT_EQ(r.show, c.show);
  }
  // Besides the kind of display, the checker also carries the text, caption and style chosen for
  // particular codes.
  CheckedResult regist = JudgeResult(SYNC_E_REGIST_FAILED, "");
  EXPECT_EQ(regist.text, MSG_REGIST_FAILED);
  CheckedResult plans = JudgeResult(SYNC_E_TOO_MANY_PLANS, "");
  EXPECT_EQ(plans.text, MSG_TOO_MANY_PLANS);
  EXPECT_STREQ(plans.caption, "エラー");
  EXPECT_EQ(plans.style, static_cast<UINT>(MB_OK | MB_ICONWARNING));
}

// The name goes before the fixed text exactly as given, so the %s and %n in it are copied
// literally. rfind(text, 0) == 0 is a prefix test: with an empty name, the result must start with
// the fixed phrase itself.
TEST(SyncResults, TheFileTooLargeTextCarriesTheNameAsItStands) {
  EXPECT_EQ(JudgeResult(SYNC_E_FILE_TOO_LARGE, "").text.rfind("のファイルが大きいためアップロード\n出来ません。", 0), 0u);
  std::string named = JudgeResult(SYNC_E_FILE_TOO_LARGE, "図面%s%n.png").text;
  EXPECT_EQ(named.rfind("図面%s%n.pngのファイルが大きいため", 0), 0u);
  EXPECT_NE(named.find("再度「更新」ボタンをクリックしてください。"), std::string::npos);
}

}  // namespace
