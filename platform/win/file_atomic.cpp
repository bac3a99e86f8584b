// Whole-file replacement through a temporary file and a rename; appends and
// flushes that go to the disk before they return.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/win/error.h"
#include "platform/win/file.h"
#include "platform/win/file_internal.h"
#include "platform/win/path.h"

namespace win {

// True for a hidden name that ends in kTemporaryNameSuffix and has at least one byte between the
// leading dot and the suffix. ".a.kdw-tmp" (10 bytes) qualifies; ".kdw-tmp" alone (8 bytes, not
// over 9) does not.
bool IsTemporaryName(std::string_view name) {
  return name.size() > kTemporaryNameSuffix.size() + 1 && name.front() == '.' &&
         name.substr(name.size() - kTemporaryNameSuffix.size()) == kTemporaryNameSuffix;
}

namespace {

// Atomic so one thread can set it while other threads flush and read it.
std::atomic<FlushObserver> g_flushObserver{nullptr};

// The folders looked at for dead writers' temporary files in this run.
std::mutex g_lookedLock;
// Keyed by the native folder string as given, so two spellings of one folder are looked at
// separately.
std::unordered_set<std::string> g_looked;

// The writer's process id in a temporary name ("." prefix "<pid>-<unique>"
// suffix, the prefix empty or ending in "."; the unique part has no dash);
// 0 when the name has none.
long WriterOf(std::string_view name) {
  // Example: ".cfg.ini.1234-aB3xYz.kdw-tmp" gives rest "cfg.ini.1234-aB3xYz". The last dash splits
  // off the unique part, and the digits before it give 1234.
  if (!IsTemporaryName(name)) return 0;
  const std::string_view rest = name.substr(1, name.size() - 1 - kTemporaryNameSuffix.size());
  const size_t dash = rest.rfind('-');
  // An empty unique part after the dash means the name has no writer.
  if (dash == std::string_view::npos || dash + 1 == rest.size()) return 0;
  size_t start = dash;
  while (start > 0 && rest[start - 1] >= '0' && rest[start - 1] <= '9') --start;
  // Rejects no digits, more than nine digits (so pid*10 below cannot overflow a long), and digits
  // not preceded by the prefix's "." or the start.
  if (start == dash || dash - start > 9 || (start > 0 && rest[start - 1] != '.')) return 0;
  long pid = 0;
  for (char c : rest.substr(start, dash - start)) pid = pid * 10 + (c - '0');
  return pid;
}

// True the first time a folder is named in this run.
bool FirstLook(const std::string& folder) {
  std::lock_guard<std::mutex> g(g_lookedLock);
  // insert reports whether the folder was new, so only the first caller per folder in a run gets
  // true.
  return g_looked.insert(folder).second;
}

}  // namespace

namespace detail {

std::atomic<FileOpRecorder> g_fileOpRecorder{nullptr};

void Record(FileOp::Kind kind, const std::string& path, int fd, std::uint64_t offset, const void* data,
            std::size_t size, const std::string& to) {
  FileOpRecorder recorder = g_fileOpRecorder.load();
  if (!recorder) return;
  // Saves errno because fstat and the recorder may change it, and callers read errno after
  // recording.
  const int saved = errno;
  // The op's path and to point into the caller's strings and are valid only during the recorder
  // call. inode stays 0 without a descriptor or when fstat fails.
  FileOp op{kind, path.c_str()};
  op.to = to.empty() ? nullptr : to.c_str();
  struct stat st {};
  if (fd >= 0 && fstat(fd, &st) == 0) op.inode = st.st_ino;
  op.offset = offset;
  op.data = data;
  op.size = size;
  recorder(op);
  errno = saved;
}

void RemoveStaleTemporaries(const std::string& folder, const std::string& prefix) {
  DIR* d = opendir(folder.c_str());
  if (!d) return;
  std::vector<std::string> stale;
  while (dirent* e = readdir(d)) {
    const std::string_view n = e->d_name;
    if (n.compare(0, prefix.size(), prefix) != 0) continue;
    const long pid = WriterOf(n);
    // Skips this process's own temporaries, since they may belong to a replacement under way.
    if (pid <= 0 || pid == getpid()) continue;
    // Only ESRCH (no such process) marks a file stale. EPERM means the process exists, so its
    // files are kept, including when the pid has been reused.
    if (kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) stale.emplace_back(n);
  }
  // Names are collected during the scan and unlinked only afterwards. unlinkat on the open
  // folder's descriptor makes them resolve in the folder that was read.
  const int dfd = dirfd(d);
  for (const std::string& n : stale)
    if (unlinkat(dfd, n.c_str(), 0) == 0 && Recording()) Record(FileOp::Kind::kRemove, folder + "/" + n);
  closedir(d);
}

bool FlushDescriptor(int fd, const char* nativePath, bool dataOnly) {
  // dataOnly uses fdatasync, which skips metadata not needed to read the data back. On failure
  // errno is left for the caller.
  if ((dataOnly ? fdatasync(fd) : fsync(fd)) != 0) return false;
  FlushObserver observer = g_flushObserver.load();
  // With nobody watching, the path lookup below is skipped.
  if (!observer && !Recording()) return true;
  char target[4096];
  if (!nativePath) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    // A null path is taken from the descriptor's /proc link. A readlink failure (-1) leaves an
    // empty string, and a long target is cut to 4095 bytes.
    const ssize_t n = readlink(link, target, sizeof target - 1);
    target[n > 0 ? n : 0] = '\0';
    nativePath = target;
  }
  if (observer) observer(nativePath);
  if (Recording()) {
    struct stat st {};
    // Whether the flush counts as a folder flush is decided by fstat, not by the caller.
    const bool folder = fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
    Record(folder ? FileOp::Kind::kFlushFolder : FileOp::Kind::kFlush, nativePath, fd);
  }
  return true;
}

bool ReplaceFileContent(const std::string& nativePath, const void* data, std::size_t size, unsigned mode,
                        Replace how) {
  const std::string folder = NativeFolderOf(nativePath);
  size_t slash = nativePath.find_last_of('/');
  std::string base = slash == std::string::npos ? nativePath : nativePath.substr(slash + 1);
  // Keeps the temporary name within the file system's limit for long names.
  if (base.size() > 200) base.resize(200);
  // Stale temporaries are cleared before this run's first temporary here, and only hidden ones
  // (prefix ".").
  if (FirstLook(folder)) RemoveStaleTemporaries(folder, ".");
  // For "/data/cfg.ini" in process 42 this is "/data/.cfg.ini.42-XXXXXX.kdw-tmp". The root folder
  // "/" is dropped to avoid a doubled slash.
  std::string tmp = (folder == "/" ? std::string() : folder) + "/." + base + "." + std::to_string(getpid()) +
                    "-XXXXXX" + std::string(kTemporaryNameSuffix);
  // The suffix length tells mkostemps that the six X's sit before the suffix, and it replaces them
  // with a unique part.
  int fd = mkostemps(tmp.data(), static_cast<int>(kTemporaryNameSuffix.size()), O_CLOEXEC);
  if (fd < 0) {
    SetErrorForPath(errno, nativePath);
    return false;
  }
  if (Recording()) Record(FileOp::Kind::kCreate, tmp, fd);
  auto fail = [&](int err) {
    close(fd);
    if (unlink(tmp.c_str()) == 0 && Recording()) Record(FileOp::Kind::kRemove, tmp);
    SetLastError(ErrorFromErrno(err));
    return false;
  };
  // fchmod sets the bits exactly, so the umask does not narrow mode.
  if (fchmod(fd, static_cast<mode_t>(mode & 07777)) != 0) return fail(errno);
  const char* p = static_cast<const char*>(data);
  // Loops over short writes and retries EINTR. Each recorded kWrite carries the offset reached so
  // far.
  for (std::size_t done = 0; done < size;) {
    ssize_t n = write(fd, p + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    if (Recording()) Record(FileOp::Kind::kWrite, tmp, fd, done, p + done, static_cast<std::size_t>(n));
    done += static_cast<std::size_t>(n);
  }
  // The content is on the disk before the rename can be: never a renamed empty file.
  if (!FlushDescriptor(fd, tmp.c_str(), false)) return fail(errno);
  // After close the descriptor is gone, so fail (which closes again) is not used. The temporary is
  // still removed.
  if (close(fd) != 0) {
    int err = errno;
    if (unlink(tmp.c_str()) == 0 && Recording()) Record(FileOp::Kind::kRemove, tmp);
    SetLastError(ErrorFromErrno(err));
    return false;
  }
  // rename swaps the entry in one step within the folder. On failure the target is untouched and
  // the temporary removed.
  if (rename(tmp.c_str(), nativePath.c_str()) != 0) {
    int err = errno;
    if (unlink(tmp.c_str()) == 0 && Recording()) Record(FileOp::Kind::kRemove, tmp);
    SetErrorForPath(err, nativePath);
    return false;
  }
  if (Recording()) Record(FileOp::Kind::kRename, tmp, -1, 0, nullptr, 0, nativePath);
  // kEventual stops here: the rename is visible but may not survive a power loss.
  if (how == Replace::kDurable) {
    // The rename itself survives a crash only once the folder is on disk.
    int dfd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
      // A folder that cannot be opened or flushed does not fail the call, since the content is
      // already in place.
      FlushDescriptor(dfd, folder.c_str(), false);
      close(dfd);
    }
  }
  return true;
}

}  // namespace detail

