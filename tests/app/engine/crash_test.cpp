// Crash safety of the main road: the sync cycle runs in a child process
// (kdw-cycle-child) that is killed with SIGKILL at each named point between its
// file changes and at random moments, many times, while new receptions and send
// requests keep coming and the real fax engine sends; then fresh cycles run
// until everything has settled. Every fax must be in the Inbox exactly once,
// every request queued at most once and answered, no item half there and no
// temporary file left behind.
//
// KDW_CRASH_KILLS sets the number of random kills (default 24 for CI, 8 in the
// sanitizer build, which also kills at each point's first pass only); a long
// run by hand: KDW_CRASH_KILLS=1000 build/tests/app/engine/test_app_crash
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <set>
#include <thread>

#include "app/engine/reception_journal.h"
#include "foundation/action_record.h"
#include "foundation/record_files.h"
#include "neighbours/faxserver/kdwssio/result_file.h"
#include "platform/win/profile.h"
#include "tests/app/engine/road_fixture.h"
#include "tests/support/built_file.h"

extern char** environ;

namespace apptest {
namespace {

namespace fs = std::filesystem;

// A child's clock a day and more after the other children's.
constexpr const char* kPastTheBound = "20240104000000";

const char* const kPoints[] = {
    "reception-journalled", "reception-staged", "reception-flushed", "reception-published", "reception-saved",
    "reception-marked",     "reception-pushed",  "reception-watermark", "send-document-built", "send-marked",
    "send-queued",          "send-written",
    "send-saved",           "result-read",      "result-written",      "result-saved",    "result-history",
    "result-deleted",       "phonebook-written", "phonebook-saved",
};

struct ChildRun {
  bool killed = false;
  int code = -1;
};

class CrashTest : public RoadTest {
 protected:
  // One cycle in a child; killAfterUs >= 0 kills it after that long.
  static ChildRun Child(const std::vector<std::string>& extra, long killAfterUs = -1) {
    std::vector<std::string> args = {kdwtest::BuiltFile(KDW_CYCLE_CHILD), "--scan"};
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    EXPECT_EQ(posix_spawn(&pid, kdwtest::BuiltFile(KDW_CYCLE_CHILD), nullptr, nullptr, argv.data(), environ), 0);
    if (killAfterUs >= 0) {
      std::this_thread::sleep_for(std::chrono::microseconds(killAfterUs));
      kill(pid, SIGKILL);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ChildRun r;
    r.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
  }

  void NewReception() {
    const int n = ++receptions_;
    // After LastDate, before the child's clock (it starts at 23:59 each run).
    AddReception(Date(3 + n / 3600, (n / 60) % 60, n % 60), "fax" + std::to_string(n), 1 + n % 2);
  }
  static void AppendPhoneBookEntry() {
    static int n = 0;
    const std::string path = Native("faxserver/data/KDWTEL.CSV");
    ASSERT_TRUE(kdwtest::WriteFileBytes(path, kdwtest::ReadFileBytes(path) + "\"p" + std::to_string(++n) +
                                                  "\",\"\",\"\",\"\",\"\",\"\",\"\",\"03-1\",\"\",\"\",\"\",\"\",\"\",\"\","
                                                  "\"0000\",\"\",\"\"\r\n"));
  }
  // A request left in the cloud's Outbox as the app leaves it (built under a
  // hidden name, then renamed into place), without a client process each time.
  void NewRequest() {
    const std::string name = "req-crash" + std::to_string(requests_.size());
    const std::string staging = CloudFolder("Outbox") + "/.new-" + name;
    fs::create_directories(staging);
    WriteFaxFile(staging + "/page.tif", 1);
    ASSERT_TRUE(kdwtest::WriteFileBytes(staging + "/Contents.tsv", "0312345" + std::to_string(100 + requests_.size()) +
                                                                      "\tn\t1\t\"page.tif\"\t0\t0\t\r\n"));
    fs::rename(staging, CloudFolder("Outbox") + "/" + name);
    requests_.push_back(name);
  }

  static std::string CloudStatus(const std::string& folder) {
    Table t = ReadTable(CloudFolder("Outbox") + "/" + folder + "/Contents.tsv");
    return t.empty() || t[0].size() < 5 ? "" : t[0][4];
  }
  bool Settled() {
    for (const std::string& f : requests_)
      if (CloudStatus(f) != "2") return false;
    return Items(CloudFolder("Inbox")).size() >= static_cast<size_t>(receptions_);
  }

  // Hidden entries (temporary files) anywhere below a folder.
  static std::vector<std::string> Hidden(const std::string& folder) {
    std::vector<std::string> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); it != fs::recursive_directory_iterator();
         it.increment(ec)) {
      if (it->path().filename().string()[0] == '.') out.push_back(it->path().string());
    }
    return out;
  }
  // An item whose Contents.tsv or a listed page is missing.
  static void ExpectWholeItems(const std::string& folder) {
    for (const std::string& item : Items(folder)) {
      const std::string dir = folder + "/" + item;
      Table t = ReadTable(dir + "/Contents.tsv");
      ASSERT_EQ(t.size(), 1u) << dir;
      ASSERT_EQ(t[0].size(), 6u) << dir;
      const int pages = std::atoi(t[0][2].c_str());
      for (int p = 0; p < pages; ++p) {
        char name[32];
        std::snprintf(name, sizeof name, "Image%03d.jpg", p);
        EXPECT_GT(fs::exists(dir + "/" + name) ? fs::file_size(dir + "/" + name) : 0u, 0u) << dir << " " << name;
      }
    }
  }

