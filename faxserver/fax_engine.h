// Looking for the fax server's engine program and starting it when it is missing.
// The engine shows its presence by a window of class "CLS_FAX32_ofKD16" and, once
// started, reports that it is ready by setting the named event
// "EVT_FAX32SYNC_ofKD16". Called on the user-interface thread only; a start blocks
// it for up to 10 s.
#pragma once

#include <cstdint>

#include "platform/win/types.h"

constexpr const char* kFaxEngineWindowClass = "CLS_FAX32_ofKD16";
constexpr const char* kFaxEngineReadyEvent = "EVT_FAX32SYNC_ofKD16";
constexpr const char* kFaxEngineMessageName = "WM_FAX32CTL_ofKD16";
constexpr const char* kFaxEngineExeName = "KDWFAX32.EXE";
constexpr DWORD kFaxEngineStartWaitMs = 10000;

// Kinds of GetFaxEngineInfo.
constexpr int FAXENGINE_INFO_MESSAGE = 1;  // the engine's registered window message (UINT)
constexpr int FAXENGINE_INFO_EXE = 2;      // the executable's name (const char*)
constexpr int FAXENGINE_INFO_WINDOW = 3;   // the engine's window (HWND), or 0

// 1 when the engine's window exists. Otherwise starts the engine from the fax
// server's program folder and waits for its event at most 10000 ms: 0 on a
// time-out, else the result of StartProgram. 0 at once when the event cannot be
// created or the program cannot be started.
int EnsureFaxEngine(const char* args);

// Starts a program detached and minimised; exe without a folder is taken from the
// fax server's program folder (a bare name is never looked up elsewhere). The
// command line is exe, then a blank and args when args is given. Non-zero on success.
int StartProgram(const char* exe, const char* args);

// See the kinds above; any other kind gives 0.
std::uintptr_t GetFaxEngineInfo(int kind);
