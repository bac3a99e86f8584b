// The checks the account dialogs make of what the user typed before anything
// goes to the service, in the order the user meets their messages, and the
// login dialog's interval edit. GUI-free.
#pragma once

#include <string>
#include <string_view>

#include "platform/win/types.h"

class CAppHelper;

// A refused input: the text, caption and box style to show.
struct InputProblem {
  const char* text = nullptr;
  const char* caption = nullptr;
  UINT style = 0;
  explicit operator bool() const { return text != nullptr; }
};

inline constexpr char MSG_ENTER_GROUP_ID[] = "グループIDを入力してください。";
inline constexpr char MSG_ENTER_PASSWORD[] = "パスワードを入力してください。";
inline constexpr char MSG_ENTER_MAIL[] = "メールアドレスを入力してください。";
inline constexpr char MSG_REGIST_INPUT[] = "グループID、メールアドレス、パスワードを正しく入力してください。";

// The login dialog (login, change of registration, removal of a client): only
// emptiness -- the group ID, then the password. A warning under caption.
InputProblem LoginInputProblem(const std::string& groupId, const std::string& password, const char* caption);

// The registration: an empty mail address, group ID, password in this order;
// then the characters of group ID and password and the form of the mail
// address (all three checked). Warnings under "エラー".
InputProblem RegistrationInputProblem(const CAppHelper& helper, const std::string& mailAddr,
                                      const std::string& groupId, const std::string& password);

// The change of registration: an empty new group ID, mail address or password
// (MSG_CHANGE_INPUT, "エラー", warning); then an empty current password or mail
// address (MSG_ACCOUNT_WRONG, "共有設定", information); then the characters of
// the current password, the new group ID and the new password and the form of
// both mail addresses (all five checked; the current group ID is not) --
// MSG_CHANGE_INPUT again.
InputProblem ChangeInputProblem(const CAppHelper& helper, const std::string& curMailAddr,
                                const std::string& curPassword, const std::string& newGroupId,
                                const std::string& newMailAddr, const std::string& newPassword);

// The Outbox check interval typed in the login dialog: the first 16 characters
// read as a decimal number (what does not read is 0); outside 1 ... 60 it is 3.
int IntervalFromText(std::string_view text);

// The interval edit keeps only the digits '0' ... '9' of its text (the first
// 256 bytes). changed: something was removed; caret: the position of the first
// byte removed, in the kept text.
struct DigitsOnly {
  std::string digits;
  bool changed = false;
  int caret = 0;
};
DigitsOnly KeepDigits(std::string_view text);
