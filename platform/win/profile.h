// Private-profile (INI) settings files, with the platform's behaviour that the
// system relies on: sections and keys are case-insensitive (ASCII letters; trail
// bytes of two-byte characters are never folded) and the first match wins (the
// first section of that name, and in it the first line of that key); lines whose
// first non-blank byte is ";" are comments; values are trimmed of blanks (space,
// tab) and of one pair of matching quotes (" or '); a missing file, section or key
// gives the default; results are cut to size - 1 bytes, which may split a
// two-byte character, as on the platform. Section and key names handed in are
// trimmed of blanks too. Files are CP932 with CR LF; files with LF alone or without
// a final line end (older writers) read the same.
//
// Writes are serialized within the process (a mutex) and across processes (flock
// on the file's folder, held for the whole read-modify-write), and go through a
// temporary file in the same folder and a rename, so a crash never leaves a
// half-written settings file and two writers never lose each other's keys. Every
// line the write does not touch stays byte for byte. A replaced file keeps its
// permission bits; a new one is created 0644 (see SetPrivateProfileFileMode).
// Readers take no lock: they see the old or the new file whole. Safe from any
// thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/win/file.h"
#include "platform/win/types.h"

// Copies the value (or the default, trailing blanks stripped; null is "") into
// buffer and returns the number of bytes copied, without the NUL. Nothing is
// written when buffer is null or size 0. The platform's listing forms (null section
// or key) are not offered: they give 0 and an empty buffer.
DWORD GetPrivateProfileStringA(const char* section, const char* key, const char* defaultValue,
                               char* buffer, DWORD size, const char* file);
// The leading number of the value: optional blanks and "-", then decimal digits or
// "0x" and hex digits ("55zz" gives 55, "0x1F" 31, "-3" -3 as UINT, "zz" 0); the
// default when the key is missing or its value empty.
UINT GetPrivateProfileIntA(const char* section, const char* key, INT defaultValue, const char* file);
// Sets key = value in section: replaces the value in place (the line keeps its
// indentation, key spelling and line end), or appends a missing key after the last
// key of the section, or a missing section at the end of the file; value null
// deletes the key's line, key null deletes the section with all its lines. Creates a
// missing file, never a missing folder (ERROR_PATH_NOT_FOUND). Deleting what is not
// there succeeds without creating the file. All names null flushes nothing and
// succeeds. A section, key or value holding CR or LF, a key holding "=" or starting
// with ";" or "[", an empty key and a section holding "]" are refused
// (ERROR_INVALID_PARAMETER): they would change the file's other entries. So is a
// section or key that ends inside a two-byte character (its last byte a lead
// byte): it would take the "]" or "=" after it and never read back.
// Non-zero on success.
BOOL WritePrivateProfileStringA(const char* section, const char* key, const char* value, const char* file);

namespace win {
// The rules above on a settings file's text in memory (the file functions read
// the file, then use these; the fuzz target feeds them). Safe from any thread.
// The value of key in section (trimmed, unquoted), or nullopt when either is missing.
std::optional<std::string> ProfileTextValue(std::string_view text, const char* section, const char* key);
// The edit WritePrivateProfileStringA makes to the text, with its refusals;
// false when the text does not change or the names or value are refused.
bool EditProfileText(std::string& text, const char* section, const char* key, const char* value);
// A value's leading number as GetPrivateProfileIntA reads it.
UINT ProfileIntOf(std::string_view value);

// Gives the settings file these permission bits (0600 for a file that holds
// secrets): an existing file is changed, a missing one is created empty with them,
// under the same locks as the writes; later writes keep them. False with the last
// error set on failure (for example a missing folder).
bool SetPrivateProfileFileMode(const char* file, unsigned mode);
// Sets every key = value of a section in one replacement of the file, with the
// rules of WritePrivateProfileStringA: a reader sees all of them or none. False
// with the last error set on failure; nothing is written then. how: as for
// WriteFileAtomically (file.h); kEventual for values whose older form is safe
// to find again after a power loss.
bool WritePrivateProfileValues(const char* section, const std::vector<std::pair<std::string, std::string>>& values,
                               const char* file, Replace how = Replace::kDurable);
}  // namespace win
