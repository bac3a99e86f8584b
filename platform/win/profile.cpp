#include "platform/win/profile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win/codepage.h"
#include "platform/win/error.h"
#include "platform/win/file_internal.h"
#include "platform/win/lock_internal.h"
#include "platform/win/path.h"

namespace win {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && detail::FoldCp932(a) == detail::FoldCp932(b);
}

// Position of the first single-byte c (never a trail byte), npos when absent.
size_t FindChar(std::string_view s, char c) {
  for (size_t i = 0; i < s.size(); ++i) {
    if (IsLeadByte(s[i])) ++i;
    else if (s[i] == c) return i;
  }
  return std::string_view::npos;
}

enum class Kind { kOther, kSection, kKey };

struct Line {
  size_t begin = 0;  // first byte of the line
  size_t end = 0;    // end of its content (before CR LF or LF)
  size_t next = 0;   // first byte of the next line
  Kind kind = Kind::kOther;
  std::string_view name;      // section name or key, trimmed
  std::string_view value;     // key's value, trimmed and unquoted
  size_t valueStart = 0;      // for a key: the byte after "="
};

std::vector<Line> Parse(std::string_view text) {
  std::vector<Line> lines;
  for (size_t pos = 0; pos < text.size();) {
    Line l;
    l.begin = pos;
    size_t lf = text.find('\n', pos);
    l.next = lf == std::string_view::npos ? text.size() : lf + 1;
    l.end = lf == std::string_view::npos ? text.size() : lf;
    if (l.end > l.begin && text[l.end - 1] == '\r') --l.end;
    pos = l.next;
    std::string_view content = text.substr(l.begin, l.end - l.begin);
    std::string_view t = Trim(content);
    if (!t.empty() && t.front() == '[') {
      std::string_view inner = t.substr(1);
      size_t close = FindChar(inner, ']');
      l.kind = Kind::kSection;
      l.name = Trim(inner.substr(0, close));
    } else if (!t.empty() && t.front() != ';') {
      size_t eq = FindChar(content, '=');
      if (eq != std::string_view::npos) {
        l.kind = Kind::kKey;
        l.name = Trim(content.substr(0, eq));
        l.valueStart = l.begin + eq + 1;
        std::string_view v = Trim(content.substr(eq + 1));
        if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
          v = v.substr(1, v.size() - 2);
        l.value = v;
      }
    }
    lines.push_back(l);
  }
  return lines;
}

// Index of the first section of that name, or npos.
size_t FindSection(const std::vector<Line>& lines, std::string_view section) {
  for (size_t i = 0; i < lines.size(); ++i)
    if (lines[i].kind == Kind::kSection && SameName(lines[i].name, section)) return i;
  return std::string_view::npos;
}

// One past the last line of the section that starts at header.
size_t SectionEnd(const std::vector<Line>& lines, size_t header) {
  size_t i = header + 1;
  while (i < lines.size() && lines[i].kind != Kind::kSection) ++i;
  return i;
}

size_t FindKey(const std::vector<Line>& lines, size_t header, std::string_view key) {
  for (size_t i = header + 1, e = SectionEnd(lines, header); i < e; ++i)
    if (lines[i].kind == Kind::kKey && SameName(lines[i].name, key)) return i;
  return std::string_view::npos;
}

// The whole file, or nullopt when it is missing or not readable as a regular file
// (err tells why; ENOENT for a missing one).
std::optional<std::string> ReadWhole(const std::string& native, int* err, struct stat* info = nullptr) {
  struct stat st;
  if (stat(native.c_str(), &st) != 0) {
    *err = errno;
    return std::nullopt;
  }
  if (!S_ISREG(st.st_mode)) {
    *err = S_ISDIR(st.st_mode) ? EISDIR : ENOENT;
    return std::nullopt;
  }
  int fd = open(native.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    *err = errno;
    return std::nullopt;
  }
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    *err = ENOENT;
    return std::nullopt;
  }
  if (info) *info = st;
  std::string out;
  char buf[16384];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      *err = errno;
      close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  return out;
}

std::optional<std::string> Lookup(const char* section, const char* key, const char* file) {
  if (!file || !*file) return std::nullopt;
  int err = 0;
  auto text = ReadWhole(ToNativePath(file), &err);
  if (!text) return std::nullopt;
  return ProfileTextValue(*text, section, key);
}

// What must come before a new line inserted at pos: nothing after a line end,
// else the end of the unfinished line before it (an older writer's last line).
std::string LineEndFor(const std::string& text, size_t pos) {
  if (pos == 0 || text[pos - 1] == '\n') return {};
  return text[pos - 1] == '\r' ? "\n" : "\r\n";
}

