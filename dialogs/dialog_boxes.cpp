/*
 * Wraps MessageBoxA for the account dialogs. A reaction's or input problem's box is shown only
 * when it has text. ForceForeground raises a window to the front.
 */
#include "dialogs/dialog_boxes.h"

int ShowBox(CWnd* owner, const char* text, const char* caption, UINT style) {
  // A null owner, or one without a window, gives a box with no owner.
  return MessageBoxA(owner ? owner->GetSafeHwnd() : nullptr, text, caption, style);
}

void ShowReactionText(CWnd* owner, const SyncReaction& reaction) {
  if (reaction.text) ShowBox(owner, reaction.text, reaction.caption, reaction.style);
}

void ShowInputProblem(CWnd* owner, const InputProblem& problem) {
  if (problem) ShowBox(owner, problem.text, problem.caption, problem.style);
}

void ForceForeground(CWnd* window) {
  if (!window || !window->GetSafeHwnd()) return;
  // As the application object's ForceForegroundWindow: raising it is enough here.
  window->SetForegroundWindow();
  window->BringWindowToTop();
}
