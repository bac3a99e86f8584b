// What keeps work waiting, for the status line: the idle text "稼動 ( 監視中 )"
// names each standing cause after a colon, so that a fax that cannot be
// delivered or an engine that is not there shows on this computer without a
// look into the event log. GUI-free; any thread.
#pragma once

#include <string>

constexpr const char* kIdleGuideText = "稼動 ( 監視中 )";

enum class WaitingCause {
  Receptions,  // received faxes not yet delivered
  FaxEngine,   // the fax engine does not run
};

// Sets the cause's text; an empty text clears it.
void SetWaiting(WaitingCause cause, const std::string& text);
// "稼動 ( 監視中 )" while nothing waits, else "稼動 ( 監視中 : a / b )".
std::string IdleGuideText();
// Clears every cause (tests; a new run starts without any).
void ClearWaiting();

// A change of the idle text that the status line could not take when it was
// made (a cycle's own texts hold the line then): the scheduler's first tick
// with no cycle running shows it. Any thread.
void OweIdleGuide();
// True once for each owing; clears it.
bool TakeOwedIdleGuide();
