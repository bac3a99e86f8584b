// Account results as the dialogs tell them apart.
#include <string>

#include "neighbours/cloud/crypto.h"
#include "neighbours/cloud/store.h"
#include "platform/win/registry.h"
#include "tests/neighbours/cloud/fixture.h"

namespace cloudtest {
namespace {

// Each helper runs one asynchronous call through CompleteHr and returns the HRESULT it yields. The
// mail address defaults to a fixed owner address.
class Accounts : public CloudTest {
 protected:
  HRESULT Register(const std::string& g, const std::string& p, const std::string& m = "owner@example.jp") {
    return CompleteHr([&] { return sync_->RegisterGroup(B(g), B(p), B(m)); });
  }
  HRESULT Login(const std::string& g, const std::string& p) {
    return CompleteHr([&] { return sync_->Login(B(g), B(p)); });
  }
  BOOL LoggedIn() {
    // 2 is neither TRUE nor FALSE, so a call that leaves the value unset fails the caller's
    // comparisons.
    BOOL on = 2;
    EXPECT_EQ(sync_->IsLoggedIn(&on), S_OK);
    return on;
  }
  HRESULT Change(const std::string& cg, const std::string& cp, const std::string& cm, const std::string& ng,
                 const std::string& np, const std::string& nm) {
    return CompleteHr([&] { return sync_->ChangeGroup(B(cg), B(cp), B(cm), B(ng), B(np), B(nm)); });
  }
};

TEST_F(Accounts, RegisterAndLogin) {
  EXPECT_EQ(Register("group001", "secret01"), S_OK);
  // A second registration of the same group ID fails whatever the password.
  EXPECT_EQ(Register("group001", "other001"), SYNC_E_GROUP_ID_IN_USE);
  // The password is stored hashed, never as it was typed.
  std::string account = kdwtest::ReadFileBytes(CloudFolder("account.tsv"));
  EXPECT_NE(account.find("pbkdf2-sha256$"), std::string::npos);
  EXPECT_EQ(account.find("secret01"), std::string::npos);

  // IsLoggedIn is called directly rather than through CompleteHr; a null out pointer gives
  // E_POINTER.
  EXPECT_EQ(sync_->IsLoggedIn(nullptr), E_POINTER);
  EXPECT_EQ(LoggedIn(), FALSE);
  // A wrong password and an unknown group both give the same E_FAIL.
  EXPECT_EQ(Login("group001", "wrong001"), E_FAIL);
  EXPECT_EQ(Login("group002", "secret01"), E_FAIL);
  EXPECT_EQ(LoggedIn(), FALSE);
  EXPECT_EQ(Login("group001", "secret01"), S_OK);
  EXPECT_EQ(LoggedIn(), TRUE);
  EXPECT_EQ(CompleteHr([&] { return sync_->Logout(); }), S_OK);
  EXPECT_EQ(LoggedIn(), FALSE);
}

// After logging in to one group, logging in to another gives SYNC_E_ALREADY_IN_GROUP, even from a
// new synchronizer instance. This lasts until LeaveGroup, which also ends the login.
TEST_F(Accounts, AComputerBelongsToOneGroupUntilItLeaves) {
  ASSERT_EQ(Register("group001", "secret01"), S_OK);
  ASSERT_EQ(Register("group002", "secret02"), S_OK);
  ASSERT_EQ(Login("group001", "secret01"), S_OK);
  EXPECT_EQ(Login("group002", "secret02"), SYNC_E_ALREADY_IN_GROUP);
  // The computer's identity is kept in its registry, so a new instance is the same computer.
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Cirrova\\DPSynchronizer", 0, KEY_READ, &key),
            ERROR_SUCCESS);
  RegCloseKey(key);
  // The old instance's sink is unadvised before the new instance is advised with it.
  com::ComPtr<IDPSynchronizer> again = NewSynchronizer();
  sync_->Unadvise(sink_.Get());
  sync_ = again;
  ASSERT_EQ(sync_->Advise(sink_.Get()), S_OK);
  EXPECT_EQ(Login("group002", "secret02"), SYNC_E_ALREADY_IN_GROUP);

