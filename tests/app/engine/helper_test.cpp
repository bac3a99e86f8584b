// The account helper's checks, folders and splitter.
#include "app/engine/app_helper.h"
#include "tests/app/engine/engine_fixture.h"

namespace apptest {
namespace {

TEST(Helper, MailAddresses) {
  struct Case {
    const char* address;
    bool valid;
  } cases[] = {
      {"owner@example.jp", true},
      {"owner@example.", true},       // a "." at the end of the domain is accepted
      {" owner@example.jp", true},    // a blank as the first character passes
      {" owner @example.jp", true},   // ... whatever follows it
      {"", false},
      {"owner@examplejp", false},     // no "." in the domain
      {"owner@.example.jp", false},   // the domain starts with "."
      {"@example.jp", false},
      {"owner@", false},
      {"own@er@example.jp", false},
      {"owner@exa mple.jp", false},
      {"owner＠example.jp", false},    // a double-byte character
      {"ｵｰﾅｰ@example.jp", false},     // half-width katakana
      {"owner\t@example.jp", false},  // a control byte
      {"ownerexample.jp", false},
  };
  CAppHelper h;
  for (const Case& c : cases) EXPECT_EQ(h.IsValidMailAddress(c.address), c.valid) << c.address;
  EXPECT_FALSE(h.IsValidMailAddress(nullptr));
}

TEST(Helper, AccountCharacters) {
  struct Case {
    const char* text;
    bool valid;
  } cases[] = {
      {"abcdef", false},  // 6 bytes
      {"abcdefg", true},
      {"a1-b2_c#@", true},
      {"Abcdefg", false},
      {"abc defg", false},
      {"abcdefgあ", false},
  };
  CAppHelper h;
  for (const Case& c : cases) EXPECT_EQ(h.IsValidAccountChars(c.text), c.valid) << c.text;
  EXPECT_TRUE(h.IsValidAccountChars(std::string(80, 'a').c_str()));
  EXPECT_FALSE(h.IsValidAccountChars(std::string(81, 'a').c_str()));
  EXPECT_FALSE(h.IsValidAccountChars(nullptr));
}

TEST(Helper, SplitString) {
  using V = std::vector<std::string>;
  struct Case {
    const char* text;
    const char* delimiter;
    V pieces;
  } cases[] = {
      {"a,b,c", ",", V{"a", "b", "c"}},
      {"a,b,", ",", V{"a", "b", ""}},
      {",a", ",", V{"", "a"}},
      {"no comma", ",", V{}},  // no piece at all
      {"", ",", V{}},
      {"1,プ,x", ",", V{"1", "プ", "x"}},
      // 0x5C is the trail byte of "表": never a delimiter.
      {"表\\x", "\\", V{"表", "x"}},
      {"a　b", "　", V{"a", "b"}},
  };
  CAppHelper h;
  for (const Case& c : cases) EXPECT_EQ(h.SplitString(c.text, c.delimiter), c.pieces) << c.text;
  EXPECT_EQ(h.SplitString("a,b", nullptr), V{});
}

class HelperFolders : public CoreTest {};

TEST_F(HelperFolders, EachSyncFolderHasItsLocalFolder) {
  CAppHelper h;
  const std::string share = Sys("faxserver/data") + "\\CRV\\Share";
  EXPECT_EQ(h.GetAppFolder(1), share + "\\Inbox");
  EXPECT_EQ(h.GetAppFolder(2), share + "\\Outbox");
  EXPECT_EQ(h.GetAppFolder(3), share + "\\Contact");
  EXPECT_EQ(h.GetAppFolder(0), "");
  EXPECT_EQ(h.GetAppFolder(4), "");
  EXPECT_EQ(h.GetShareFolder(), share);
  EXPECT_EQ(h.GetContactListItemPath("KDWTEL.CSV"), share + "\\Contact\\ContactList\\KDWTEL.CSV");
  for (const char* f : {"Share/Inbox", "Share/Outbox", "Share/Contact/ContactList", "CRVTMP"})
    EXPECT_TRUE(std::filesystem::is_directory(Native(std::string("faxserver/data/CRV/") + f))) << f;
  core_.reset();
  EXPECT_EQ(h.GetAppFolder(1), "");  // no core
  std::string mail = "kept";
  h.GetCloudAccount(&mail, nullptr, nullptr, nullptr);
  EXPECT_EQ(mail, "kept");
  EXPECT_FALSE(h.WriteCloudAccount("a@b.c", "group001", "secret01", TRUE));
}

}  // namespace
}  // namespace apptest
