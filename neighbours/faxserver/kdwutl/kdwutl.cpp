// The fax server's utility library: memory blocks and unique file names.
#include "faxapi/kdw_utl.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "platform/win/codepage.h"
#include "platform/win/path.h"

namespace {

constexpr std::size_t kNameBuffer = 261;  // room the callers give, with the NUL
constexpr int kAttempts = 100;

// True when the CP932 text ends in a separator that is not a trail byte.
bool EndsWithSeparator(const std::string& s) {
  bool last = false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (win::IsLeadByte(s[i]) && i + 1 < s.size()) {
      ++i;
      last = false;
    } else {
      last = s[i] == '\\' || s[i] == '/';
    }
  }
  return last;
}

bool ValidExtension(const char* ext) {
  std::size_t n = std::strlen(ext);
  if (n < 2 || n > 16 || ext[0] != '.') return false;
  for (std::size_t i = 1; i < n; ++i) {
    unsigned char c = static_cast<unsigned char>(ext[i]);
    if (c < 0x21 || c >= 0x7F || c == '\\' || c == '/' || c == ':' || c == '.' || c == '*' || c == '?')
      return false;
  }
  return true;
}

}  // namespace

extern "C" {

void* my_malloc(int size) {
  if (size < 0) return nullptr;
  return std::calloc(size == 0 ? 1 : static_cast<std::size_t>(size), 1);
}

void my_free(void* block) { std::free(block); }

int _get_uniq_file(const char* folder, char* name) {
  if (!name) return 0;
  if (!folder || !*folder || !ValidExtension(name)) {
    name[0] = '\0';
    return 0;
  }
  const std::string ext = name;
  std::string base = folder;
  if (!EndsWithSeparator(base)) base += '\\';
  if (base.size() + 8 + ext.size() >= kNameBuffer) {
    name[0] = '\0';
    return 0;
  }
  std::random_device rd;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    char stem[9];
    std::snprintf(stem, sizeof stem, "%08X", static_cast<unsigned>(rd()));
    std::string full = base + stem + ext;
    int fd = open(win::ToNativePath(full).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
      close(fd);
      std::memcpy(name, full.c_str(), full.size() + 1);
      return 1;
    }
    if (errno != EEXIST) break;  // a missing or unwritable folder will not change
  }
  name[0] = '\0';
  return 0;
}

}
