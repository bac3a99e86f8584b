// Files and folders with the platform's semantics: share modes that hold across
// threads and processes, attributes, and directory search. Paths are CP932 with
// "\" or "/" between components (see path.h). Every call sets the last error on
// failure.
#pragma once

#include <cstddef>
#include <string>

#include "platform/win/types.h"

// Access rights.
constexpr DWORD GENERIC_READ = 0x80000000u;
constexpr DWORD GENERIC_WRITE = 0x40000000u;
// Share modes: what other opens of the same file may do while this handle is open.
constexpr DWORD FILE_SHARE_READ = 0x1;
constexpr DWORD FILE_SHARE_WRITE = 0x2;
constexpr DWORD FILE_SHARE_DELETE = 0x4;
// Creation dispositions.
constexpr DWORD CREATE_NEW = 1;
constexpr DWORD CREATE_ALWAYS = 2;
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD OPEN_ALWAYS = 4;
constexpr DWORD TRUNCATE_EXISTING = 5;
// Attributes.
constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x1;
constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x2;
constexpr DWORD FILE_ATTRIBUTE_SYSTEM = 0x4;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x20;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu;
constexpr DWORD INVALID_FILE_SIZE = 0xFFFFFFFFu;
constexpr DWORD INVALID_SET_FILE_POINTER = 0xFFFFFFFFu;
// Seek origins.
constexpr DWORD FILE_BEGIN = 0;
constexpr DWORD FILE_CURRENT = 1;
constexpr DWORD FILE_END = 2;
// MoveFileExA flags.
constexpr DWORD MOVEFILE_REPLACE_EXISTING = 0x1;

struct WIN32_FIND_DATAA {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  char cFileName[MAX_PATH];          // CP932 name of the entry, no folder
  char cAlternateFileName[14];
};

// Opens or creates a file. Share modes behave as on the platform: an open that asks
// for access another open's share mode does not grant (or that grants less than
// another open already has) fails with ERROR_SHARING_VIOLATION, between threads and
// processes alike; a file is never truncated before that check has passed. Anything
// that is not a regular file is never opened (ERROR_FILE_NOT_FOUND, or
// ERROR_ACCESS_DENIED for a folder). INVALID_HANDLE_VALUE on failure.
HANDLE CreateFileA(const char* path, DWORD access, DWORD shareMode, void* security, DWORD disposition,
                   DWORD flags, HANDLE templateFile);
BOOL ReadFile(HANDLE file, void* buffer, DWORD toRead, DWORD* read, void* overlapped);
BOOL WriteFile(HANDLE file, const void* buffer, DWORD toWrite, DWORD* written, void* overlapped);
DWORD GetFileSize(HANDLE file, DWORD* high);  // INVALID_FILE_SIZE on failure
DWORD SetFilePointer(HANDLE file, LONG distance, LONG* distanceHigh, DWORD method);
BOOL SetEndOfFile(HANDLE file);
BOOL FlushFileBuffers(HANDLE file);
BOOL GetFileTime(HANDLE file, FILETIME* creation, FILETIME* access, FILETIME* write);

BOOL DeleteFileA(const char* path);
BOOL CreateDirectoryA(const char* path, void* security);  // ERROR_ALREADY_EXISTS when it exists
BOOL RemoveDirectoryA(const char* path);
BOOL MoveFileA(const char* from, const char* to);
BOOL MoveFileExA(const char* from, const char* to, DWORD flags);
BOOL CopyFileA(const char* from, const char* to, BOOL failIfExists);
// FILE_ATTRIBUTE_DIRECTORY for a folder, FILE_ATTRIBUTE_NORMAL (or READONLY) for a
// regular file; anything else counts as absent (INVALID_FILE_ATTRIBUTES).
DWORD GetFileAttributesA(const char* path);
BOOL SetFileAttributesA(const char* path, DWORD attributes);

// Directory search: "*" and "?" in the last component, matched case-insensitively.
// Entries that are neither regular files nor folders are not listed.
HANDLE FindFirstFileA(const char* pattern, WIN32_FIND_DATAA* data);
BOOL FindNextFileA(HANDLE search, WIN32_FIND_DATAA* data);
BOOL FindClose(HANDLE search);

// File times: 100-ns intervals since 1601-01-01 UTC.
LONG CompareFileTime(const FILETIME* a, const FILETIME* b);
BOOL FileTimeToSystemTime(const FILETIME* ft, SYSTEMTIME* st);
BOOL FileTimeToLocalFileTime(const FILETIME* ft, FILETIME* local);
BOOL SystemTimeToFileTime(const SYSTEMTIME* st, FILETIME* ft);

namespace win {
// Replaces (or creates) the file at path with exactly these bytes: written to a
// temporary file in the same folder, flushed, then renamed over the target, so a
// crash leaves either the old or the new content. mode: permission bits of a newly
// created file (0600 for secrets). False with the last error set on failure; the old
// file is then untouched.
bool WriteFileAtomically(const char* path, const void* data, std::size_t size, unsigned mode = 0644);
}  // namespace win
