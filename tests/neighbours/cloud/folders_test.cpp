// The sync folders: reconciliation both ways with deletions, saving and
// deleting items, and the checks on names that come from the cloud.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <vector>

#include "neighbours/cloud/folders.h"
#include "neighbours/cloud/fsutil.h"
#include "platform/win/codepage.h"
#include "platform/win/error.h"
#include "tests/neighbours/cloud/fixture.h"

namespace cloudtest {
namespace {

class Folders : public CloudTest {
 protected:
  void SetUp() override {
    CloudTest::SetUp();
    RegisterAndLogin();
    OpenFolders();
  }
  Call Sync(SyncFolderId id = SYNC_FOLDER_INBOX) {
    return Complete([&] { return sync_->SyncFolder(id); });
  }
  std::string Read(const std::string& path) { return Exists(path) ? kdwtest::ReadFileBytes(path) : "<none>"; }
  static void SetTime(const std::string& path, time_t secs) {
    timespec t[2] = {{secs, 0}, {secs, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), t, 0), 0);
  }
};

TEST_F(Folders, ReconcilesBothWaysWithDeletions) {
  const std::string here = Local("Inbox"), there = CloudFolder("Inbox");
  Put(there + "/FromCloud/Image000.jpg", "jpeg");
  Put(there + "/FromCloud/Contents.tsv", "cloud\r\n");
  Put(here + "/FromHere/Contents.tsv", "here\r\n");
  for (const char* both : {"Same", "Restored"}) {
    Put(here + "/" + both + "/Contents.tsv", "same\r\n");
    Put(there + "/" + both + "/Contents.tsv", "same\r\n");
  }
  Put(there + "/Same/old.jpg", "old");
  Put(here + "/Same/old.jpg", "old");
  Call first = Sync();
  EXPECT_EQ(first.hr, S_OK);
  EXPECT_EQ(first.value, 2);
  EXPECT_EQ(Read(here + "/FromCloud/Image000.jpg"), "jpeg");
  EXPECT_EQ(Read(there + "/FromHere/Contents.tsv"), "here\r\n");

  // Changes on both sides since that sync.
  std::filesystem::remove_all(there + "/FromCloud");               // deleted in the cloud
  Put(there + "/Same/Contents.tsv", "changed in the cloud\r\n");   // changed in the cloud
  std::filesystem::remove(there + "/Same/old.jpg");
  Put(here + "/FromHere/Contents.tsv", "changed here\r\n");        // changed here
  std::filesystem::remove_all(here + "/Restored");                 // removed here by hand
  Put(here + "/New/Contents.tsv", "new here\r\n");                 // new here
  Call second = Sync();
  EXPECT_EQ(second.hr, S_OK);
  EXPECT_EQ(second.value, 5);
  EXPECT_FALSE(Exists(here + "/FromCloud"));
  EXPECT_EQ(Read(here + "/Same/Contents.tsv"), "changed in the cloud\r\n");
  EXPECT_FALSE(Exists(here + "/Same/old.jpg"));
  EXPECT_EQ(Read(there + "/FromHere/Contents.tsv"), "changed here\r\n");
  EXPECT_EQ(Read(here + "/Restored/Contents.tsv"), "same\r\n");
  EXPECT_EQ(Read(there + "/New/Contents.tsv"), "new here\r\n");
  // No temporary file is left behind.
  for (const auto& e : std::filesystem::recursive_directory_iterator(here))
    EXPECT_EQ(e.path().filename().string().find(".kdw-tmp"), std::string::npos) << e.path();

  EXPECT_EQ(Sync().value, 0);
}

TEST_F(Folders, WhatWasAgreedSurvivesANewInstance) {
  const std::string here = Local("Outbox"), there = CloudFolder("Outbox");
  Put(there + "/req1/Contents.tsv", "a\r\n");
  EXPECT_EQ(Sync(SYNC_FOLDER_OUTBOX).value, 1);
  std::filesystem::remove_all(there + "/req1");
  // A new instance over the same work folder still knows the request was agreed,
  // so the cloud's deletion is followed instead of the request being uploaded again.
  sync_->Unadvise(sink_.Get());
  sync_ = NewSynchronizer();
  ASSERT_EQ(sync_->Advise(sink_.Get()), S_OK);
  ASSERT_EQ(sync_->SetWorkFolder(B(work_)), S_OK);
  ASSERT_EQ(CompleteHr([&] { return sync_->Login(B("group001"), B("secret01")); }), S_OK);
  OpenFolders();
  EXPECT_EQ(Sync(SYNC_FOLDER_OUTBOX).value, 1);
  EXPECT_FALSE(Exists(here + "/req1"));
  EXPECT_FALSE(Exists(there + "/req1"));
}

TEST_F(Folders, WithoutAnAgreementTheNewerCopyWins) {
  const std::string here = Local("Outbox"), there = CloudFolder("Outbox");
  // The request was handed to the fax server here (status 1) and the cloud still
  // says 0: the newer local copy must win, or the fax would be sent twice.
  Put(there + "/req1/Contents.tsv", "0312345678\tA\t1\t\"p.tif\"\t0\t0\t\r\n");
  Put(here + "/req1/Contents.tsv", "0312345678\tA\t1\t\"p.tif\"\t1\t0\t\r\n");
  SetTime(there + "/req1/Contents.tsv", 1000000);
  SetTime(here + "/req1/Contents.tsv", 2000000);
  Put(there + "/req2/Contents.tsv", "new in the cloud\r\n");
  Put(here + "/req2/Contents.tsv", "old here\r\n");
  SetTime(there + "/req2/Contents.tsv", 2000000);
  SetTime(here + "/req2/Contents.tsv", 1000000);
  EXPECT_EQ(Sync(SYNC_FOLDER_OUTBOX).value, 2);
  EXPECT_NE(Read(there + "/req1/Contents.tsv").find("\t1\t0\t"), std::string::npos);
  EXPECT_EQ(Read(here + "/req2/Contents.tsv"), "new in the cloud\r\n");
}

TEST_F(Folders, SaveAndDeleteItems) {
  const std::string here = Local("Contact"), there = CloudFolder("Contact");
  Put(here + "/ContactList/Contents.tsv", "list\r\n");
  EXPECT_EQ(sync_->SaveFile(SYNC_FOLDER_CONTACT, B("ContactList")), S_OK);
  EXPECT_EQ(Read(there + "/ContactList/Contents.tsv"), "list\r\n");
  EXPECT_EQ(sync_->SaveFile(SYNC_FOLDER_CONTACT, B("Missing")), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
  for (const char* bad : {"..", "a\\b", "a/b", ""})
    EXPECT_EQ(sync_->SaveFile(SYNC_FOLDER_CONTACT, B(bad)), E_INVALIDARG) << bad;
  EXPECT_EQ(sync_->SaveFile(static_cast<SyncFolderId>(4), B("ContactList")), E_INVALIDARG);

  // Saved items need no sync: nothing changes at the next one.
  EXPECT_EQ(Sync(SYNC_FOLDER_CONTACT).value, 0);
  EXPECT_EQ(sync_->DeleteFile(SYNC_FOLDER_CONTACT, B("ContactList")), S_OK);
  EXPECT_FALSE(Exists(here + "/ContactList"));
  EXPECT_FALSE(Exists(there + "/ContactList"));
  EXPECT_EQ(sync_->DeleteFile(SYNC_FOLDER_CONTACT, B("ContactList")), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(Sync(SYNC_FOLDER_CONTACT).value, 0);

  // A plain file is an item too.
  Put(here + "/note.txt", "n");
  EXPECT_EQ(sync_->SaveFile(SYNC_FOLDER_CONTACT, B("note.txt")), S_OK);
  EXPECT_EQ(Read(there + "/note.txt"), "n");

  // Refused while an asynchronous operation runs.
  Settings("[Mode]\nSyncFolder=never\n");
  size_t before = sink_->OutcomeCount();
  ASSERT_EQ(sync_->SyncFolder(SYNC_FOLDER_CONTACT), S_OK);
  EXPECT_EQ(sync_->SaveFile(SYNC_FOLDER_CONTACT, B("note.txt")), E_UNEXPECTED);
  EXPECT_EQ(sync_->DeleteFile(SYNC_FOLDER_CONTACT, B("note.txt")), E_UNEXPECTED);
  EXPECT_EQ(sync_->Cancel(), S_OK);
  ASSERT_TRUE(sink_->WaitOutcomes(before + 1));
  EXPECT_EQ(sink_->Outcomes().back().hr, E_ABORT);
}

TEST_F(Folders, OpeningAndClosing) {
  EXPECT_EQ(sync_->OpenSyncFolder(SYNC_FOLDER_INBOX, B(Local("Inbox"))), S_FALSE);  // already open
  EXPECT_EQ(sync_->OpenSyncFolder(SYNC_FOLDER_INBOX, B(Local("Missing"))), HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND));
  EXPECT_EQ(sync_->OpenSyncFolder(static_cast<SyncFolderId>(0), B(Local("Inbox"))), E_INVALIDARG);
  EXPECT_EQ(sync_->CloseSyncFolder(SYNC_FOLDER_INBOX), S_OK);
  EXPECT_EQ(sync_->CloseSyncFolder(SYNC_FOLDER_INBOX), S_FALSE);
  EXPECT_EQ(sync_->SyncFolder(SYNC_FOLDER_INBOX), E_UNEXPECTED);
  EXPECT_EQ(sync_->SaveFile(SYNC_FOLDER_INBOX, B("x")), E_UNEXPECTED);
  ASSERT_EQ(CompleteHr([&] { return sync_->Logout(); }), S_OK);
  EXPECT_EQ(sync_->OpenSyncFolder(SYNC_FOLDER_INBOX, B(Local("Inbox"))), E_UNEXPECTED);
}

// What a phone leaves in a request folder that the synchronizer does not
// bring down (a sub-folder, a name the system cannot spell) stays in the
// cloud whatever goes up; leading-dot names and names written decomposed come
// down and stay too, under the names they have.
TEST_F(Folders, AnUploadKeepsWhatItNeverBroughtDown) {
  const std::string here = Local("Outbox"), there = CloudFolder("Outbox");
  const std::string poster = "\xE3\x83\x9B\xE3\x82\x9A\xE3\x82\xB9\xE3\x82\xBF\xE3\x83\xBC";  // ポスター, decomposed
  const std::vector<std::string> phones = {".b.jpg", poster + ".jpg", poster + "2.jpg", "img/page.jpg",
                                           "\xF0\x9F\x93\xA0.jpg", "Contents.tsv"};
  for (const std::string& f : phones) Put(there + "/req/" + f, "phone " + f);
  Call down = Sync(SYNC_FOLDER_OUTBOX);
  EXPECT_EQ(down.hr, S_FALSE) << "a sub-folder and a name the system cannot spell stayed up there";
  for (const std::string& f : {std::string(".b.jpg"), poster + ".jpg", poster + "2.jpg"})
    EXPECT_EQ(Read(here + "/req/" + f), "phone " + f) << f;
  EXPECT_FALSE(Exists(here + "/req/img"));
  // The manager's answer goes up, by SaveFile and by a sync.
  Put(here + "/req/Contents.tsv", "answered\r\n");
  EXPECT_EQ(sync_->SaveFile(SYNC_FOLDER_OUTBOX, B("req")), S_OK);
  EXPECT_EQ(Read(there + "/req/Contents.tsv"), "answered\r\n");
  Put(here + "/req/Contents.tsv", "answered again\r\n");
  EXPECT_GE(Sync(SYNC_FOLDER_OUTBOX).value, 1);
  EXPECT_EQ(Read(there + "/req/Contents.tsv"), "answered again\r\n");
  for (size_t i = 0; i + 1 < phones.size(); ++i) EXPECT_EQ(Read(there + "/req/" + phones[i]), "phone " + phones[i]);
  // A folder written decomposed is saved under the composed name the system gives it.
  Put(here + "/" + poster + "/Contents.tsv", "decomposed\r\n");
  EXPECT_EQ(sync_->SaveFile(SYNC_FOLDER_OUTBOX, B("ポスター")), S_OK);
  EXPECT_EQ(Read(there + "/" + poster + "/Contents.tsv"), "decomposed\r\n");
  EXPECT_FALSE(Exists(there + "/" + win::Cp932ToUtf8("ポスター")));
}

TEST(ItemNames, OnlyOneSafeComponent) {
  const std::string japanese = win::Cp932ToUtf8("ソフト表示.tif");
  for (const std::string& good : {std::string("ABC123"), std::string("Image000.jpg"), japanese,
                                  std::string("req-1 (2)"), std::string(255, 'a')})
    EXPECT_TRUE(cloud::IsValidItemName(good)) << good;
  for (const std::string& bad :
       {std::string(""), std::string("."), std::string(".."), std::string(".hidden"), std::string("a/b"),
        std::string("a\\b"), std::string("C:x"), std::string("a\x01z"), std::string("a\tb"), std::string("a\x7f"),
        std::string("dot."), std::string("blank "), std::string(256, 'a'), std::string("\xFF\xFE"),
        std::string("\xF0\x9F\x98\x80"), std::string("a*b"), std::string("a?b"), std::string("a\"b"),
        std::string("a<b>"), std::string("a|b")})
    EXPECT_FALSE(cloud::IsValidItemName(bad)) << bad;
  // A name written decomposed is reached under its composed form; inside an
  // item a leading dot is a plain name.
  EXPECT_TRUE(cloud::IsValidItemName("\xE3\x83\x9B\xE3\x82\x9A"));
  EXPECT_FALSE(cloud::IsValidItemName("e\xCC\x81"));
  EXPECT_TRUE(cloud::IsValidFileName(".b.jpg"));
  for (const char* bad : {".", "..", "a/b", "\xF0\x9F\x98\x80"}) EXPECT_FALSE(cloud::IsValidFileName(bad)) << bad;
}

TEST_F(Folders, NamesAndLinksFromTheCloudNeverReachTheDisk) {
  const std::string here = Local("Inbox"), there = CloudFolder("Inbox");
  const std::string outside = dir_ / "outside";
  Put(outside + "/secret", "keep");
  ASSERT_EQ(symlink(outside.c_str(), (there + "/Evil").c_str()), 0);               // a linked item
  Put(there + "/Item/Image000.jpg", "jpeg");
  ASSERT_EQ(symlink((outside + "/secret").c_str(), (there + "/Item/Contents.tsv").c_str()), 0);  // a linked file
  Put(there + "/a\\b/Contents.tsv", "x");
  Put(there + "/.hidden/Contents.tsv", "x");
  Put(there + "/ctl\x01/Contents.tsv", "x");
  Put(there + "/Item/..odd", "x");  // a plain name, for all its dots
  // A link here in the way of a cloud item is replaced, never written through.
  Put(there + "/Trap/Contents.tsv", "trap");
  ASSERT_EQ(symlink(outside.c_str(), (here + "/Trap").c_str()), 0);

  Call c = Sync();
  EXPECT_EQ(c.hr, S_FALSE);  // items were left out
  EXPECT_EQ(c.value, 2);     // Item and Trap
  EXPECT_EQ(Read(here + "/Item/Image000.jpg"), "jpeg");
  EXPECT_FALSE(Exists(here + "/Item/Contents.tsv"));
  EXPECT_EQ(Read(here + "/Item/..odd"), "x");
  for (const char* name : {"Evil", "a\\b", ".hidden", "ctl\x01"}) EXPECT_FALSE(Exists(here + "/" + name)) << name;
  struct stat st;
  ASSERT_EQ(lstat((here + "/Trap").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(Read(here + "/Trap/Contents.tsv"), "trap");
  EXPECT_FALSE(Exists(outside + "/Contents.tsv"));
  EXPECT_EQ(Read(outside + "/secret"), "keep");
  std::size_t entries = 0;
  for (auto it = std::filesystem::directory_iterator(outside); it != std::filesystem::directory_iterator(); ++it)
    ++entries;
  EXPECT_EQ(entries, 1u);
}

TEST_F(Folders, ACloudCopyCutShortNeverReplacesTheLocalItem) {
  const std::string here = Local("Inbox"), there = CloudFolder("Inbox");
  for (int i = 0; i < 4; ++i) Put(here + "/FAX1/Image00" + std::to_string(i) + ".jpg", "page " + std::to_string(i));
  Put(here + "/FAX1/Contents.tsv", "four pages\r\n");
  // What an upload killed after its first file left in the cloud, newer than ours.
  Put(there + "/FAX1/Image000.jpg", "page 0");
  SetTime(there + "/FAX1/Image000.jpg", time(nullptr) + 3600);
  Call c = Sync();
  EXPECT_EQ(c.hr, S_OK);
  EXPECT_EQ(Read(here + "/FAX1/Contents.tsv"), "four pages\r\n");
  EXPECT_EQ(Read(here + "/FAX1/Image003.jpg"), "page 3");
  // Ours went up in its place.
  EXPECT_EQ(Read(there + "/FAX1/Contents.tsv"), "four pages\r\n");
  EXPECT_EQ(Read(there + "/FAX1/Image003.jpg"), "page 3");
  EXPECT_EQ(Sync().value, 0);
}

// Names of the visible entries of a folder (the hidden temporary ones left
// out); none when the folder goes meanwhile.
std::vector<std::string> Visible(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::string n = it->path().filename().string();
    if (n[0] != '.') names.push_back(n);
  }
  std::sort(names.begin(), names.end());
  return names;
}

class ItemCopies : public ::testing::Test {
 protected:
  void SetUp() override {
    pair_ = {dir_ / "here", dir_ / "there"};
    for (int i = 0; i < 4; ++i) Put(pair_.localPath + "/FAX1/Image00" + std::to_string(i) + ".jpg", std::string(6000, 'a' + i));
    Put(pair_.localPath + "/FAX1/Contents.tsv", "four pages\r\n");
    Put(pair_.cloudPath + "/.keep", "");
  }
  kdwtest::TempDir dir_;
  cloud::FolderPair pair_;
};

TEST_F(ItemCopies, AnUploadKilledHalfWayLeavesNoItemAndTheNextOneIsWhole) {
  // The file-size limit kills the writer (SIGXFSZ) at the second page.
  Put(pair_.localPath + "/FAX1/Image001.jpg", std::string(9000, 'b'));
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const rlimit core{0, 0}, size{8000, 8000};
    setrlimit(RLIMIT_CORE, &core);
    setrlimit(RLIMIT_FSIZE, &size);
    cloud::BaseMap base;
    cloud::UploadItem(pair_, "FAX1", &base);
    std::_Exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
  EXPECT_TRUE(Visible(pair_.cloudPath).empty());

  cloud::BaseMap base;
  ASSERT_EQ(cloud::UploadItem(pair_, "FAX1", &base), S_OK);
  EXPECT_EQ(Visible(pair_.cloudPath + "/FAX1"), Visible(pair_.localPath + "/FAX1"));
  EXPECT_EQ(kdwtest::ReadFileBytes(pair_.cloudPath + "/FAX1/Contents.tsv"), "four pages\r\n");
  // The killed writer's hidden copy is gone too.
  std::vector<std::string> all;
  for (const auto& e : std::filesystem::directory_iterator(pair_.cloudPath)) all.push_back(e.path().filename().string());
  std::sort(all.begin(), all.end());
  EXPECT_EQ(all, (std::vector<std::string>{".keep", "FAX1"}));
}

TEST_F(ItemCopies, AnItemKilledWhileItIsRemovedIsWholeOrGone) {
  for (int i = 0; i < 3000; ++i) Put(pair_.cloudPath + "/BIG/p" + std::to_string(i), "x");
  Put(pair_.cloudPath + "/BIG/Contents.tsv", "big\r\n");
  const std::size_t whole = Visible(pair_.cloudPath + "/BIG").size();
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    cloud::BaseMap base;
    cloud::DeleteItem(pair_, "BIG", &base);
    std::_Exit(0);
  }
  // Killed as soon as the removal shows.
  for (;;) {
    if (!Exists(pair_.cloudPath + "/BIG") || Visible(pair_.cloudPath + "/BIG").size() < whole) {
      kill(child, SIGKILL);
      break;
    }
    if (waitpid(child, nullptr, WNOHANG) == child) {
      child = 0;
      break;
    }
  }
  if (child) waitpid(child, nullptr, 0);
  if (Exists(pair_.cloudPath + "/BIG")) {
    EXPECT_EQ(Visible(pair_.cloudPath + "/BIG").size(), whole);
  }
}

}  // namespace
}  // namespace cloudtest
