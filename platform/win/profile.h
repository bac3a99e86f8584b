// Private-profile (INI) settings files, with the platform's behaviour that the
// system relies on: sections and keys are case-insensitive and the first match
// wins; ";" starts a comment line; values are trimmed of blanks and of one pair of
// matching quotes; a missing file, section or key gives the default; results are
// cut to size - 1 bytes. Files are CP932 with CR LF. Writes are serialized within
// the process and go through a temporary file and a rename, so a crash never
// leaves a half-written settings file. Safe from any thread.
#pragma once

#include "platform/win/types.h"

// Copies the value (or the default, trailing blanks stripped) into buffer and
// returns the number of bytes copied, without the NUL.
DWORD GetPrivateProfileStringA(const char* section, const char* key, const char* defaultValue,
                               char* buffer, DWORD size, const char* file);
// The leading decimal number of the value ("55zz" gives 55; "0x1F" hex), else the default.
UINT GetPrivateProfileIntA(const char* section, const char* key, INT defaultValue, const char* file);
// Sets key = value in section: replaces the value in place, or appends a missing key
// or section; value null deletes the key, key null deletes the section. Creates a
// missing file, never a missing folder. Non-zero on success.
BOOL WritePrivateProfileStringA(const char* section, const char* key, const char* value, const char* file);
