// The terms of use: the text file CRVLicense.txt in the fax server's program
// folder, which the system shows and never writes. GUI-free; any thread.
#pragma once

#include <string>

// The most that is read and shown; a terms text is a few pages.
inline constexpr unsigned kMaxTermsBytes = 1u << 20;

// The file's bytes (CP932, with their own line breaks) as far as they go up to
// the first NUL and kMaxTermsBytes, a two-byte character cut at the end left
// out. Empty when the file cannot be opened for reading (shared with other
// readers), is empty, or cannot be read. path is a system path (CP932).
std::string ReadTermsText(const std::string& path);
