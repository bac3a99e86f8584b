/*
 * Turns each synchronizer result code into what an account dialog should show. Small builders make
 * SyncReaction values. One function per stage maps an HRESULT to a reaction, and ReactToResult
 * picks the function by stage. JudgeResult fills a CheckedResult for the result checker by exact
 * code, using the file name only for the file-too-large text. Nothing here keeps state, so calls
 * may come in any order.
 */
#include "dialogs/logic/sync_results.h"

#include <cstdint>

namespace {

// Only the kind is set; text, caption and style stay null or 0, and closes stays false.
SyncReaction Runs() { return {SyncReaction::kRuns}; }
// Called with no arguments it gives a success with no text, so nothing is shown after the dialog's
// own work; a success never closes the dialog.
SyncReaction Success(const char* text = nullptr, const char* caption = nullptr, UINT style = 0) {
  return {SyncReaction::kSuccess, text, caption, style, false};
}
SyncReaction Message(const char* text, const char* caption, UINT style, bool closes = false) {
  return {SyncReaction::kMessage, text, caption, style, closes};
}
// With true the dialog closes once CUnexpectedDlg is dismissed.
SyncReaction Unexpected(bool closes = false) { return {SyncReaction::kUnexpected, nullptr, nullptr, 0, closes}; }
SyncReaction Test() { return {SyncReaction::kTest}; }

// Only S_OK means the login started; E_UNEXPECTED is the one refusal that also closes the dialog.
SyncReaction LoginStart(HRESULT hr) {
  if (hr == S_OK) return Runs();
  if (hr == E_INVALIDARG) return Message(MSG_LOGIN_REFUSED, CAPTION_ERROR, BOX_WARNING);
  if (hr == E_UNEXPECTED) return Unexpected(true);
  // Anything else did not start either: nothing will complete, so waiting for
  // it would leave the dialog disabled for good.
  return Unexpected();
}

// The comparison is signed, so S_FALSE and SYNC_S_NO_SUCH_ACCOUNT count as success. A failure with
// no text of its own, such as E_ABORT, leads to the connection test, and TestDone then judges it.
SyncReaction LoginDone(HRESULT hr) {
  if (hr >= 0) return Success();
  if (hr == SYNC_E_ALREADY_IN_GROUP) return Message(MSG_ALREADY_IN_GROUP, CAPTION_ERROR, BOX_WARNING);
  if (hr == E_FAIL) return Message(MSG_LOGIN_FAILED, CAPTION_ERROR, BOX_WARNING);
  return Test();
}

// Unlike LoginStart, every refusal other than E_INVALIDARG closes the dialog.
SyncReaction ResetStart(HRESULT hr) {
  if (hr == S_OK) return Runs();
  if (hr == E_INVALIDARG) return Message(MSG_NO_GROUP_TO_RESET, CAPTION_ERROR, BOX_PLAIN);
  return Unexpected(true);
}

// Only exact S_OK or S_FALSE counts as sent. SYNC_S_NO_SUCH_ACCOUNT is a success code, yet it gets
// the no-group text.
SyncReaction ResetDone(HRESULT hr) {
  if (hr == S_OK || hr == S_FALSE) return Message(MSG_PASSWORD_SENT, CAPTION_SENT, BOX_PLAIN);
  if (hr == SYNC_S_NO_SUCH_ACCOUNT) return Message(MSG_NO_GROUP_TO_RESET, CAPTION_ERROR, BOX_PLAIN);
  return Test();
}

// Every refusal, E_UNEXPECTED included, shows the invalid-characters text, and the dialog stays
// open.
SyncReaction RegisterStart(HRESULT hr) {
  if (hr == S_OK) return Runs();
  return Message(MSG_REGIST_REFUSED, CAPTION_ERROR, BOX_WARNING);
}

SyncReaction RegisterDone(HRESULT hr) {
  if (hr >= 0) return Success();
  if (hr == SYNC_E_REGIST_FAILED) return Message(MSG_REGIST_FAILED, CAPTION_ERROR, BOX_WARNING);
  if (hr == SYNC_E_GROUP_ID_IN_USE) return Message(MSG_GROUP_ID_IN_USE, CAPTION_ERROR, BOX_WARNING);
  return Test();
}

// Codes not listed here give kNothing: the dialog neither waits nor shows anything. An update
// failure closes the dialog before its box.
SyncReaction ChangeStart(HRESULT hr) {
  if (hr == S_OK) return Runs();
  if (hr == E_INVALIDARG) return Message(MSG_CHANGE_INPUT, CAPTION_ERROR, BOX_WARNING);
  if (hr == E_UNEXPECTED) return Unexpected(true);
  if (hr == SYNC_S_NO_SUCH_ACCOUNT) return Message(MSG_ACCOUNT_WRONG, CAPTION_SHARING, BOX_INFORMATION);
  if (hr == SYNC_E_UPDATE_FAILED || hr == SYNC_E_REGIST_FAILED)
    return Message(MSG_UPDATE_FAILED, CAPTION_SHARING, BOX_INFORMATION, true);
  return {SyncReaction::kNothing};
}

// Only exact S_OK succeeds, with its own text; S_FALSE falls through to the generic change-failed
// text.
SyncReaction ChangeDone(HRESULT hr) {
  if (hr == S_OK) return Success(MSG_CHANGED, CAPTION_SHARING, BOX_INFORMATION);
  if (hr == SYNC_E_GROUP_ID_IN_USE) return Message(MSG_GROUP_ID_IN_USE, CAPTION_ERROR, BOX_WARNING);
  if (hr == SYNC_S_NO_SUCH_ACCOUNT) return Message(MSG_ACCOUNT_WRONG2, CAPTION_ERROR, BOX_WARNING);
  if (hr == SYNC_E_UPDATE_FAILED || hr == SYNC_E_REGIST_FAILED)
    return Message(MSG_UPDATE_FAILED, CAPTION_ERROR, BOX_WARNING, true);
  if (hr == E_UNEXPECTED) return Unexpected(true);
  // S_FALSE, E_FAIL, E_INVALIDARG, a cancel ...: the inputs stay for another try.
  return Message(MSG_CHANGE_FAILED, CAPTION_ERROR, BOX_WARNING);
}

// S_OK and S_FALSE both go straight to the connection test, with no completion awaited.
SyncReaction ProxyStart(HRESULT hr) {
  if (hr == S_OK || hr == S_FALSE) return Test();
  if (hr == E_INVALIDARG) return Message(MSG_PROXY_INPUT, CAPTION_PROXY, BOX_WARNING);
  return Unexpected();
}

SyncReaction TestDone(HRESULT hr) {
  if (hr == E_FAIL || hr == SYNC_E_COMM_FAILED) return Message(MSG_COMM_FAILED, CAPTION_PROXY, BOX_WARNING);
  if (hr == SYNC_E_PROXY_REQUIRED) return Message(MSG_PROXY_REQUIRED, CAPTION_PROXY, BOX_WARNING);
  if (hr == SYNC_E_PROXY_AUTH_REQUIRED) return Message(MSG_PROXY_AUTH_REQUIRED, CAPTION_PROXY, BOX_WARNING);
  // The connection works, so the failure that led here is unexplained.
  return Unexpected();
}

}  // namespace

