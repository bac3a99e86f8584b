/*
 * Runs the real application and main window inside the test process. SetUp builds a fresh root, a
 * fake fax engine window, the test clock and a modal script whose hook defers to answer_. Start
 * replaces the application object and initialises it, and End waits out a cycle and then closes
 * for good. TearDown calls End while the script, clock and engine still exist. The menu helpers
 * run the wx update handlers before they query or send a command, and the pixel helpers read PNG
 * screenshots with a tolerance of 64 per channel.
 */
#include "tests/app/main_window_fixture.h"

#include <wx/frame.h>
#include <wx/image.h>
#include <wx/menu.h>

#include "app/engine/app_flags.h"
#include "neighbours/cloud/store.h"
#include "platform/win/message_loop.h"
#include "platform/win/time.h"
#include "tests/app/wizard_hold.h"
#include "tests/platform/ui/ui_fixture.h"

namespace apptest {

void MainWindowTest::SetUp() {
  ASSERT_NO_FATAL_FAILURE(FreshRoot());
  fakeEngine_ = std::make_unique<FaxEngineWindow>();
  clock_ = std::make_unique<kdwtest::TestClockScope>();
  // By default a popup menu gets 0 (no choice) and every other box or dialog gets IDOK.
  answer_ = [](const ui::ModalEvent& e) { return e.kind == ui::ModalEvent::Kind::PopupMenu ? 0 : IDOK; };
  // The hook reads answer_ at each event, so a later Answer call takes effect without rebuilding
  // the script.
  script_ = std::make_unique<ui::testing::ModalScript>([this](const ui::ModalEvent& e) { return answer_(e); });
}

void MainWindowTest::TearDown() {
  End();
  script_.reset();
  clock_.reset();
  fakeEngine_.reset();
  ResetFlags();
}

BOOL MainWindowTest::Start(std::vector<std::string> args, bool wizard) {
  // Ends any earlier application first, so only one application object lives at a time.
  End();
  app_ = std::make_unique<CKdwCRVApp>();
  app_->SetCommandLineForTesting(std::move(args));
  EXPECT_TRUE(app_->InitApplication());
  BOOL ok = app_->InitInstance();
  // The && chain stops on a failed init or a missing frame, so wizardAsked_ is true only when a
  // wizard request was actually taken back.
  wizardAsked_ = ok && !wizard && Frame() && TakeBackStartWizard(Frame()->m_hWnd);
  if (ok) win::PumpPending();  // what the start posted (the wizard's request is taken back above)
  return ok;
}

void MainWindowTest::End() {
  if (!app_) return;
  // Clears only the fake busy handle, so a real worker keeps the flag and the pump waits up to 60
  // s for it.
  SetCycleRunning(false);
  // A real cycle ends first: a close beside it would take the synchronizer from under it.
  ui::PumpUntil([] { return !CycleRunning(); }, 60000);
  if (CMainFrame* frame = Frame()) {
    // Without this flag, WM_CLOSE would hide the window into the tray instead of closing it.
    frame->m_bExitOnClose = TRUE;
    frame->SendMessage(WM_CLOSE);
  }
  app_->ExitInstance();
  MSG msg;
  // Drains the WM_QUIT that the exit posts, so that a later Start's message loop does not stop at
  // once.
  while (PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
  }
  app_.reset();
}

CMainFrame* MainWindowTest::Frame() const { return dynamic_cast<CMainFrame*>(AfxGetMainWnd()); }

CKdwCRVView* MainWindowTest::View() const { return Frame() ? Frame()->FormView() : nullptr; }

std::vector<ui::testing::Shown> MainWindowTest::Shown(ui::ModalEvent::Kind kind) const {
  std::vector<ui::testing::Shown> out;
  for (const auto& s : script_->shown())
    if (s.kind == kind) out.push_back(s);
  return out;
}

void MainWindowTest::UpdateUi() {
  auto* f = static_cast<wxFrame*>(Frame()->GetWxWindow());
  f->UpdateWindowUI(wxUPDATE_UI_RECURSE);
  if (wxMenuBar* bar = f->GetMenuBar()) bar->UpdateMenus();
}

bool MainWindowTest::MenuEnabled(UINT command) {
  UpdateUi();
  auto* f = static_cast<wxFrame*>(Frame()->GetWxWindow());
  // Returns false when there is no menu bar.
  return f->GetMenuBar() && f->GetMenuBar()->IsEnabled(ui::testing::WxIdOfCommand(command));
}

void MainWindowTest::MenuCommand(UINT command) {
  UpdateUi();
  wxWindow* w = Frame()->GetWxWindow();
  wxCommandEvent e(wxEVT_MENU, ui::testing::WxIdOfCommand(command));
  e.SetEventObject(w);
  w->GetEventHandler()->ProcessEvent(e);
}

void MainWindowTest::Advance(DWORD ms) {
  win::testclock::Advance(ms);
  // The toolkit's timer for the next platform timer runs on real time: the
  // timers that fell due on the test clock are handled here at once.
  win::PumpPending();
  uitest::Pump(5);
}

void MainWindowTest::Ticks(int seconds) {
  // Each second is advanced and pumped on its own, so a per-second timer fires once for every
  // second, not once for the whole span.
  for (int i = 0; i < seconds; ++i) Advance(1000);
}

void MainWindowTest::WriteActionIndex(const std::vector<std::string>& lines) {
  std::string text;
  // Every line gets CRLF; an empty list writes an empty file.
  for (const std::string& l : lines) text += l + "\r\n";
  ASSERT_TRUE(kdwtest::WriteFileBytes(Native("faxserver/data/KDWCRV.IDX"), text));
}

std::string MainWindowTest::ActionIndex() { return kdwtest::ReadFileBytes(Native("faxserver/data/KDWCRV.IDX")); }

void MainWindowTest::StoreAccount() {
  ASSERT_EQ(cloud::CreateGroup("group001", "secret01", "owner@example.jp"), S_OK);
  CAppCore writer;
  writer.BuildPaths();
  ASSERT_TRUE(writer.SaveAccount("owner@example.jp", "group001", "secret01", TRUE));
}

void MainWindowTest::SetCycleRunning(bool running) {
  // The static's address gives a stable non-null handle, and compare_exchange clears the flag only
  // when it still holds that handle.
  static int worker;  // any non-null handle stands for the running worker
  HANDLE fake = reinterpret_cast<HANDLE>(&worker);
  if (running) g_hWorkerThread = fake;
  else g_hWorkerThread.compare_exchange_strong(fake, nullptr);  // a real worker clears its own
}

namespace {
wxImage Load(const std::string& png) {
  wxImage image;
  image.LoadFile(wxString::FromUTF8(png.c_str()), wxBITMAP_TYPE_PNG);
  return image;
}
// Text is drawn smoothed: its darkest pixels only come near its colour.
int Count(const wxImage& image, COLORREF colour, int fromY, int toY) {
  // For example, 200 against 255 is near (a gap of 55), but 190 against 255 is not (a gap of 65).
  auto near = [](int a, int b) { return a - b <= 64 && b - a <= 64; };
  int n = 0;
  // Rows are clamped to the range [0, height), and a failed load yields no rows, so the count is
  // 0.
  for (int y = std::max(0, fromY); image.IsOk() && y < std::min(toY, image.GetHeight()); ++y)
    for (int x = 0; x < image.GetWidth(); ++x)
      if (near(image.GetRed(x, y), GetRValue(colour)) && near(image.GetGreen(x, y), GetGValue(colour)) &&
          near(image.GetBlue(x, y), GetBValue(colour)))
        ++n;
  return n;
}
}  // namespace

COLORREF MainWindowTest::PixelAt(const std::string& png, int x, int y) {
  wxImage image = Load(png);
  // RGB leaves the top byte zero, so 0xFFFFFFFF cannot be a real colour; it marks a failed load or
  // a point outside the image.
  if (!image.IsOk() || x < 0 || y < 0 || x >= image.GetWidth() || y >= image.GetHeight()) return 0xFFFFFFFFu;
  return RGB(image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y));
}

int MainWindowTest::CountPixels(const std::string& png, COLORREF colour) {
  wxImage image = Load(png);
  return Count(image, colour, 0, image.IsOk() ? image.GetHeight() : 0);
}

int MainWindowTest::CountPixelsInRow(const std::string& png, COLORREF colour, int y) {
  return Count(Load(png), colour, y, y + 1);
}

}  // namespace apptest
