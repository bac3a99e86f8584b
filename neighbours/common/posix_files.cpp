#include "neighbours/common/posix_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <utility>
#include <vector>

namespace neighbours {

bool WriteAll(int fd, const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = write(fd, p, size);
    // A signal-interrupted write is retried; a zero-byte write counts as a failure, so the loop
    // cannot spin.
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
    // Zero bytes from read is end of file.
    if (n == 0) return true;
    out->append(buf, static_cast<std::size_t>(n));
  }
}

namespace {

std::atomic<unsigned long> g_tempCount{0};

// Removes the temporary files of dead writers that FileReplacement named with
// this prefix and suffix (the prefix may hold a folder when folderFd is AT_FDCWD).
void RemoveStaleTemporaries(int folderFd, const std::string& prefix, const std::string& suffix) {
  // With AT_FDCWD the prefix is a path, split at its last slash: "/a/.f." gives folder "/a" and
  // name prefix ".f.", and "/.f." keeps "/" as the folder.
  const size_t slash = folderFd == AT_FDCWD ? prefix.rfind('/') : std::string::npos;
  const std::string folder = slash == std::string::npos ? "." : prefix.substr(0, slash == 0 ? 1 : slash);
  const std::string namePrefix = slash == std::string::npos ? prefix : prefix.substr(slash + 1);
  const int fd = folderFd == AT_FDCWD ? open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                                   : openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  DIR* d = fdopendir(fd);
  if (!d) {
    close(fd);
    return;
  }
  std::vector<std::string> stale;
  while (dirent* e = readdir(d))
    if (IsStaleTemporary(e->d_name, namePrefix, suffix)) stale.emplace_back(e->d_name);
  // Names are gathered first and unlinked after the scan, so removing entries cannot disturb
  // readdir.
  for (const std::string& n : stale) unlinkat(dirfd(d), n.c_str(), 0);
  closedir(d);
}

}  // namespace

bool IsStaleTemporary(const std::string& name, const std::string& prefix, const std::string& suffix) {
  // The + 2 leaves room for at least one pid digit and the dash.
  if (name.size() < prefix.size() + suffix.size() + 2 || name.compare(0, prefix.size(), prefix) != 0 ||
      name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
    return false;
  const size_t dash = name.find('-', prefix.size());
  // One to nine digits, so the pid fits a long: prefix ".f." and name ".f.1234-7.tmp" give pid
  // 1234.
  if (dash == prefix.size() || dash == std::string::npos || dash - prefix.size() > 9) return false;
  long pid = 0;
  for (size_t i = prefix.size(); i < dash; ++i) {
    if (name[i] < '0' || name[i] > '9') return false;
    pid = pid * 10 + (name[i] - '0');
  }
  // A process we may not ask about (EPERM) still runs.
  return pid > 0 && pid != getpid() && kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

FileReplacement::FileReplacement(int dirfd, std::string target, const std::string& tempPrefix,
                                 const std::string& tempSuffix, int mode)
    : dirfd_(dirfd), target_(std::move(target)) {
  RemoveStaleTemporaries(dirfd_, tempPrefix, tempSuffix);
  // Each copy of this library in a process counts on its own, and a crashed
  // process may have left a file of a pid now reused: O_EXCL settles both.
  for (int attempt = 0; attempt < 100; ++attempt) {
    // EEXIST moves on to the next counter value; any other error stops at once, and after 100
    // collisions fd_ stays -1.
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
  // fsync comes before the rename so the content is on disk before the name points at it; close
  // runs even after a failed step, so the descriptor never leaks.
  ok = ok && fsync(fd_) == 0;
  ok = close(fd_) == 0 && ok;
  fd_ = -1;
  // The hook runs once the data is flushed and can stop the rename by returning false.
  ok = ok && (!beforeRename || beforeRename());
  if (!ok || renameat(dirfd_, temp_.c_str(), dirfd_, target_.c_str()) != 0) {
    // errno is saved across unlinkat so the caller sees the failed step's cause, not the
    // cleanup's.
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
  // A signal restarts the wait; any other error gives up and leaves Held false.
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
