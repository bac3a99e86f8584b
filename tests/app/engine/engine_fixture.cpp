/*
 * Sets up the shared ground for the engine tests. A global environment makes one temporary root
 * for the whole run, exports it as KDW_ROOT, registers the app messages and registers the built
 * cloud component as the in-process server. FreshRoot wipes the root's working folders, lays out a
 * fax root again and resets the global flags. CoreTest adds a test clock and a CAppCore on top of
 * that, and BridgeTest adds a window target whose procedure passes messages to a CSyncBridge.
 * OnWorker runs code on a thread of its own while the test thread keeps pumping messages until
 * that code returns.
 */
#include "tests/app/engine/engine_fixture.h"

#include <stdlib.h>

#include <chrono>
#include <filesystem>

#include "app/engine/app_flags.h"
#include "app/engine/app_messages.h"
#include "app/engine/event_once.h"
#include "app/engine/sync_request.h"
#include "app/engine/waiting_notices.h"
#include "faxapi/kdw_env.h"
#include "neighbours/cloud/store.h"
#include "neighbours/faxserver/faxroot/fax_root.h"
#include "platform/com/creation.h"
#include "platform/win/message_loop.h"
#include "platform/win/path.h"
#include "platform/win/window.h"
#include "tests/support/built_file.h"

namespace apptest {
namespace {

namespace fs = std::filesystem;

// SetUp and TearDown run once around all tests, and root_ is static so that the free function
// Root() can read the path.
class RootEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    dir_ = std::make_unique<kdwtest::TempDir>();
    root_ = dir_->path();
    setenv("KDW_ROOT", root_.c_str(), 1);
    RegisterAppMessages();
    ASSERT_EQ(com::RegisterInprocServer(CLSID_DPSynchronizer, kdwtest::BuiltFile(KDW_CLOUD_COMPONENT), "DPSynchronizer Class"), S_OK);
  }
  void TearDown() override {
    unsetenv("KDW_ROOT");
    dir_.reset();
  }
  static std::string root_;

 private:
  std::unique_ptr<kdwtest::TempDir> dir_;
};

std::string RootEnvironment::root_;
// AddGlobalTestEnvironment takes ownership of the environment, and the call runs during static
// initialisation, before any test starts.
[[maybe_unused]] ::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new RootEnvironment);

}  // namespace

// Puts every global engine flag, the waiting notices and the events of the run back to their start
// values, so that no state carries over from one test into the next.
void ResetFlags() {
  g_hMainWnd = nullptr;
  g_pView = nullptr;
  g_bClosing = false;
  g_bInSettings = false;
  g_hWorkerThread = nullptr;
  g_bOutboxDue = false;
  g_dwLastOutboxTick = 0xFFFFFFFFu;
  g_nSkipTicks = 0;
  g_bInitialSyncDone = false;
  g_bOpenEventLog = false;
  g_bComReady = false;
  g_bAccountVerified = false;
  g_bSyncFoldersOpen = false;
  for (auto& f : g_bSyncFolderOpen) f = false;
  ClearWaiting();
  ForgetEventsOfRun();
}

void FreshRoot() {
  std::error_code ec;
  // The error_code overload is used so that a folder that does not exist yet is skipped instead of
  // throwing.
  for (const char* rel : {"faxserver/settings", "faxserver/data", "faxserver/driver", "cloud", "faxserver/result"})
    fs::remove_all(Native(rel), ec);
  std::string error;
  ASSERT_TRUE(kdwstandin::LayOutFaxRoot(Root(), "", &error)) << error;
  ResetFlags();
}

const std::string& Root() { return RootEnvironment::root_; }
std::string Native(const std::string& rel) { return Root() + "/" + rel; }
std::string Sys(const std::string& rel) { return win::FromNativePath(Native(rel)); }
const char* ComponentPath() { return kdwtest::BuiltFile(KDW_CLOUD_COMPONENT); }

// Makes a window with this class and title and no procedure; the destructor destroys it only if it
// was created.
FaxEngineWindow::FaxEngineWindow() : window_(CreateWindowTargetA("CLS_FAX32_ofKD16", "KDWFAX32", nullptr, nullptr)) {}
FaxEngineWindow::~FaxEngineWindow() {
  if (window_) DestroyWindow(window_);
}

// --- FakeView and FakeHost ------------------------------------------------------------

void FakeView::Record(ViewCall c) {
  // The thread id is stamped inside ui_.Run, so each call records the thread that ui_ ran it on;
  // the mutex guards calls_ against Calls() reading it at the same time.
  ui_.Run([&] {
    c.thread = std::this_thread::get_id();
    std::lock_guard<std::mutex> g(m_);
    calls_.push_back(c);
  });
}

