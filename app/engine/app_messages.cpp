/*
 * Holds the three registered message ids, which stay zero until RegisterAppMessages asks the
 * system for an id for each fixed name.
 */
#include "app/engine/app_messages.h"

UINT WM_MAINCTL_ofKD16 = 0;
UINT WM_CRVINS_ofKD16 = 0;
UINT WM_CRVNOTI_ofKD16 = 0;

void RegisterAppMessages() {
  WM_MAINCTL_ofKD16 = RegisterWindowMessageA("WM_MAINCTL_ofKD16");
  WM_CRVINS_ofKD16 = RegisterWindowMessageA("WM_CRVINS_ofKD16");
  WM_CRVNOTI_ofKD16 = RegisterWindowMessageA("WM_CRVNOTI_ofKD16");
}
