// Phone-book sharing against the stand-ins: shared once per change, withdrawn
// once, and the failures (load, write, save) that must leave the digest alone.
#include <strings.h>

#include <filesystem>

#include "app/engine/phone_book_sharing.h"
#include "foundation/action_record.h"
#include "platform/win/codepage.h"
#include "tests/app/engine/road_fixture.h"

namespace apptest {
namespace {

namespace fs = std::filesystem;

class PhoneBook : public RoadTest {
 protected:
  // The phone book that is shared, in CP932 CSV with CRLF line ends.
  static std::string PhoneBookPath() { return Native("faxserver/data/KDWTEL.CSV"); }
  // The local and cloud contact lists share this relative path, so the test can compare them byte
  // for byte.
  static std::string LocalList() { return LocalFolder("Contact") + "/ContactList/Contents.tsv"; }
  static std::string CloudList() { return CloudFolder("Contact") + "/ContactList/Contents.tsv"; }
  // ASSERT_TRUE in a void helper ends only this helper on failure, not the test.
  static void AppendEntry(const std::string& cp932Line) {
    std::string text = kdwtest::ReadFileBytes(PhoneBookPath());
    ASSERT_TRUE(kdwtest::WriteFileBytes(PhoneBookPath(), text + cp932Line + "\r\n"));
  }
  // A digest that is not Found is recorded as a failure, and the empty string comes back.
  std::string Digest() {
    std::string path, digest;
    EXPECT_EQ(GetPhoneBookDigest(&path, &digest), PhoneBookDigest::Found);
    return digest;
  }
  size_t Deliveries() const { return Actions(ACTION_PHONEBOOK_DELIVERED).size(); }
};

TEST_F(PhoneBook, ThePhoneBookIsSharedOncePerChange) {
  // The first cycle shares the three entries of the book; each row must have six columns.
  ASSERT_TRUE(RunCycle());
  Table list = ReadTable(CloudList());
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(list[0].begin(), list[0].begin() + 4),
            (std::vector<std::string>{win::Cp932ToUtf8("山田 太郎"), win::Cp932ToUtf8("ヤマダ タロウ"),
                                      win::Cp932ToUtf8("山田商事株式会社"), win::Cp932ToUtf8("営業部")}));
  for (const auto& line : list) EXPECT_EQ(line.size(), 6u);
  EXPECT_EQ(kdwtest::ReadFileBytes(LocalList()), kdwtest::ReadFileBytes(CloudList()));
  EXPECT_EQ(core_->GetContactMD5(nullptr), Digest());
  EXPECT_EQ(Actions(ACTION_PHONEBOOK_DELIVERED), std::vector<std::string>{"KDWTEL.CSV"});

  // With the book unchanged, the cycle does not share it again.
  ASSERT_TRUE(RunCycle());
  EXPECT_EQ(Deliveries(), 1u);
  // A digest that differs only in case is the same.
  std::string upper = Digest();
  for (char& c : upper) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  ASSERT_TRUE(core_->SetContactMD5(upper));
  ASSERT_TRUE(RunCycle());
  EXPECT_EQ(Deliveries(), 1u);

  // Fields with a TAB or another control byte inside: blanks.
  AppendEntry("\"a\tb\",\"c\x1B" "d\",\"\",\"e\",\"\",\"f\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"0000\",\"\",\"\"");
  ASSERT_TRUE(RunCycle());
  EXPECT_EQ(Deliveries(), 2u);
  list = ReadTable(CloudList());
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(list[3].begin(), list[3].begin() + 4),
            (std::vector<std::string>{"a b", "c d", "e", "f"}));
  // Compared without case, since the stored digest was uppercased above.
  EXPECT_EQ(strcasecmp(core_->GetContactMD5(nullptr).c_str(), Digest().c_str()), 0);
}

