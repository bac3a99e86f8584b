// What the account dialogs show for the synchronizer's results: every text,
// caption and box style, and for each operation and moment (the immediate
// result of the call, or the completion posted through the sink) the reaction
// to each code. The dialogs act on these tables; CProxyDlg uses the
// SetProxy/ClearProxy and connection-test rows. GUI-free.
//
// Comparisons are signed: codes with the top bit set are negative, so
// "non-negative" covers S_OK, S_FALSE and every other success code,
// SYNC_S_NO_SUCH_ACCOUNT included.
#pragma once

#include <string>

#include "platform/ui/winuser.h"
#include "syncapi/synchronizer.h"

// The texts (CP932).
inline constexpr char MSG_REGIST_FAILED[] =
    "グループIDの登録に失敗しました。インターネット回線がつながっているかなどをお確かめのうえ、\n"
    "再度登録をお試しください。";
inline constexpr char MSG_GROUP_ID_IN_USE[] = "入力されたグループIDは既に使用されています。\n別のグループIDをご入力ください。";
inline constexpr char MSG_UPDATE_FAILED[] =
    "グループIDの更新に失敗しました。インターネット回線が正常につながっているなどをご確認のうえ、\n"
    "再更新をお試しください。";
inline constexpr char MSG_ACCOUNT_WRONG[] =
    "現在のメールアドレス・パスワードに誤りがあります。\n正しいメールアドレスまたはパスワードを入力してください";
inline constexpr char MSG_ACCOUNT_WRONG2[] =
    "現在のメールアドレス・パスワードに誤りがあります。\n正しいメールアドレスまたはパスワードを入力してください。";
inline constexpr char MSG_CHANGE_INPUT[] =
    "グループID、メールアドレス、パスワードを正しく入力してください。\n"
    "(変更が無い場合は現在の情報を入力してください)。\n";
inline constexpr char MSG_CHANGED[] = "登録内容を変更しました。";
inline constexpr char MSG_REGIST_REFUSED[] = "グループIDまたはパスワードに不正な文字列が含まれています。";
inline constexpr char MSG_LOGIN_REFUSED[] =
    "ログインに失敗しました。グループID、パスワードに誤りがあるか\nグループIDの登録がありません。";
inline constexpr char MSG_LOGIN_FAILED[] =
    "ログインに失敗しました。グループID、パスワードに誤りがあるか、\nグループIDの登録がありません。";
inline constexpr char MSG_ALREADY_IN_GROUP[] = "すでにグループに参加していますので他のグループには\n参加できません。";
inline constexpr char MSG_NO_GROUP_TO_RESET[] = "リセットするグループはありません";
inline constexpr char MSG_PASSWORD_SENT[] =
    "仮パスワードを送信しました。\n「登録内容の変更」から新しいパスワードに変更ください\n";
inline constexpr char MSG_PROXY_INPUT[] = "プロキシ設定を入力してください。";
inline constexpr char MSG_COMM_FAILED[] = "通信に失敗しました。インターネットの接続またはプロキシの設定を確認ください。";
inline constexpr char MSG_PROXY_REQUIRED[] = "プロキシの設定を行ってください。";
inline constexpr char MSG_PROXY_AUTH_REQUIRED[] = "プロキシサーバーの認証情報が必要です。";
inline constexpr char MSG_TOO_MANY_PLANS[] =
    "共有可能な間取り図の件数(100件)を越えました。\n更新を中断します。\n"
    "不要な間取り図を削除した後、再度「更新」ボタンをクリック\nしてください。";
// A completion of the change of registration that has no text of its own.
inline constexpr char MSG_CHANGE_FAILED[] = "登録内容の変更に失敗しました。";

// MSG_FILE_TOO_LARGE with the file name in its place.
std::string FileTooLargeText(const std::string& fileName);

// Captions.
inline constexpr char CAPTION_ERROR[] = "エラー";
inline constexpr char CAPTION_PROXY[] = "プロキシ設定";
inline constexpr char CAPTION_SHARING[] = "共有設定";
inline constexpr char CAPTION_SENT[] = "送信完了";

// Box styles.
inline constexpr UINT BOX_WARNING = MB_OK | MB_ICONWARNING;
inline constexpr UINT BOX_INFORMATION = MB_OK | MB_ICONINFORMATION;
inline constexpr UINT BOX_PLAIN = MB_OK;

// One operation at one moment.
enum class SyncStage {
  LoginStart,     // CLoginDlg: Login's immediate result
  LoginDone,      // its completion
  ResetStart,     // CLoginDlg: ResetPassword
  ResetDone,
  RegisterStart,  // CRegistGroupDlg: RegisterGroup
  RegisterDone,
  ChangeStart,    // CChangeGroupDlg: ChangeGroup
  ChangeDone,
  ProxyStart,     // CProxyDlg: SetProxy or ClearProxy, immediate
  TestDone,       // the completion of a connection test run to explain a failure
};

struct SyncReaction {
  enum Kind {
    kRuns,        // started: wait for the completion
    kSuccess,     // done (a text, when given, is shown after the dialog's own work)
    kMessage,     // show the text
    kUnexpected,  // show CUnexpectedDlg
    kTest,        // run the connection test (TestDone then judges it)
    kNothing,     // show nothing; the dialog stays as it is
  };
  Kind kind = kNothing;
  const char* text = nullptr;  // kMessage; kSuccess when something is shown
  const char* caption = nullptr;
  UINT style = 0;
  bool closes = false;  // the dialog closes (after the message or CUnexpectedDlg, or before an update failure's box)
};

// The reaction to hr at that moment. ProxyStart's kTest covers S_OK and S_FALSE.
// The communication settings dialog judges its own test's S_OK and S_FALSE
// itself (they close it); every other outcome goes through TestDone.
SyncReaction ReactToResult(SyncStage stage, HRESULT hr);

// CSyncResultChecker::CheckResult's table.
struct CheckedResult {
  enum Show {
    kNone,
    kAppBox,      // the application's message box (its caption, exclamation icon)
    kBox,         // a box owned by the checker's parent
    kUnexpected,  // CUnexpectedDlg owned by the parent
  };
  bool success = false;
  Show show = kNone;
  std::string text;
  const char* caption = nullptr;
  UINT style = 0;
};
CheckedResult JudgeResult(HRESULT hr, const std::string& fileName);
