/*
 * Wraps the private-profile calls, builds the application's paths from the fax server's folders,
 * and supplies small file and text helpers. Each path getter hands BuildFolderPath a query
 * function and the components to append. BuildFolderPath clears the buffer, lets the query fill in
 * the base folder, then appends a backslash and each component, clearing the buffer again on any
 * failure, so a caller sees either a whole path or an empty buffer. GetFileSizeIfFile and
 * GetFileNamePart both use LastComponent, so they split a path by the same separator and lead-byte
 * rule.
 */
#include "foundation/settings.h"

#include <cstdio>
#include <cstring>

#include "faxapi/kdw_env.h"
#include "foundation/internal.h"
#include "platform/win/file.h"
#include "platform/win/guid.h"
#include "platform/win/handle.h"
#include "platform/win/profile.h"

using namespace foundation_detail;

namespace {

// Size of IniGetString's buffer: a longer value comes back cut to 255 bytes.
constexpr DWORD kIniStringBuffer = 256;

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// The last component of a path, by the separator rule of GetFileNamePart.
const char* LastComponent(const char* path) {
  // Lead bytes are stepped over with their trail byte, so a trail byte of 0x5C is never taken as a
  // separator. A separator counts only when a byte follows it: "a\b\" gives "b\", and a path
  // without one is returned whole.
  const char* start = path;
  for (const char* p = path; *p;) {
    if (IsLeadByte(*p) && p[1]) {
      p += 2;
    } else {
      if (IsSeparator(*p) && p[1]) start = p + 1;
      ++p;
    }
  }
  return start;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

namespace foundation_detail {

int BuildFolderPath(char* buffer, int size, int (*query)(char*, int), std::initializer_list<const char*> names) {
  if (!buffer || size <= 0) return 0;
  std::memset(buffer, 0, static_cast<size_t>(size));
  // The query's partial output is wiped when it reports failure.
  if (!query(buffer, size)) {
    std::memset(buffer, 0, static_cast<size_t>(size));
    return 0;
  }
  size_t length = strnlen(buffer, static_cast<size_t>(size));
  for (const char* name : names) {
    size_t add = 1 + std::strlen(name);
    // Length equal to size means the query filled the buffer without a terminator. Length + add >=
    // size means the backslash, the name and its NUL do not fit. With size 16 and a base of 7
    // bytes, "KDWCRV.IDX" needs add 11; 18 >= 16, so the buffer is cleared and 0 returned.
    if (length == static_cast<size_t>(size) || length + add >= static_cast<size_t>(size)) {
      std::memset(buffer, 0, static_cast<size_t>(size));
      return 0;
    }
    buffer[length] = '\\';
    // Copies add bytes, the name with its NUL, so the buffer stays terminated after each
    // component.
    std::memcpy(buffer + length + 1, name, add);
    length += add;
  }
  return static_cast<int>(length);
}

}  // namespace foundation_detail

int IniGetInt(const std::string& section, const std::string& key, int def, const std::string& file) {
  return static_cast<int>(GetPrivateProfileIntA(section.c_str(), key.c_str(), def, file.c_str()));
}

std::string IniGetString(const std::string& section, const std::string& key, const std::string& def,
                         const std::string& file) {
  char buffer[kIniStringBuffer] = "";
  GetPrivateProfileStringA(section.c_str(), key.c_str(), def.c_str(), buffer, sizeof buffer, file.c_str());
  // Forces a terminator into the last byte whatever the call leaves there.
  buffer[sizeof buffer - 1] = '\0';
  return buffer;
}

int IniWriteString(const std::string& section, const std::string& key, const std::string& value,
                   const std::string& file) {
  return WritePrivateProfileStringA(section.c_str(), key.c_str(), value.c_str(), file.c_str());
}

int IniWriteInt(const std::string& section, const std::string& key, int value, const std::string& file) {
  // 16 bytes hold any 32-bit int in decimal, "-2147483648" being 11 characters.
  char text[16];
  std::snprintf(text, sizeof text, "%d", value);
  return WritePrivateProfileStringA(section.c_str(), key.c_str(), text, file.c_str());
}

int GetActionIndexPath(char* buffer, int size) {
  return BuildFolderPath(buffer, size, KdwEnvGetDataFolder, {"KDWCRV.IDX"});
}
int GetIniFolder(char* buffer, int size) { return BuildFolderPath(buffer, size, KdwEnvGetSettingsRoot, {"INIFILE"}); }
int GetCrvIniPath(char* buffer, int size) {
  return BuildFolderPath(buffer, size, KdwEnvGetSettingsRoot, {"INIFILE", "CRV.INI"});
}
int GetCrvTempFolder(char* buffer, int size) {
  return BuildFolderPath(buffer, size, KdwEnvGetDataFolder, {"CRV", "CRVTMP"});
}

int GetJobSpoolFolder(char* buffer, int size) {
  if (!buffer || size <= 0) return 0;
  std::memset(buffer, 0, static_cast<size_t>(size));
  int result = KdwEnvGetSpoolFolder(buffer, size);
  // Forces the last byte to NUL so the buffer is terminated even when the library fills it; the
  // library's result is passed back unchanged.
  buffer[size - 1] = '\0';
  return result;
}

int FileExists(const char* path) {
  if (!path || !*path) return 0;
  WIN32_FIND_DATAA data;
  // A search rather than an attribute query, so a wildcard in the last component matches any
  // entry.
  HANDLE search = FindFirstFileA(path, &data);
  if (search == INVALID_HANDLE_VALUE) return 0;
  FindClose(search);
  return 1;
}

int GetFileSizeIfFile(const char* path, DWORD* size) {
  if (size) *size = 0;
  if (!path || !*path) return 0;
  // Folders and system files are refused before the search is made.
  DWORD attributes = GetFileAttributesA(path);
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_SYSTEM)))
    return 0;
  // The search gives the size without opening the file, so a file held open
  // elsewhere still counts; the entry must be the one named, not a wildcard match.
  const char* name = LastComponent(path);
  WIN32_FIND_DATAA data;
  HANDLE search = FindFirstFileA(path, &data);
  if (search == INVALID_HANDLE_VALUE) return 0;
  int found = 0;
  do {
    // A wildcard in path can match several entries; only the first whose name equals the last
    // component decides, and if that one is a folder or system file the result is 0.
    if (win::SameFileName(data.cFileName, name)) {
      if (!(data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_SYSTEM))) {
        if (size) *size = data.nFileSizeLow;
        found = 1;
      }
      break;
    }
  } while (FindNextFileA(search, &data));
  FindClose(search);
  return found;
}

