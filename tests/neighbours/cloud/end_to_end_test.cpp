// The client plays the phone: it leaves a send request that a folder sync
// brings into the manager's Outbox, and sees what the manager saves.
#include <limits.h>
#include <stdlib.h>

#include <filesystem>

#include "neighbours/cloud/store.h"
#include "platform/win/codepage.h"
#include "tests/neighbours/cloud/fixture.h"
#include "tests/support/built_file.h"

namespace cloudtest {
namespace {

using ClientRun = kdwtest::ProgramRun;

// Runs the client with the test's environment (KDW_ROOT) and collects its output.
ClientRun Client(const std::vector<std::string>& args, const std::string& input = "") {
  std::vector<std::string> all = {kdwtest::BuiltFile(KDW_CLOUD_CLIENT)};
  all.insert(all.end(), args.begin(), args.end());
  return kdwtest::RunProgram(all, input);
}

std::string U(const std::string& cp932) { return win::Cp932ToUtf8(cp932); }

class EndToEnd : public CloudTest {};

TEST_F(EndToEnd, RequestFromThePhoneAndFaxToThePhone) {
  // The client's own registration of the component is the one creation uses.
  ClientRun reg = Client({"register-component"});
  ASSERT_EQ(reg.rc, 0) << reg.out;
  char real[PATH_MAX];
  ASSERT_NE(realpath(kdwtest::BuiltFile(KDW_CLOUD_COMPONENT), real), nullptr);
  EXPECT_EQ(com::RegisteredServerPath(CLSID_DPSynchronizer), real);
  sync_->Unadvise(sink_.Get());
  sync_ = NewSynchronizer();
  ASSERT_TRUE(sync_);
  ASSERT_EQ(sync_->Advise(sink_.Get()), S_OK);
  ASSERT_EQ(sync_->SetWorkFolder(B(work_)), S_OK);

  // The manager registers the group and logs in; the phone joins it.
  ASSERT_EQ(CompleteHr([&] { return sync_->RegisterGroup(B("office01"), B("pass#001"), B("fax@example.jp")); }),
            S_OK);
  ASSERT_EQ(CompleteHr([&] { return sync_->Login(B("office01"), B("pass#001")); }), S_OK);
  ClientRun dev = Client({"add-device", "office01", "pass#001", U("営業部のスマホ")});
  ASSERT_EQ(dev.rc, 0) << dev.out;
  EXPECT_EQ(Client({"inbox", "office01", "wrong#001"}).rc, 1);

  // The phone leaves a send request with two images.
  Put(dir_ / "phone/page1.tif", "TIFF one");
  Put(dir_ / "phone/page2.tif", "TIFF two");
  ClientRun sent = Client({"send", "office01", "pass#001", "0312345678", U("山田商事"), dir_ / "phone/page1.tif",
                     dir_ / "phone/page2.tif"});
  ASSERT_EQ(sent.rc, 0) << sent.out;
  size_t at = sent.out.find("request ");
  ASSERT_NE(at, std::string::npos);
  std::string request = sent.out.substr(at + 8, sent.out.find(' ', at + 8) - at - 8);

  // The Outbox sync brings it here, exactly as the phone wrote it.
  OpenFolders();
  Call synced = Complete([&] { return sync_->SyncFolder(SYNC_FOLDER_OUTBOX); });
  EXPECT_EQ(synced.hr, S_OK);
  EXPECT_EQ(synced.value, 1);
  const std::string local = Local("Outbox") + "/" + request;
  EXPECT_EQ(kdwtest::ReadFileBytes(local + "/Contents.tsv"),
            "0312345678\t" + U("山田商事") + "\t2\t\"page1.tif\",\"page2.tif\"\t0\t0\t\r\n");
  EXPECT_EQ(kdwtest::ReadFileBytes(local + "/page2.tif"), "TIFF two");

  // The manager hands it to the fax server and says so; the phone sees the status.
  Put(local + "/Contents.tsv", "0312345678\t" + U("山田商事") + "\t2\t\"page1.tif\",\"page2.tif\"\t1\t0\t\r\n");
  ASSERT_EQ(sync_->SaveFile(SYNC_FOLDER_OUTBOX, B(request)), S_OK);
  ClientRun outbox = Client({"outbox", "office01", "pass#001"});
  ASSERT_EQ(outbox.rc, 0) << outbox.out;
  EXPECT_NE(outbox.out.find("status:     1 (handed to the fax server)"), std::string::npos) << outbox.out;

  // A received fax saved to the Inbox, with its push notification, reaches the phone.
  const std::string item = "0123456789ABCDEF0123456789ABCDEF";
  Put(Local("Inbox") + "/" + item + "/Image000.jpg", "JPEG");
  Put(Local("Inbox") + "/" + item + "/Contents.tsv",
      U("株式会社テスト") + "\t\t1\t\"Image000.jpg\"\t0\t2024/01/02 03:04:05\r\n");
  ASSERT_EQ(sync_->SaveFile(SYNC_FOLDER_INBOX, B(item)), S_OK);
  ASSERT_EQ(CompleteHr([&] { return sync_->PushNotification(B("新着FAXがあります。")); }), S_OK);
  ClientRun inbox = Client({"inbox", "office01", "pass#001"});
  ASSERT_EQ(inbox.rc, 0) << inbox.out;
  EXPECT_NE(inbox.out.find(item), std::string::npos) << inbox.out;
  EXPECT_NE(inbox.out.find("sender:   " + U("株式会社テスト")), std::string::npos) << inbox.out;
  EXPECT_NE(inbox.out.find("received: 2024/01/02 03:04:05"), std::string::npos) << inbox.out;
  EXPECT_NE(inbox.out.find("Image000.jpg  4 bytes"), std::string::npos) << inbox.out;
  ClientRun notes = Client({"notifications", "office01", "pass#001"});
  EXPECT_NE(notes.out.find("to 1 device(s): " + U("新着FAXがあります。")), std::string::npos) << notes.out;

  // And the shared contact list.
  Put(Local("Contact") + "/ContactList/Contents.tsv", U("山田") + "\t\t\t\t0312345678\t\r\n");
  ASSERT_EQ(sync_->SaveFile(SYNC_FOLDER_CONTACT, B("ContactList")), S_OK);
  ClientRun contacts = Client({"contacts", "office01", "pass#001"});
  EXPECT_NE(contacts.out.find(U("山田") + " |  |  |  | 0312345678 | "), std::string::npos) << contacts.out;
}

// A new user's mistakes are named, one line each.
TEST_F(EndToEnd, TheClientNamesWhatWasWrong) {
  ClientRun help = Client({"--help"});
  EXPECT_EQ(help.rc, 0);
  EXPECT_NE(help.out.find("7 to 80 characters of a-z 0-9 @ _ - #"), std::string::npos) << help.out;
  EXPECT_NE(help.out.find("FAXNUMBER and NAME on into the request as given"), std::string::npos) << help.out;
  struct Case {
    std::vector<std::string> args;
    std::string input;
    int rc;
    std::string shown;
  } cases[] = {
      {{"--bogus"}, "", 2, "unknown option --bogus (see --help)"},
      {{"bogus"}, "", 2, "unknown command bogus (see --help)"},
      {{"inbox", "group001"}, "", 2, "inbox: missing PASSWORD (see --help)"},
      {{"send", "group001", "secret01", "03"}, "", 2, "send: missing NAME (see --help)"},
      {{"mails", "x"}, "", 2, "mails: unexpected argument \"x\" (see --help)"},
      {{"inbox", "group001", "-"}, "\n", 1, "no password on standard input (PASSWORD \"-\" reads its first line)"},
      // A new group's password is read from standard input only.
      {{"register-group", "group009", "secret09", "a@example.jp"}, "", 2,
       "register-group: give \"-\" and the password on standard input (see --help)"},
      {{"register-group", "group009", "-", "a@example.jp"}, "", 1,
       "no password on standard input (PASSWORD \"-\" reads its first line)"},
      {{"--root", dir_ / "nowhere", "inbox", "group001", "secret01"}, "", 1,
       "no root folder at " + dir_ / "nowhere" + " (lay one out with kdw-faxroot, or give --root DIR)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    ClientRun run = Client(c.args, c.input);
    EXPECT_EQ(run.rc, c.rc);
    EXPECT_EQ(run.out, "kdw-cloud-client: " + c.shown + "\n");
  }
  EXPECT_FALSE(Exists(dir_ / "nowhere"));
  EXPECT_NE(cloud::CheckCredentials("group009", "secret09"), S_OK);  // nothing registered
}

TEST_F(EndToEnd, ANewGroupsPasswordComesFromStandardInput) {
  ClientRun made = Client({"register-group", "group009", "-", "a@example.jp"}, "secret09\n");
  ASSERT_EQ(made.rc, 0) << made.out;
  EXPECT_EQ(made.out, "registered group group009\n");
  EXPECT_EQ(cloud::CheckCredentials("group009", "secret09"), S_OK);
  EXPECT_EQ(Client({"devices", "group009", "-"}, "secret09\n").rc, 0);
}

// A finished request says how it ended: sent, failed with the fax server's
// code, or refused by the manager.
TEST_F(EndToEnd, TheOutboxSaysHowEachRequestEnded) {
  ASSERT_EQ(cloud::CreateGroup("office01", "pass#001", "fax@example.jp"), S_OK);
  struct Case {
    std::string status, result, shown;
  } cases[] = {
      {"0", "0", "status:     0 (new: waiting for the manager)"},
      {"1", "0", "status:     1 (handed to the fax server)"},
      {"2", "0", "status:     2 (sent)"},
      {"2", "5", "status:     2 (failed: the fax server's code 5)"},
      {"2", "-1", "status:     2 (refused by the manager: nothing was dialled)"},
      {"2", "x", "status:     2 (finished with an unknown result)"},
      {"7", "0", "status:     7 (unknown)"},
  };
  const std::string outbox = cloud::GroupFolder("office01") + "/Outbox/";
  for (size_t i = 0; i < std::size(cases); ++i)
    Put(outbox + "req-" + std::to_string(i) + "/Contents.tsv",
        "0312345678\tx\t0\t\t" + cases[i].status + "\t" + cases[i].result + "\t2024/01/02 03:04:05\r\n");
  ClientRun run = Client({"outbox", "office01", "pass#001"});
  ASSERT_EQ(run.rc, 0) << run.out;
  for (size_t i = 0; i < std::size(cases); ++i) {
    const size_t at = run.out.find("req-" + std::to_string(i) + "\n");
    ASSERT_NE(at, std::string::npos) << run.out;
    const size_t end = run.out.find("req-", at + 4);
    const std::string item = run.out.substr(at, end == std::string::npos ? std::string::npos : end - at);
    EXPECT_NE(item.find(cases[i].shown + "\n"), std::string::npos) << item;
    if (cases[i].status == "2") {
      EXPECT_NE(item.find("result:     " + cases[i].result + " at 2024/01/02 03:04:05"), std::string::npos) << item;
    }
  }
}

}  // namespace
}  // namespace cloudtest
