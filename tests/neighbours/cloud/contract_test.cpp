// The asynchronous contract: started or not, exactly one outcome on the
// component's own thread, events in between, Cancel, Unadvise.
#include <atomic>
#include <chrono>
#include <future>

#include "neighbours/cloud/store.h"
#include "platform/win/time.h"
#include "tests/neighbours/cloud/fixture.h"

namespace cloudtest {
namespace {

class Contract : public CloudTest {};

TEST_F(Contract, NotStartedMeansNothingFollows) {
  // Refused calls, each for its own reason.
  EXPECT_EQ(sync_->Login(B("short"), B("secret01")), E_INVALIDARG);
  EXPECT_EQ(sync_->RegisterGroup(B("group001"), B("secret01"), B("no-at-sign")), E_INVALIDARG);
  EXPECT_EQ(sync_->ResetPassword(B("UPPER-CASE")), E_INVALIDARG);
  EXPECT_EQ(sync_->SyncFolder(SYNC_FOLDER_INBOX), E_UNEXPECTED);  // no login
  EXPECT_EQ(sync_->GetDeviceList(), E_UNEXPECTED);
  EXPECT_EQ(sync_->PushNotification(B("x")), E_UNEXPECTED);
  Settings("[Immediate]\nTestConnection=0xA0011013\n");
  EXPECT_EQ(sync_->TestConnection(), SYNC_E_COMM_FAILED);
  // One at a time: a second call while the first runs is refused.
  Settings("[Mode]\nTestConnection=never\n");
  ASSERT_EQ(sync_->TestConnection(), S_OK);
  EXPECT_EQ(sync_->Logout(), E_UNEXPECTED);
  EXPECT_EQ(sync_->Cancel(), S_OK);
  ASSERT_TRUE(sink_->WaitOutcomes(1));
  // Only the one started call has an outcome; a later call proves nothing else was queued.
  Settings("");
  EXPECT_EQ(CompleteHr([&] { return sync_->Logout(); }), S_OK);
  std::vector<Call> out = sink_->Outcomes();
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].hr, E_ABORT);
  EXPECT_EQ(out[1].hr, S_OK);
}

TEST_F(Contract, ExactlyOneOutcomeOnTheComponentsOwnThread) {
  ASSERT_EQ(cloud::CreateGroup("group001", "secret01", "owner@example.jp"), S_OK);
  Call login = Complete([&] { return sync_->Login(B("group001"), B("secret01")); });
  Call logout = Complete([&] { return sync_->Logout(); });
  Call test = Complete([&] { return sync_->TestConnection(); });
  EXPECT_EQ(login.hr, S_OK);
  EXPECT_EQ(logout.hr, S_OK);
  EXPECT_EQ(test.hr, SYNC_E_COMM_FAILED);  // no service on this machine's loopback
  for (const Call& c : {login, logout, test}) {
    EXPECT_EQ(c.kind, Call::Result);
    EXPECT_NE(c.thread, std::this_thread::get_id());
  }
  EXPECT_EQ(login.thread, test.thread);  // one thread of the component's own
  EXPECT_EQ(sink_->Calls().size(), 3u);
}

TEST_F(Contract, DelayModeCompletesOnlyWhenTheClockHasMoved) {
  kdwtest::TestClockScope clock;
  Settings("[Mode]\nDefault=delay\nDelayMs=5000\n[Result]\nTestConnection=0\n");
  ASSERT_EQ(sync_->TestConnection(), S_OK);
  // The clock stands still: nothing may come (the wait is not a test of speed).
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(sink_->OutcomeCount(), 0u);
  win::testclock::Advance(4999);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(sink_->OutcomeCount(), 0u);
  win::testclock::Advance(1);
  ASSERT_TRUE(sink_->WaitOutcomes(1));
  EXPECT_EQ(sink_->Outcomes()[0].hr, S_OK);
}

TEST_F(Contract, CancelAbortsTheRunningOperation) {
  EXPECT_EQ(sync_->Cancel(), S_FALSE);  // nothing runs
  for (const char* mode : {"never", "delay"}) {
    Settings(std::string("[Mode]\nDefault=") + mode + "\nDelayMs=600000\n");
    Call c = Complete([&] {
      HRESULT hr = sync_->RegisterGroup(B("group001"), B("secret01"), B("owner@example.jp"));
      EXPECT_EQ(sync_->Cancel(), S_OK);
      return hr;
    });
    EXPECT_EQ(c.hr, E_ABORT) << mode;
  }
  // The cancelled registrations did nothing; the next operation runs normally.
  cloud::Account a;
  EXPECT_FALSE(cloud::LoadAccount("group001", &a));
  Settings("");
  EXPECT_EQ(CompleteHr([&] { return sync_->RegisterGroup(B("group001"), B("secret01"), B("owner@example.jp")); }),
            S_OK);
}

