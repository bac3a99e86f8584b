// The dialogs' window tests: a laid-out root with the account group
// "group001" / "secret01" (owner@example.jp) in the cloud and in CRV.INI, the
// synchronizer stand-in created and advised through the request bridge, and a
// modal script that drives the dialog under test, records every box and dialog
// and answers the rest: boxes by boxAnswer (Yes or OK by default), dialogs by
// their onDialog entry (then ended if still open), progress dialogs left to run
// and end themselves, any other dialog closed at once.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dialogs/logic/sync_client.h"
#include "platform/ui/afx.h"
#include "platform/ui/testing.h"
#include "tests/app/engine/engine_fixture.h"
#include "tests/platform/ui/ui_fixture.h"

namespace dlgtest {

// Run's result when the drive left the dialog open (the script then ended it).
constexpr INT_PTR kStillOpen = 0x7777;

// A dialog as the script saw it when it showed.
struct SeenDialog {
  UINT templateId = 0;
  CString caption;
  CString text;  // control 1025's, when it has one
  HWND owner = nullptr;
};

class DialogTest : public apptest::BridgeTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  IDPSynchronizer* Sync() const { return bridge_->Synchronizer(); }
  CSynchronizerNotify* Sink() const { return bridge_->Notify(); }
  template <class D>
  D& Lend(D& dialog) {
    dialog.SetSynchronizer(Sync(), Sink());
    return dialog;
  }

  // Runs dialog modally; drive() once it shows. Its end code, or kStillOpen.
  // Without a drive it runs until it ends itself.
  INT_PTR Run(CDialog& dialog, const std::function<void()>& drive = {});
  // Runs dialog in its own modal loop, as the program does: drive() is called
  // from inside that loop once it runs, and the dialog ends only as it ends
  // itself. Boxes that boxAnswer lets show (ui::kModalShow) and the drive's
  // own waits are loops nested in it. A loop that has not returned after
  // boundMs is ended from outside and the test fails. Its end code.
  INT_PTR RunInItsLoop(CDialog& dialog, const std::function<void()>& drive, int boundMs = 60000);
  std::function<int(const ui::ModalEvent&)> boxAnswer;
  std::map<UINT, std::function<void(CDialog*)>> onDialog;

  std::vector<ui::testing::Shown> Boxes() const;
  const std::vector<SeenDialog>& Dialogs() const { return dialogs_; }
  std::vector<UINT> DialogIds() const;
  void ClearShown();

  // The stand-in's state and behaviour (cloud/settings.ini lines).
  bool LoggedIn() const;
  void Behave(const std::string& lines);
  // A client device of group001, named in CP932; its id.
  std::string AddDevice(const char* name);
  // Waits, pumping (real time).
  static bool Until(const std::function<bool()>& done, int ms = 30000) { return ui::PumpUntil(done, ms); }
  // What is posted to this thread now (a progress dialog's close) is handled.
  static void HandlePosted();
  // Moves the test clock on in steps, pumping after each, until done; then
  // waits for done in real time a while.
  bool AdvanceUntil(const std::function<bool()>& done, DWORD stepMs, int maxSteps);
  // KDW_UI_SHOTS names a folder to keep the picture in.
  static void Shot(CWnd* window, const char* name);

 private:
  int Answer(const ui::ModalEvent& e);
  CDialog* under_ = nullptr;
  std::function<void()> drive_;
  CDialog* inLoop_ = nullptr;
  std::function<void()> loopDrive_;
  std::vector<SeenDialog> dialogs_;
  std::unique_ptr<ui::testing::ModalScript> script_;
};

}  // namespace dlgtest
