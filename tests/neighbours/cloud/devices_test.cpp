// Client devices, push notifications and the connection settings.
#include <filesystem>

#include "neighbours/cloud/store.h"
#include "platform/win/codepage.h"
#include "tests/neighbours/cloud/fixture.h"

namespace cloudtest {
namespace {

class Devices : public CloudTest {};

TEST_F(Devices, ListDeleteAndNotify) {
  RegisterAndLogin();
  // The device list reports names in UTF-8, so the expected name is converted from CP932 once and
  // compared as UTF-8.
  const std::string phone = win::Cp932ToUtf8("山田のスマホ");
  cloud::Device a, b;
  ASSERT_EQ(cloud::AddDevice("group001", phone, &a), S_OK);
  ASSERT_EQ(cloud::AddDevice("group001", "Tablet", &b), S_OK);

  Call list = Complete([&] { return sync_->GetDeviceList(); });
  EXPECT_EQ(list.kind, Call::List);
  EXPECT_EQ(list.hr, S_OK);
  ASSERT_EQ(list.count, 2);
  EXPECT_EQ(list.devices[0], std::make_pair(a.id, phone));
  EXPECT_EQ(list.devices[1], std::make_pair(b.id, std::string("Tablet")));

  // The array goes as soon as the call returns; the component took its copy.
  SAFEARRAY* ids = SafeArrayCreateVector(VT_BSTR, 0, 1);
  LONG i = 0;
  ASSERT_EQ(SafeArrayPutElement(ids, &i, B(a.id)), S_OK);
  HRESULT started = sync_->DeleteDevices(ids);
  SafeArrayDestroy(ids);
  ASSERT_EQ(started, S_OK);
  // Outcome 0 is the Login from RegisterAndLogin and outcome 1 is GetDeviceList, so the third
  // outcome is the deletion's.
  ASSERT_TRUE(sink_->WaitOutcomes(3));
  EXPECT_EQ(sink_->Outcomes()[2].hr, S_OK);
  ASSERT_EQ(cloud::ListDevices("group001").size(), 1u);
  // A null array is refused at once, with no outcome.
  EXPECT_EQ(sync_->DeleteDevices(nullptr), E_POINTER);
  SAFEARRAY* bad = SafeArrayCreateVector(VT_BSTR, 0, 1);
  // An id that looks like a path is refused as an argument, so no deletion is started.
  ASSERT_EQ(SafeArrayPutElement(bad, &i, B("../../account")), S_OK);
  EXPECT_EQ(sync_->DeleteDevices(bad), E_INVALIDARG);
  SafeArrayDestroy(bad);

  EXPECT_EQ(sync_->PushNotification(B("")), E_INVALIDARG);
  EXPECT_EQ(CompleteHr([&] { return sync_->PushNotification(B("新着FAXがあります。")); }), S_OK);
  std::vector<cloud::Message> notes = cloud::ListNotifications("group001");
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].text, win::Cp932ToUtf8("新着FAXがあります。"));
  // Only the tablet remains after the deletion, so the notification names just b as its target.
  EXPECT_EQ(notes[0].Header("Devices"), b.id);

  // A group that went away gives a failure through OnResult, not a list.
  std::filesystem::remove_all(dir_ / "cloud/groups/group001");
  Call gone = Complete([&] { return sync_->GetDeviceList(); });
  EXPECT_EQ(gone.kind, Call::Result);
  EXPECT_EQ(gone.hr, E_FAIL);
}

class Connection : public CloudTest {
 protected:
  HRESULT SetProxy(LONG service, const std::string& server, LONG port, BOOL cred, const std::string& user = "") {
    // The last BSTR is always empty, and the user defaults to empty.
    return sync_->SetProxy(service, B(server), port, cred, B(user), B(""));
  }
};

TEST_F(Connection, ProxySettingsAreChecked) {
  struct Case {
    LONG service;
    const char* server;
    LONG port;
    HRESULT expected;
  } cases[] = {
      {8080, "proxy.example.jp", 8080, E_INVALIDARG}, {443, "", 8080, E_INVALIDARG},
      {443, "proxy.example.jp", 0, E_INVALIDARG},     {80, "proxy.example.jp", 65536, E_INVALIDARG},
      {443, "bad host", 8080, E_INVALIDARG},          {443, "proxy.example.jp", 8080, S_OK},
      {443, "proxy.example.jp", 8080, S_FALSE},       {80, "proxy.example.jp", 8080, S_OK},
  };
  // Identical settings repeated give S_FALSE, and a valid change from 443 to 80 gives S_OK again;
  // a wrong service, empty or spaced server, port 0 or 65536 is refused.
  for (const Case& c : cases)
    EXPECT_EQ(SetProxy(c.service, c.server, c.port, FALSE), c.expected) << c.server << ":" << c.port;
  EXPECT_EQ(sync_->ClearProxy(), S_OK);
  // A second clear finds nothing to clear and gives S_FALSE.
  EXPECT_EQ(sync_->ClearProxy(), S_FALSE);
}

}  // namespace
}  // namespace cloudtest