  int receptions_ = 0;
  std::vector<std::string> requests_;
};

TEST_F(CrashTest, KilledCyclesDeliverEveryFaxOnceAndQueueEveryRequestAtMostOnce) {
  const char* env = std::getenv("KDW_CRASH_KILLS");
#ifdef KDW_CRASH_LIGHT
  const int kills = env ? std::atoi(env) : 8;
  const int passes = 1;
#else
  const int kills = env ? std::atoi(env) : 24;
  const int passes = 2;
#endif
  StartEngine(20);
  fs::create_directories(CloudFolder("Outbox"));
  for (int i = 0; i < 3; ++i) NewReception();
  NewRequest();
  // Each named point, at its first and at its second pass (two of each kind of
  // work are waiting; the phone book changes, so that it is shared again).
  std::vector<std::string> missed;
  for (int pass = 1; pass <= passes; ++pass) {
    for (const char* point : kPoints) {
      for (int i = 0; i < 2; ++i) {
        NewReception();
        NewRequest();
      }
      AppendPhoneBookEntry();
      std::this_thread::sleep_for(std::chrono::milliseconds(60));  // the engine sends what is queued
      if (!Child({"--die-at", point, std::to_string(pass)}).killed) missed.push_back(point + std::to_string(pass));
    }
  }
  // Passed once a cycle at most: the push, LastDate and the phone book.
  const std::vector<std::string> once = {"reception-pushed2", "reception-watermark2", "phonebook-written2",
                                         "phonebook-saved2"};
  EXPECT_EQ(missed, passes == 2 ? once : std::vector<std::string>{});
  // Random moments within a cycle's length, with new work coming in.
  NewReception();
  NewRequest();
  // The moments are drawn within the length of the last cycle that ran to its end.
  auto timed = [](const std::vector<std::string>& extra, long killAfterUs, long* us) {
    const auto t0 = std::chrono::steady_clock::now();
    ChildRun r = Child(extra, killAfterUs);
    if (!r.killed)
      *us = static_cast<long>(
          std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0).count());
    return r;
  };
  long cycleUs = 0;
  ASSERT_EQ(timed({}, -1, &cycleUs).code, 0);
  std::mt19937 rng(12345);
  int killed = 0;
  // A child that ends before its moment is no kill: on a loaded machine a
  // cycle's length varies, so more are drawn until enough were killed.
  for (int i = 0; killed < kills && i < 4 * kills; ++i) {
    if (i % 2 == 0) NewReception();
    if (i % 3 == 0) NewRequest();
    killed += timed({}, std::uniform_int_distribution<long>(0, cycleUs)(rng), &cycleUs).killed;
  }
  EXPECT_GT(killed, kills / 2);
  // Fresh cycles until everything is through, on a clock past the bound by
  // which a request whose hand-over the fax server never saw is answered.
  for (int i = 0; i < 30 && !Settled(); ++i) {
    EXPECT_EQ(Child({"--start", kPastTheBound}).code, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  EXPECT_EQ(Child({"--start", kPastTheBound}).code, 0);  // and one more with nothing left to do
  if (!Settled()) {
    for (const std::string& f : requests_)
      if (CloudStatus(f) != "2")
        ADD_FAILURE() << f << " local: " << kdwtest::ReadFileBytes(LocalFolder("Outbox") + "/" + f + "/Contents.tsv")
                      << " cloud: " << kdwtest::ReadFileBytes(CloudFolder("Outbox") + "/" + f + "/Contents.tsv");
    ADD_FAILURE() << "Inbox " << Items(CloudFolder("Inbox")).size() << " of " << receptions_ << "\n" << EventLog();
  }
  ASSERT_TRUE(Settled());

  // Every fax once.
  std::multiset<std::string> senders;
  for (const std::string& item : Items(CloudFolder("Inbox"))) {
    Table t = ReadTable(CloudFolder("Inbox") + "/" + item + "/Contents.tsv");
    senders.insert(t.empty() ? "(none)" : t[0][0]);
  }
  EXPECT_EQ(senders.size(), static_cast<size_t>(receptions_));
  for (int n = 1; n <= receptions_; ++n) EXPECT_EQ(senders.count("fax" + std::to_string(n)), 1u) << n;
  EXPECT_EQ(Items(LocalFolder("Inbox")), Items(CloudFolder("Inbox")));
  ExpectWholeItems(LocalFolder("Inbox"));
  ExpectWholeItems(CloudFolder("Inbox"));

  // Every request queued at most once and answered: sent, or (killed between
  // its mark and the add to the queue) answered as not sent and never queued.
  EXPECT_TRUE(SendQueue().empty());
  std::multiset<std::string> sent;
  for (const FaxJobRecord& h : History())
    if (!h.RequestFolder().empty()) sent.insert(h.RequestFolder());
  int notSent = 0;
  for (const std::string& f : requests_) {
    EXPECT_EQ(CloudStatus(f), "2") << f;
    const bool lost = ReadTable(CloudFolder("Outbox") + "/" + f + "/Contents.tsv")[0][5] == "-2";
    notSent += lost;
    EXPECT_EQ(sent.count(f), lost ? 0u : 1u) << f;
  }
  EXPECT_GE(notSent, passes) << "each kill at the mark";
  EXPECT_TRUE(fs::is_empty(Native("faxserver/result")));

  // Records at most once each.
  RecordFileReader reader{};
  int error = 0;
  ASSERT_TRUE(LoadActionIndex(&reader, Sys("faxserver/data/KDWCRV.IDX").c_str(), &error, nullptr));
  std::multiset<std::string> delivered;
  for (int i = 0; i < reader.nCount; ++i) {
    auto* e = static_cast<const ActionIndexEntry*>(DArrayGetAt(reader.pEntries, i));
    if (e && e->nAction == ACTION_FAX_DELIVERED && e->pText) delivered.insert(e->pText);
  }
  FreeActionIndex(&reader, &error, nullptr);
  for (const std::string& guid : delivered) EXPECT_EQ(delivered.count(guid), 1u) << guid;
  EXPECT_LE(delivered.size(), static_cast<size_t>(receptions_));

  // Nothing left half-way.
  EXPECT_TRUE(fs::is_empty(Native("faxserver/data/CRV/CRVTMP")));
  for (const std::string& folder : {LocalFolder("Inbox"), LocalFolder("Outbox"), LocalFolder("Contact"),
                                    CloudFolder("Inbox"), CloudFolder("Outbox"), CloudFolder("Contact")})
    EXPECT_EQ(Hidden(folder), std::vector<std::string>{}) << folder;
  for (const auto& e : fs::directory_iterator(Native("faxserver/data/CRV"))) {
    if (e.is_regular_file()) {
      EXPECT_NE(e.path().filename().string()[0], '.') << e.path();
    }
  }
}

// Killed right after the cloud save, before the journal knew it saved; the
// phone then deletes the fax. The next run takes the synchronizer's removal of
// the item for what it is: the fax stays deleted, nothing is pushed for it,
// and it is recorded once.
TEST_F(CrashTest, AFaxThePhoneDeletedAfterAKillBetweenItsSaveAndItsSavedStateStaysDeleted) {
  fs::create_directories(CloudFolder("Inbox"));
  NewReception();
  ASSERT_TRUE(Child({"--die-at", "reception-saved", "1"}).killed);
  const std::vector<std::string> saved = Items(CloudFolder("Inbox"));
  ASSERT_EQ(saved.size(), 1u);
  std::string out;
  ASSERT_EQ(Client({"delete", "inbox", saved[0]}, &out), 0) << out;
  NewReception();
  EXPECT_EQ(Child({}).code, 0);
  EXPECT_EQ(Child({}).code, 0);
  std::vector<std::string> senders;
  for (const std::string& item : Items(CloudFolder("Inbox")))
    senders.push_back(ReadTable(CloudFolder("Inbox") + "/" + item + "/Contents.tsv").at(0).at(0));
  EXPECT_EQ(senders, std::vector<std::string>{"fax2"});
  EXPECT_EQ(Items(LocalFolder("Inbox")), Items(CloudFolder("Inbox")));
  EXPECT_EQ(Pushes(), 1u) << "for the second fax only";
  RecordFileReader reader{};
  int error = 0;
  ASSERT_TRUE(LoadActionIndex(&reader, Sys("faxserver/data/KDWCRV.IDX").c_str(), &error, nullptr));
  std::multiset<std::string> delivered;
  for (int i = 0; i < reader.nCount; ++i) {
    auto* e = static_cast<const ActionIndexEntry*>(DArrayGetAt(reader.pEntries, i));
    if (e && e->nAction == ACTION_FAX_DELIVERED && e->pText) delivered.insert(e->pText);
  }
  FreeActionIndex(&reader, &error, nullptr);
  EXPECT_EQ(delivered.size(), 2u);
  EXPECT_EQ(delivered.count(saved[0]), 1u);
}

// The journal written whole again while cycles are killed: a journal grown
// past its bound (here by lines that repeat its watermark) is compacted by the
// next change that goes to the disk; killed right after that and at random
// moments of such cycles, every fax is still delivered once, the journal keeps
// every delivery and no temporary file stays behind.
TEST_F(CrashTest, KillsAroundTheJournalsCompactionLoseNoDeliveryAndRepeatNone) {
  fs::create_directories(CloudFolder("Inbox"));
  const std::string journalPath = Native("faxserver/data/CRV/ReceivedFaxes.tsv");
  auto bloat = [&] {
    const std::string text = kdwtest::ReadFileBytes(journalPath);
    ReceptionJournal journal("");
    journal.Parse(text);
    ASSERT_TRUE(journal.Watermark());
    std::string more;
    for (int i = 0; i < 200; ++i) more += "W\t" + Stamp14(*journal.Watermark()) + "\r\n";
    ASSERT_TRUE(kdwtest::WriteFileBytes(journalPath, text + more));
  };
  for (int i = 0; i < 3; ++i) NewReception();
  ASSERT_EQ(Child({}).code, 0);
  bloat();
  NewReception();
  EXPECT_TRUE(Child({"--die-at", "journal-compacted", "1"}).killed);
  const std::string compacted = kdwtest::ReadFileBytes(journalPath);
  EXPECT_LT(std::count(compacted.begin(), compacted.end(), '\n'), 20) << "written whole before the kill";
  // Random moments within the length of a cycle that compacts.
  bloat();
  NewReception();
  const auto t0 = std::chrono::steady_clock::now();
  ASSERT_EQ(Child({}).code, 0);
  const long cycleUs = static_cast<long>(
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0).count());
  const char* env = std::getenv("KDW_CRASH_KILLS");
  const int kills = env ? std::atoi(env) / 2 : 12;
  std::mt19937 rng(777);
  int killed = 0;
  for (int k = 0; killed < kills && k < 4 * kills; ++k) {
    bloat();
    NewReception();
    killed += Child({}, std::uniform_int_distribution<long>(0, cycleUs)(rng)).killed;
  }
  EXPECT_GT(killed, kills / 2);
  for (int i = 0; i < 5 && !Settled(); ++i) EXPECT_EQ(Child({}).code, 0);
  ASSERT_TRUE(Settled());
  // Every item may be there while the last kill came before its push: the
  // next cycle sends that push and settles the journal.
  EXPECT_EQ(Child({}).code, 0);

  std::multiset<std::string> senders;
  for (const std::string& item : Items(CloudFolder("Inbox"))) {
    Table t = ReadTable(CloudFolder("Inbox") + "/" + item + "/Contents.tsv");
    senders.insert(t.empty() ? "(none)" : t[0][0]);
  }
  for (int n = 1; n <= receptions_; ++n) EXPECT_EQ(senders.count("fax" + std::to_string(n)), 1u) << n;
  EXPECT_EQ(senders.size(), static_cast<size_t>(receptions_));
  ReceptionJournal journal(Sys("faxserver/data/CRV/ReceivedFaxes.tsv"));
  ASSERT_TRUE(journal.Load());
  EXPECT_EQ(journal.Entries().size(), static_cast<size_t>(receptions_));
  for (const ReceptionJournal::Entry& e : journal.Entries()) EXPECT_EQ(e.state, ReceptionJournal::State::Notified);
  for (const auto& e : fs::directory_iterator(Native("faxserver/data/CRV")))
    EXPECT_NE(e.path().filename().string()[0] == '.' && e.is_regular_file(), true) << e.path();
}

// A new install: no LastDate was ever stored. Manager runs that end before
// their first delivery -- killed at random moments of their start and cycle,
// killed just before the first item is made, ended cleanly right after the
// start -- with faxes coming in between them: the next run delivers every fax
// received after the first start, once, and none from before it.
TEST_F(CrashTest, OnANewRootRunsEndedBeforeTheirFirstDeliveryLoseNoFax) {
  ASSERT_TRUE(WritePrivateProfileStringA("LastDate", nullptr, nullptr, core_->m_szIniPath));
  fs::create_directories(CloudFolder("Inbox"));
  AddReception(Date(9, 0, 0), "before the first start", 1);
  int received = 0;
  // Run k starts at 10:00 + 10k minutes; a fax comes in a minute after each start.
  auto startOf = [](int k) {
    char b[32];
    std::snprintf(b, sizeof b, "20240102%02d%02d00", 10 + k / 6, (k % 6) * 10);
    return std::string(b);
  };
  auto faxAfter = [&](int k) {
    AddReception(Date(10 + k / 6, (k % 6) * 10 + 1, 0), "fax" + std::to_string(++received), 1);
  };
  ChildRun first = Child({"--start", startOf(0), "--no-cycle"});
  ASSERT_EQ(first.code, 0);
  faxAfter(0);
  EXPECT_FALSE(Child({"--start", startOf(1), "--no-cycle"}).killed);
  faxAfter(1);
  Child({"--start", startOf(2), "--die-at", "reception-journalled", "1"});
  faxAfter(2);
  // Random moments within the length of a run that delivers nothing.
  const auto t0 = std::chrono::steady_clock::now();
  ASSERT_EQ(Child({"--start", startOf(3), "--die-at", "reception-journalled", "1"}).killed, true);
  const long runUs = static_cast<long>(
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0).count());
  faxAfter(3);
  std::mt19937 rng(4321);
  const char* env = std::getenv("KDW_CRASH_KILLS");
  const int kills = env ? std::atoi(env) / 2 : 12;
  for (int k = 4; k < 4 + kills; ++k) {
    Child({"--start", startOf(k), "--die-at", "reception-journalled", "1"},
          std::uniform_int_distribution<long>(0, runUs)(rng));
    faxAfter(k);
  }
  // Later runs to their end.
  for (int i = 0; i < 5 && Items(CloudFolder("Inbox")).size() < static_cast<size_t>(received); ++i)
    EXPECT_EQ(Child({"--start", "20240102235900"}).code, 0);

