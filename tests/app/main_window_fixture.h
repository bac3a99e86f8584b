// The program in this process with its real main window: a fresh root, the
// test clock, the modal hook answering every box, dialog and menu (and keeping
// what was shown), and helpers that act as the user and as the desktop.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/kdwcrv_app.h"
#include "app/kdwcrv_view.h"
#include "app/main_frame.h"
#include "platform/ui/testing.h"
#include "tests/app/engine/engine_fixture.h"
#include "tests/support/test_support.h"

namespace apptest {

class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A new application object over the arguments; InitApplication, InitInstance.
  // The settings wizard that a start without a ready account opens runs only
  // with wizard (see wizard_hold.h).
  BOOL Start(std::vector<std::string> args = {}, bool wizard = false);
  // Closes for good, as an exit does, and ends the application object.
  void End();
  CMainFrame* Frame() const;
  CKdwCRVView* View() const;

  // The answer to each box, dialog or menu from now on (IDOK for boxes and
  // dialogs, no choice for menus until set).
  void Answer(std::function<int(const ui::ModalEvent&)> answer) { answer_ = std::move(answer); }
  std::vector<ui::testing::Shown> Shown(ui::ModalEvent::Kind kind) const;

  // The update handlers run, as when a menu opens or the toolbar idles.
  void UpdateUi();
  bool MenuEnabled(UINT command);
  // A command as the menu gives it.
  void MenuCommand(UINT command);
  // Moves the test clock on, handling what fell due.
  void Advance(DWORD ms);
  // A second at a time.
  void Ticks(int seconds);

  // KDWCRV.IDX with these lines (type, "YYYYMMDDhhmm", action, text), before Start.
  static void WriteActionIndex(const std::vector<std::string>& lines);
  static std::string ActionIndex();
  // An account group in the cloud and in CRV.INI that logs in automatically.
  static void StoreAccount();
  // Pretends a cycle's worker runs (the busy flag), or ends it.
  static void SetCycleRunning(bool running);

  // Pixels of a PNG file (a screenshot): the colour at a point, and how many
  // pixels come within 64 of a colour in each channel, in the whole picture or in one row.
  static COLORREF PixelAt(const std::string& png, int x, int y);
  static int CountPixels(const std::string& png, COLORREF colour);
  static int CountPixelsInRow(const std::string& png, COLORREF colour, int y);

  std::unique_ptr<CKdwCRVApp> app_;
  std::unique_ptr<kdwtest::TestClockScope> clock_;
  std::unique_ptr<ui::testing::ModalScript> script_;
  // The fax engine runs unless a test takes it away.
  std::unique_ptr<FaxEngineWindow> fakeEngine_;
  std::function<int(const ui::ModalEvent&)> answer_;
  // The last Start without wizard took a wizard request back.
  bool wizardAsked_ = false;
};

}  // namespace apptest