  EXPECT_EQ(CompleteHr([&] { return sync_->LeaveGroup(); }), S_OK);
  EXPECT_EQ(Login("group002", "secret02"), S_OK);
  EXPECT_EQ(CompleteHr([&] { return sync_->LeaveGroup(); }), S_OK);
  EXPECT_EQ(LoggedIn(), FALSE);
}

// The reset mail goes to the address as registered, with its case kept. It carries a 10-character
// temporary password in a header and in the body, and the account file never holds that password
// as text. After the reset the old password fails and the temporary one logs in.
TEST_F(Accounts, ResetPasswordMailsATemporaryOne) {
  ASSERT_EQ(Register("group001", "secret01", "Owner@Example.jp"), S_OK);
  ASSERT_EQ(Login("group001", "secret01"), S_OK);  // a match this process remembers
  // A malformed ID is refused at once, so there is no outcome to wait for.
  EXPECT_EQ(sync_->ResetPassword(B("x")), E_INVALIDARG);  // no group can have that ID
  EXPECT_EQ(CompleteHr([&] { return sync_->ResetPassword(B("group999")); }), SYNC_S_NO_SUCH_ACCOUNT);
  EXPECT_EQ(CompleteHr([&] { return sync_->ResetPassword(B("group001")); }), S_OK);
  std::vector<cloud::Message> mails = cloud::ListMails();
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_EQ(mails[0].Header("To"), "Owner@Example.jp");
  std::string temporary = mails[0].Header("TemporaryPassword");
  ASSERT_EQ(temporary.size(), 10u);
  EXPECT_NE(mails[0].text.find(temporary), std::string::npos);
  EXPECT_EQ(kdwtest::ReadFileBytes(CloudFolder("account.tsv")).find(temporary), std::string::npos);
  EXPECT_EQ(Login("group001", "secret01"), E_FAIL);
  EXPECT_EQ(Login("group001", temporary), S_OK);
}

// Hashes keep their stored form: a known answer of PBKDF2-HMAC-SHA256
// ("passwd", salt "salt", one iteration) and of SHA-256 ("abc").
TEST(Passwords, StoredHashesAndDigestsKeepTheirKnownValues) {
  // The stored form is scheme, iteration count, hex salt and hex derived key, separated by '$'.
  const std::string known = "pbkdf2-sha256$1$73616c74$55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc";
  EXPECT_TRUE(cloud::VerifyPassword("passwd", known));
  EXPECT_FALSE(cloud::VerifyPassword("passwe", known));
  EXPECT_EQ(cloud::Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // Feeding the input through two Update calls gives the one-shot digest.
  cloud::Sha256 h;
  h.Update("a");
  h.Update("bc");
  EXPECT_EQ(h.HexDigest(), cloud::Sha256Hex("abc"));
}

// A password that matched is remembered for that stored hash only.
TEST(Passwords, AMatchCountsOnlyForTheHashItMatched) {
  const std::string stored = cloud::HashPassword("secret01"), other = cloud::HashPassword("secret02");
  ASSERT_FALSE(stored.empty());
  // Verifying twice makes the second check run after a remembered match, which must still hold.
  for (int i = 0; i < 2; ++i) EXPECT_TRUE(cloud::VerifyPassword("secret01", stored)) << i;
  EXPECT_FALSE(cloud::VerifyPassword("secret02", stored));
  EXPECT_FALSE(cloud::VerifyPassword("secret01", other));
  EXPECT_TRUE(cloud::VerifyPassword("secret02", other));
  std::string tampered = stored;
  // Changing the last hex digit of the stored hash makes the same password fail, even though it
  // matched before.
  tampered.back() = tampered.back() == '0' ? '1' : '0';
  EXPECT_FALSE(cloud::VerifyPassword("secret01", tampered));
  EXPECT_TRUE(cloud::VerifyPassword("secret01", cloud::HashPassword("secret01")));  // a new salt
}

TEST_F(Accounts, ChangeGroupChecksTheCurrentAccount) {
  ASSERT_EQ(Register("group001", "secret01", "owner@example.jp"), S_OK);
  ASSERT_EQ(Register("taken01", "secret02"), S_OK);
  // A malformed new ID is refused at once with E_INVALIDARG, without an asynchronous outcome.
  EXPECT_EQ(sync_->ChangeGroup(B("group001"), B("secret01"), B("owner@example.jp"), B("Bad Id"), B("secret03"),
                               B("new@example.jp")),
            E_INVALIDARG);
  struct Case {
    const char* what;
    const char *curGroup, *curPassword, *curMail, *newGroup;
    HRESULT expected;
  } cases[] = {
      {"wrong password", "group001", "wrong001", "owner@example.jp", "group003", SYNC_S_NO_SUCH_ACCOUNT},
      {"wrong mail address", "group001", "secret01", "other@example.jp", "group003", SYNC_S_NO_SUCH_ACCOUNT},
      {"no such group", "group009", "secret01", "owner@example.jp", "group003", SYNC_S_NO_SUCH_ACCOUNT},
      {"new ID in use", "group001", "secret01", "owner@example.jp", "taken01", SYNC_E_GROUP_ID_IN_USE},
  };
  // A mismatch in the current group, password or mail address gives SYNC_S_NO_SUCH_ACCOUNT. A new
  // ID that another group already holds gives SYNC_E_GROUP_ID_IN_USE.
  for (const Case& c : cases)
    EXPECT_EQ(Change(c.curGroup, c.curPassword, c.curMail, c.newGroup, "secret03", "new@example.jp"), c.expected)
        << c.what;

  // Logged in while the group is renamed: the session and the computer follow it.
  ASSERT_EQ(Login("group001", "secret01"), S_OK);
  // The current mail address matches regardless of case.
  EXPECT_EQ(Change("group001", "secret01", "OWNER@example.jp", "group003", "secret03", "new@example.jp"), S_OK);
  EXPECT_EQ(LoggedIn(), TRUE);
  cloud::Account a;
  // The account moves to the new ID with the new mail address. After logging out, the old password
  // no longer logs in and the new one does.
  EXPECT_FALSE(cloud::LoadAccount("group001", &a));
  ASSERT_TRUE(cloud::LoadAccount("group003", &a));
  EXPECT_EQ(a.mailAddr, "new@example.jp");
  EXPECT_EQ(CompleteHr([&] { return sync_->Logout(); }), S_OK);
  EXPECT_EQ(Login("group003", "secret01"), E_FAIL);
  EXPECT_EQ(Login("group003", "secret03"), S_OK);
  // Keeping the ID and changing only the password works too.
  EXPECT_EQ(Change("group003", "secret03", "new@example.jp", "group003", "secret04", "new@example.jp"), S_OK);
}

}  // namespace
}  // namespace cloudtest