  std::multiset<std::string> senders;
  for (const std::string& item : Items(CloudFolder("Inbox"))) {
    Table t = ReadTable(CloudFolder("Inbox") + "/" + item + "/Contents.tsv");
    senders.insert(t.empty() ? "(none)" : t[0][0]);
  }
  for (int n = 1; n <= received; ++n) EXPECT_EQ(senders.count("fax" + std::to_string(n)), 1u) << n;
  EXPECT_EQ(senders.count("before the first start"), 0u);
  EXPECT_EQ(senders.size(), static_cast<size_t>(received));
  EXPECT_TRUE(fs::is_empty(Native("faxserver/data/CRV/CRVTMP")));
}

// A fax engine that takes a job out of its queue while it sends it: a run
// killed after the job was queued, before its request said so, leaves nothing
// the fax server shows while the fax goes out. The next run -- no memory of
// the last -- sends it again only if it guesses from what lies about; with the
// mark on the disk it waits for the result. Killed between the mark and the
// add, the request is never queued and is answered as not sent a day later.
TEST_F(CrashTest, AHandOverKilledMidwayIsNeverSentTwiceAndIsAnsweredOnce) {
  fs::create_directories(CloudFolder("Outbox"));
  SetFaxSetting("Engine", "DequeueWhileSending", "1");
  NewRequest();
  const std::string sending = requests_.back();
  ASSERT_TRUE(Child({"--die-at", "send-queued", "1"}).killed);
  ASSERT_EQ(SendQueue().size(), 1u);
  const FaxJobRecord job = SendQueue()[0];
  StartEngine(10 * 60 * 1000);
  ASSERT_TRUE(Eventually([] { return SendQueue().empty(); })) << "taken out while it is sent";
  EXPECT_EQ(Child({}).code, 0);
  EXPECT_EQ(Child({}).code, 0);
  EXPECT_TRUE(SendQueue().empty()) << "not queued again";
  EXPECT_EQ(CloudStatus(sending), "1");
  StopEngine();
  // The fax went out: its result comes.
  WriteResultFile(job.JobId() + ".res", {{kdwssio::kFieldJobId, job.JobId()},
                                         {kdwssio::kFieldDocumentPath, job.DocumentPath()},
                                         {kdwssio::kFieldFaxNumber, job.Destination()},
                                         {kdwssio::kFieldRequestFolder, job.RequestFolder()},
                                         {kdwssio::kFieldEndTime, "20240102235959"},
                                         {kdwssio::kFieldResultCode, "0"}});
  EXPECT_EQ(Child({}).code, 0);
  ASSERT_EQ(CloudStatus(sending), "2");
  EXPECT_EQ(ReadTable(CloudFolder("Outbox") + "/" + sending + "/Contents.tsv")[0][5], "0");
  ASSERT_EQ(History().size(), 1u);
  EXPECT_EQ(History()[0].JobId(), job.JobId());

  NewRequest();
  const std::string marked = requests_.back();
  ASSERT_TRUE(Child({"--die-at", "send-marked", "1"}).killed);
  EXPECT_TRUE(SendQueue().empty());
  EXPECT_EQ(Child({}).code, 0);
  EXPECT_TRUE(SendQueue().empty()) << "the add may have happened: never queued again";
  EXPECT_EQ(CloudStatus(marked), "1");
  EXPECT_EQ(Child({"--start", kPastTheBound}).code, 0);
  EXPECT_TRUE(SendQueue().empty());
  ASSERT_EQ(CloudStatus(marked), "2");
  EXPECT_EQ(ReadTable(CloudFolder("Outbox") + "/" + marked + "/Contents.tsv")[0][5], "-2");
  EXPECT_EQ(History().size(), 1u);
  EXPECT_EQ(Child({"--start", kPastTheBound}).code, 0);
  EXPECT_NE(EventLog().find("FILE[ " + marked + " ]"), std::string::npos);
}

}  // namespace
}  // namespace apptest

// The cycle flushes every file it replaces; with many cycles a run, the root
// goes to memory where the machine has a tmpfs for it.
int main(int argc, char** argv) {
  if (!std::getenv("TMPDIR") && access("/dev/shm", W_OK) == 0) setenv("TMPDIR", "/dev/shm", 1);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