void GetFileNamePart(const char* path, char* out, int outSize) {
  if (!out || outSize <= 0) return;
  out[0] = '\0';
  if (!path) return;
  const char* name = LastComponent(path);
  int w = 0;
  for (const char* p = name; *p;) {
    int n = IsLeadByte(*p) && p[1] ? 2 : 1;
    // Stops before a character that would not fit with the terminator, so a two-byte character is
    // never cut: with outSize 4 and a name of "ab" then a two-byte character, w + n is 4 > 3 and
    // out is "ab".
    if (w + n > outSize - 1) break;
    std::memcpy(out + w, p, static_cast<size_t>(n));
    w += n;
    p += n;
  }
  out[w] = '\0';
}

void ParseTimestamp14(const char* text, SYSTEMTIME* time) {
  if (!time) return;
  std::memset(time, 0, sizeof *time);
  // strnlen reads no further than 14 bytes, so a short text is never read past its end; the memset
  // above leaves every field, day of the week and milliseconds included, at zero.
  if (!text || strnlen(text, 14) < 14) return;
  time->wYear = static_cast<WORD>(ParseDecimal(text, 4));
  time->wMonth = static_cast<WORD>(ParseDecimal(text + 4, 2));
  time->wDay = static_cast<WORD>(ParseDecimal(text + 6, 2));
  time->wHour = static_cast<WORD>(ParseDecimal(text + 8, 2));
  time->wMinute = static_cast<WORD>(ParseDecimal(text + 10, 2));
  time->wSecond = static_cast<WORD>(ParseDecimal(text + 12, 2));
}

void HexToBytes(const char* text, unsigned char* out, int outSize) {
  if (!out || outSize <= 0) return;
  if (text) {
    // Halving drops a last odd digit, and at most outSize pairs are read.
    int pairs = static_cast<int>(std::strlen(text) / 2);
    if (pairs > outSize) pairs = outSize;
    for (int i = 0; i < pairs; ++i) {
      int high = HexDigit(text[2 * i]);
      // A bad high digit stores 0 in that byte; a bad low digit keeps the high nibble, so "1G"
      // gives 0x10.
      if (high < 0) {
        out[i] = 0;
        break;
      }
      int low = HexDigit(text[2 * i + 1]);
      if (low < 0) {
        out[i] = static_cast<unsigned char>(high << 4);
        break;
      }
      out[i] = static_cast<unsigned char>((high << 4) | low);
    }
  }
  // The exchange runs however many bytes were written above, for a null text too.
  if (outSize >= 2) {
    unsigned char first = out[0];
    out[0] = out[1];
    out[1] = first;
  }
}

void CreateGuidString(char* buffer, int size) {
  if (!buffer || size <= 0) return;
  GUID g;
  if (CoCreateGuid(&g) != S_OK) return;
  // 32 hex digits and the terminator.
  char text[33];
  std::snprintf(text, sizeof text, "%08X%04X%04X%02X%02X%02X%02X%02X%02X%02X%02X", g.Data1, g.Data2, g.Data3,
                g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  std::strncpy(buffer, text, static_cast<size_t>(size));
}
