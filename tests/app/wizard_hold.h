// A start without an account that can log in automatically posts
// CRVINS_OPEN_SETTINGS to the new main window, and the wizard, closed without
// an account, ends the program. Tests of other things take that request back
// out of the queue right after InitInstance, before anything pumps, so the
// program stays up; the wizard's own tests leave it there.
#pragma once

#include <vector>

#include "app/engine/app_messages.h"
#include "platform/win/window.h"

namespace apptest {

// True when a wizard request was taken; other codes of the message stay queued, in order.
inline bool TakeBackStartWizard(HWND frame) {
  std::vector<MSG> others;
  bool taken = false;
  MSG msg;
  while (PeekMessageA(&msg, frame, WM_CRVINS_ofKD16, WM_CRVINS_ofKD16, PM_REMOVE)) {
    if (msg.wParam == CRVINS_OPEN_SETTINGS) taken = true;
    else others.push_back(msg);
  }
  for (const MSG& m : others) PostMessageA(m.hwnd, m.message, m.wParam, m.lParam);
  return taken;
}

}  // namespace apptest
