#include "neighbours/common/posix_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <utility>

namespace neighbours {

bool WriteAll(int fd, const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool ReadAll(int fd, std::string* out) {
  char buf[65536];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    out->append(buf, static_cast<std::size_t>(n));
  }
}

namespace {

std::atomic<unsigned long> g_tempCount{0};

}  // namespace

FileReplacement::FileReplacement(int dirfd, std::string target, const std::string& tempPrefix,
                                 const std::string& tempSuffix, int mode)
    : dirfd_(dirfd), target_(std::move(target)) {
  // Each copy of this library in a process counts on its own, and a crashed
  // process may have left a file of a pid now reused: O_EXCL settles both.
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp_ = tempPrefix + std::to_string(getpid()) + "-" + std::to_string(++g_tempCount) + tempSuffix;
    fd_ = openat(dirfd_, temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd_ >= 0 || errno != EEXIST) break;
  }
  pending_ = fd_ >= 0;
}

FileReplacement::~FileReplacement() {
  if (fd_ >= 0) close(fd_);
  if (pending_) unlinkat(dirfd_, temp_.c_str(), 0);
}

bool FileReplacement::Commit(bool ok, const std::function<bool()>& beforeRename) {
  if (!pending_) return false;
  ok = ok && fsync(fd_) == 0;
  ok = close(fd_) == 0 && ok;
  fd_ = -1;
  ok = ok && (!beforeRename || beforeRename());
  if (!ok || renameat(dirfd_, temp_.c_str(), dirfd_, target_.c_str()) != 0) {
    int e = errno;
    unlinkat(dirfd_, temp_.c_str(), 0);
    pending_ = false;
    errno = e;
    return false;
  }
  pending_ = false;
  return true;
}

FileLock::FileLock(const std::string& path, int mode, int extraFlags) {
  fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | extraFlags, mode);
  if (fd_ < 0) return;
  while (flock(fd_, LOCK_EX) != 0) {
    if (errno != EINTR) {
      close(fd_);
      fd_ = -1;
      return;
    }
  }
}

FileLock::~FileLock() {
  if (fd_ >= 0) {
    flock(fd_, LOCK_UN);
    close(fd_);
  }
}

}  // namespace neighbours
