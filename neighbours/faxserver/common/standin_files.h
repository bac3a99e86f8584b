// What the fax server's stand-in libraries and programs share: where their files
// live under the root and a few plain file operations on on-disk (UTF-8) paths.
// The stand-ins hand paths to the system in its own form: CP932, with "/" between
// components as the environment library gives its folders (the system's code
// accepts "\" and "/" alike).
#pragma once

#include <cstddef>
#include <string>

namespace kdwstandin {

// $KDW_ROOT/faxserver/<sub> on disk (UTF-8, "/"); sub may be empty.
std::string FaxFolder(const std::string& sub);
// The system's form of an on-disk path (CP932).
std::string SystemPath(const std::string& nativePath);
// The on-disk form of a system path.
std::string NativePath(const char* systemPath);

// Creates the folder and its parents; true when it exists afterwards.
bool EnsureFolder(const std::string& nativePath);
// The whole file; false when it cannot be read.
bool ReadWholeFile(const std::string& nativePath, std::string* out);
// Writes the bytes to a temporary file in the same folder (hidden, and named as
// the platform names its temporary files), flushes it and renames it over the
// target, so readers see the old file or the whole new one.
bool WriteFileAtomic(const std::string& nativePath, const void* data, std::size_t size);

}  // namespace kdwstandin
