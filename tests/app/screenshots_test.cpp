// The pictures of the README: the main window with records and devices, and
// the tray menu opened by a real right click in the tray. Each is checked for
// what it must show; with KDW_UI_SHOTS set they are kept in that folder
// (docs/ takes them from there).
#include <wx/image.h>
#include <wx/timer.h>
#include <wx/uiaction.h>
#include <wx/window.h>
#include <wx/utils.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "app/engine/sync_notify.h"
#include "platform/ui/afx.h"
#include "platform/win/message_loop.h"
#include "tests/app/desktop.h"
#include "tests/app/main_window_fixture.h"
#include "tests/platform/ui/ui_fixture.h"

namespace apptest {
namespace {

using Kind = ui::ModalEvent::Kind;

std::string ShotPath(const kdwtest::TempDir& dir, const char* name) {
  const char* keep = std::getenv("KDW_UI_SHOTS");
  return keep ? std::string(keep) + "/" + name : dir / name;
}

class ScreenshotTest : public MainWindowTest {
 protected:
  void TearDown() override {
    MainWindowTest::TearDown();
    host_.Stop();
  }
  desktop::TrayHost host_;
  kdwtest::TempDir dir_;
};

TEST_F(ScreenshotTest, TheMainWindowWithRecordsAndDevices) {
  WriteActionIndex({
      "\"0\",\"202401021230\",\"2\",\"20240102123015A1B2C3D4E5F60718293A4B5C\"",
      "\"0\",\"202401021305\",\"0\",\"0312345678\"",
      "\"0\",\"202401021306\",\"1\",\"0312345678\"",
      "\"0\",\"202401021400\",\"3\",\"KDWTEL.CSV\"",
      "\"0\",\"202401021512\",\"2\",\"20240102151144F0E1D2C3B4A5968778695A4B\"",
      "\"0\",\"202401021620\",\"0\",\"0667891234\"",
      "\"0\",\"202401021621\",\"1\",\"0667891234\"",
  });
  ASSERT_TRUE(Start());
  ASSERT_NO_FATAL_FAILURE(Ticks(1));  // the first tick names the state
  CKdwCRVView* view = View();
  IMainView* asView = view;
  asView->FillClientList({{"d1", "デモ用スマートフォン"}, {"d2", "事務所のタブレット"}});
  asView->SetClientRowImage(0, true);
  view->m_actionList.SetItemState(4, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  const std::string shot = ShotPath(dir_, "main-window.png");
  // Taken again until it shows the guide's blue state (bounded).
  ASSERT_TRUE(ui::PumpUntil(
      [&] { return ui::testing::SaveScreenshot(Frame(), shot) && CountPixels(shot, RGB(0, 0, 255)) > 10; }, 20000));
  wxImage image;
  ASSERT_TRUE(image.LoadFile(wxString::FromUTF8(shot.c_str()), wxBITMAP_TYPE_PNG));
  CRect client;
  Frame()->GetClientRect(&client);
  EXPECT_GE(image.GetWidth(), client.Width());
  EXPECT_GT(CountPixels(shot, RGB(0, 0, 255)), 10);  // the guide's blue state
}

TEST_F(ScreenshotTest, TheTrayMenuOpenedInTheTray) {
  ASSERT_TRUE(host_.Start());
  ASSERT_TRUE(Start());
  ASSERT_TRUE(desktop::WaitForDockedIcons(1));
  ui::testing::CloseBox(Frame());
  ASSERT_TRUE(ui::PumpUntil([&] { return !Frame()->IsWindowVisible(); }));
  std::vector<CRect> icons = desktop::DockedIcons();
  ASSERT_EQ(icons.size(), 1u);
  const std::string shot = ShotPath(dir_, "tray-menu.png");
  // The menu is the desktop's own: it is photographed once its window is up
  // and drawn (the corner is looked at until it is), then closed with Escape
  // as the user would. The looks leave the loop time between them (one at a
  // time, a tenth of a second apart): with looks back to back the menu was
  // at times not drawn at all on a busy machine.
  const int w = 360, h = 240;
  // The menu stands out from the empty screen: many pixels that are not black.
  auto drawn = [](const wxImage& image) {
    int lit = 0;
    const unsigned char* p = image.GetData();
    for (int i = 0, all = image.GetWidth() * image.GetHeight(); i < all; ++i, p += 3)
      lit += std::max({p[0], p[1], p[2]}) > 64;
    return lit > 5000;
  };
  wxImage picture;
  wxTimer timer;
  // The closed window has left the screen first: it is not taken for the menu's.
  ASSERT_TRUE(ui::PumpUntil([&] { return !ui::testing::IsMappedOnDisplay(Frame()); }, 20000));
  const int shownBefore = desktop::ShownTopLevelWindows();
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  const int lookMs = 100;
  // The corner is read from the X server's frame buffer: the toolkit's own
  // screen copy at times gave black where the menu stood drawn.
  const wxSize screen = desktop::ScreenSize();
  ASSERT_GT(screen.x, w);
  timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    if (desktop::ShownTopLevelWindows() <= shownBefore && std::chrono::steady_clock::now() < until) {
      timer.StartOnce(lookMs);
      return;
    }
    wxImage now = desktop::ScreenPart(screen.x - w, 0, w, h);
    if ((!now.IsOk() || !drawn(now)) && std::chrono::steady_clock::now() < until) {
      timer.StartOnce(lookMs);
      return;
    }
    picture = now.IsOk() ? now : wxImage(w, h);
    wxUIActionSimulator().Char(WXK_ESCAPE);
  });
  Answer([&](const ui::ModalEvent& e) {
    if (e.kind != Kind::PopupMenu) return IDOK;
    timer.StartOnce(lookMs);
    return ui::kModalShow;
  });
  wxUIActionSimulator sim;
  const wxPoint centre((icons[0].left + icons[0].right) / 2, (icons[0].top + icons[0].bottom) / 2);
  sim.MouseMove(centre);
  // The click goes where the X server has the pointer.
  ASSERT_TRUE(ui::PumpUntil([&] { return wxGetMousePosition() == centre; }, 10000));
  sim.MouseClick(wxMOUSE_BTN_RIGHT);
  ASSERT_TRUE(ui::PumpUntil([&] { return picture.IsOk(); }, 30000));
  ASSERT_TRUE(picture.SaveFile(wxString::FromUTF8(shot.c_str()), wxBITMAP_TYPE_PNG));
  win::PumpPending();  // what the menu's end posted
  EXPECT_FALSE(Frame()->IsWindowVisible());  // Escape chose nothing
  EXPECT_GT(picture.GetWidth() * picture.GetHeight() - CountPixels(shot, RGB(0, 0, 0)), 5000);
}

}  // namespace
}  // namespace apptest
