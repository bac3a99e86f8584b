// What a dialog holds of the synchronizer and the sink: one reference of its
// own to each, and the token of its one request.
#include "app/engine/app_messages.h"
#include "dialogs/logic/sync_client.h"
#include "tests/app/engine/engine_fixture.h"

namespace {

ULONG Count(IUnknown* object) {
  object->AddRef();
  return object->Release();
}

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
    EXPECT_EQ(Count(Sink()), sink + 1);
    auto* other = new CSynchronizerNotify;  // count 1, ours
    a.SetSynchronizer(Sync(), other);
    EXPECT_EQ(Count(Sink()), sink);  // the old one released
    EXPECT_EQ(Count(other), 2u);
    a.SetSynchronizer(nullptr, nullptr);
    EXPECT_EQ(Count(Sync()), sync);
    EXPECT_EQ(Count(other), 1u);
    other->Release();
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
  EXPECT_EQ(hr, E_INVALIDARG);
  EXPECT_FALSE(client.RequestPending());
  EXPECT_EQ(Sink()->CurrentToken(), 0u);

  hr = client.StartRequest(target_, WM_SYNC_NOTIFY, SYNCOP_LOGOUT, [](IDPSynchronizer* s) { return s->Logout(); });
  ASSERT_EQ(hr, S_OK);
  UINT token = client.PendingToken();
  EXPECT_NE(token, 0u);
  EXPECT_EQ(Sink()->Window(), target_);
  auto lp = [](UINT t, int op) { return static_cast<LPARAM>((static_cast<std::uint64_t>(t) << 32) | static_cast<UINT>(op)); };
  EXPECT_FALSE(client.TakeCompletion(lp(token + 1, SYNCOP_LOGOUT), SYNCOP_LOGOUT));
  EXPECT_FALSE(client.TakeCompletion(lp(token, SYNCOP_EVENT), SYNCOP_LOGOUT));
  EXPECT_FALSE(client.TakeCompletion(lp(token, SYNCOP_LOGOUT), SYNCOP_LOGIN));
  EXPECT_FALSE(client.TakeCompletion(lp(0, SYNCOP_LOGOUT), SYNCOP_LOGOUT));
  EXPECT_TRUE(client.TakeCompletion(lp(token, SYNCOP_LOGOUT), SYNCOP_LOGOUT));
  EXPECT_FALSE(client.TakeCompletion(lp(token, SYNCOP_LOGOUT), SYNCOP_LOGOUT));  // once
  ASSERT_TRUE(PumpUntil([&] {
    for (auto& [m, w] : passed_)
      if (m == WM_SYNC_NOTIFY) return true;
    return false;
  }));

  // Given up: the sink spends the token, so the outcome would carry none.
  ASSERT_EQ(client.StartRequest(target_, WM_SYNC_NOTIFY, SYNCOP_LOGOUT, [](IDPSynchronizer* s) { return s->Logout(); }),
            S_OK);
  client.DropRequest();
  EXPECT_FALSE(client.RequestPending());
  EXPECT_EQ(Sink()->CurrentToken(), 0u);
}

TEST_F(ClientTest, WithoutASynchronizerNothingIsCalled) {
  CSyncClient client;
  bool called = false;
  EXPECT_EQ(client.StartRequest(target_, WM_SYNC_NOTIFY, SYNCOP_LOGOUT, [&](IDPSynchronizer*) {
    called = true;
    return S_OK;
  }),
            E_UNEXPECTED);
  EXPECT_FALSE(called);
}

}  // namespace
