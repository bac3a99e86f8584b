// Power losses during a delivering cycle, tested the way file-system
// researchers test applications' crash consistency: the file layer records
// every write, rename and flush of the cycle; from that record come the states
// a power loss can leave at each flush point (everything written since the
// last flush of a file or folder dropped, or the last write of one file cut
// short; renames and new names not flushed undone); the manager starts from
// each (kdw-cycle-child), after the phone has deleted every fax the cloud had,
// and then runs a cycle more. No fax may be lost, none be in the Inbox twice,
// no deleted one come back, and no record be lost or made up.
//
// What lies outside the manager's files (the cloud and the synchronizer's own
// records in the work folder) is taken as it stood at the moment of the power
// loss. A file whose content did not change since it was flushed keeps its
// inode (a hard link), as after a real power loss: the synchronizer tells its
// items by their files' inodes.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>

#include "app/engine/app_core.h"
#include "foundation/action_record.h"
#include "foundation/record_files.h"
#include "platform/win/file.h"
#include "tests/support/built_file.h"
#include "tests/app/engine/road_fixture.h"

extern char** environ;

namespace apptest {
namespace {

namespace fs = std::filesystem;
using Kind = win::FileOp::Kind;

// ---- the record -------------------------------------------------------------------

// A file or a folder as the disk holds it at some moment.
struct Node {
  bool folder = false;
  std::string bytes;
  timespec mtime{};
  std::string link;                                           // a hard link to the inode, in the store
  std::map<std::string, std::pair<std::uint64_t, bool>> entries;  // folder: name -> inode, is a folder
};

struct Event {
  Kind kind;
  std::string path, to;
  std::uint64_t inode = 0, offset = 0;
  std::string data;
  Node flushed;         // kFlush, kFlushFolder: what reached the disk
  std::string outside;  // kFlush, kFlushFolder: the snapshot of the outside at that moment
};

bool ReadAll(const std::string& path, std::string* out) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  out->clear();
  char buf[65536];
  while (size_t n = std::fread(buf, 1, sizeof buf, f)) out->append(buf, n);
  std::fclose(f);
  return true;
}

class Recorder {
 public:
  // managed: the manager's folders; outside: what is copied as it stands at
  // each flush (the cloud, the synchronizer's records).
  Recorder(std::vector<std::string> managed, std::vector<std::string> outside, std::string store)
      : managed_(std::move(managed)), outside_(std::move(outside)), store_(std::move(store)) {
    fs::create_directories(store_);
  }

  void Start() {
    std::lock_guard<std::mutex> g(lock_);
    initial_.clear();
    events_.clear();
    roots_.clear();
    for (const std::string& m : managed_) roots_.push_back(Look(m, &initial_));
    self_ = this;
    win::SetFileOpRecorder(&Recorder::Hook);
  }
  void Stop() {
    win::SetFileOpRecorder(nullptr);
    std::lock_guard<std::mutex> g(lock_);
    end_ = Snapshot();
    self_ = nullptr;
  }

  const std::vector<Event>& events() const { return events_; }
  const std::map<std::uint64_t, Node>& initial() const { return initial_; }
  const std::vector<std::uint64_t>& roots() const { return roots_; }
  const std::string& endSnapshot() const { return end_; }
  const std::vector<std::string>& managed() const { return managed_; }
  const std::vector<std::string>& outside() const { return outside_; }

 private:
  static void Hook(const win::FileOp& op) {
    if (Recorder* r = self_) r->Take(op);
  }

  void Take(const win::FileOp& op) {
    std::lock_guard<std::mutex> g(lock_);
    Event e{op.kind, op.path, op.to ? op.to : "", op.inode, op.offset, {}, {}, {}};
    if (op.kind == Kind::kWrite) e.data.assign(static_cast<const char*>(op.data), op.size);
    if (op.kind == Kind::kFlush) Capture(op.path, &e.flushed);
    if (op.kind == Kind::kFlushFolder) CaptureFolder(op.path, &e.flushed);
    if (op.kind == Kind::kFlush || op.kind == Kind::kFlushFolder) e.outside = Snapshot();
    events_.push_back(std::move(e));
  }

