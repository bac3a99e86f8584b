// Directory search with the platform's wildcards, matched on CP932 names.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/win/codepage.h"
#include "platform/win/error.h"
#include "platform/win/file.h"
#include "platform/win/file_internal.h"
#include "platform/win/handle.h"
#include "platform/win/path.h"

namespace win {
namespace detail {

std::string FoldCp932(std::string_view text) {
  std::string out(text);
  for (size_t i = 0; i < out.size(); ++i) {
    if (IsLeadByte(out[i])) {
      ++i;  // the trail byte is part of the character, never a letter
    } else if (out[i] >= 'a' && out[i] <= 'z') {
      out[i] = static_cast<char>(out[i] - 'a' + 'A');
    }
  }
  return out;
}

}  // namespace detail

namespace {

// Splits CP932 text into characters (one or two bytes each).
std::vector<std::string_view> Chars(std::string_view s) {
  std::vector<std::string_view> out;
  for (size_t i = 0; i < s.size();) {
    size_t w = (IsLeadByte(s[i]) && i + 1 < s.size()) ? 2 : 1;
    out.push_back(s.substr(i, w));
    i += w;
  }
  return out;
}

// The pattern with each character in the code the platform gives names: CP932
// has two codes for some characters (NEC and IBM extensions), and a name is
// reached by either. A byte that is no character stays as it is.
std::string CanonicalPattern(std::string_view pattern) {
  std::string out;
  for (std::string_view c : Chars(pattern)) {
    if (c.size() == 1 && static_cast<unsigned char>(c[0]) < 0x80) {
      out += c;
      continue;
    }
    const std::string same = Utf8ToCp932(Cp932ToUtf8(c));
    out += (same.empty() || same == "?") ? std::string(c) : same;
  }
  return out;
}

// "*" any run of characters, "?" one character; both texts already folded.
bool WildcardMatch(std::string_view pattern, std::string_view name) {
  auto p = Chars(pattern), n = Chars(name);
  size_t pi = 0, ni = 0, starP = std::string_view::npos, starN = 0;
  while (ni < n.size()) {
    if (pi < p.size() && p[pi] == "*") {
      starP = pi++;
      starN = ni;
    } else if (pi < p.size() && (p[pi] == "?" || p[pi] == n[ni])) {
      ++pi;
      ++ni;
    } else if (starP != std::string_view::npos) {
      pi = starP + 1;
      ni = ++starN;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == "*") ++pi;
  return pi == p.size();
}

struct Entry {
  std::string folded;
  WIN32_FIND_DATAA data;
};

class FindObject : public KernelObject {
 public:
  explicit FindObject(std::vector<Entry> entries) : entries_(std::move(entries)) {}
  bool Next(WIN32_FIND_DATAA* data) {
    std::lock_guard<std::mutex> g(lock_);
    if (next_ >= entries_.size()) return false;
    *data = entries_[next_++].data;
    return true;
  }

 private:
  std::mutex lock_;
  std::vector<Entry> entries_;
  size_t next_ = 0;
};

// The entry name of folder (an on-disk name) as the search lists it: the
// target's status (links followed) and its attributes; false for anything
// but a regular file or a folder, and for a link to nowhere. One look-up for
// an entry that is no link.
bool ListedEntry(int folder, const char* name, struct stat* st, DWORD* attributes) {
  if (fstatat(folder, name, st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  const bool link = S_ISLNK(st->st_mode);
  if (link && fstatat(folder, name, st, 0) != 0) return false;
  if (!S_ISREG(st->st_mode) && !S_ISDIR(st->st_mode)) return false;
  *attributes = S_ISDIR(st->st_mode)       ? FILE_ATTRIBUTE_DIRECTORY
                : (st->st_mode & S_IWUSR) ? FILE_ATTRIBUTE_NORMAL
                                          : FILE_ATTRIBUTE_READONLY;
  if (link) *attributes |= FILE_ATTRIBUTE_REPARSE_POINT;
  return true;
}

// Whether an on-disk name is one the search lists: not "." or "..", no
// temporary name, and one the system can spell (its CP932 form fits a name
// and leads back to it). cp receives that form.
bool ListedName(const char* name, std::string* cp) {
  if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0 || IsTemporaryName(name)) return false;
  *cp = Utf8ToCp932(name);
  return cp->size() < MAX_PATH && Cp932ToUtf8(*cp) == name;
}

// Position of the last separator of a CP932 path, npos when there is none.
size_t LastSeparator(std::string_view p) {
  size_t last = std::string_view::npos;
  for (size_t i = 0; i < p.size(); ++i) {
    if (IsLeadByte(p[i])) ++i;
    else if (p[i] == '\\' || p[i] == '/') last = i;
  }
  return last;
}

}  // namespace
}  // namespace win

bool win::SameFileName(std::string_view a, std::string_view b) {
  return detail::FoldCp932(CanonicalPattern(a)) == detail::FoldCp932(CanonicalPattern(b));
}

namespace win {
namespace {

// An on-disk entry name of a folder and the CP932 name the search lists it
// under; empty when the system cannot spell it.
struct FolderName {
  std::string name;
  std::string cp;
};

// The names of the open folder as the search sees them: spelt exactly, or a
// decomposed name under its composed form when no other entry of the folder
// has that form (else the system could not tell them apart).
std::vector<FolderName> FolderNames(DIR* dir) {
  std::vector<FolderName> names;
  while (dirent* de = readdir(dir)) {
    const char* name = de->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0 || IsTemporaryName(name)) continue;
    names.push_back({name, {}});
  }
  std::unordered_set<std::string> onDisk;
  for (const FolderName& n : names) onDisk.insert(n.name);
  std::unordered_map<std::string, int> composedCount;
  std::vector<std::string> composed(names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    composed[i] = ComposeForCp932(names[i].name);
    if (composed[i] != names[i].name) ++composedCount[composed[i]];
  }
  for (size_t i = 0; i < names.size(); ++i) {
    std::string cp;
    if (ListedName(names[i].name.c_str(), &cp)) {
      names[i].cp = std::move(cp);
    } else if (!composed[i].empty() && composed[i] != names[i].name && !onDisk.count(composed[i]) &&
               composedCount[composed[i]] == 1 && ListedName(composed[i].c_str(), &cp)) {
      names[i].cp = std::move(cp);
    }
  }
  return names;
}

}  // namespace
}  // namespace win

HANDLE FindFirstFileA(const char* pattern, WIN32_FIND_DATAA* data) {
  if (!pattern || !data) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  std::string_view p(pattern);
  size_t sep = win::LastSeparator(p);
  std::string folderCp = sep == std::string_view::npos ? "." : std::string(p.substr(0, sep == 0 ? 1 : sep));
  std::string last(sep == std::string_view::npos ? p : p.substr(sep + 1));
  if (last.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  if (last == "*.*") last = "*";
  const std::string folded = win::detail::FoldCp932(win::CanonicalPattern(last));
  const std::string folder = win::ToNativePath(folderCp);

  DIR* dir = opendir(folder.c_str());
  if (!dir) {
    SetLastError(errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : win::ErrorFromErrno(errno));
    return INVALID_HANDLE_VALUE;
  }
  std::vector<win::Entry> entries;
  for (win::FolderName& n : win::FolderNames(dir)) {
    // A name the system cannot spell could never be opened by it.
    if (n.cp.empty()) continue;
    const std::string& cp = n.cp;
    std::string f = win::detail::FoldCp932(cp);
    if (!win::WildcardMatch(folded, f)) continue;
    struct stat st;
    DWORD attributes = 0;
    if (!win::ListedEntry(dirfd(dir), n.name.c_str(), &st, &attributes)) continue;
    win::Entry e{std::move(f), {}};
    WIN32_FIND_DATAA& d = e.data;
    d.dwFileAttributes = attributes;
    d.ftCreationTime = win::detail::FileTimeFromTimespec(st.st_ctim);
    d.ftLastAccessTime = win::detail::FileTimeFromTimespec(st.st_atim);
    d.ftLastWriteTime = win::detail::FileTimeFromTimespec(st.st_mtim);
    auto size = S_ISDIR(st.st_mode) ? 0u : static_cast<std::uint64_t>(st.st_size);
    d.nFileSizeHigh = static_cast<DWORD>(size >> 32);
    d.nFileSizeLow = static_cast<DWORD>(size & 0xFFFFFFFFu);
    std::memcpy(d.cFileName, cp.c_str(), cp.size() + 1);
    entries.push_back(std::move(e));
  }
  closedir(dir);
  if (entries.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  std::sort(entries.begin(), entries.end(), [](const win::Entry& a, const win::Entry& b) {
    int c = a.folded.compare(b.folded);
    return c != 0 ? c < 0 : std::strcmp(a.data.cFileName, b.data.cFileName) < 0;
  });
  auto search = std::make_shared<win::FindObject>(std::move(entries));
  search->Next(data);
  SetLastError(ERROR_SUCCESS);
  return win::RegisterHandle(std::move(search));
}

std::vector<win::UnlistedEntry> win::UnlistedEntries(const char* folderCp932) {
  std::vector<UnlistedEntry> out;
  if (!folderCp932) return out;
  DIR* dir = opendir(ToNativePath(folderCp932).c_str());
  if (!dir) return out;
  for (const FolderName& n : FolderNames(dir)) {
    if (!n.cp.empty()) continue;
    struct stat st;
    DWORD attributes = 0;
    if (!ListedEntry(dirfd(dir), n.name.c_str(), &st, &attributes)) continue;
    // Shown as far as CP932 goes: each character it has no form for is a "?".
    out.push_back({Utf8ToCp932(n.name), (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0});
  }
  closedir(dir);
  std::sort(out.begin(), out.end(), [](const UnlistedEntry& a, const UnlistedEntry& b) { return a.shown < b.shown; });
  return out;
}

BOOL FindNextFileA(HANDLE search, WIN32_FIND_DATAA* data) {
  auto s = win::LookupHandleAs<win::FindObject>(search);
  if (!s || !data) {
    SetLastError(s ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!s->Next(data)) {
    SetLastError(ERROR_NO_MORE_FILES);
    return FALSE;
  }
  return TRUE;
}

BOOL FindClose(HANDLE search) {
  if (!win::LookupHandleAs<win::FindObject>(search)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return CloseHandle(search);
}

bool win::ExactEntryAttributes(const char* path, DWORD* attributes) { return ExactEntryStamp(path, attributes, nullptr); }

bool win::ExactEntryStamp(const char* path, DWORD* attributes, FileStamp* stamp) {
  if (!path || !*path || std::strpbrk(path, "*?")) return false;
  std::string_view p(path);
  const size_t sep = LastSeparator(p);
  const std::string folderCp = sep == std::string_view::npos ? "." : std::string(p.substr(0, sep == 0 ? 1 : sep));
  const std::string last(sep == std::string_view::npos ? p : p.substr(sep + 1));
  if (last.empty()) return false;
  // The one on-disk name the search could list as last: the one it converts to,
  // when that leads back to last exactly (a twin code or a name the system
  // cannot spell never does).
  const std::string name = Cp932ToUtf8(last);
  std::string listedAs;
  if (name.empty() || name.find('/') != std::string::npos || !ListedName(name.c_str(), &listedAs) ||
      listedAs != last)
    return false;
  // A decomposed twin on disk is reached under the composed name (path.h).
  const std::string native = ToNativePath(folderCp + "/" + last);
  // Taken before the look: a change after it is stamped this tick or later.
  const std::int64_t before = stamp ? FileClockNs() : 0;
  struct stat st;
  DWORD a = 0;
  if (!ListedEntry(AT_FDCWD, native.c_str(), &st, &a)) return false;
  if (attributes) *attributes = a;
  if (stamp) *stamp = StampOf(st, before);
  return true;
}

std::int64_t win::FileClockNs() {
  timespec t{};
  clock_gettime(CLOCK_REALTIME_COARSE, &t);
  return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

win::FileStamp win::StampOf(const struct stat& st, std::int64_t beforeNs) {
  auto ns = [](const timespec& t) { return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec; };
  FileStamp stamp;
  stamp.volume = static_cast<std::uint64_t>(st.st_dev);
  stamp.index = static_cast<std::uint64_t>(st.st_ino);
  stamp.size = static_cast<std::uint64_t>(st.st_size);
  stamp.writeNs = ns(st.st_mtim);
  stamp.changeNs = ns(st.st_ctim);
  stamp.settled = stamp.writeNs < beforeNs && stamp.changeNs < beforeNs;
  return stamp;
}