void SetFlushObserver(FlushObserver observer) { g_flushObserver = observer; }

void SetFileOpRecorder(FileOpRecorder recorder) { detail::g_fileOpRecorder = recorder; }

// Null or empty folders are ignored; the native path is the key for FirstLook.
void RemoveStaleTemporaries(const char* folder) {
  if (!folder || !*folder) return;
  const std::string native = ToNativePath(folder);
  if (FirstLook(native)) detail::RemoveStaleTemporaries(native, ".");
}

bool WriteFileAtomically(const char* path, const void* data, std::size_t size, unsigned mode, Replace how) {
  // Null data is allowed only with size 0, which writes an empty file.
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
  // stat follows a link, so a link's target decides the bits, while the rename then replaces the
  // link entry itself with a regular file.
  if (stat(native.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      SetLastError(ERROR_ACCESS_DENIED);
      return false;
    }
    // Example: mode 0644 over an existing 0600 file gives 0600; over 0755 it gives 0644.
    if (S_ISREG(st.st_mode)) finalMode &= st.st_mode & 07777;
  }
  return detail::ReplaceFileContent(native, data, size, finalMode, how);
}

namespace {

// An existing regular file opened without following a link; -1 with the last
// error set otherwise.
int OpenExistingRegular(const char* path, int flags, std::string* native) {
  if (!path || !*path) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  *native = ToNativePath(path);
  // O_NOFOLLOW makes a final link fail with ELOOP. O_NONBLOCK keeps a FIFO from blocking the open.
  const int fd = open(native->c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    // ELOOP becomes ENOENT, so a link reads as absent.
    detail::SetErrorForPath(errno == ELOOP ? ENOENT : errno, *native);
    return -1;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    // st was zeroed, so a failed fstat counts as not a folder.
    const bool folder = S_ISDIR(st.st_mode);
    close(fd);
    SetLastError(folder ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND);
    return -1;
  }
  return fd;
}

}  // namespace

