// New GUIDs (random, version 4) from the kernel's random source.
#pragma once

#include <string>

#include "platform/win/types.h"

// S_OK with a new GUID, E_FAIL when the random source gives nothing.
HRESULT CoCreateGuid(GUID* guid);

namespace win {
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in upper case.
std::string GuidToString(const GUID& g);
// Parses the form above (braces optional, any case); false when it is not one.
bool GuidFromString(const std::string& text, GUID* g);
}  // namespace win
