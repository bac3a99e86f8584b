/*
 * Implements the Contents.tsv helpers: CP932 to UTF-8 conversion for writing and back again for
 * reading, field sanitizing, list quoting, Inbox line building, bounded file reads and folder
 * removal. Reads and removals first look at each entry through EntryAttributes and treat reparse
 * points as non-folders, so a link is refused or deleted instead of followed. WriteContentsFile
 * relies on the platform's atomic write, while WriteStagedContentsFile writes straight into an
 * unpublished folder and deletes its file on failure.
 */
#include "app/engine/cloud_files.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include "platform/win/codepage.h"
#include "platform/win/file.h"
#include "platform/win/handle.h"

std::string AnsiToUtf8(std::string_view text) {
  if (text.empty()) return {};
  return win::Cp932ToUtf8(text);
}

int Utf8ToAnsiInPlace(char* buffer, int size) {
  if (!buffer || size <= 0) return 0;
  // strnlen stops at size, so a buffer without a NUL is read only up to its end.
  std::string ansi = win::Utf8ToCp932(std::string_view(buffer, strnlen(buffer, static_cast<size_t>(size))));
  // Clearing first leaves every byte after the copied text as NUL, so the result is always
  // terminated.
  std::memset(buffer, 0, static_cast<size_t>(size));
  size_t n = 0;
  // Walks whole characters so the cut never falls between a lead and a trail byte. Example: with
  // size 4 and converted bytes A, lead, trail, B, it keeps A and the pair (3 bytes) and drops B,
  // leaving room for the NUL.
  while (n < ansi.size()) {
    size_t w = (win::IsLeadByte(ansi[n]) && n + 1 < ansi.size()) ? 2 : 1;
    if (n + w > static_cast<size_t>(size) - 1) break;
    n += w;
  }
  std::memcpy(buffer, ansi.data(), n);
  return static_cast<int>(n);
}

int ParseClampedInt(const char* s) {
  if (!s) return 0;
  while (*s == ' ' || *s == '\t') ++s;
  bool negative = *s == '-';
  if (*s == '-' || *s == '+') ++s;
  // Accumulates in long long and stops once past INT_MAX, so a long run of digits cannot overflow;
  // the stored INT_MAX + 1 negates to exactly INT_MIN, so "-99999999999" gives INT_MIN.
  long long v = 0;
  for (; *s >= '0' && *s <= '9'; ++s) {
    v = v * 10 + (*s - '0');
    if (v > INT_MAX) {
      v = static_cast<long long>(INT_MAX) + 1;
      break;
    }
  }
  if (negative) v = -v;
  if (v > INT_MAX) v = INT_MAX;
  if (v < INT_MIN) v = INT_MIN;
  return static_cast<int>(v);
}

namespace {
bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }
}  // namespace

std::string ControlBytesToBlanks(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (IsControl(static_cast<unsigned char>(c))) c = ' ';
  return out;
}

bool HasControlByte(std::string_view text) {
  for (char c : text)
    if (IsControl(static_cast<unsigned char>(c))) return true;
  return false;
}

std::string QuotedList(const std::vector<std::string>& names) {
  std::string out;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i) out += ',';
    out += '"' + names[i] + '"';
  }
  return out;
}

std::string RequestFileList(const std::vector<std::string>& names, int count) {
  std::string out;
  // Example: three names with count 2 give "a","b""c", because only index 0 is below count - 1.
  for (size_t i = 0; i < names.size(); ++i) {
    out += '"' + names[i] + '"';
    // Never after the last name: a comma stands between two names.
    if (i + 1 < names.size() && static_cast<long long>(i) < static_cast<long long>(count) - 1) out += ',';
  }
  return out;
}

std::string DateTimeText(const CompactDate& d) {
  char b[64];
  std::snprintf(b, sizeof b, "%04d/%02d/%02d %02d:%02d:%02d", d.year, d.month, d.day, d.hour, d.minute, d.second);
  return b;
}

std::string InboxItemLine(const std::string& sender, int pages, WORD infoWord, const CompactDate& received) {
  std::vector<std::string> names;
  // Page names run from Image000.jpg up to the page count minus one; a zero or negative count
  // gives an empty list.
  for (int i = 0; i < pages; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, kInboxPagePattern, i);
    names.push_back(name);
  }
  // Only the sender is sanitized; the page names, numbers and date are built from formats without
  // control bytes.
  return ControlBytesToBlanks(sender) + "\t\t" + std::to_string(pages) + "\t" + QuotedList(names) + "\t" +
         std::to_string(infoWord) + "\t" + DateTimeText(received) + "\r\n";
}

bool WriteContentsFile(const char* path, std::string_view ansiText) {
  if (!path || !*path) return false;
  std::string utf8 = AnsiToUtf8(ansiText);
  return win::WriteFileAtomically(path, utf8.data(), utf8.size());
}