bool AppendToFile(const char* path, const void* data, std::size_t size, bool flush) {
  if (!data && size) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  std::string native;
  const int fd = OpenExistingRegular(path, O_WRONLY | O_APPEND, &native);
  if (fd < 0) return false;
  // The old size is both the base of the recorded offsets and the length to cut back to.
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    const int err = errno;
    close(fd);
    SetLastError(ErrorFromErrno(err));
    return false;
  }
  int err = 0;
  const char* p = static_cast<const char*>(data);
  for (std::size_t done = 0; err == 0 && done < size;) {
    const ssize_t n = write(fd, p + done, size - done);
    if (n < 0) {
      // A real error ends the loop through the err test; EINTR just retries.
      if (errno != EINTR) err = errno;
      continue;
    }
    if (detail::Recording())
      detail::Record(FileOp::Kind::kWrite, native, fd, static_cast<std::uint64_t>(st.st_size) + done, p + done,
                     static_cast<std::size_t>(n));
    done += static_cast<std::size_t>(n);
  }
  if (err == 0 && flush && !detail::FlushDescriptor(fd, native.c_str(), true)) err = errno;
  // What a failed append wrote goes again: the file stays as it was.
  if (err != 0 && ftruncate(fd, st.st_size) == 0) {
    if (detail::Recording())
      detail::Record(FileOp::Kind::kTruncate, native, fd, static_cast<std::uint64_t>(st.st_size));
    if (flush && fdatasync(fd) == 0 && detail::Recording()) detail::Record(FileOp::Kind::kFlush, native, fd);
  }
  close(fd);
  if (err != 0) {
    SetLastError(ErrorFromErrno(err));
    return false;
  }
  return true;
}

