// Plain file work shared by the stand-ins (the fax server's and the cloud's), on
// on-disk (UTF-8) names: whole reads and writes, replacing a file through a
// temporary one, and lock files held with flock.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace neighbours {

// Writes all size bytes, going on after short writes and EINTR; false on an error.
bool WriteAll(int fd, const void* data, std::size_t size);

// Appends what is left of the file to *out, going on after EINTR; false on a
// read error (what was read before stays in *out).
bool ReadAll(int fd, std::string* out);

// New content for a file, written to a temporary file in the same folder and
// renamed over the target by Commit, so that readers see the old file or the
// whole new one.
class FileReplacement {
 public:
  // Creates the temporary file tempPrefix + "<pid>-<n>" + tempSuffix in the
  // folder dirfd (AT_FDCWD: the names are paths), a name that no other thread or
  // process has: made with O_EXCL, never through a link, with the permission
  // bits mode (less the umask). Temporary files of the same prefix and suffix
  // whose writer process is gone (a crash left them) are removed first.
  FileReplacement(int dirfd, std::string target, const std::string& tempPrefix, const std::string& tempSuffix,
                  int mode);
  // A temporary file that was not committed is removed.
  ~FileReplacement();
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  // The temporary file to write; -1 (errno set) when it could not be made.
  int fd() const { return fd_; }

  // When ok (the caller's writing went well): flushes the temporary file with
  // fsync, closes it, runs beforeRename (when given) and renames the file over
  // the target. False when ok is false or a step fails; then the temporary file
  // is removed, the target is left as it was and errno tells the failure.
  bool Commit(bool ok, const std::function<bool()>& beforeRename = {});

 private:
  int dirfd_;
  std::string target_;
  std::string temp_;
  int fd_ = -1;
  bool pending_ = false;  // the temporary file exists and is ours to remove
};

// Whether name is prefix + "<pid>-<anything>" + suffix, the name FileReplacement
// gives a temporary file, of a process that no longer runs.
bool IsStaleTemporary(const std::string& name, const std::string& prefix, const std::string& suffix);

// An exclusive flock on a lock file, waited for and held for the object's life.
class FileLock {
 public:
  // Opens the lock file (created with the permission bits mode, less the umask;
  // extraFlags such as O_NOFOLLOW are added to the open) and waits for the lock.
  FileLock(const std::string& path, int mode, int extraFlags = 0);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  // False when the lock file could not be opened or locked.
  bool Held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace neighbours