TEST_F(PhoneBook, SwitchingSharingOffWithdrawsTheListOnceThroughTheSynchronizer) {
  ASSERT_TRUE(core_->SetShareTEL(FALSE));
  ASSERT_TRUE(RunCycle());
  EXPECT_EQ(Deliveries(), 0u) << "nothing was shared: nothing to withdraw";

  ASSERT_TRUE(core_->SetShareTEL(TRUE));
  ASSERT_TRUE(RunCycle());
  ASSERT_TRUE(fs::exists(CloudList()));
  // Turning sharing off after a share deletes both lists, clears the digest and adds a second
  // KDWTEL.CSV record for the withdrawal.
  ASSERT_TRUE(core_->SetShareTEL(FALSE));
  ASSERT_TRUE(RunCycle());
  EXPECT_FALSE(fs::exists(CloudList()));
  EXPECT_FALSE(fs::exists(LocalList()));
  EXPECT_EQ(core_->GetContactMD5(nullptr), "");
  EXPECT_EQ(Actions(ACTION_PHONEBOOK_DELIVERED), (std::vector<std::string>{"KDWTEL.CSV", "KDWTEL.CSV"}));
  ASSERT_TRUE(RunCycle());
  ASSERT_TRUE(RunCycle());
  EXPECT_EQ(Deliveries(), 2u) << "withdrawn once";
  EXPECT_FALSE(fs::exists(CloudList()));
}

TEST_F(PhoneBook, AFailedLoadOrSaveKeepsTheOldDigestSoTheExportIsTriedAgain) {
  const std::string good = kdwtest::ReadFileBytes(PhoneBookPath());
  // A quoted field with a 0x01 byte makes the load fail; two cycles must give only one event.
  ASSERT_TRUE(kdwtest::WriteFileBytes(PhoneBookPath(), good + "\"bad\x01\"\r\n"));
  ASSERT_TRUE(RunCycle());
  ASSERT_TRUE(RunCycle());
  EXPECT_EQ(core_->GetContactMD5(nullptr), "");
  EXPECT_EQ(Deliveries(), 0u);
  EXPECT_FALSE(fs::exists(LocalList()));
  EXPECT_EQ(EventCount("電話帳を読み込めません。"), 1);

  ASSERT_TRUE(kdwtest::WriteFileBytes(PhoneBookPath(), good));
  // The cloud's SaveFile failure leaves the digest empty, so the next cycle exports again.
  CloudSettings("[Immediate]\nSaveFile=0x80004005\n");
  ASSERT_TRUE(RunCycle());
  EXPECT_EQ(core_->GetContactMD5(nullptr), "");
  EXPECT_EQ(Deliveries(), 0u);
  CloudSettings("");
  ASSERT_TRUE(RunCycle());
  EXPECT_EQ(core_->GetContactMD5(nullptr), Digest());
  EXPECT_EQ(Deliveries(), 1u);
}

TEST_F(PhoneBook, AContactListThatCannotBeWrittenStoresNoDigestAndRecordsNothing) {
  // A folder at the list's path makes the write fail until it is removed.
  fs::create_directories(LocalList() + "/x");  // a folder where the list goes
  ASSERT_TRUE(RunCycle());
  EXPECT_EQ(core_->GetContactMD5(nullptr), "");
  EXPECT_EQ(Deliveries(), 0u);
  EXPECT_FALSE(fs::is_regular_file(CloudList()));
  EXPECT_EQ(EventCount("連絡先リストを書き込めません。"), 1);
  fs::remove_all(LocalList());
  ASSERT_TRUE(RunCycle());
  EXPECT_EQ(core_->GetContactMD5(nullptr), Digest());
  EXPECT_EQ(Deliveries(), 1u);
  EXPECT_TRUE(fs::is_regular_file(CloudList()));
}

TEST_F(PhoneBook, APhoneBookWhoseDigestCannotBeHadIsNotTakenForNoPhoneBook) {
  ASSERT_TRUE(RunCycle());
  ASSERT_TRUE(fs::exists(CloudList()));
  fs::remove(PhoneBookPath());
  // A folder at the book's path has no digest, but it is not treated as an absent book.
  fs::create_directory(PhoneBookPath());  // there, but no digest can be made of it
  ASSERT_TRUE(RunCycle());
  EXPECT_TRUE(fs::exists(CloudList())) << "not withdrawn";
  EXPECT_EQ(Deliveries(), 1u);
  fs::remove(PhoneBookPath());  // gone: withdrawn
  ASSERT_TRUE(RunCycle());
  EXPECT_FALSE(fs::exists(CloudList()));
  // The withdrawal of an absent book is recorded with empty text.
  EXPECT_EQ(Actions(ACTION_PHONEBOOK_DELIVERED), (std::vector<std::string>{"KDWTEL.CSV", ""}));
}

}  // namespace
}  // namespace apptest
