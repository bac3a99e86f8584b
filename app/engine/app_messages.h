// The messages and timers through which the program's threads, its dialogs and
// the fax server's other programs steer the main window, and the names other
// programs find the manager by. GUI-free.
#pragma once

#include "platform/win/window.h"

// Names the manager is known by.
constexpr const char* kCrvMutexName = "MTX_CRV_ofKD16";              // one running manager
constexpr const char* kCrvWindowClass = "CLS_CRV_ofKD16";            // its main window
constexpr const char* kTransferToolMutexName = "MTX_KDLIB_TRS_ofKD16";  // the transfer and print tool runs
constexpr const char* kAppCaption = "Keldora Cirrovaマネージャ";

// The three registered messages of the main window. RegisterAppMessages (run by
// the application core's constructor) fills them; 0 before. The same name gives
// the same id in every process of the user on the same root.
extern UINT WM_MAINCTL_ofKD16;
extern UINT WM_CRVINS_ofKD16;
extern UINT WM_CRVNOTI_ofKD16;
void RegisterAppMessages();

// wParam codes. Any other code is accepted and ignored (result 1).
constexpr WPARAM MAINCTL_SYNC_NOW = 40;       // other programs: a cycle with the Outbox at the next tick
constexpr WPARAM MAINCTL_SYNC_NOW2 = 41;      // the same
constexpr WPARAM CRVINS_OPEN_SETTINGS = 20;   // open the settings wizard, or bring its dialog to the front
constexpr WPARAM CRVINS_UPDATE_COUNT = 30;    // show the action-record count in the status bar
constexpr WPARAM CRVINS_RUN_REQUEST = 40;     // run g_syncRequest (lParam: its sequence number)
constexpr WPARAM CRVNOTI_OPEN_SETTINGS = 10;  // other programs: the wizard, refused while a cycle runs
constexpr WPARAM CRVNOTI_EXIT = 90;           // other programs: end the manager without a question

// Messages the notification sink posts (sync_notify.h says what they carry).
constexpr UINT WM_SYNC_NOTIFY = WM_APP + 200;        // the default; the account dialogs
constexpr UINT WM_SYNC_REQUEST_DONE = WM_APP + 210;  // the main window's request block
constexpr UINT WM_SYNC_JOB_DONE = WM_APP + 258;      // the progress dialogs' jobs

// Timers of the main window's target.
constexpr UINT_PTR TIMER_WATCHDOG = 10;        // a request's synchronizer operation takes too long
constexpr UINT_PTR TIMER_WATCHDOG_GRACE = 11;  // after the watchdog's Cancel: give the request up
constexpr UINT_PTR TIMER_TICK = 61205;         // the scheduler's one-second tick
constexpr UINT kWatchdogMs = 600000;
constexpr UINT kWatchdogGraceMs = 30000;