TEST_F(Contract, ScriptedResultsReplaceTheWork) {
  Settings("[Result]\nRegisterGroup=0xA0011002\n[Immediate]\nOpenSyncFolder=0x80004005\n");
  EXPECT_EQ(CompleteHr([&] { return sync_->RegisterGroup(B("group001"), B("secret01"), B("owner@example.jp")); }),
            SYNC_E_REGIST_FAILED);
  cloud::Account a;
  EXPECT_FALSE(cloud::LoadAccount("group001", &a));
  EXPECT_EQ(sync_->OpenSyncFolder(SYNC_FOLDER_INBOX, B(Local("Inbox"))), E_FAIL);
}

TEST_F(Contract, EventsComeBeforeTheOutcome) {
  RegisterAndLogin();
  OpenFolders();
  for (const char* item : {"A", "B", "C"}) Put(CloudFolder("Inbox") + "/" + item + "/Contents.tsv", "x\r\n");
  Call c = Complete([&] { return sync_->SyncFolder(SYNC_FOLDER_INBOX); });
  EXPECT_EQ(c.kind, Call::Value);
  EXPECT_EQ(c.hr, S_OK);
  EXPECT_EQ(c.value, 3);
  std::vector<Call> calls = sink_->Calls();  // login, three events, the sync
  ASSERT_EQ(calls.size(), 5u);
  for (int i = 1; i <= 3; ++i) {
    EXPECT_EQ(calls[i].kind, Call::Event);
    EXPECT_EQ(calls[i].hr, S_OK);
  }
  EXPECT_EQ(calls[4].kind, Call::Value);
}

TEST_F(Contract, AdviseAndUnadviseRules) {
  EXPECT_EQ(sync_->Advise(nullptr), E_POINTER);
  EXPECT_EQ(sync_->Advise(sink_.Get()), CONNECT_E_ADVISELIMIT);
  com::ComPtr<TestSink> other;
  other.Attach(new TestSink);
  EXPECT_EQ(sync_->Unadvise(other.Get()), CONNECT_E_NOCONNECTION);
  EXPECT_EQ(sync_->Unadvise(sink_.Get()), S_OK);
  com::ComPtr<IDPSynchronizer> notASink = NewSynchronizer();
  EXPECT_EQ(sync_->Advise(notASink.Get()), E_NOINTERFACE);
  // Outcomes go to the sink advised now.
  ASSERT_EQ(sync_->Advise(other.Get()), S_OK);
  ASSERT_EQ(sync_->TestConnection(), S_OK);
  ASSERT_TRUE(other->WaitOutcomes(1));
  EXPECT_EQ(sink_->OutcomeCount(), 0u);
  EXPECT_EQ(sync_->Unadvise(other.Get()), S_OK);
}

TEST_F(Contract, UnadviseWaitsForCallbacksUnderWay) {
  sink_->Hold(true);
  ASSERT_EQ(sync_->TestConnection(), S_OK);
  ASSERT_TRUE(sink_->WaitEntered());
  std::atomic<bool> done{false};
  auto unadvised = std::async(std::launch::async, [&] {
    HRESULT hr = sync_->Unadvise(sink_.Get());
    done = true;
    return hr;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(done) << "Unadvise returned while a callback was still running";
  sink_->Hold(false);
  EXPECT_EQ(unadvised.get(), S_OK);
  EXPECT_EQ(sink_->OutcomeCount(), 1u);
  // Operations still run without a sink, and nothing reaches the old one.
  ASSERT_EQ(sync_->Logout(), S_OK);
  while (sync_->TestConnection() != S_OK) std::this_thread::yield();
  while (sync_->Logout() != S_OK) std::this_thread::yield();
  while (sync_->Cancel() != S_FALSE) std::this_thread::yield();
  EXPECT_EQ(sink_->OutcomeCount(), 1u);
}

TEST_F(Contract, TheComponentMayBeReleasedFromInsideACallback) {
  // The sink holds the last reference and drops it from inside the outcome, on
  // the component's own thread.
  IDPSynchronizer* raw = sync_.Detach();
  raw->AddRef();  // the sink's
  std::promise<void> released;
  sink_->OnNextOutcome([&] {
    raw->Release();
    released.set_value();
  });
  sink_->Hold(true);
  ASSERT_EQ(raw->TestConnection(), S_OK);
  ASSERT_TRUE(sink_->WaitEntered());
  raw->Release();  // ours
  sink_->Hold(false);
  ASSERT_EQ(released.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(sink_->OutcomeCount(), 1u);
}

}  // namespace
}  // namespace cloudtest
