// Small helpers the account dialogs share: their message boxes (owned by the
// dialog, each with its own caption) and bringing a dialog to the front.
// User-interface thread only.
#pragma once

#include "dialogs/logic/account_input.h"
#include "dialogs/logic/sync_results.h"
#include "platform/ui/afx.h"

// A message box owned by owner (may be null); the button pressed.
int ShowBox(CWnd* owner, const char* text, const char* caption, UINT style);
// The text of a reaction or of an input problem (nothing when it has none).
void ShowReactionText(CWnd* owner, const SyncReaction& reaction);
void ShowInputProblem(CWnd* owner, const InputProblem& problem);
// Brings the window to the front although another program may own the
// foreground (the wizard may run while the main window hides in the tray).
void ForceForeground(CWnd* window);
