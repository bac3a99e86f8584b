// The fax server's operation guide: told when the manager's window hides into the
// notification area (not when the application exits).
#pragma once

#include "platform/win/types.h"

extern "C" {

int KdwOpGdOnHide(HWND mainWindow);

}
