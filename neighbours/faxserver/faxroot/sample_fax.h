// A sample fax for trying the stand-ins by hand: one A4 page at the fax's fine
// resolution (1728 x 2292 pixels, 204 x 196 dpi), black and white, CCITT G4,
// reading "SAMPLE FAX". Dropped into faxserver/incoming/ it becomes a
// reception with one page; the phone's client can send it as a page too.
#pragma once

#include <string>

namespace kdwstandin {

// Writes it to path (on-disk UTF-8) through a temporary file and a rename;
// false with a message in *error when it cannot be written.
bool WriteSampleFax(const std::string& path, std::string* error);

}  // namespace kdwstandin
