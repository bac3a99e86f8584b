/*
 * Gives the cloud tests a synchronizer made by class id over a fresh root, plus a sink that
 * records every callback. The sink stores each callback as a Call under one mutex and wakes any
 * waiters. WaitOutcomes and Complete count only outcomes, so events never satisfy a wait. SetUp
 * registers the component, lays out the work and Share folders, points the login host at the
 * loopback, then creates the synchronizer, advises the sink and sets the work folder. Complete
 * notes the outcome count before starting a call and returns the outcome at that index.
 */
#include "tests/neighbours/cloud/fixture.h"

#include <sys/stat.h>

#include <chrono>
#include <filesystem>

#include "neighbours/cloud/store.h"
#include "tests/support/built_file.h"

namespace cloudtest {

HRESULT TestSink::QueryInterface(REFIID iid, void** object) {
  // Both IUnknown and the notify interface map to this same object, so the sink has one identity
  // for either interface.
  const com::InterfaceEntry table[] = {{&IID_IUnknown, this}, {&IID_IDPSynchronizerNotify2, this}};
  return com::QueryFromTable(iid, object, table);
}

ULONG TestSink::Release() {
  // The sink deletes itself once its last reference drops.
  ULONG n = ref_.Drop();
  if (n == 0) delete this;
  return n;
}

HRESULT TestSink::OnResultList(HRESULT hr, IUnknown* list) {
  Call c = Call::Of(Call::List, hr);
  com::ComPtr<IDPDeviceList> devices;
  // A null list, or one that is not a device list, leaves count at -1 and devices empty.
  if (list && list->QueryInterface(IID_IDPDeviceList, devices.PutVoid()) == S_OK) {
    ULONG n = 0;
    if (devices->GetCount(&n) == S_OK) {
      c.count = static_cast<long>(n);
      for (ULONG i = 0; i < n; ++i) {
        com::Bstr id, name;
        EXPECT_EQ(devices->GetId(i, id.Put()), S_OK);
        EXPECT_EQ(devices->GetName(i, name.Put()), S_OK);
        c.devices.emplace_back(id.Utf8(), name.Utf8());
      }
      com::Bstr none;
      // Reading one past the last index must be refused, so every list is also checked for bounds.
      EXPECT_EQ(devices->GetId(n, none.Put()), E_INVALIDARG);
    }
  }
  return Record(std::move(c));
}

HRESULT TestSink::Record(Call c) {
  // The calling thread is recorded so tests can see which thread a callback ran on.
  c.thread = std::this_thread::get_id();
  std::function<void()> run;
  {
    std::unique_lock<std::mutex> l(mu_);
    // entered_ is set and announced before blocking, so WaitEntered returns even while Hold keeps
    // this callback waiting.
    entered_ = true;
    cv_.notify_all();
    cv_.wait(l, [&] { return !hold_; });
    // Only an outcome takes the queued function; an event leaves it for the next outcome.
    if (c.kind != Call::Event) run = std::exchange(next_, nullptr);
    calls_.push_back(std::move(c));
  }
  cv_.notify_all();
  // The queued function runs after the lock is released, so it can call Calls or Outcomes, which
  // take mu_, without deadlocking.
  if (run) run();
  return S_OK;
}

bool TestSink::WaitOutcomes(size_t n) {
  std::unique_lock<std::mutex> l(mu_);
  return cv_.wait_for(l, std::chrono::seconds(30), [&] {
    size_t k = 0;
    // Events are skipped: after a Login outcome and one started call, n = 2 waits for that call's
    // outcome however many events arrive.
    for (const Call& c : calls_) k += c.kind != Call::Event;
    return k >= n;
  });
}

std::vector<Call> TestSink::Calls() {
  std::lock_guard<std::mutex> g(mu_);
  // The copy is taken under the lock, so callers read a snapshot while callbacks keep arriving.
  return calls_;
}

std::vector<Call> TestSink::Outcomes() {
  std::vector<Call> out;
  for (Call& c : Calls())
    if (c.kind != Call::Event) out.push_back(std::move(c));
  return out;
}

size_t TestSink::OutcomeCount() { return Outcomes().size(); }

void TestSink::Hold(bool on) {
  {
    std::lock_guard<std::mutex> g(mu_);
    hold_ = on;
    // Holding again clears entered_, so WaitEntered waits for a callback made after this point.
    if (on) entered_ = false;
  }
  cv_.notify_all();
}

bool TestSink::WaitEntered() {
  std::unique_lock<std::mutex> l(mu_);
  return cv_.wait_for(l, std::chrono::seconds(30), [&] { return entered_; });
}

void TestSink::OnNextOutcome(std::function<void()> f) {
  std::lock_guard<std::mutex> g(mu_);
  next_ = std::move(f);
}

void CloudTest::SetUp() {
  ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
  ASSERT_EQ(com::RegisterInprocServer(CLSID_DPSynchronizer, kdwtest::BuiltFile(KDW_CLOUD_COMPONENT), "DPSynchronizer Class"), S_OK);
  work_ = dir_ / "faxserver/data/CRV";
  share_ = work_ + "/Share";
  // The component needs Inbox, Outbox and Contact under work/Share before any folder can be
  // opened.
  for (const char* f : {"Inbox", "Outbox", "Contact"}) std::filesystem::create_directories(share_ + "/" + f);
  // The connection test asks the login host for real: here the loopback, so
  // no name is looked up and nothing leaves the machine.
  Put(dir_ / "service.ini", "[Service]\r\nLoginHost=127.0.0.1\r\n");
  sync_ = NewSynchronizer();
  ASSERT_TRUE(sync_);
  sink_.Attach(new TestSink);
  ASSERT_EQ(sync_->Advise(sink_.Get()), S_OK);
  ASSERT_EQ(sync_->SetWorkFolder(B(work_)), S_OK);
}

void CloudTest::TearDown() {
  // The sink is unadvised before either pointer is released, so the component stops calling it
  // first.
  if (sync_ && sink_) sync_->Unadvise(sink_.Get());
  sync_.Reset();
  sink_.Reset();
  CoUninitialize();
}

com::ComPtr<IDPSynchronizer> CloudTest::NewSynchronizer() {
  com::ComPtr<IDPSynchronizer> s;
  EXPECT_EQ(CoCreateInstance(CLSID_DPSynchronizer, nullptr, CLSCTX_INPROC_SERVER, IID_IDPSynchronizer, s.PutVoid()),
            S_OK);
  return s;
}

BSTR CloudTest::B(const std::string& cp932) {
  // The Bstr is kept in strings_ until the test ends, so a component call can keep using the raw
  // pointer it is given.
  strings_.push_back(com::Bstr::FromCp932(cp932));
  return strings_.back().Get();
}

void CloudTest::Settings(const std::string& text) { Put(dir_ / "cloud/settings.ini", text); }

Call CloudTest::Complete(const std::function<HRESULT()>& start) {
  // Counting first means an outcome from an earlier call is never taken for this one.
  size_t before = sink_->OutcomeCount();
  HRESULT hr = start();
  EXPECT_EQ(hr, S_OK) << "the operation did not start";
  // A call that fails to start has no outcome to wait for, so its own HRESULT comes back as a
  // Result.
  if (hr != S_OK) return Call::Of(Call::Result, hr);
  EXPECT_TRUE(sink_->WaitOutcomes(before + 1)) << "no outcome";
  std::vector<Call> out = sink_->Outcomes();
  // E_UNEXPECTED stands for an outcome that never came within the 30 s wait.
  return out.size() > before ? out[before] : Call::Of(Call::Result, E_UNEXPECTED);
}

void CloudTest::RegisterAndLogin(const std::string& group, const std::string& password) {
  ASSERT_EQ(cloud::CreateGroup(group, password, "owner@example.jp"), S_OK);
  ASSERT_EQ(CompleteHr([&] { return sync_->Login(B(group), B(password)); }), S_OK);
}

void CloudTest::OpenFolders() {
  ASSERT_EQ(sync_->OpenSyncFolder(SYNC_FOLDER_INBOX, B(Local("Inbox"))), S_OK);
  ASSERT_EQ(sync_->OpenSyncFolder(SYNC_FOLDER_OUTBOX, B(Local("Outbox"))), S_OK);
  ASSERT_EQ(sync_->OpenSyncFolder(SYNC_FOLDER_CONTACT, B(Local("Contact"))), S_OK);
}

std::string CloudTest::CloudFolder(const std::string& folder, const std::string& group) const {
  // For example, folder "Inbox" with the default group gives dir_/cloud/groups/group001/Inbox.
  return dir_ / ("cloud/groups/" + group + "/" + folder);
}

void Put(const std::string& path, const std::string& bytes) {
  // The parent folders are made first, so a write into a new item folder succeeds.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  ASSERT_TRUE(kdwtest::WriteFileBytes(path, bytes)) << path;
}

bool Exists(const std::string& path) {
  struct stat st;
  // lstat does not follow links, so a dangling symlink still counts as existing.
  return lstat(path.c_str(), &st) == 0;
}

}  // namespace cloudtest
