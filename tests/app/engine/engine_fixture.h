// The application core's tests: one laid-out fax-server root for the whole test
// program (the record files' paths are built once per process), made fresh for
// each test; a core with its folders and paths; the test clock; a view and a
// main-window host that record what reaches them; a worker thread driven while
// this thread pumps.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/engine/app_core.h"
#include "app/engine/main_view.h"
#include "app/engine/main_window_host.h"
#include "app/engine/sync_bridge.h"
#include "app/engine/sync_notify.h"
#include "app/engine/thread_call.h"
#include "platform/win/message_loop.h"
#include "platform/win/time.h"
#include "tests/support/test_support.h"

namespace apptest {

// The root (on disk) and a path below it, on disk and as the system names it.
const std::string& Root();
std::string Native(const std::string& rel);
std::string Sys(const std::string& rel);
// The synchronizer stand-in's library, as registered for the class.
const char* ComponentPath();
// The root as kdw-faxroot lays it out, without settings, records, cloud or work
// folders of earlier tests; the program-wide flags as at start.
void FreshRoot();
void ResetFlags();

// A window of the fax engine's class for the object's life: to the manager
// the engine runs (tests of windows whose subject is not the engine).
class FaxEngineWindow {
 public:
  FaxEngineWindow();
  ~FaxEngineWindow();
  FaxEngineWindow(const FaxEngineWindow&) = delete;
  FaxEngineWindow& operator=(const FaxEngineWindow&) = delete;

 private:
  HWND window_ = nullptr;
};

// What a view was asked to do, in order, and on which thread.
struct ViewCall {
  std::string what;  // "add", "remove", "clients", "image", "guide"
  int id = 0;        // record id, row, or the guide's colour
  std::string text;  // the guide's text, the client names joined by ","
  std::thread::id thread;
};

// A view whose calls run on the thread that made it (through CThreadCall), as a
// window's would on the user-interface thread.
class FakeView final : public IMainView {
 public:
  void AddActionRow(const ActionRecord& record) override;
  void RemoveActionRow(int id) override;
  void FillClientList(const std::vector<CDeviceInfo>& devices) override;
  void SetClientRowImage(int row, bool on) override;
  void SetGuideText(GuideColour colour, const std::string& text) override;
  std::vector<ViewCall> Calls();
  bool throwOnFill = false;

 private:
  void Record(ViewCall c);
  CThreadCall ui_;
  std::mutex m_;
  std::vector<ViewCall> calls_;
};

class FakeHost final : public IMainWindowHost {
 public:
  IMainView* View() override { return view; }
  void ShowRecordCount(const char* paneText) override { count = paneText; }
  void OpenSettings() override { ++settings; }
  void MarkCycleDue() override { ++cycleDue; }
  void CloseForGood() override { ++closes; }
  int MessageBox(const char* text, const char* caption, UINT type) override;

  IMainView* view = nullptr;
  std::string count;
  int settings = 0, cycleDue = 0, closes = 0;
  struct Box {
    std::string text, caption;
    UINT type;
  };
  std::vector<Box> boxes;
};

class CoreTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // KDWCRV.LOG as it stands (CP932).
  static std::string EventLog();
  // A value of the fax server's settings (KDWENV.INI).
  static std::string FaxSetting(const char* section, const char* key);
  static void SetFaxSetting(const char* section, const char* key, const char* value);
  // Writes KDW_ROOT/cloud/settings.ini (the stand-in's behaviour modes).
  static void CloudSettings(const std::string& text);

  // Runs fn on a new thread while this one pumps its messages and timers,
  // moving the test clock on by advanceMs at each turn (0: time stands still)
  // until it has moved untilMs in all (0: no end), so that a starved thread
  // cannot let it run on to a watchdog; returns fn's result.
  static BOOL OnWorker(const std::function<BOOL()>& fn, DWORD advanceMs = 0, DWORD untilMs = 0);
  // Pumps this thread until done() or about timeoutMs of real time, the test
  // clock moved on as above.
  static bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 20000, DWORD advanceMs = 0,
                        DWORD untilMs = 0);

  std::unique_ptr<kdwtest::TestClockScope> clock_;
  std::unique_ptr<CAppCore> core_;
};

// A core test with the request bridge on a message target of this thread, the
// synchronizer created (unless the test says otherwise) and an account group
// "group001" / "secret01" in the cloud and in CRV.INI.
class BridgeTest : public CoreTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  static LRESULT TargetProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  // Creates the synchronizer; false with the test failed when it did not work.
  bool Create();

  FakeView view_;
  FakeHost host_;
  std::unique_ptr<CSyncBridge> bridge_;
  HWND target_ = nullptr;
  // Messages the target got that the bridge did not consume.
  std::vector<std::pair<UINT, WPARAM>> passed_;
};

}  // namespace apptest
