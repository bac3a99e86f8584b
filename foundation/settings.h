// Settings files (private-profile wrappers), the application's paths, and small
// file and text functions. No state; safe from any thread.
#pragma once

#include <string>

#include "platform/win/types.h"

// Private-profile settings; file is the full path of the settings file.
// The integer value (leading digits, "0x" hex), or def when the key is missing.
int IniGetInt(const std::string& section, const std::string& key, int def, const std::string& file);
// The value (at most 255 bytes), or def when the key is missing.
std::string IniGetString(const std::string& section, const std::string& key, const std::string& def,
                         const std::string& file);
// Non-zero on success.
int IniWriteString(const std::string& section, const std::string& key, const std::string& value,
                   const std::string& file);
// Writes value as decimal text.
int IniWriteInt(const std::string& section, const std::string& key, int value, const std::string& file);

// The application's paths, built into buffer (size bytes, cleared first) from the
// fax server's folders. The path's length, or 0 with an empty buffer when the folder
// is not known or the path does not fit.
int GetActionIndexPath(char* buffer, int size);  // data folder \ KDWCRV.IDX
int GetIniFolder(char* buffer, int size);        // settings root \ INIFILE
int GetCrvIniPath(char* buffer, int size);       // settings root \ INIFILE \ CRV.INI
int GetCrvTempFolder(char* buffer, int size);    // data folder \ CRV \ CRVTMP
// The job spool folder as the fax server gives it; the library's result.
int GetJobSpoolFolder(char* buffer, int size);

// 1 when a file or folder matches path (wildcards in the last component match too).
int FileExists(const char* path);
// 1 with the size (low 32 bits) when path names an existing entry that is neither a
// folder nor a system file; otherwise 0 with *size 0.
int GetFileSizeIfFile(const char* path, DWORD* size);
// Copies to out (outSize bytes, always terminated, cut at a character boundary) the
// part of path after its last separator ("\" or "/") that has a byte after it; the
// whole path without one. A 0x5C trail byte is not a separator.
void GetFileNamePart(const char* path, char* out, int outSize);
// Year, month, day, hour, minute and second from 14 digits YYYYMMDDhhmmss (each
// pair or quartet read as atoi reads it); all zero for a null or shorter text.
void ParseTimestamp14(const char* text, SYSTEMTIME* time);
// One byte per pair of upper-case hex digits (at most outSize bytes), stopping at
// the first other character (the byte being built keeps what it has); then the
// first two bytes of out are exchanged (when outSize is at least 2), so that "12AB"
// gives AB 12, the little-endian 0x12AB.
void HexToBytes(const char* text, unsigned char* out, int outSize);
// A new GUID as 32 upper-case hex digits without braces or hyphens, copied as
// strncpy does (terminated only when size is at least 33). The buffer is untouched
// when it is null, size is 0 or no GUID can be made.
void CreateGuidString(char* buffer, int size);
