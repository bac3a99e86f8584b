// The codes of the three registered messages as the bridge handles them.
#include "app/engine/app_flags.h"
#include "app/engine/app_messages.h"
#include "platform/win/window.h"
#include "tests/app/engine/engine_fixture.h"

namespace apptest {
namespace {

class Messages : public BridgeTest {
 protected:
  // Sends the code as WPARAM with a zero LPARAM; SendMessageA waits for the handler, so its result
  // and its effects on host_ and the globals can be checked right away.
  LRESULT Send(UINT message, WPARAM code) { return SendMessageA(target_, message, code, 0); }
};

TEST_F(Messages, EachCodeHasItsEffectAndResult) {
  EXPECT_EQ(Send(WM_MAINCTL_ofKD16, MAINCTL_SYNC_NOW), 1);
  // A known value first, so the next check shows that SYNC_NOW2 itself set the tick to all ones.
  g_dwLastOutboxTick = 5;
  EXPECT_EQ(Send(WM_MAINCTL_ofKD16, MAINCTL_SYNC_NOW2), 1);
  EXPECT_EQ(g_dwLastOutboxTick, 0xFFFFFFFFu);
  EXPECT_EQ(Send(WM_MAINCTL_ofKD16, 39), 1);
  EXPECT_EQ(host_.cycleDue, 2);

  // Seven records, so the count line must read 7 in its fixed layout.
  for (int i = 0; i < 7; ++i) core_->AddActionRecord(ACTION_SEND_DONE, "0312345678", nullptr);
  EXPECT_EQ(Send(WM_CRVINS_ofKD16, CRVINS_UPDATE_COUNT), 0);
  EXPECT_EQ(host_.count, "動作記録件数     7 件");

  // A nonzero value, so the check below shows that opening the settings resets it.
  g_nSkipTicks = 4;
  EXPECT_EQ(Send(WM_CRVINS_ofKD16, CRVINS_OPEN_SETTINGS), 0);
  EXPECT_EQ(host_.settings, 1);
  EXPECT_EQ(g_nSkipTicks, 0);
  // A code the handler does not know returns 1, while the handled CRVINS codes return 0.
  EXPECT_EQ(Send(WM_CRVINS_ofKD16, 99), 1);

  EXPECT_EQ(Send(WM_CRVNOTI_ofKD16, CRVNOTI_EXIT), 1);
  EXPECT_EQ(host_.closes, 1);
  EXPECT_EQ(Send(WM_CRVNOTI_ofKD16, 11), 1);
}

TEST_F(Messages, TheWizardIsRefusedDuringACycleAndBroughtForwardWhenOpen) {
  // A non-null handle counts as a running cycle; it is only compared and never used as a real
  // handle.
  g_hWorkerThread = reinterpret_cast<HANDLE>(1);  // a cycle runs
  EXPECT_EQ(Send(WM_CRVNOTI_ofKD16, CRVNOTI_OPEN_SETTINGS), 0);
  // Pumping shows that the refusal posted nothing for later.
  win::PumpPending();
  EXPECT_EQ(host_.settings, 0);
  g_hWorkerThread = nullptr;
  // When no cycle runs, the request returns 1 and only posts the opening, so host_.settings
  // changes after the pump and not before.
  EXPECT_EQ(Send(WM_CRVNOTI_ofKD16, CRVNOTI_OPEN_SETTINGS), 1);
  EXPECT_EQ(g_nSkipTicks, 10);
  win::PumpPending();  // the posted CRVINS_OPEN_SETTINGS
  EXPECT_EQ(host_.settings, 1);

  // While the settings are open, a new request brings the open window forward instead of opening a
  // second one, so host_.settings stays at 1.
  g_bInSettings = true;
  HWND login = CreateWindowTargetA(nullptr, "Cirrovaサービスにログイン", nullptr, nullptr);
  HWND proxy = CreateWindowTargetA(nullptr, "通信設定", nullptr, nullptr);
  EXPECT_EQ(Send(WM_CRVINS_ofKD16, CRVINS_OPEN_SETTINGS), 0);
  EXPECT_EQ(GetForegroundWindow(), login);  // the first caption of the list that is found
  EXPECT_EQ(host_.settings, 1);
  DestroyWindow(login);
  DestroyWindow(proxy);
}

}  // namespace
}  // namespace apptest
