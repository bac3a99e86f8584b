#include "platform/win/path.h"

#include <dirent.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <functional>
#include <vector>

#include "platform/win/codepage.h"

namespace win {

namespace {

// The one entry of the on-disk folder whose name, composed, is name (a name
// some phones wrote decomposed); empty when there is none or more than one.
std::string DecomposedTwin(const std::string& folder, const std::string& name) {
  DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return {};
  std::string twin;
  int found = 0;
  while (dirent* e = readdir(dir)) {
    const std::string entry = e->d_name;
    if (entry != name && ComposeForCp932(entry) == name && ++found == 1) twin = entry;
  }
  closedir(dir);
  return found == 1 ? twin : std::string();
}

// A path whose components are spelt composed, resolved against the disk: a
// component that is not there as spelt but has exactly one decomposed twin is
// that twin, so the entry is reached without renaming it.
std::string WithDecomposedTwins(const std::string& utf8) {
  std::string out;
  size_t start = 0;
  if (!utf8.empty() && utf8[0] == '/') {
    out = "/";
    start = 1;
  }
  while (start <= utf8.size()) {
    const size_t slash = utf8.find('/', start);
    const std::string part = utf8.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    std::string use = part;
    if (HasDecomposableChar(part)) {
      const std::string folder = out.empty() ? std::string() : out.size() > 1 ? out.substr(0, out.size() - 1) : out;
      struct stat st;
      if (lstat((folder.empty() ? part : folder + "/" + part).c_str(), &st) != 0)
        if (std::string twin = DecomposedTwin(folder, part); !twin.empty()) use = twin;
    }
    out += use;
    if (slash == std::string::npos) break;
    out += '/';
    start = slash + 1;
  }
  return out;
}

}  // namespace

std::string ToNativePath(std::string_view p) {
  std::string seps(p);
  for (size_t i = 0; i < seps.size(); ++i) {
    if (IsLeadByte(seps[i])) {
      ++i;  // the trail byte goes with its lead byte
    } else if (seps[i] == '\\') {
      seps[i] = '/';
    }
  }
  std::string utf8 = Cp932ToUtf8(seps);
  return HasDecomposableChar(utf8) ? WithDecomposedTwins(utf8) : utf8;
}

std::string FromNativePath(std::string_view p) { return Utf8ToCp932(p); }

namespace {

// The on-disk folder with every link resolved; empty when it does not exist.
std::string Resolved(const std::string& native) {
  char* r = realpath(native.empty() ? "." : native.c_str(), nullptr);
  if (!r) return {};
  std::string out = r;
  std::free(r);
  return out;
}

}  // namespace

FolderPlace PlaceOfPathFolder(std::string_view cp932Path, std::string_view cp932Folder) {
  std::string native = ToNativePath(cp932Path);
  while (native.size() > 1 && native.back() == '/') native.pop_back();
  const size_t slash = native.find_last_of('/');
  const std::string parent = slash == std::string::npos ? "." : native.substr(0, slash == 0 ? 1 : slash);
  const std::string inner = Resolved(parent), outer = Resolved(ToNativePath(cp932Folder));
  if (inner.empty() || outer.empty()) return FolderPlace::kMissing;
  if (inner == outer || outer == "/") return FolderPlace::kInside;
  return inner.compare(0, outer.size() + 1, outer + "/") == 0 ? FolderPlace::kInside : FolderPlace::kOutside;
}

std::string RootFolder() {
  if (const char* r = std::getenv("KDW_ROOT"); r && *r) return r;
  if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x) return std::string(x) + "/keldora-cirrova";
  const char* home = std::getenv("HOME");
  return std::string(home && *home ? home : "/tmp") + "/.local/share/keldora-cirrova";
}

namespace {

// A folder that exists, belongs to us and nobody else may enter.
bool PrivateFolder(const std::string& dir) {
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st;
  if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  if (st.st_uid != geteuid()) return false;
  if ((st.st_mode & 077) != 0 && chmod(dir.c_str(), 0700) != 0) return false;
  return true;
}

// The user's home: $HOME, else the account's own.
std::string HomeFolder() {
  if (const char* h = std::getenv("HOME"); h && *h == '/') return h;
  std::vector<char> buf(16384);
  passwd pw;
  passwd* found = nullptr;
  if (getpwuid_r(geteuid(), &pw, buf.data(), buf.size(), &found) != 0 || !found || !pw.pw_dir) return {};
  return pw.pw_dir;
}

}  // namespace

std::string RuntimeFolder() {
  std::string base;
  if (const char* x = std::getenv("XDG_RUNTIME_DIR"); x && *x) {
    base = std::string(x) + "/kdw";
  } else {
    // Not a shared folder such as /tmp, where another user could make ours
    // first: in the home, where only the user can create it.
    const std::string home = HomeFolder();
    if (home.empty()) return {};
    const std::string cache = home + "/.cache";
    if (mkdir(cache.c_str(), 0700) != 0 && errno != EEXIST) return {};
    base = cache + "/kdw-run";
  }
  if (!PrivateFolder(base)) return {};
  // Socket paths must stay short, so the root is named by a hash of its path.
  char name[32];
  std::snprintf(name, sizeof name, "/%016zx", std::hash<std::string>{}(RootFolder()));
  std::string dir = base + name;
  if (!PrivateFolder(dir)) return {};
  return dir;
}

}  // namespace win
