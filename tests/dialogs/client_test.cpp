// What a dialog holds of the synchronizer and the sink: one reference of its
// own to each, and the token of its one request.
#include "app/engine/app_messages.h"
#include "dialogs/logic/sync_client.h"
#include "platform/win/window.h"
#include "tests/app/engine/engine_fixture.h"

namespace {

// Checks how CSyncClient holds the bridge's synchronizer and sink and how it tracks its single
// request. Count reads a COM object's reference count through an AddRef and Release pair, which
// leaves the count unchanged. StartRequest calls the given lambda on the synchronizer and, when
// that succeeds, keeps the sink's token and points the sink at the target window. TakeCompletion
// accepts a notification's lParam only when it carries that token and the expected operation, and
// DropRequest gives the request up. A client refuses a second start of its own, and the
// synchronizer refuses another client's start while one is running.
ULONG Count(IUnknown* object) {
  object->AddRef();
  return object->Release();
}

// Each test starts with the bridge created, so Sync and Sink return live objects.
class ClientTest : public apptest::BridgeTest {
 protected:
  void SetUp() override {
    BridgeTest::SetUp();
    ASSERT_TRUE(Create());
  }
  IDPSynchronizer* Sync() const { return bridge_->Synchronizer(); }
  CSynchronizerNotify* Sink() const { return bridge_->Notify(); }
};

TEST_F(ClientTest, EachHolderKeepsOneReferenceAndTheLendersCountStays) {
  // Baselines are taken before any client exists, because the bridge itself already holds
  // references.
  ULONG sync = Count(Sync()), sink = Count(Sink());
  {
    CSyncClient a;
    a.SetSynchronizer(Sync(), Sink());
    EXPECT_EQ(Count(Sync()), sync + 1);
    EXPECT_EQ(Count(Sink()), sink + 1);
    a.SetSynchronizer(Sync(), Sink());  // the same again: nothing changes
    EXPECT_EQ(Count(Sync()), sync + 1);
    {
      CSyncClient b;
      b.SetSynchronizer(a.Synchronizer(), a.Notify());  // lent on by a dialog
      EXPECT_EQ(Count(Sink()), sink + 2);
    }
    // b's reference went away with its destructor.
    EXPECT_EQ(Count(Sink()), sink + 1);
    auto* other = new CSynchronizerNotify;  // count 1, ours
    a.SetSynchronizer(Sync(), other);
    EXPECT_EQ(Count(Sink()), sink);  // the old one released
    EXPECT_EQ(Count(other), 2u);
    // Passing null for both releases what the client held, bringing each count back by one.
    a.SetSynchronizer(nullptr, nullptr);
    EXPECT_EQ(Count(Sync()), sync);
    EXPECT_EQ(Count(other), 1u);
    // Our own reference, and the last one.
    other->Release();
    // Left set on purpose, so the destructor must do the release; the counts after the scope check
    // that.
    a.SetSynchronizer(Sync(), Sink());
  }
  EXPECT_EQ(Count(Sync()), sync);
  EXPECT_EQ(Count(Sink()), sink);
}

TEST_F(ClientTest, OnlyTheOutcomeOfItsOwnRequestIsTaken) {
  CSyncClient client;
  client.SetSynchronizer(Sync(), Sink());
  // Refused at once: nothing is pending and the sink's token is spent.
  HRESULT hr = client.StartRequest(target_, WM_SYNC_NOTIFY, SYNCOP_LOGIN, [](IDPSynchronizer* s) {
    com::Bstr bad = com::Bstr::FromCp932("x");
    return s->Login(bad.Get(), bad.Get());
  });
  // The synchronizer's own refusal is returned as is.
  EXPECT_EQ(hr, E_INVALIDARG);
  EXPECT_FALSE(client.RequestPending());
  EXPECT_EQ(Sink()->CurrentToken(), 0u);

  hr = client.StartRequest(target_, WM_SYNC_NOTIFY, SYNCOP_LOGOUT, [](IDPSynchronizer* s) { return s->Logout(); });
  ASSERT_EQ(hr, S_OK);
  // A started request has a non-zero token, and the sink now posts to target_.
  UINT token = client.PendingToken();
  EXPECT_NE(token, 0u);
  EXPECT_EQ(Sink()->Window(), target_);
  // The lParam carries the token in its high 32 bits and the operation in its low 32; token 5 with
  // operation 2 gives 0x0000000500000002.
  auto lp = [](UINT t, int op) { return static_cast<LPARAM>((static_cast<std::uint64_t>(t) << 32) | static_cast<UINT>(op)); };
  // Each mismatch is refused: a different token, a different operation in the message, a different
  // expected operation, and token 0.
  EXPECT_FALSE(client.TakeCompletion(lp(token + 1, SYNCOP_LOGOUT), SYNCOP_LOGOUT));
  EXPECT_FALSE(client.TakeCompletion(lp(token, SYNCOP_EVENT), SYNCOP_LOGOUT));
  EXPECT_FALSE(client.TakeCompletion(lp(token, SYNCOP_LOGOUT), SYNCOP_LOGIN));
  EXPECT_FALSE(client.TakeCompletion(lp(0, SYNCOP_LOGOUT), SYNCOP_LOGOUT));
  EXPECT_TRUE(client.TakeCompletion(lp(token, SYNCOP_LOGOUT), SYNCOP_LOGOUT));
  EXPECT_FALSE(client.TakeCompletion(lp(token, SYNCOP_LOGOUT), SYNCOP_LOGOUT));  // once
  // The completion itself still reaches target_ as WM_SYNC_NOTIFY.
  ASSERT_TRUE(PumpUntil([&] {
    for (auto& [m, w] : passed_)
      if (m == WM_SYNC_NOTIFY) return true;
    return false;
  }));

  // Given up: the sink spends the token, so the outcome would carry none.
  ASSERT_EQ(client.StartRequest(target_, WM_SYNC_NOTIFY, SYNCOP_LOGOUT, [](IDPSynchronizer* s) { return s->Logout(); }),
            S_OK);
  // Dropping clears the pending state and the sink's token.
  client.DropRequest();
  EXPECT_FALSE(client.RequestPending());
  EXPECT_EQ(Sink()->CurrentToken(), 0u);
}

// A message target that keeps the sink's messages it is sent.
struct Recorder {
  struct Seen {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
  };
  // Stores this object as the window's user data so that Proc can find the recorder.
  Recorder() { hwnd = CreateWindowTargetA("KdwClientTestRecorder", nullptr, &Proc, this); }
  ~Recorder() { DestroyWindow(hwnd); }
  static LRESULT Proc(HWND h, UINT message, WPARAM wParam, LPARAM lParam) {
    // self is null until the user data is set; only the sink's two message kinds are kept.
    auto* self = static_cast<Recorder*>(GetWindowUserData(h));
    if (self && (message == WM_SYNC_NOTIFY || message == WM_SYNC_JOB_DONE)) self->seen.push_back({message, wParam, lParam});
    return 0;
  }
  HWND hwnd = nullptr;
  std::vector<Seen> seen;
};

TEST_F(ClientTest, ARefusedStartNeverCostsTheRequestUnderWayItsOutcome) {
  // Delays the reset so the first request is still running while the others try to start.
  CloudSettings("[Mode]\nResetPassword=delay\nDelayMs=1000\n");
  Recorder mine, other;
  CSyncClient first, second;
  first.SetSynchronizer(Sync(), Sink());
  second.SetSynchronizer(Sync(), Sink());
  auto reset = [](IDPSynchronizer* s) {
    com::Bstr group = com::Bstr::FromCp932("group001");
    return s->ResetPassword(group.Get());
  };
  ASSERT_EQ(first.StartRequest(mine.hwnd, WM_SYNC_NOTIFY, SYNCOP_RESET_PASSWORD, reset), S_OK);
  UINT token = first.PendingToken();
  // Its own second start calls nothing.
  bool called = false;
  // A client with a request pending returns E_PENDING without calling the lambda and keeps its
  // token.
  EXPECT_EQ(first.StartRequest(mine.hwnd, WM_SYNC_NOTIFY, SYNCOP_LOGOUT, [&](IDPSynchronizer*) {
    called = true;
    return S_OK;
  }),
            E_PENDING);
  EXPECT_FALSE(called);
  EXPECT_EQ(first.PendingToken(), token);
  // Another's start, refused by the synchronizer while the first runs.
  EXPECT_EQ(second.StartRequest(other.hwnd, WM_SYNC_JOB_DONE, SYNCOP_LOGOUT, [](IDPSynchronizer* s) { return s->Logout(); }),
            E_UNEXPECTED);
  EXPECT_FALSE(second.RequestPending());
  // The refused start left the sink's window and token as the first request set them.
  EXPECT_EQ(Sink()->Window(), mine.hwnd);
  EXPECT_EQ(Sink()->CurrentToken(), token);
  ASSERT_TRUE(PumpUntil([&] { return !mine.seen.empty(); }, 20000, 200));
  ASSERT_EQ(mine.seen.size(), 1u);
  EXPECT_EQ(mine.seen[0].message, WM_SYNC_NOTIFY);
  EXPECT_EQ(SyncNotifyResult(mine.seen[0].wParam), S_OK);
  // The notification's lParam matches the first client's token and operation.
  EXPECT_TRUE(first.TakeCompletion(mine.seen[0].lParam, SYNCOP_RESET_PASSWORD));
  // The second target never received a WM_SYNC_JOB_DONE.
  EXPECT_TRUE(other.seen.empty());
}

TEST_F(ClientTest, WithoutASynchronizerNothingIsCalled) {
  CSyncClient client;
  bool called = false;
  // With no synchronizer set, the client returns E_UNEXPECTED and never calls the lambda.
  EXPECT_EQ(client.StartRequest(target_, WM_SYNC_NOTIFY, SYNCOP_LOGOUT, [&](IDPSynchronizer*) {
    called = true;
    return S_OK;
  }),
            E_UNEXPECTED);
  EXPECT_FALSE(called);
}

}  // namespace