std::string FileTooLargeText(const std::string& fileName) {
  // Joined rather than formatted: a "%" in the name stays text.
  return fileName +
         "のファイルが大きいためアップロード\n出来ません。更新を中断します。\n\n"
         "部屋数や(下絵を設定されている場合)下絵などを削除した後\n再度「更新」ボタンをクリックしてください。";
}

// A stage value outside the enumeration reaches the end and gets the default reaction, kNothing.
SyncReaction ReactToResult(SyncStage stage, HRESULT hr) {
  switch (stage) {
    case SyncStage::LoginStart: return LoginStart(hr);
    case SyncStage::LoginDone: return LoginDone(hr);
    case SyncStage::ResetStart: return ResetStart(hr);
    case SyncStage::ResetDone: return ResetDone(hr);
    case SyncStage::RegisterStart: return RegisterStart(hr);
    case SyncStage::RegisterDone: return RegisterDone(hr);
    case SyncStage::ChangeStart: return ChangeStart(hr);
    case SyncStage::ChangeDone: return ChangeDone(hr);
    case SyncStage::ProxyStart: return ProxyStart(hr);
    case SyncStage::TestDone: return TestDone(hr);
  }
  return {};
}

// r starts as not successful, with nothing shown; each case sets only the fields it needs.
CheckedResult JudgeResult(HRESULT hr, const std::string& fileName) {
  CheckedResult r;
  // Casting to uint32 keeps the bit pattern, so negative HRESULTs match the hexadecimal labels
  // exactly.
  switch (static_cast<std::uint32_t>(hr)) {
    case 0x00000000u:  // S_OK
    case 0x00000001u:  // S_FALSE
    case 0x80070057u:  // E_INVALIDARG
    case 0xA0011009u:
    case 0xA0011010u:  // SYNC_E_ALREADY_IN_GROUP
      // These codes, E_INVALIDARG included, count as success and show nothing.
      r.success = true;
      return r;
    case 0xA0010001u:
    case 0xA0011000u:
    case 0xA0011001u:  // SYNC_E_UPDATE_FAILED
    case 0xA0011003u:
    case 0xA0011005u:  // SYNC_E_GROUP_ID_IN_USE
    case 0xA0011006u:
    case 0xA0011007u:
    case 0xA0011008u:
    case 0x0A001104u:  // SYNC_S_NO_SUCH_ACCOUNT
      // These codes are failures that show nothing.
      return r;
    case 0xA0011002u:  // SYNC_E_REGIST_FAILED
      // The caption stays null because the application's own box supplies its caption.
      r.show = CheckedResult::kAppBox;
      r.text = MSG_REGIST_FAILED;
      r.style = MB_OK;
      return r;
    case 0xA0011011u:  // SYNC_E_FILE_TOO_LARGE
      r.show = CheckedResult::kBox;
      r.text = FileTooLargeText(fileName);
      r.caption = CAPTION_ERROR;
      r.style = BOX_WARNING;
      return r;
    case 0xA0011012u:  // SYNC_E_TOO_MANY_PLANS
      r.show = CheckedResult::kBox;
      r.text = MSG_TOO_MANY_PLANS;
      r.caption = CAPTION_ERROR;
      r.style = BOX_WARNING;
      return r;
    default:
      // Any code not listed, E_FAIL for instance, is a failure shown through CUnexpectedDlg.
      r.show = CheckedResult::kUnexpected;
      return r;
  }
}