bool WriteStagedContentsFile(const char* path, std::string_view ansiText) {
  if (!path || !*path) return false;
  const std::string utf8 = AnsiToUtf8(ansiText);
  // CREATE_NEW fails if the file already exists, and a share mode of 0 keeps other openers out
  // while it is written.
  HANDLE h = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  // An empty text skips WriteFile and leaves an empty file; a short write counts as a failure.
  bool ok = utf8.empty() ||
            (::WriteFile(h, utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr) && written == utf8.size());
  // The handle is closed before any delete, and a failed close also fails the write.
  ok = CloseHandle(h) && ok;
  if (!ok) DeleteFileA(path);
  return ok;
}

bool EntryAttributes(const char* path, DWORD* attributes) {
  // The search ignores case; only the entry spelt as asked is the one opened.
  return win::ExactEntryAttributes(path, attributes);
}

bool IsPlainFolder(const std::string& path) {
  DWORD a = 0;
  return EntryAttributes(path.c_str(), &a) && (a & FILE_ATTRIBUTE_DIRECTORY) && !(a & FILE_ATTRIBUTE_REPARSE_POINT);
}

bool IsPlainFile(const std::string& path) {
  DWORD a = 0;
  return EntryAttributes(path.c_str(), &a) && !(a & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT));
}

namespace {
ReadResult ReadFileBytes(const char* path, size_t maxBytes, bool head, std::string* out) {
  out->clear();
  DWORD attributes = 0;
  // A link or a folder is reported missing before any open, so nothing behind a reparse point is
  // read.
  if (!EntryAttributes(path, &attributes) ||
      (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
    return ReadResult::Missing;
  HANDLE h = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return ReadResult::Failed;
  DWORD high = 0;
  DWORD size = GetFileSize(h, &high);
  ReadResult result = ReadResult::Ok;
  if (size == INVALID_FILE_SIZE) {
    result = ReadResult::Failed;
  } else if (!head && (high != 0 || size > maxBytes)) {
    result = ReadResult::TooLarge;
  } else {
    if (high != 0 || size > maxBytes) size = static_cast<DWORD>(maxBytes);
    out->resize(size);
    DWORD read = 0;
    // A zero-byte file skips ReadFile and gives Ok with an empty string; a partial read clears the
    // output.
    if (size && (!::ReadFile(h, out->data(), size, &read, nullptr) || read != size)) {
      out->clear();
      result = ReadResult::Failed;
    }
  }
  CloseHandle(h);
  return result;
}
}  // namespace

ReadResult ReadWholeFile(const char* path, size_t maxBytes, std::string* out) {
  return ReadFileBytes(path, maxBytes, false, out);
}

ReadResult ReadFileHead(const char* path, size_t maxBytes, std::string* out) {
  return ReadFileBytes(path, maxBytes, true, out);
}

std::string CutAtCharacter(const std::string& text, size_t maxBytes) {
  size_t end = 0;
  while (end < text.size()) {
    // Example: maxBytes 2 with A, lead, trail returns only A, because the pair would end at byte
    // 3; a lead byte in the last position counts as one byte.
    const size_t width = win::IsLeadByte(static_cast<unsigned char>(text[end])) && end + 1 < text.size() ? 2 : 1;
    if (end + width > maxBytes) break;
    end += width;
  }
  return text.substr(0, end);
}

namespace {
bool RemoveTree(const std::string& path, int depth) {
  WIN32_FIND_DATAA data;
  HANDLE search = FindFirstFileA((path + "\\*").c_str(), &data);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      std::string child = path + "\\" + data.cFileName;
      const bool folder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
                          !(data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
      if (folder && depth < 8) RemoveTree(child, depth + 1);
      else DeleteFileA(child.c_str());
    } while (FindNextFileA(search, &data));
    FindClose(search);
  }
  RemoveDirectoryA(path.c_str());
  // Success is judged by whether anything is still at path, not by the result of RemoveDirectoryA.
  return !EntryAttributes(path.c_str(), nullptr);
}
}  // namespace

bool RemoveFolderTree(const char* path) {
  if (!path || !*path) return false;
  // If nothing is at path, it already counts as removed.
  if (!EntryAttributes(path, nullptr)) return true;
  return RemoveTree(path, 0);
}

void EmptyFolder(const char* folder) {
  WIN32_FIND_DATAA data;
  HANDLE search = FindFirstFileA((std::string(folder) + "\\*").c_str(), &data);
  // A folder that cannot be listed is left as it is.
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    const std::string path = std::string(folder) + "\\" + data.cFileName;
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !(data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
      RemoveFolderTree(path.c_str());
    else
      DeleteFileA(path.c_str());
  } while (FindNextFileA(search, &data));
  FindClose(search);
}
