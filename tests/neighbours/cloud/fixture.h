// A synchronizer created by class id over a fresh root, with a sink that records
// every callback.
#pragma once

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/com/com.h"
#include "syncapi/synchronizer.h"
#include "tests/support/test_support.h"

namespace cloudtest {

struct Call {
  enum Kind { Result, Object, Event, List, Value } kind;
  HRESULT hr;
  LONG value = 0;
  std::thread::id thread;
  // For a list: the devices it held (id, name in UTF-8); count -1 when not a device list.
  long count = -1;
  std::vector<std::pair<std::string, std::string>> devices;

  static Call Of(Kind k, HRESULT hr, LONG value = 0) {
    Call c{};
    c.kind = k;
    c.hr = hr;
    c.value = value;
    return c;
  }
};

class TestSink final : public IDPSynchronizerNotify2 {
 public:
  HRESULT QueryInterface(REFIID iid, void** object) override;
  ULONG AddRef() override { return ref_.Add(); }
  ULONG Release() override;
  HRESULT OnResult(HRESULT hr) override { return Record(Call::Of(Call::Result, hr)); }
  HRESULT OnResultObject(HRESULT hr, IUnknown*) override { return Record(Call::Of(Call::Object, hr)); }
  HRESULT OnEvent(HRESULT hr) override { return Record(Call::Of(Call::Event, hr)); }
  HRESULT OnResultList(HRESULT hr, IUnknown* list) override;
  HRESULT OnResultValue(HRESULT hr, LONG value) override { return Record(Call::Of(Call::Value, hr, value)); }

  // Waits (up to 30 s) until n outcomes (callbacks other than events) have come.
  bool WaitOutcomes(size_t n);
  std::vector<Call> Calls();
  std::vector<Call> Outcomes();
  size_t OutcomeCount();

  // While held, callbacks block on entry (after saying they have entered).
  void Hold(bool on);
  bool WaitEntered();
  // Run inside the next outcome callback, on the component's thread.
  void OnNextOutcome(std::function<void()> f);

 private:
  HRESULT Record(Call c);
  com::RefCount ref_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Call> calls_;
  bool hold_ = false;
  bool entered_ = false;
  std::function<void()> next_;
};

class CloudTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Creates a component instance of the registered class.
  com::ComPtr<IDPSynchronizer> NewSynchronizer();
  // A BSTR that lives as long as the test.
  BSTR B(const std::string& cp932);
  // Writes the cloud's settings.ini.
  void Settings(const std::string& text);
  // Starts an asynchronous call, which must return S_OK, and waits for its outcome.
  Call Complete(const std::function<HRESULT()>& start);
  HRESULT CompleteHr(const std::function<HRESULT()>& start) { return Complete(start).hr; }
  // Registers a group (in the cloud directly) and logs the component in.
  void RegisterAndLogin(const std::string& group = "group001", const std::string& password = "secret01");
  // The local sync folders (on disk) and their system (CP932) paths.
  std::string Local(const std::string& folder) const { return share_ + "/" + folder; }
  void OpenFolders();
  std::string CloudFolder(const std::string& folder, const std::string& group = "group001") const;

  kdwtest::TempDir dir_;
  kdwtest::EnvScope root_{"KDW_ROOT", dir_.path()};
  std::string work_;   // the work folder
  std::string share_;  // work/Share
  com::ComPtr<IDPSynchronizer> sync_;
  com::ComPtr<TestSink> sink_;
  std::vector<com::Bstr> strings_;
};

// Writes a file (making its folders).
void Put(const std::string& path, const std::string& bytes);
bool Exists(const std::string& path);

}  // namespace cloudtest