bool HasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

// A name whose last byte would start a two-byte character takes the byte after
// it (the "]" or "=" that ends it in the file) into that character.
bool EndsInLeadByte(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) i += IsLeadByte(s[i]) ? 2 : 1;
  return i > s.size();
}

// What a write may not carry: it would change the file's other entries, or not
// read back.
bool RefusedEdit(std::string_view section, const char* key, const char* value) {
  bool bad = HasLineBreak(section) || FindChar(section, ']') != std::string_view::npos || EndsInLeadByte(section);
  if (key) {
    std::string_view k = Trim(key);
    bad = bad || k.empty() || HasLineBreak(k) || FindChar(k, '=') != std::string_view::npos || k.front() == ';' ||
          k.front() == '[' || EndsInLeadByte(k);
  }
  if (value) bad = bad || HasLineBreak(value);
  return bad;
}

// The edit of one write; false when nothing changes.
bool Edit(std::string& text, std::string_view section, const char* key, const char* value) {
  auto lines = Parse(text);
  size_t s = FindSection(lines, section);
  if (!key) {
    if (s == std::string_view::npos) return false;
    size_t e = SectionEnd(lines, s);
    size_t to = e < lines.size() ? lines[e].begin : text.size();
    text.erase(lines[s].begin, to - lines[s].begin);
    return true;
  }
  std::string_view k = Trim(key);
  size_t found = s == std::string_view::npos ? s : FindKey(lines, s, k);
  if (!value) {
    if (found == std::string_view::npos) return false;
    text.erase(lines[found].begin, lines[found].next - lines[found].begin);
    return true;
  }
  if (found != std::string_view::npos) {
    const Line& l = lines[found];
    if (std::string_view(text).substr(l.valueStart, l.end - l.valueStart) == value) return false;
    // Indentation and the key as spelt in the file stay; the value follows "=" directly.
    std::string_view content = std::string_view(text).substr(l.begin, l.valueStart - 1 - l.begin);
    while (!content.empty() && IsBlank(content.back())) content.remove_suffix(1);
    const size_t keyEnd = l.begin + content.size();
    text.replace(keyEnd, l.end - keyEnd, std::string("=") + value);
    return true;
  }
  std::string entry = std::string(k) + "=" + value + "\r\n";
  if (s == std::string_view::npos) {
    text += LineEndFor(text, text.size()) + "[" + std::string(section) + "]\r\n" + entry;
    return true;
  }
  size_t after = s;
  for (size_t i = s + 1, e = SectionEnd(lines, s); i < e; ++i)
    if (lines[i].kind == Kind::kKey) after = i;
  const size_t at = lines[after].next;
  text.insert(at, LineEndFor(text, at) + entry);
  return true;
}

std::mutex& WriteLock() {
  static std::mutex* m = new std::mutex;  // lives to the end of the process
  return *m;
}

// flock on the settings file's folder for one read-modify-write: the file itself
// is replaced by each write, so it cannot carry the lock.
class FolderLock {
 public:
  explicit FolderLock(const std::string& folder) {
    fd_ = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    err_ = fd_ < 0 ? errno : 0;
    if (fd_ >= 0) detail::FlockRetry(fd_, LOCK_EX);
  }
  ~FolderLock() {
    if (fd_ >= 0) close(fd_);
  }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  // The folder is missing (or no folder); a folder we may not read is written
  // without the cross-process lock.
  bool FolderMissing() const { return err_ == ENOENT || err_ == ENOTDIR; }

 private:
  int fd_ = -1;
  int err_ = 0;
};

}  // namespace

std::optional<std::string> ProfileTextValue(std::string_view text, const char* section, const char* key) {
  if (!section || !key) return std::nullopt;
  auto lines = Parse(text);
  size_t s = FindSection(lines, Trim(section));
  if (s == std::string_view::npos) return std::nullopt;
  size_t k = FindKey(lines, s, Trim(key));
  if (k == std::string_view::npos) return std::nullopt;
  return std::string(lines[k].value);
}

bool EditProfileText(std::string& text, const char* section, const char* key, const char* value) {
  if (!section) return false;
  std::string_view sec = Trim(section);
  if (RefusedEdit(sec, key, value)) return false;
  return Edit(text, sec, key, value);
}

UINT ProfileIntOf(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && IsBlank(s[i])) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
  std::uint32_t n = 0;  // wraps as the platform's reader does
  if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
    for (i += 2; i < s.size(); ++i) {
      char c = s[i];
      unsigned d;
      if (c >= '0' && c <= '9') d = static_cast<unsigned>(c - '0');
      else if (c >= 'a' && c <= 'f') d = static_cast<unsigned>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') d = static_cast<unsigned>(c - 'A' + 10);
      else break;
      n = n * 16u + d;
    }
  } else {
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) n = n * 10u + static_cast<unsigned>(s[i] - '0');
  }
  return negative ? 0u - n : n;
}

