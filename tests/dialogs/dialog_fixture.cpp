#include "tests/dialogs/dialog_fixture.h"

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/timer.h>

#include <cstdlib>

#include "neighbours/cloud/store.h"
#include "platform/win/codepage.h"
#include "platform/win/message_loop.h"
#include "platform/win/time.h"

namespace dlgtest {

void DialogTest::SetUp() {
  BridgeTest::SetUp();
  ASSERT_TRUE(Create());
  script_ = std::make_unique<ui::testing::ModalScript>([this](const ui::ModalEvent& e) { return Answer(e); });
}

void DialogTest::TearDown() {
  script_.reset();
  BridgeTest::TearDown();
}

int DialogTest::Answer(const ui::ModalEvent& e) {
  if (e.kind == ui::ModalEvent::Kind::MessageBox) {
    if (boxAnswer) return boxAnswer(e);
    return (e.style & MB_TYPEMASK) == MB_YESNO ? IDYES : IDOK;
  }
  if (e.kind != ui::ModalEvent::Kind::Dialog || !e.dialog) return 0;
  SeenDialog seen;
  seen.templateId = e.templateId;
  e.dialog->GetWindowText(seen.caption);
  if (CWnd* text = e.dialog->GetDlgItem(1025); text && e.templateId != 137) text->GetWindowText(seen.text);
  seen.owner = e.owner;
  dialogs_.push_back(seen);
  if (e.dialog == inLoop_) {
    // Called once the dialog's own loop handles what waits for it.
    wxTheApp->CallAfter([drive = loopDrive_] { drive(); });
    return 0;
  }
  if (e.dialog == under_) {
    // Without a drive the dialog runs until it ends itself.
    if (!drive_) return 0;
    drive_();
    return static_cast<int>(kStillOpen);
  }
  if (auto it = onDialog.find(e.templateId); it != onDialog.end()) {
    it->second(e.dialog);
    return static_cast<int>(kStillOpen);
  }
  if (e.templateId == 149 || e.templateId == 156 || e.templateId == 158) return 0;
  return IDCANCEL;
}

INT_PTR DialogTest::Run(CDialog& dialog, const std::function<void()>& drive) {
  CDialog* outer = under_;
  std::function<void()> outerDrive = drive_;
  under_ = &dialog;
  drive_ = drive;
  INT_PTR code = dialog.DoModal();
  under_ = outer;
  drive_ = outerDrive;
  return code;
}

INT_PTR DialogTest::RunInItsLoop(CDialog& dialog, const std::function<void()>& drive, int boundMs) {
  CDialog* outer = inLoop_;
  std::function<void()> outerDrive = loopDrive_;
  inLoop_ = &dialog;
  loopDrive_ = drive;
  bool stuck = false;
  wxTimer watchdog;
  watchdog.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    // The innermost loop first, then each second the next, until the dialog's own has returned.
    if (!stuck) watchdog.Start(1000);
    stuck = true;
    if (wxEventLoopBase* loop = wxEventLoopBase::GetActive()) loop->Exit();
  });
  watchdog.Start(boundMs);
  INT_PTR code = dialog.DoModal();
  watchdog.Stop();
  inLoop_ = outer;
  loopDrive_ = outerDrive;
  EXPECT_FALSE(stuck) << "the dialog's loop did not return within " << boundMs << " ms";
  return code;
}

std::vector<ui::testing::Shown> DialogTest::Boxes() const {
  std::vector<ui::testing::Shown> boxes;
  for (const auto& s : script_->shown())
    if (s.kind == ui::ModalEvent::Kind::MessageBox) boxes.push_back(s);
  return boxes;
}

std::vector<UINT> DialogTest::DialogIds() const {
  std::vector<UINT> ids;
  for (const SeenDialog& d : dialogs_) ids.push_back(d.templateId);
  return ids;
}

void DialogTest::ClearShown() {
  dialogs_.clear();
  script_.reset();  // first: it puts back the hook it replaced
  script_ = std::make_unique<ui::testing::ModalScript>([this](const ui::ModalEvent& e) { return Answer(e); });
}

bool DialogTest::LoggedIn() const {
  BOOL in = FALSE;
  Sync()->IsLoggedIn(&in);
  return in != FALSE;
}

void DialogTest::Behave(const std::string& lines) { ASSERT_NO_FATAL_FAILURE(CloudSettings(lines)); }

std::string DialogTest::AddDevice(const char* name) {
  cloud::Device device;
  EXPECT_EQ(cloud::AddDevice("group001", win::Cp932ToUtf8(name), &device), S_OK);
  return device.id;
}

void DialogTest::HandlePosted() { win::PumpPending(); }

bool DialogTest::AdvanceUntil(const std::function<bool()>& done, DWORD stepMs, int maxSteps) {
  for (int i = 0; i < maxSteps && !done(); ++i) {
    win::testclock::Advance(stepMs);
    // A posted message wakes the loop, so the timers now due run at once.
    PostMessageA(target_, WM_NULL, 0, 0);
    uitest::Pump(2);
  }
  // What the clock let through (the stand-in's worker, a posted completion)
  // may still be on its way in real time.
  return done() || Until(done);
}

void DialogTest::Shot(CWnd* window, const char* name) {
  if (const char* keep = std::getenv("KDW_UI_SHOTS")) {
    EXPECT_TRUE(ui::testing::SaveScreenshot(window, std::string(keep) + "/" + name + ".png")) << name;
  }
}

}  // namespace dlgtest
