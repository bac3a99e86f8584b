// Whole-file replacement through a temporary file and a rename.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "platform/win/error.h"
#include "platform/win/file.h"
#include "platform/win/file_internal.h"
#include "platform/win/path.h"

namespace win {

bool IsTemporaryName(std::string_view name) {
  return name.size() > kTemporaryNameSuffix.size() + 1 && name.front() == '.' &&
         name.substr(name.size() - kTemporaryNameSuffix.size()) == kTemporaryNameSuffix;
}

namespace detail {

void RemoveStaleTemporaries(const std::string& folder, const std::string& prefix) {
  DIR* d = opendir(folder.c_str());
  if (!d) return;
  std::vector<std::string> stale;
  while (dirent* e = readdir(d)) {
    std::string_view n = e->d_name;
    if (n.size() <= prefix.size() || n.compare(0, prefix.size(), prefix) != 0 || !IsTemporaryName(n)) continue;
    // "<pid>-<unique>" ends the name before the suffix; the unique part has no
    // dash, and the pid follows the dot that ends the target's name.
    std::string_view rest = n.substr(0, n.size() - kTemporaryNameSuffix.size());
    const size_t dash = rest.rfind('-');
    if (dash == std::string_view::npos) continue;
    const size_t dot = rest.rfind('.', dash);
    if (dot == std::string_view::npos || dot + 1 < prefix.size()) continue;
    rest = rest.substr(dot + 1, dash - dot - 1);
    if (rest.empty() || rest.size() > 9) continue;
    long pid = 0;
    bool digits = true;
    for (char c : rest) {
      digits = digits && c >= '0' && c <= '9';
      pid = pid * 10 + (c - '0');
    }
    if (!digits || pid <= 0 || pid == getpid()) continue;
    if (kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) stale.emplace_back(n);
  }
  const int dfd = dirfd(d);
  for (const std::string& n : stale) unlinkat(dfd, n.c_str(), 0);
  closedir(d);
}

bool ReplaceFileContent(const std::string& nativePath, const void* data, std::size_t size, unsigned mode) {
  const std::string folder = NativeFolderOf(nativePath);
  size_t slash = nativePath.find_last_of('/');
  std::string base = slash == std::string::npos ? nativePath : nativePath.substr(slash + 1);
  // Keeps the temporary name within the file system's limit for long names.
  if (base.size() > 200) base.resize(200);
  const std::string prefix = "." + base + ".";
  RemoveStaleTemporaries(folder, prefix);
  std::string tmp = (folder == "/" ? std::string() : folder) + "/" + prefix + std::to_string(getpid()) + "-XXXXXX" +
                    std::string(kTemporaryNameSuffix);
  int fd = mkostemps(tmp.data(), static_cast<int>(kTemporaryNameSuffix.size()), O_CLOEXEC);
  if (fd < 0) {
    SetErrorForPath(errno, nativePath);
    return false;
  }
  auto fail = [&](int err) {
    close(fd);
    unlink(tmp.c_str());
    SetLastError(ErrorFromErrno(err));
    return false;
  };
  if (fchmod(fd, static_cast<mode_t>(mode & 07777)) != 0) return fail(errno);
  const char* p = static_cast<const char*>(data);
  for (std::size_t done = 0; done < size;) {
    ssize_t n = write(fd, p + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    done += static_cast<std::size_t>(n);
  }
  if (fsync(fd) != 0) return fail(errno);
  if (close(fd) != 0) {
    int err = errno;
    unlink(tmp.c_str());
    SetLastError(ErrorFromErrno(err));
    return false;
  }
  if (rename(tmp.c_str(), nativePath.c_str()) != 0) {
    int err = errno;
    unlink(tmp.c_str());
    SetErrorForPath(err, nativePath);
    return false;
  }
  // The rename itself survives a crash only once the folder is on disk.
  int dfd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    fsync(dfd);
    close(dfd);
  }
  return true;
}

}  // namespace detail

bool WriteFileAtomically(const char* path, const void* data, std::size_t size, unsigned mode) {
  if (!path || (!data && size)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  if (!*path) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  std::string native = ToNativePath(path);
  struct stat st;
  unsigned finalMode = mode & 07777;
  if (stat(native.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      SetLastError(ERROR_ACCESS_DENIED);
      return false;
    }
    if (S_ISREG(st.st_mode)) finalMode &= st.st_mode & 07777;
  }
  return detail::ReplaceFileContent(native, data, size, finalMode);
}

}  // namespace win
