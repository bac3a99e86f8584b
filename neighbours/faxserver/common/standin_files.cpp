#include "neighbours/faxserver/common/standin_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "platform/win/path.h"

namespace kdwstandin {

std::string FaxFolder(const std::string& sub) {
  std::string p = win::RootFolder() + "/faxserver";
  if (!sub.empty()) p += "/" + sub;
  return p;
}

std::string SystemPath(const std::string& nativePath) { return win::FromNativePath(nativePath); }

std::string NativePath(const char* systemPath) { return win::ToNativePath(systemPath ? systemPath : ""); }

bool EnsureFolder(const std::string& nativePath) {
  std::error_code ec;
  std::filesystem::create_directories(nativePath, ec);
  return std::filesystem::is_directory(nativePath, ec);
}

bool ReadWholeFile(const std::string& nativePath, std::string* out) {
  out->clear();
  int fd = open(nativePath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buf[65536];
  bool ok = true;
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    out->append(buf, static_cast<std::size_t>(n));
  }
  close(fd);
  return ok;
}

bool WriteFileAtomic(const std::string& nativePath, const void* data, std::size_t size) {
  std::string tmp = nativePath + ".tmp-" + std::to_string(getpid());
  int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const char* p = static_cast<const char*>(data);
  std::size_t left = size;
  bool ok = true;
  while (left > 0) {
    ssize_t n = write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  if (ok && fsync(fd) != 0) ok = false;
  if (close(fd) != 0) ok = false;
  if (ok && rename(tmp.c_str(), nativePath.c_str()) != 0) ok = false;
  if (!ok) unlink(tmp.c_str());
  return ok;
}

FileLock::FileLock(const std::string& nativePath) {
  fd_ = open(nativePath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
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

}  // namespace kdwstandin