  // A file's bytes, time and a link that keeps its inode.
  void Capture(const std::string& path, Node* n) {
    ReadAll(path, &n->bytes);
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0) n->mtime = st.st_mtim;
    n->link = store_ + "/i" + std::to_string(++serial_);
    std::error_code ec;
    fs::create_hard_link(path, n->link, ec);
    if (ec) n->link.clear();
  }
  static void CaptureFolder(const std::string& path, Node* n) {
    n->folder = true;
    std::error_code ec;
    for (const auto& d : fs::directory_iterator(path, ec)) {
      struct stat st {};
      if (lstat(d.path().c_str(), &st) != 0) continue;
      n->entries[d.path().filename().string()] = {st.st_ino, S_ISDIR(st.st_mode)};
    }
  }
  // Every file and folder below path as it stands; the inode of path.
  std::uint64_t Look(const std::string& path, std::map<std::uint64_t, Node>* out) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) return 0;
    Node& n = (*out)[st.st_ino];
    if (S_ISDIR(st.st_mode)) {
      CaptureFolder(path, &n);
      for (const auto& [name, e] : std::map(n.entries)) Look(path + "/" + name, out);
    } else {
      Capture(path, &n);
    }
    return st.st_ino;
  }
  // The outside trees copied by hard links (their files are replaced, never
  // changed in place); the snapshot's folder.
  std::string Snapshot() {
    const std::string dir = store_ + "/o" + std::to_string(++serial_);
    fs::create_directories(dir);
    for (size_t i = 0; i < outside_.size(); ++i) {
      std::error_code ec;
      if (!fs::exists(outside_[i], ec)) continue;
      fs::copy(outside_[i], dir + "/" + std::to_string(i), fs::copy_options::recursive | fs::copy_options::create_hard_links,
               ec);
    }
    return dir;
  }

  static inline Recorder* self_ = nullptr;
  std::mutex lock_;
  std::vector<std::string> managed_;
  std::vector<std::string> outside_;
  std::string store_;
  int serial_ = 0;
  std::map<std::uint64_t, Node> initial_;
  std::vector<std::uint64_t> roots_;
  std::vector<Event> events_;
  std::string end_;
};

// ---- the states a power loss leaves ---------------------------------------------------

struct State {
  std::string what;
  size_t at = 0;                  // the events before it happened
  std::optional<std::uint64_t> torn;  // the file whose last write since its flush was cut short
};

class Disk {
 public:
  explicit Disk(const Recorder& r) : r_(r) {}

  // The nodes on the disk just before event `at`: the first look, then every flush.
  std::map<std::uint64_t, Node> Durable(size_t at) const {
    std::map<std::uint64_t, Node> nodes = r_.initial();
    for (size_t i = 0; i < at; ++i) {
      const Event& e = r_.events()[i];
      if (e.kind == Kind::kFlush) {
        Node& n = nodes[e.inode];
        n.folder = false;
        n.bytes = e.flushed.bytes;
        n.mtime = e.flushed.mtime;
        n.link = e.flushed.link;
      } else if (e.kind == Kind::kFlushFolder) {
        Node& n = nodes[e.inode];
        n.folder = true;
        n.entries = e.flushed.entries;
      }
    }
    return nodes;
  }

  // The writes to a file since its last flush before `at`.
  std::vector<const Event*> Unflushed(std::uint64_t inode, size_t at) const {
    std::vector<const Event*> out;
    for (size_t i = 0; i < at; ++i) {
      const Event& e = r_.events()[i];
      if (e.inode != inode) continue;
      if (e.kind == Kind::kFlush) out.clear();
      if (e.kind == Kind::kWrite || e.kind == Kind::kTruncate) out.push_back(&e);
    }
    return out;
  }

