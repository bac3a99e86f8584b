// Registered message ids, shared by the user's processes on the same root through
// the table file "messages.tbl" in the runtime folder: one line "<id hex> <name
// hex>" per name, appended under an exclusive flock.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>

#include "platform/win/error.h"
#include "platform/win/lock_internal.h"
#include "platform/win/path.h"
#include "platform/win/window.h"

namespace {

constexpr UINT kFirstId = 0xC000;
constexpr UINT kLastId = 0xFFFF;

struct Registry {
  std::mutex m;
  std::map<std::string, UINT> cache;  // folder + '\n' + folded name
  std::map<std::string, UINT> local;  // when there is no usable runtime folder
};

Registry& Reg() {
  static Registry* r = new Registry;
  return *r;
}

std::string Fold(const char* name) {
  std::string s(name);
  for (size_t i = 0; i < s.size(); ++i) {
    auto c = static_cast<unsigned char>(s[i]);
    if ((c >= 0x80 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFE)) {
      ++i;  // a two-byte character stays as it is
    } else if (c >= 'A' && c <= 'Z') {
      s[i] = static_cast<char>(c + 32);
    }
  }
  return s;
}

std::string Hex(const std::string& bytes) {
  std::string out;
  char two[3];
  for (unsigned char c : bytes) {
    std::snprintf(two, sizeof two, "%02x", c);
    out += two;
  }
  return out;
}

// Looks the folded name up in the shared table, adding it when it is new.
// 0 when the table cannot be used (*usable false) or is full.
UINT FromTable(const std::string& folder, const std::string& folded, bool* usable) {
  std::string path = folder + "/messages.tbl";
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    *usable = false;
    return 0;
  }
  win::detail::FlockRetry(fd, LOCK_EX);
  std::string text;
  char buf[4096];
  for (;;) {
    ssize_t n = pread(fd, buf, sizeof buf, static_cast<off_t>(text.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  const std::string hexName = Hex(folded);
  UINT highest = kFirstId - 1;
  UINT found = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) break;  // a torn last line counts as absent
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    size_t sp = line.find(' ');
    if (sp == std::string::npos) continue;
    char* stop = nullptr;
    unsigned long id = std::strtoul(line.c_str(), &stop, 16);
    if (stop != line.c_str() + sp || id < kFirstId || id > kLastId) continue;
    if (id > highest) highest = static_cast<UINT>(id);
    if (line.compare(sp + 1, std::string::npos, hexName) == 0) found = static_cast<UINT>(id);
  }
  if (found == 0 && highest < kLastId) {
    found = highest + 1;
    char id[16];
    std::snprintf(id, sizeof id, "%04x ", found);
    std::string line = std::string(id) + hexName + "\n";
    // One write of the whole line, so a reader never sees half of it.
    if (write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) found = 0;
  }
  close(fd);
  *usable = true;
  return found;
}

}  // namespace

UINT RegisterWindowMessageA(const char* name) {
  if (!name || !*name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::string folded = Fold(name);
  std::string folder = win::RuntimeFolder();
  Registry& reg = Reg();
  std::lock_guard<std::mutex> g(reg.m);
  if (!folder.empty()) {
    std::string key = folder + "\n" + folded;
    if (auto it = reg.cache.find(key); it != reg.cache.end()) return it->second;
    bool usable = false;
    UINT id = FromTable(folder, folded, &usable);
    if (usable) {
      if (id == 0) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
      }
      reg.cache[key] = id;
      return id;
    }
  }
  // No shared table: ids still hold within this process.
  if (auto it = reg.local.find(folded); it != reg.local.end()) return it->second;
  UINT id = kFirstId + static_cast<UINT>(reg.local.size());
  if (id > kLastId) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  reg.local[folded] = id;
  return id;
}
