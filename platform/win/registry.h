// The registry: keys and values under the classes root, the current user and
// the local machine, kept in one file per hive in the folder registry/ of the
// root folder (path.h). Writers take an exclusive lock and replace the hive
// file through a temporary file and a rename, so two processes may write at
// once and a crash mid-write leaves the previous hive whole; readers read the
// file as it stands. Opening, querying or reading never creates anything;
// only RegCreateKeyExA and the setters write.
//
// Key and value names are CP932 and compared without regard to ASCII case;
// "\" separates the components of a subkey (a 0x5C trail byte does not).
// The functions return a platform error code (ERROR_SUCCESS on success) and
// leave the thread's last error alone, as the platform's registry calls do.
#pragma once

#include <cstdint>

#include "platform/win/error.h"
#include "platform/win/types.h"

using HKEY = struct HKEY__*;
using PHKEY = HKEY*;
using REGSAM = DWORD;
using LSTATUS = LONG;

inline HKEY const HKEY_CLASSES_ROOT = reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000000u));
inline HKEY const HKEY_CURRENT_USER = reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000001u));
inline HKEY const HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000002u));

// Access rights of an open key; a key opened without KEY_QUERY_VALUE cannot be
// queried, one without KEY_SET_VALUE cannot be written (ERROR_ACCESS_DENIED).
constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr REGSAM KEY_NOTIFY = 0x0010;
constexpr REGSAM KEY_READ = 0x20019;
constexpr REGSAM KEY_WRITE = 0x20006;
constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;

constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// Error codes of the registry beyond those of error.h.
constexpr DWORD ERROR_INVALID_DATA = 13;
constexpr DWORD ERROR_BAD_PATHNAME = 161;
constexpr DWORD ERROR_BADDB = 1009;       // a hive file that cannot be read as one
constexpr DWORD ERROR_CANTREAD = 1012;
constexpr DWORD ERROR_CANTWRITE = 1013;
constexpr DWORD ERROR_KEY_DELETED = 1018;

// Opens an existing key (subKey null or empty: the key itself, as a new
// handle). ERROR_FILE_NOT_FOUND when it does not exist.
LSTATUS RegOpenKeyExA(HKEY key, const char* subKey, DWORD options, REGSAM access, PHKEY result);

// Opens the key, creating it and any missing parent first. disposition (may be
// null) receives REG_CREATED_NEW_KEY or REG_OPENED_EXISTING_KEY.
LSTATUS RegCreateKeyExA(HKEY key, const char* subKey, DWORD reserved, char* keyClass, DWORD options,
                        REGSAM access, void* security, PHKEY result, DWORD* disposition);

// A value of the key (name null or empty: the key's default value). With data
// null only the size is given; a buffer that is too small gives ERROR_MORE_DATA
// with the size needed in *size. A string stored without its NUL gets one when
// the buffer has room for it.
LSTATUS RegQueryValueExA(HKEY key, const char* name, DWORD* reserved, DWORD* type, BYTE* data, DWORD* size);

// The default value of a subkey as text: an existing key without a default
// value gives an empty string. ERROR_INVALID_DATA when the value is not text.
LSTATUS RegQueryValueA(HKEY key, const char* subKey, char* data, LONG* size);

// Stores a value (name null or empty: the default value); size is in bytes and,
// for REG_SZ, counts the NUL.
LSTATUS RegSetValueExA(HKEY key, const char* name, DWORD reserved, DWORD type, const BYTE* data, DWORD size);

// ERROR_FILE_NOT_FOUND when the value does not exist.
LSTATUS RegDeleteValueA(HKEY key, const char* name);

// Closing one of the three hive keys is allowed and does nothing.
LSTATUS RegCloseKey(HKEY key);
