/*
 * Checks what the account dialogs' users typed, in a fixed order, and returns the first refusal as
 * its text, caption and box style. An empty InputProblem (false) means every check passed. It also
 * turns the interval text into minutes and strips the interval edit's text to digits.
 */
#include "dialogs/logic/account_input.h"

#include "app/engine/app_helper.h"
#include "dialogs/logic/sync_results.h"

InputProblem LoginInputProblem(const std::string& groupId, const std::string& password, const char* caption) {
  if (groupId.empty()) return {MSG_ENTER_GROUP_ID, caption, BOX_WARNING};
  if (password.empty()) return {MSG_ENTER_PASSWORD, caption, BOX_WARNING};
  return {};
}

InputProblem RegistrationInputProblem(const CAppHelper& helper, const std::string& mailAddr,
                                      const std::string& groupId, const std::string& password) {
  if (mailAddr.empty()) return {MSG_ENTER_MAIL, CAPTION_ERROR, BOX_WARNING};
  if (groupId.empty()) return {MSG_ENTER_GROUP_ID, CAPTION_ERROR, BOX_WARNING};
  if (password.empty()) return {MSG_ENTER_PASSWORD, CAPTION_ERROR, BOX_WARNING};
  // All three validity checks run before one combined message, so the message never names which
  // field is wrong.
  bool group = helper.IsValidAccountChars(groupId.c_str());
  bool pw = helper.IsValidAccountChars(password.c_str());
  bool mail = helper.IsValidMailAddress(mailAddr.c_str());
  if (!group || !pw || !mail) return {MSG_REGIST_INPUT, CAPTION_ERROR, BOX_WARNING};
  return {};
}

InputProblem ChangeInputProblem(const CAppHelper& helper, const std::string& curMailAddr,
                                const std::string& curPassword, const std::string& newGroupId,
                                const std::string& newMailAddr, const std::string& newPassword) {
  if (newGroupId.empty() || newMailAddr.empty() || newPassword.empty())
    return {MSG_CHANGE_INPUT, CAPTION_ERROR, BOX_WARNING};
  // An empty current value is an information box under the sharing caption, not an error warning.
  if (curPassword.empty() || curMailAddr.empty()) return {MSG_ACCOUNT_WRONG, CAPTION_SHARING, BOX_INFORMATION};
  bool curPw = helper.IsValidAccountChars(curPassword.c_str());
  bool group = helper.IsValidAccountChars(newGroupId.c_str());
  bool pw = helper.IsValidAccountChars(newPassword.c_str());
  bool curMail = helper.IsValidMailAddress(curMailAddr.c_str());
  bool mail = helper.IsValidMailAddress(newMailAddr.c_str());
  if (!curPw || !group || !pw || !curMail || !mail) return {MSG_CHANGE_INPUT, CAPTION_ERROR, BOX_WARNING};
  return {};
}

int IntervalFromText(std::string_view text) {
  // Only the first 16 characters are read: "  12abc" gives 12, and "12345678901234567" reads
  // 1234567890123456, which fails the range check and gives 3.
  text = text.substr(0, 16);
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  // A single leading sign is taken; "-5" reads -5 and so falls back to 3.
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // 16 characters cannot overflow 64 bits; the range check follows.
  long long value = 0;
  // Reading stops at the first non-digit; text with no digits, such as "abc", leaves 0 and gives
  // 3.
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) value = value * 10 + (text[i] - '0');
  if (negative) value = -value;
  return value >= 1 && value <= 60 ? static_cast<int>(value) : 3;
}

DigitsOnly KeepDigits(std::string_view text) {
  // Bytes past the first 256 are dropped without setting changed.
  text = text.substr(0, 256);
  DigitsOnly d;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      d.digits += c;
    } else if (!d.changed) {
      d.changed = true;
      // The caret is set only at the first removal: "12a3b" keeps "123" with caret 2, where the
      // 'a' stood.
      d.caret = static_cast<int>(d.digits.size());
    }
  }
  return d;
}