void FakeView::AddActionRow(const ActionRecord& r) { Record({"add", r.nId, r.strText, {}}); }
void FakeView::RemoveActionRow(int id) { Record({"remove", id, "", {}}); }
void FakeView::FillClientList(const std::vector<CDeviceInfo>& devices) {
  // Lets a test make the fill fail with std::bad_alloc before anything is recorded.
  if (throwOnFill) throw std::bad_alloc();
  std::string names;
  // Names are joined by commas, so devices "a" and "b" are recorded as "a,b".
  for (const CDeviceInfo& d : devices) names += (names.empty() ? "" : ",") + d.name;
  Record({"clients", static_cast<int>(devices.size()), names, {}});
}
void FakeView::SetClientRowImage(int row, bool on) { Record({"image", row, on ? "on" : "off", {}}); }
void FakeView::SetGuideText(GuideColour colour, const std::string& text) {
  Record({"guide", static_cast<int>(colour), text, {}});
}
std::vector<ViewCall> FakeView::Calls() {
  std::lock_guard<std::mutex> g(m_);
  return calls_;
}

int FakeHost::MessageBox(const char* text, const char* caption, UINT type) {
  // Every box is recorded and answered with 1.
  boxes.push_back({text, caption, type});
  return 1;
}

// --- CoreTest ---------------------------------------------------------------------------

void CoreTest::SetUp() {
  // ASSERT_NO_FATAL_FAILURE stops SetUp if laying out the fax root fails.
  ASSERT_NO_FATAL_FAILURE(FreshRoot());
  clock_ = std::make_unique<kdwtest::TestClockScope>();
  core_ = std::make_unique<CAppCore>();
  core_->CreateFolders();
  core_->BuildPaths();
}

void CoreTest::TearDown() {
  core_.reset();
  clock_.reset();
  ResetFlags();
}

std::string CoreTest::EventLog() { return kdwtest::ReadFileBytes(Native("faxserver/data/KDWCRV.LOG")); }

std::string CoreTest::FaxSetting(const char* section, const char* key) {
  char buf[256] = {};
  KdwEnvGetString(section, key, "", buf, sizeof buf);
  return buf;
}

void CoreTest::SetFaxSetting(const char* section, const char* key, const char* value) {
  ASSERT_TRUE(KdwEnvWriteString(section, key, value));
}

void CoreTest::CloudSettings(const std::string& text) {
  ASSERT_TRUE(kdwtest::WriteFileBytes(Native("cloud/settings.ini"), text));
}

// On each pass it either advances the test pump by advanceMs, as long as the total moved is still
// below untilMs (0 means no limit), or it only pumps pending messages. For example, advanceMs 1000
// and untilMs 3000 give three advancing passes, followed by plain pumping. It returns false once
// the wall-clock timeout has passed.
bool CoreTest::PumpUntil(const std::function<bool()>& done, int timeoutMs, DWORD advanceMs, DWORD untilMs) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  DWORD moved = 0;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    if (advanceMs && (!untilMs || moved < untilMs)) {
      win::testpump::Run(advanceMs);
      moved += advanceMs;
    } else {
      win::PumpPending();
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

BOOL CoreTest::OnWorker(const std::function<BOOL()>& fn, DWORD advanceMs, DWORD untilMs) {
  std::atomic<bool> done{false};
  BOOL result = FALSE;
  std::thread worker([&] {
    result = fn();
    done = true;
  });
  bool finished = PumpUntil([&] { return done.load(); }, 60000, advanceMs, untilMs);
  EXPECT_TRUE(finished) << "the worker did not end";
  // Joining a worker that never ends would block the test, so on timeout the thread is detached
  // instead.
  if (!finished) worker.detach();
  else worker.join();
  return result;
}

// --- BridgeTest ---------------------------------------------------------------------------

LRESULT BridgeTest::TargetProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // The user data is the BridgeTest passed to CreateWindowTargetA in SetUp. Messages the bridge
  // does not take are kept in passed_ together with their wParam.
  auto* self = static_cast<BridgeTest*>(GetWindowUserData(hwnd));
  LRESULT result = 0;
  if (self->bridge_ && self->bridge_->WindowProc(message, wParam, lParam, &result)) return result;
  self->passed_.emplace_back(message, wParam);
  return 0;
}

void BridgeTest::SetUp() {
  CoreTest::SetUp();
  target_ = CreateWindowTargetA("KdwBridgeTest", nullptr, &TargetProc, this);
  ASSERT_NE(target_, nullptr);
  host_.view = &view_;
  bridge_ = std::make_unique<CSyncBridge>(&host_);
  bridge_->SetOwner(target_);
  ASSERT_EQ(cloud::CreateGroup("group001", "secret01", "owner@example.jp"), S_OK);
  ASSERT_TRUE(core_->SaveAccount("owner@example.jp", "group001", "secret01", TRUE));
}

bool BridgeTest::Create() {
  int r = bridge_->CreateSynchronizer();
  EXPECT_EQ(r, 0);
  return r == 0;
}

// The synchronizer is released before the bridge is destroyed, and the window is destroyed before
// the core and the clock are torn down.
void BridgeTest::TearDown() {
  if (bridge_) bridge_->ReleaseSynchronizer();
  bridge_.reset();
  if (target_) DestroyWindow(target_);
  CoreTest::TearDown();
}

}  // namespace apptest