  // The files reachable on the disk before `at` that hold writes not flushed.
  std::set<std::uint64_t> Tearable(size_t at) const {
    const std::map<std::uint64_t, Node> nodes = Durable(at);
    std::set<std::uint64_t> out;
    std::vector<std::uint64_t> todo = r_.roots();
    std::set<std::uint64_t> seen;
    while (!todo.empty()) {
      const std::uint64_t i = todo.back();
      todo.pop_back();
      if (!seen.insert(i).second) continue;
      auto it = nodes.find(i);
      if (it == nodes.end()) continue;
      for (const auto& [name, e] : it->second.entries) {
        if (e.second) todo.push_back(e.first);
        else if (std::any_of(r_.events().begin(), r_.events().begin() + static_cast<long>(at), [&](const Event& ev) {
                   return ev.inode == e.first && ev.kind == Kind::kWrite;
                 }) &&
                 !Unflushed(e.first, at).empty())
          out.insert(e.first);
      }
    }
    return out;
  }

  // Lays the state out in place of the manager's tree and the outside.
  void Lay(const State& s) const {
    std::map<std::uint64_t, Node> nodes = Durable(s.at);
    if (s.torn) {
      Node& n = nodes[*s.torn];
      // The power went during the last write: what came after it never happened.
      std::vector<const Event*> writes = Unflushed(*s.torn, s.at);
      while (!writes.empty() && writes.back()->kind != Kind::kWrite) writes.pop_back();
      for (size_t i = 0; i < writes.size(); ++i) {
        const Event& w = *writes[i];
        const bool last = i + 1 == writes.size();
        if (w.kind == Kind::kTruncate) {
          n.bytes.resize(w.offset);
          continue;
        }
        const std::string data = last ? w.data.substr(0, w.data.size() / 2) : w.data;
        if (n.bytes.size() < w.offset + data.size()) n.bytes.resize(w.offset + data.size());
        n.bytes.replace(w.offset, data.size(), data);
      }
      n.link.clear();  // no longer what the inode held
    }
    const std::string snapshot = s.at < r_.events().size() ? r_.events()[s.at].outside : r_.endSnapshot();
    for (const std::string& m : r_.managed()) fs::remove_all(m);
    for (const std::string& o : r_.outside()) fs::remove_all(o);
    for (size_t i = 0; i < r_.outside().size(); ++i) {
      std::error_code ec;
      if (fs::exists(snapshot + "/" + std::to_string(i), ec)) {
        fs::create_directories(fs::path(r_.outside()[i]).parent_path());
        fs::copy(snapshot + "/" + std::to_string(i), r_.outside()[i],
                 fs::copy_options::recursive | fs::copy_options::create_hard_links);
      }
    }
    for (size_t i = 0; i < r_.managed().size(); ++i) {
      fs::create_directories(r_.managed()[i]);
      Place(nodes, r_.roots()[i], r_.managed()[i]);
    }
  }

 private:
  void Place(const std::map<std::uint64_t, Node>& nodes, std::uint64_t inode, const std::string& dir) const {
    auto it = nodes.find(inode);
    if (it == nodes.end()) return;
    for (const auto& [name, e] : it->second.entries) {
      const std::string path = dir + "/" + name;
      if (std::find(r_.outside().begin(), r_.outside().end(), path) != r_.outside().end()) continue;  // laid already
      if (e.second) {
        fs::create_directories(path);
        Place(nodes, e.first, path);
        continue;
      }
      auto f = nodes.find(e.first);
      const Node empty;
      const Node& n = f == nodes.end() ? empty : f->second;
      std::string now;
      struct stat st {};
      if (!n.link.empty() && ReadAll(n.link, &now) && now == n.bytes && lstat(n.link.c_str(), &st) == 0 &&
          st.st_mtim.tv_sec == n.mtime.tv_sec && st.st_mtim.tv_nsec == n.mtime.tv_nsec) {
        fs::create_hard_link(n.link, path);
        continue;
      }
      ASSERT_TRUE(kdwtest::WriteFileBytes(path, n.bytes)) << path;
      const timespec times[2] = {n.mtime, n.mtime};
      utimensat(AT_FDCWD, path.c_str(), times, 0);
    }
  }