bool FlushFile(const char* path) {
  std::string native;
  const int fd = OpenExistingRegular(path, O_RDONLY, &native);
  if (fd < 0) return false;
  const bool ok = detail::FlushDescriptor(fd, native.c_str(), true);
  // errno is taken before close can overwrite it.
  const int err = errno;
  close(fd);
  if (!ok) SetLastError(ErrorFromErrno(err));
  return ok;
}

bool FlushFolder(const char* folder) {
  if (!folder || !*folder) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  const std::string native = ToNativePath(folder);
  // Unlike a file flush, a folder takes full fsync, and a link to a folder fails.
  const int dfd = open(native.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dfd < 0) {
    detail::SetErrorForPath(errno, native);
    return false;
  }
  const bool ok = detail::FlushDescriptor(dfd, native.c_str(), false);
  const int err = errno;
  close(dfd);
  if (!ok) SetLastError(ErrorFromErrno(err));
  return ok;
}

bool FlushFolderContents(const char* folder) {
  if (!folder || !*folder) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  const std::string native = ToNativePath(folder);
  const int dfd = open(native.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dfd < 0) {
    detail::SetErrorForPath(errno, native);
    return false;
  }
  // A dup goes to fdopendir so closedir does not close dfd, which openat and the final flush still
  // need.
  DIR* d = fdopendir(dup(dfd));
  int err = d ? 0 : errno;
  while (d && err == 0) {
    // Cleared so a null readdir can tell the end (errno 0) from an error.
    errno = 0;
    dirent* e = readdir(d);
    if (!e) {
      err = errno;
      break;
    }
    struct stat st;
    // On file systems that report DT_UNKNOWN the type is read without following links. Links and
    // other non-regular entries are skipped.
    if (e->d_type != DT_REG &&
        (e->d_type != DT_UNKNOWN || fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)))
      continue;
    // One file that cannot be opened stops the whole flush, and the folder itself is then not
    // flushed.
    const int fd = openat(dfd, e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
      err = errno;
      break;
    }
    const std::string path = native + "/" + e->d_name;
    if (!detail::FlushDescriptor(fd, path.c_str(), true)) err = errno;
    close(fd);
  }
  if (d) closedir(d);
  // The folder's entries last: they name what was flushed.
  if (err == 0 && !detail::FlushDescriptor(dfd, native.c_str(), false)) err = errno;
  close(dfd);
  if (err != 0) {
    SetLastError(ErrorFromErrno(err));
    return false;
  }
  return true;
}

}  // namespace win
