// Whole-file replacement through a temporary file and a rename.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/win/error.h"
#include "platform/win/file.h"
#include "platform/win/file_internal.h"
#include "platform/win/path.h"

namespace win {
namespace detail {

bool ReplaceFileContent(const std::string& nativePath, const void* data, std::size_t size, unsigned mode) {
  const std::string folder = NativeFolderOf(nativePath);
  size_t slash = nativePath.find_last_of('/');
  std::string base = slash == std::string::npos ? nativePath : nativePath.substr(slash + 1);
  // Keeps the temporary name within the file system's limit for long names.
  if (base.size() > 200) base.resize(200);
  std::string tmp = (folder == "/" ? std::string() : folder) + "/." + base + ".XXXXXX";
  int fd = mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) {
    SetErrorForPath(errno, nativePath);
    return false;
  }
  auto fail = [&](int err) {
    close(fd);
    unlink(tmp.c_str());
    SetLastError(err == ENOSPC ? ERROR_WRITE_FAULT : ErrorFromErrno(err));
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