  const Recorder& r_;
};

// ---- the test -------------------------------------------------------------------

class PowerLoss : public RoadTest {
 protected:
  static int Child() {
    std::vector<std::string> args = {kdwtest::BuiltFile(KDW_CYCLE_CHILD)};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    EXPECT_EQ(posix_spawn(&pid, kdwtest::BuiltFile(KDW_CYCLE_CHILD), nullptr, nullptr, argv.data(), environ), 0);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // sender -> GUIDs of the items in a folder of Inbox items.
  static std::multimap<std::string, std::string> Senders(const std::string& inbox) {
    std::multimap<std::string, std::string> out;
    for (const std::string& item : Items(inbox)) {
      Table t = ReadTable(inbox + "/" + item + "/Contents.tsv");
      out.emplace(t.empty() || t[0].empty() ? "(none)" : t[0][0], item);
    }
    return out;
  }
  struct Record {
    int type, action;
    std::string stamp, text;
  };
  static std::vector<Record> Records() {
    std::vector<Record> out;
    RecordFileReader reader{};
    int error = 0;
    EXPECT_TRUE(LoadActionIndex(&reader, Sys("faxserver/data/KDWCRV.IDX").c_str(), &error, nullptr));
    for (int i = 0; i < reader.nCount; ++i) {
      auto* e = static_cast<const ActionIndexEntry*>(DArrayGetAt(reader.pEntries, i));
      out.push_back({e->nType, e->nAction, e->pStamp ? e->pStamp : "", e->pText ? e->pText : ""});
    }
    FreeActionIndex(&reader, &error, nullptr);
    return out;
  }
  static bool IsDigits(const std::string& s, size_t n) {
    return s.size() == n && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
  }
  static bool IsGuid(const std::string& s) {
    return s.size() == 32 && std::all_of(s.begin(), s.end(), [](char c) {
             return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
           });
  }

  // Starts the manager from the state and checks what it makes of it.
  void Recover(const Disk& disk, const State& s, const std::vector<std::string>& faxes) {
    SCOPED_TRACE(s.what);
    disk.Lay(s);
    // The phone deletes every fax the cloud has.
    std::set<std::string> deleted;  // GUIDs
    std::set<std::string> deletedSenders;
    for (const auto& [sender, guid] : Senders(CloudFolder("Inbox"))) {
      deleted.insert(guid);
      deletedSenders.insert(sender);
      fs::remove_all(CloudFolder("Inbox") + "/" + guid);
    }
    EXPECT_EQ(Child(), 0);
    EXPECT_EQ(Child(), 0);

    const std::multimap<std::string, std::string> cloud = Senders(CloudFolder("Inbox"));
    EXPECT_EQ(Items(LocalFolder("Inbox")), Items(CloudFolder("Inbox")));
    std::set<std::string> delivered = deleted;
    for (const std::string& fax : faxes) {
      if (deletedSenders.count(fax)) {
        EXPECT_EQ(cloud.count(fax), 0u) << fax << ": deleted on the phone, and back";
      } else {
        EXPECT_EQ(cloud.count(fax), 1u) << fax << ": lost or twice";
      }
    }
    EXPECT_EQ(cloud.size(), faxes.size() - deletedSenders.size());
    for (const auto& [sender, guid] : cloud) delivered.insert(guid);

    std::multiset<std::string> recorded;
    for (const Record& r : Records()) {
      // The phone book goes out with the first cycle of a run; its records are not the faxes'.
      const bool book = r.action == ACTION_PHONEBOOK_DELIVERED && !r.text.empty();
      EXPECT_TRUE(r.type == 0 && IsDigits(r.stamp, 12) && (book || (r.action == ACTION_FAX_DELIVERED && IsGuid(r.text))))
          << "a record made up: \"" << r.type << "\",\"" << r.stamp << "\",\"" << r.action << "\",\"" << r.text << "\"";
      if (book) continue;
      EXPECT_TRUE(delivered.count(r.text)) << "a record of no fax delivered: " << r.text;
      recorded.insert(r.text);
    }
    for (const std::string& guid : delivered) EXPECT_EQ(recorded.count(guid), 1u) << "the record of " << guid;

    RecordFileReader log{};
    int error = 0;
    ASSERT_TRUE(LoadEventLog(&log, Sys("faxserver/data/KDWCRV.LOG").c_str(), &error, nullptr));
    for (int i = 0; i < log.nCount; ++i) {
      auto* e = static_cast<const EventLogEntry*>(DArrayGetAt(log.pEntries, i));
      const std::string level = e->pLevel ? e->pLevel : "", stamp = e->pStamp ? e->pStamp : "";
      EXPECT_TRUE(level.size() == 1 && level[0] >= '1' && level[0] <= '5' && IsDigits(stamp, 17))
          << "an event made up: " << level << " " << stamp;
    }
    FreeEventLog(&log, &error);
  }
};

TEST_F(PowerLoss, FromEveryStateAPowerLossLeavesADeliveringCycleNoFaxIsLostTwiceOrBackAndNoRecordMadeUp) {
  fs::create_directories(CloudFolder("Inbox"));
  // A root in use: a fax delivered by an earlier run.
  AddReception(Date(3, 1, 0), "fax1", 1);
  ASSERT_EQ(Child(), 0);
  ASSERT_EQ(Items(CloudFolder("Inbox")).size(), 1u);
  AddReception(Date(3, 2, 0), "fax2", 1);
  AddReception(Date(3, 3, 0), "fax3", 2);
  const std::vector<std::string> faxes = {"fax1", "fax2", "fax3"};

  // The delivering cycle, recorded, in a run of the manager of its own.
  core_ = std::make_unique<CAppCore>();
  core_->CreateFolders();
  core_->BuildPaths();
  core_->LoadAtStartup(nullptr);
  core_->LoadLastDate();
  kdwtest::TempDir store;
  Recorder recorder({Native("faxserver/data"), Native("faxserver/settings/INIFILE")},
                    {Native("cloud"), Native("faxserver/data/CRV/.dpsync")}, store / "s");
  recorder.Start();
  ASSERT_TRUE(RunCycle());
  recorder.Stop();
  ASSERT_EQ(Senders(CloudFolder("Inbox")).size(), 3u);
  core_.reset();

  // Just before each flush, and after the last: all not flushed dropped, and
  // each file's last write since its flush cut short.
  const Disk disk(recorder);
  std::vector<State> states;
  size_t flushes = 0;
  for (size_t at = 0; at <= recorder.events().size(); ++at) {
    if (at < recorder.events().size() && recorder.events()[at].kind != Kind::kFlush &&
        recorder.events()[at].kind != Kind::kFlushFolder)
      continue;
    const std::string before = at < recorder.events().size() ? "before flushing " + recorder.events()[at].path
                                                             : "after the cycle";
    states.push_back({"all not flushed lost " + before, at, std::nullopt});
#ifndef KDW_CRASH_LIGHT
    for (std::uint64_t torn : disk.Tearable(at)) {
      std::string path;
      for (const Event& e : recorder.events())
        if (e.inode == torn && e.kind == Kind::kWrite) path = e.path;
      states.push_back({"the last write to " + path + " cut short " + before, at, torn});
    }
#endif
    ++flushes;
  }
  ASSERT_GE(flushes, 10u);
  for (const State& s : states) {
    Recover(disk, s, faxes);
    if (HasFatalFailure()) return;
  }
}

}  // namespace
}  // namespace apptest
