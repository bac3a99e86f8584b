// The checks of typed input, in the order the user meets their messages, and
// the login dialog's interval edit.
#include <gtest/gtest.h>

#include "app/engine/app_helper.h"
#include "dialogs/logic/account_input.h"
#include "dialogs/logic/sync_results.h"

namespace {

// Each case pairs a group and a password with the expected message. Only emptiness is checked, and
// the group comes first, so with both fields empty the group message wins. "g"/"p" shows that
// length and form are not checked here. A null text means no problem.
TEST(AccountInput, TheLoginChecksOnlyEmptinessGroupFirst) {
  struct Case {
    const char* group;
    const char* password;
    const char* text;
  } cases[] = {
      {"", "", MSG_ENTER_GROUP_ID}, {"", "secret01", MSG_ENTER_GROUP_ID}, {"g", "", MSG_ENTER_PASSWORD},
      {"g", "p", nullptr},  // short or odd values go to the service as they are
  };
  for (const Case& c : cases) {
    // The third argument becomes the caption of any box, which is checked unchanged below.
    InputProblem p = LoginInputProblem(c.group, c.password, "クライアントの接続解除");
    // EXPECT_STREQ counts two null pointers as equal, so the last case passes only when no text is
    // set.
    EXPECT_STREQ(p.text, c.text) << c.group << "/" << c.password;
    if (p) {
      EXPECT_STREQ(p.caption, "クライアントの接続解除");
      // The cast makes both sides unsigned, because the OR of the two flags is an int.
      EXPECT_EQ(p.style, static_cast<UINT>(MB_OK | MB_ICONWARNING));
    }
  }
}

// Empty fields are reported in screen order (mail, group, password) before any form check. Once
// all three are filled, each of these gives the same MSG_REGIST_INPUT: a 6-character group, a
// password differing only by an upper-case letter, or a mail without "@".
TEST(AccountInput, TheRegistrationReportsEmptyFieldsInOrderThenBadOnes) {
  struct Case {
    const char* mail;
    const char* group;
    const char* password;
    const char* text;
  } cases[] = {
      {"", "", "", MSG_ENTER_MAIL},
      {"", "group001", "secret01", MSG_ENTER_MAIL},  // before the group ID
      {"a@b.jp", "", "", MSG_ENTER_GROUP_ID},
      {"a@b.jp", "group001", "", MSG_ENTER_PASSWORD},
      {"a@b.jp", "group1", "secret01", MSG_REGIST_INPUT},  // 6 characters
      {"a@b.jp", "group001", "Secret01", MSG_REGIST_INPUT},
      {"a-b.jp", "group001", "secret01", MSG_REGIST_INPUT},
      {"a@b.jp", "group001", "secret01", nullptr},
  };
  // One helper is built once and shared by every case.
  CAppHelper helper;
  for (const Case& c : cases) {
    InputProblem p = RegistrationInputProblem(helper, c.mail, c.group, c.password);
    EXPECT_STREQ(p.text, c.text) << c.mail << " " << c.group << " " << c.password;
    if (p) {
      // Every registration problem carries the same caption, whichever field failed.
      EXPECT_STREQ(p.caption, "エラー");
    }
  }
}

// An incomplete set of new fields is reported first, even when the current ones are filled. Next,
// a missing current mail or password gives MSG_ACCOUNT_WRONG under its own caption. Then form
// checks on every value give MSG_CHANGE_INPUT, for example a 6-character current password, "a@b",
// or an all-capital new password.
TEST(AccountInput, TheChangeChecksNewFieldsThenCurrentOnesThenEveryValue) {
  struct Case {
    const char *curMail, *curPw, *newGroup, *newMail, *newPw;
    const char* text;
    const char* caption;
  } cases[] = {
      {"a@b.jp", "secret01", "", "", "", MSG_CHANGE_INPUT, "エラー"},  // the dialog untouched
      {"", "", "group002", "c@d.jp", "", MSG_CHANGE_INPUT, "エラー"},
      {"a@b.jp", "", "group002", "c@d.jp", "secret02", MSG_ACCOUNT_WRONG, "共有設定"},
      {"", "secret01", "group002", "c@d.jp", "secret02", MSG_ACCOUNT_WRONG, "共有設定"},
      {"a@b.jp", "secr01", "group002", "c@d.jp", "secret02", MSG_CHANGE_INPUT, "エラー"},  // 6-character current password
      {"a@b", "secret01", "group002", "c@d.jp", "secret02", MSG_CHANGE_INPUT, "エラー"},
      {"a@b.jp", "secret01", "group002", "c@d.jp", "SECRET02", MSG_CHANGE_INPUT, "エラー"},
      {"a@b.jp", "secret01", "group002", "c@d.jp", "secret02", nullptr, nullptr},
  };
  CAppHelper helper;
  for (const Case& c : cases) {
    InputProblem p = ChangeInputProblem(helper, c.curMail, c.curPw, c.newGroup, c.newMail, c.newPw);
    // The trace tags both checks below; the new mail is left out of it.
    SCOPED_TRACE(testing::Message() << c.curMail << " " << c.curPw << " " << c.newGroup << " " << c.newPw);
    EXPECT_STREQ(p.text, c.text);
    // The caption is compared even when there is no problem, so the last case expects it null too.
    EXPECT_STREQ(p.caption, c.caption);
    if (p) {
      // MB_ICONMASK keeps only the icon bits. The current-account message uses the information
      // icon, and the others use the warning icon.
      EXPECT_EQ(p.style & MB_ICONMASK, c.text == MSG_ACCOUNT_WRONG ? MB_ICONINFORMATION : MB_ICONWARNING);
    }
  }
}

// Empty, 0, 61, 99, negative and 20-digit texts all fall back to 3. The bounds 1 and 60 are kept.
// A leading zero is read past ("07" gives 7). Trailing junk is ignored ("12x" gives 12), but
// leading junk is not ("x12" gives 3).
TEST(AccountInput, AnIntervalOutsideOneToSixtyBecomesThree) {
  struct Case {
    const char* text;
    int minutes;
  } cases[] = {{"", 3},  {"0", 3},   {"61", 3},  {"99", 3},   {"1", 1},    {"60", 60},
               {"07", 7}, {"12x", 12}, {"x12", 3}, {"-5", 3}, {"99999999999999999999", 3}};
  // The quotes make the empty case readable in a failure message.
  for (const Case& c : cases) EXPECT_EQ(IntervalFromText(c.text), c.minutes) << "\"" << c.text << "\"";
}

// Every non-digit is dropped, and changed says whether anything was. Caret is the index in the
// kept text where the first dropped character stood. For "1a2" that is 'a' at index 1, giving "12"
// with caret 1. For "3 " it is 1. For "分5" it is 0.
TEST(AccountInput, TheIntervalEditKeepsDigitsWithTheCaretWhereTheFirstWentOut) {
  struct Case {
    const char* text;
    const char* digits;
    bool changed;
    int caret;
  } cases[] = {{"12", "12", false, 0}, {"1a2", "12", true, 1}, {"a", "", true, 0},
               {"3 ", "3", true, 1},   {"分5", "5", true, 0},  {"", "", false, 0}};
  for (const Case& c : cases) {
    DigitsOnly d = KeepDigits(c.text);
    EXPECT_EQ(d.digits, c.digits) << c.text;
    EXPECT_EQ(d.changed, c.changed) << c.text;
    // The caret is only checked when something was removed.
    if (c.changed) {
      EXPECT_EQ(d.caret, c.caret) << c.text;
    }
  }
}

}  // namespace