bool SetPrivateProfileFileMode(const char* file, unsigned mode) {
  if (!file || !*file) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  const std::string native = ToNativePath(file);
  std::lock_guard<std::mutex> g(WriteLock());
  FolderLock folder(detail::NativeFolderOf(native));
  if (folder.FolderMissing()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  struct stat st;
  if (stat(native.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) {
      SetLastError(ERROR_ACCESS_DENIED);
      return false;
    }
    if (chmod(native.c_str(), static_cast<mode_t>(mode & 07777)) != 0) {
      SetLastError(ErrorFromErrno(errno));
      return false;
    }
    return true;
  }
  if (errno != ENOENT) {
    detail::SetErrorForPath(errno, native);
    return false;
  }
  return detail::ReplaceFileContent(native, "", 0, mode & 07777);
}

}  // namespace win

DWORD GetPrivateProfileStringA(const char* section, const char* key, const char* defaultValue, char* buffer,
                               DWORD size, const char* file) {
  if (!buffer || size == 0) return 0;
  buffer[0] = '\0';
  if (!section || !key) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::string result;
  if (auto v = win::Lookup(section, key, file)) {
    result = std::move(*v);
  } else {
    std::string_view d = defaultValue ? defaultValue : "";
    while (!d.empty() && win::IsBlank(d.back())) d.remove_suffix(1);
    result = d;
  }
  size_t n = result.size() < size - 1 ? result.size() : size - 1;
  std::memcpy(buffer, result.data(), n);
  buffer[n] = '\0';
  return static_cast<DWORD>(n);
}

UINT GetPrivateProfileIntA(const char* section, const char* key, INT defaultValue, const char* file) {
  if (!section || !key) return static_cast<UINT>(defaultValue);
  auto v = win::Lookup(section, key, file);
  if (!v || v->empty()) return static_cast<UINT>(defaultValue);
  return win::ProfileIntOf(*v);
}

namespace {

// The checks and the one read-modify-write of a write: every (key, value) of
// edits applied in order (key null: the section goes; value null: the key goes).
BOOL WriteEdits(const char* section, const std::vector<std::pair<const char*, const char*>>& edits, const char* file,
               win::Replace how = win::Replace::kDurable) {
  if (!section || !file || !*file) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::string_view sec = win::Trim(section);
  bool bad = false;
  bool creates = false;
  for (const auto& [key, value] : edits) {
    bad = bad || win::RefusedEdit(sec, key, value);
    creates = creates || (key && value);
  }
  if (bad) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }

  const std::string native = win::ToNativePath(file);
  std::lock_guard<std::mutex> g(win::WriteLock());
  win::FolderLock folder(win::detail::NativeFolderOf(native));
  if (folder.FolderMissing()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  int err = 0;
  struct stat st {};
  auto current = win::ReadWhole(native, &err, &st);
  if (!current && err != ENOENT) {
    SetLastError(err == EISDIR ? ERROR_ACCESS_DENIED : win::ErrorFromErrno(err));
    return FALSE;
  }
  if (!current && !creates) return TRUE;  // nothing to delete
  if (!current) {
    // ENOENT also stands for an entry that is no regular file: never replace one.
    struct stat lst;
    if (lstat(native.c_str(), &lst) == 0 && !S_ISLNK(lst.st_mode)) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
  }
  std::string text = current ? std::move(*current) : std::string();
  bool changed = false;
  for (const auto& [key, value] : edits) changed = win::Edit(text, sec, key, value) || changed;
  if (!changed && current) return TRUE;
  unsigned mode = current ? (st.st_mode & 07777) : 0644;
  return win::detail::ReplaceFileContent(native, text.data(), text.size(), mode, how) ? TRUE : FALSE;
}

}  // namespace

BOOL WritePrivateProfileStringA(const char* section, const char* key, const char* value, const char* file) {
  if (!section && !key && !value) return TRUE;  // the platform's cache flush: nothing is cached here
  return WriteEdits(section, {{key, value}}, file);
}

namespace win {
bool WritePrivateProfileValues(const char* section, const std::vector<std::pair<std::string, std::string>>& values,
                               const char* file, Replace how) {
  if (values.empty()) return true;
  std::vector<std::pair<const char*, const char*>> edits;
  for (const auto& [key, value] : values) edits.emplace_back(key.c_str(), value.c_str());
  return WriteEdits(section, edits, file, how) != FALSE;
}
}  // namespace win
