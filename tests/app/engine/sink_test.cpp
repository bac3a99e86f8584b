// The notification sink: what it posts, its request token, the device list.
#include "app/engine/app_messages.h"
#include "platform/win/window.h"
#include "tests/app/engine/engine_fixture.h"

namespace apptest {
namespace {

// A device list whose reads can be made to fail.
class FakeList final : public IDPDeviceList {
 public:
  // Answers IUnknown always and IDPDeviceList only while answersList is set; each answered query
  // adds a reference, and a null out-pointer gives E_POINTER.
  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (!(iid == IID_IUnknown) && !(answersList && iid == IID_IDPDeviceList)) return E_NOINTERFACE;
    AddRef();
    *object = static_cast<IDPDeviceList*>(this);
    return S_OK;
  }
  // Counting goes through com::RefCount, so tests can read the count with ref.Value().
  ULONG AddRef() override { return ref.Add(); }
  ULONG Release() override { return ref.Drop(); }  // lives on the test's stack
  // Writes the count even when it reports failure, so the sink has to go by the HRESULT.
  HRESULT GetCount(ULONG* count) override {
    *count = static_cast<ULONG>(names.size());
    return countFails ? E_FAIL : S_OK;
  }
  // Index badId gets a null BSTR and E_FAIL; the default 99 lies past the three names, so no id
  // fails unless a test sets it.
  HRESULT GetId(ULONG i, BSTR* id) override {
    *id = i == badId ? nullptr : com::BstrFromCp932("id" + std::to_string(i));
    return i == badId ? E_FAIL : S_OK;
  }
  HRESULT GetName(ULONG i, BSTR* name) override {
    *name = com::BstrFromCp932(names[i]);
    return S_OK;
  }
  com::RefCount ref;
  std::vector<std::string> names{"iPhone", "タブレット", "Android"};
  bool answersList = true, countFails = false;
  ULONG badId = 99;
};

// One posted message decoded: the HRESULT from wParam, the operation and token from lParam.
struct Posted {
  UINT message;
  HRESULT hr;
  int op;
  UINT token;
};

class Sink : public CoreTest {
 protected:
  // Each test gets a fresh window target and a sink posting to it.
  void SetUp() override {
    CoreTest::SetUp();
    target_ = CreateWindowTargetA("KdwSinkTest", nullptr, nullptr, nullptr);
    sink_.Attach(new CSynchronizerNotify);
    sink_->SetWindow(target_);
  }
  void TearDown() override {
    // The sink is released before its window is destroyed.
    sink_.Reset();
    DestroyWindow(target_);
    CoreTest::TearDown();
  }
  // Drains every message queued for target_, so each call sees only what was posted since the
  // last.
  std::vector<Posted> Take() {
    std::vector<Posted> out;
    MSG m;
    while (PeekMessageA(&m, target_, 0, 0, PM_REMOVE))
      out.push_back({m.message, SyncNotifyResult(m.wParam), SyncNotifyOperation(m.lParam), SyncNotifyToken(m.lParam)});
    return out;
  }
  std::vector<std::string> Names() {
    std::vector<std::string> n;
    for (const CDeviceInfo& d : sink_->Devices()) n.push_back(d.id + ":" + d.name);
    return n;
  }
  HWND target_ = nullptr;
  com::ComPtr<CSynchronizerNotify> sink_;
};

TEST_F(Sink, QueryInterfaceAnswersItsTwoInterfaces) {
  // A null out-pointer is refused with E_INVALIDARG.
  EXPECT_EQ(sink_->QueryInterface(IID_IUnknown, nullptr), E_INVALIDARG);
  void* p = nullptr;
  EXPECT_EQ(sink_->QueryInterface(IID_IDPSynchronizerNotify2, &p), S_OK);
  EXPECT_EQ(p, static_cast<IDPSynchronizerNotify2*>(sink_.Get()));
  // The successful query added a reference; Release gives it back.
  sink_->Release();
  EXPECT_EQ(sink_->QueryInterface(IID_IDPDeviceList, &p), E_NOINTERFACE);
  EXPECT_EQ(p, nullptr);
}

TEST_F(Sink, EveryCallbackPostsItsResultOperationAndToken) {
  sink_->SetMessage(WM_SYNC_NOTIFY);
  UINT token = sink_->BeginRequest(target_, WM_SYNC_REQUEST_DONE, SYNCOP_LOGIN);
  EXPECT_NE(token, 0u);
  sink_->OnEvent(S_OK);
  sink_->OnResult(static_cast<HRESULT>(0xA0011013u));
  sink_->OnResult(S_OK);  // a second outcome for the same request: stray
  sink_->OnResultValue(S_FALSE, 7);
  std::vector<Posted> p = Take();
  // Four posts: the event, the first result, the stray second one and the value result.
  ASSERT_EQ(p.size(), 4u);
  EXPECT_EQ(p[0].message, WM_SYNC_REQUEST_DONE);
  EXPECT_EQ(p[0].op, SYNCOP_EVENT);  // whatever the operation
  EXPECT_EQ(p[0].token, token);      // an event does not spend the token
  EXPECT_EQ(p[1].hr, static_cast<HRESULT>(0xA0011013u));
  EXPECT_EQ(p[1].op, SYNCOP_LOGIN);
  EXPECT_EQ(p[1].token, token);
  // The first result spent the token, so the stray one carries 0.
  EXPECT_EQ(p[2].token, 0u);
  EXPECT_EQ(p[3].hr, S_FALSE);
  EXPECT_EQ(sink_->LastValue(), 7);
  // A new request gets a different token and may name its own message.
  UINT next = sink_->BeginRequest(target_, WM_SYNC_NOTIFY, SYNCOP_LOGOUT);
  EXPECT_NE(next, token);
  sink_->EndRequest();  // given up: its outcome carries no token
  sink_->OnResult(S_OK);
  p = Take();
  ASSERT_EQ(p.size(), 1u);
  EXPECT_EQ(p[0].message, WM_SYNC_NOTIFY);
  EXPECT_EQ(p[0].token, 0u);
}

TEST_F(Sink, ARefusedCallPointsTheSinkBackAtTheRequestUnderWay) {
  HWND other = CreateWindowTargetA("KdwSinkTestOther", nullptr, nullptr, nullptr);
  auto takeOther = [&] {
    std::vector<Posted> out;
    MSG m;
    while (PeekMessageA(&m, other, 0, 0, PM_REMOVE))
      out.push_back({m.message, SyncNotifyResult(m.wParam), SyncNotifyOperation(m.lParam), SyncNotifyToken(m.lParam)});
    return out;
  };
  UINT mine = sink_->BeginRequest(target_, WM_SYNC_NOTIFY, SYNCOP_RESET_PASSWORD);
  UINT refused = sink_->BeginRequest(other, WM_SYNC_JOB_DONE, SYNCOP_LOGIN);
  // The refused request had displaced the one under way; refusing it by its token restores that
  // request's window, message, operation and token.
  sink_->RefuseRequest(refused);
  EXPECT_EQ(sink_->Window(), target_);
  EXPECT_EQ(sink_->Message(), WM_SYNC_NOTIFY);
  EXPECT_EQ(sink_->Operation(), SYNCOP_RESET_PASSWORD);
  EXPECT_EQ(sink_->CurrentToken(), mine);
  sink_->OnResult(S_FALSE);
  std::vector<Posted> p = Take();
  ASSERT_EQ(p.size(), 1u);
  EXPECT_EQ(p[0].op, SYNCOP_RESET_PASSWORD);
  EXPECT_EQ(p[0].token, mine);

  // The outcome came in the moment the refused call had the sink: it goes on to its owner.
  mine = sink_->BeginRequest(target_, WM_SYNC_NOTIFY, SYNCOP_RESET_PASSWORD);
  refused = sink_->BeginRequest(other, WM_SYNC_JOB_DONE, SYNCOP_LOGIN);
  // The outcome arrives between Begin and Refuse, so it is posted to both windows: the owner's
  // copy carries its token, and afterwards no token is current.
  sink_->OnResult(static_cast<HRESULT>(0x0A001104));
  sink_->RefuseRequest(refused);
  p = Take();
  ASSERT_EQ(p.size(), 1u);
  EXPECT_EQ(p[0].message, WM_SYNC_NOTIFY);
  EXPECT_EQ(p[0].hr, static_cast<HRESULT>(0x0A001104));
  EXPECT_EQ(p[0].op, SYNCOP_RESET_PASSWORD);
  EXPECT_EQ(p[0].token, mine);
  EXPECT_EQ(takeOther().size(), 1u);  // the refused one's copy, which its caller ignores
  EXPECT_EQ(sink_->CurrentToken(), 0u);

  // A refusal after another request has begun changes nothing.
  refused = sink_->BeginRequest(other, WM_SYNC_JOB_DONE, SYNCOP_LOGIN);
  UINT next = sink_->BeginRequest(target_, WM_SYNC_NOTIFY, SYNCOP_LOGOUT);
  // The refused token is no longer current, so nothing is restored.
  sink_->RefuseRequest(refused);
  EXPECT_EQ(sink_->CurrentToken(), next);
  EXPECT_EQ(sink_->Window(), target_);
  EXPECT_EQ(sink_->Operation(), SYNCOP_LOGOUT);
  DestroyWindow(other);
}

TEST_F(Sink, ADeviceListIsReadOnlyForTheDeviceListOperation) {
  FakeList list;
  // Under any other operation the list is ignored, though the result is still posted.
  sink_->SetOperation(SYNCOP_LOGIN);
  sink_->OnResultList(S_OK, &list);
  EXPECT_FALSE(sink_->DeviceListReceived());
  EXPECT_TRUE(sink_->Devices().empty());
  EXPECT_EQ(Take().size(), 1u);  // still posted

  sink_->SetOperation(SYNCOP_DEVICE_LIST);
  list.badId = 1;  // a device whose id cannot be read is left out
  sink_->OnResultList(S_OK, &list);
  EXPECT_TRUE(sink_->DeviceListReceived());
  EXPECT_EQ(Names(), (std::vector<std::string>{"id0:iPhone", "id2:Android"}));
  // Back at 1: the sink kept none of the references it took while reading.
  EXPECT_EQ(list.ref.Value(), 1u);  // every reference given back
  EXPECT_EQ(Take().size(), 1u);

  // Clearing empties the list but leaves DeviceListReceived set.
  sink_->ClearDeviceList();
  EXPECT_TRUE(sink_->Devices().empty());
  EXPECT_TRUE(sink_->DeviceListReceived());  // the flag stays
}

TEST_F(Sink, AListWithoutTheInterfaceOrACountLeavesTheListAsItWas) {
  sink_->SetOperation(SYNCOP_DEVICE_LIST);
  FakeList noInterface;
  noInterface.answersList = false;
  // A list without the interface, one whose count fails, and a failed result with no list: none
  // changes the list or the flag, and each still posts.
  sink_->OnResultList(S_OK, &noInterface);
  FakeList noCount;
  noCount.countFails = true;
  sink_->OnResultList(S_OK, &noCount);
  sink_->OnResultList(E_FAIL, nullptr);
  EXPECT_FALSE(sink_->DeviceListReceived());
  EXPECT_TRUE(sink_->Devices().empty());
  EXPECT_EQ(Take().size(), 3u);
}

TEST_F(Sink, TheSameResultObjectTwiceKeepsOneReference) {
  FakeList object;
  // The second call with the same object takes no extra reference, so the count stays 2.
  sink_->OnResultObject(S_OK, &object);
  sink_->OnResultObject(S_OK, &object);
  EXPECT_EQ(object.ref.Value(), 2u);
  FakeList other;
  // A different object replaces the one held: the first drops back to 1 and the new one rises to
  // 2.
  sink_->OnResultObject(S_OK, &other);
  EXPECT_EQ(object.ref.Value(), 1u);
  EXPECT_EQ(other.ref.Value(), 2u);
  sink_.Reset();  // the last reference goes: the object with it
  EXPECT_EQ(other.ref.Value(), 1u);
}

}  // namespace
}  // namespace apptest
