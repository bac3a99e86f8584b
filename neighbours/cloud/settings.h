// Behaviour modes of the synchronizer stand-in, for tests and the demo, read
// from the cloud folder's settings.ini at every call (so they may be changed
// while the component runs):
//
//   [Mode]
//   Default=immediate       ; immediate | delay | never | stuck   (for every asynchronous method)
//   DelayMs=1500            ; the wait of "delay", on the platform clock (test clock aware)
//   SyncFolder=delay        ; a mode for one method, by its name
//   [Immediate]
//   Login=0x80070057        ; the method returns this at once and does nothing
//   [Result]
//   TestConnection=0xA0011014  ; the method starts, waits as its mode says, and
//                              ; completes with this instead of doing its work
//
// "never" completes only when cancelled (with E_ABORT); "stuck" ignores Cancel
// and never completes (the operation stays under way until the component goes,
// so later asynchronous calls get E_UNEXPECTED). Lines starting with ";"
// or "#" are comments; names are compared without case; values are decimal or
// 0x-prefixed hexadecimal. The connection test's own work is a real request for
// the login host's test page (platform/net/service_hosts.h), through the proxy
// when one is set.
#pragma once

#include <optional>
#include <string>

#include "platform/win/types.h"

namespace cloud {

enum class Mode { Immediate, Delay, Never, Stuck };

struct Behaviour {
  Mode mode = Mode::Immediate;
  DWORD delayMs = 0;
  std::optional<HRESULT> immediate;  // set only for a non-zero value
  std::optional<HRESULT> result;
};

// How the named method behaves now.
Behaviour BehaviourFor(const std::string& method);
// The same from the text of a settings.ini (what BehaviourFor reads).
Behaviour BehaviourFromText(const std::string& method, const std::string& settingsText);

}  // namespace cloud
