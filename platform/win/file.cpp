#include "platform/win/file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <memory>
#include <string>
#include <utility>

#include "platform/win/error.h"
#include "platform/win/file_internal.h"
#include "platform/win/handle.h"
#include "platform/win/lock_internal.h"
#include "platform/win/path.h"

namespace win {
namespace detail {

std::string NativeFolderOf(const std::string& nativePath) {
  size_t slash = nativePath.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return nativePath.substr(0, slash);
}

void SetErrorForPath(int err, const std::string& nativePath) {
  if (err == ENOENT) {
    struct stat st;
    std::string folder = NativeFolderOf(nativePath);
    if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      SetLastError(ERROR_PATH_NOT_FOUND);
      return;
    }
    SetLastError(ERROR_FILE_NOT_FOUND);
    return;
  }
  if (err == ENOTDIR) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return;
  }
  SetLastError(ErrorFromErrno(err));
}

FILETIME FileTimeFromTimespec(const struct timespec& ts) {
  // 1601-01-01 to 1970-01-01 in seconds.
  constexpr std::int64_t kEpochDiff = 11644473600LL;
  std::int64_t t = (static_cast<std::int64_t>(ts.tv_sec) + kEpochDiff) * 10000000LL + ts.tv_nsec / 100;
  if (t < 0) t = 0;
  FILETIME ft;
  ft.dwLowDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(t) & 0xFFFFFFFFu);
  ft.dwHighDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(t) >> 32);
  return ft;
}

}  // namespace detail

namespace {

using detail::SetErrorForPath;

// One lock byte per right, far beyond any data a file of ours holds.
constexpr off_t kSlotBase = static_cast<off_t>(1) << 62;
enum Slot : int { kHasRead, kHasWrite, kDeniesRead, kDeniesWrite, kDeniesDelete };

// True when another open file description holds a lock on the slot.
bool SlotTaken(int fd, Slot slot) {
  struct flock q {};
  q.l_type = F_WRLCK;
  q.l_whence = SEEK_SET;
  q.l_start = kSlotBase + slot;
  q.l_len = 1;
  if (fcntl(fd, F_OFD_GETLK, &q) != 0) return true;  // cannot tell: assume the worst
  return q.l_type != F_UNLCK;
}

// A set of slots, one bit each.
unsigned Bit(Slot slot) { return 1u << slot; }

// Calls f(first, count) for each run of neighbouring slots in the set, so that
// one lock call covers a run (a lock on a range is the lock on each of its bytes).
template <typename F>
bool EachRun(unsigned slots, F f) {
  for (int first = 0; first <= kDeniesDelete;) {
    if (!(slots & (1u << first))) {
      ++first;
      continue;
    }
    int end = first;
    while (end <= kDeniesDelete && (slots & (1u << end))) ++end;
    if (!f(first, end - first)) return false;
    first = end;
  }
  return true;
}

// True when another open file description holds a lock on any slot of the set.
bool AnySlotTaken(int fd, unsigned slots) {
  return !EachRun(slots, [fd](int first, int count) {
    struct flock q {};
    q.l_type = F_WRLCK;
    q.l_whence = SEEK_SET;
    q.l_start = kSlotBase + first;
    q.l_len = count;
    if (fcntl(fd, F_OFD_GETLK, &q) != 0) return false;  // cannot tell: assume the worst
    return q.l_type == F_UNLCK;
  });
}

bool TakeSlots(int fd, unsigned slots) {
  return EachRun(slots, [fd](int first, int count) {
    struct flock l {};
    l.l_type = F_RDLCK;
    l.l_whence = SEEK_SET;
    l.l_start = kSlotBase + first;
    l.l_len = count;
    return fcntl(fd, F_OFD_SETLK, &l) == 0;
  });
}

// Serialises share checks on one file across threads and processes.
class Guard {
 public:
  explicit Guard(int fd) : fd_(fd) { detail::FlockRetry(fd_, LOCK_EX); }
  ~Guard() { flock(fd_, LOCK_UN); }
  Guard(const Guard&) = delete;
  Guard& operator=(const Guard&) = delete;

 private:
  int fd_;
};

// The path still names the file open on fd (it was not deleted or renamed over).
bool StillNamed(int fd, const std::string& native) {
  struct stat a, b;
  if (fstat(fd, &a) != 0 || stat(native.c_str(), &b) != 0) return false;
  return a.st_nlink > 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The error of an entry that exists but is no regular file.
void SetNotAFileError(const struct stat& st) {
  SetLastError(S_ISDIR(st.st_mode) ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND);
}

class FileObject : public KernelObject {
 public:
  FileObject(int fd, DWORD access, std::string native) : fd_(fd), access_(access), native_(std::move(native)) {}
  ~FileObject() override { close(fd_); }
  int fd() const { return fd_; }
  bool CanRead() const { return (access_ & GENERIC_READ) != 0; }
  bool CanWrite() const { return (access_ & GENERIC_WRITE) != 0; }
  // The on-disk path it was opened by (for the recorder).
  const std::string& native() const { return native_; }

 private:
  int fd_;
  DWORD access_;
  std::string native_;
};

std::shared_ptr<FileObject> FileOf(HANDLE h) {
  auto f = LookupHandleAs<FileObject>(h);
  if (!f) SetLastError(ERROR_INVALID_HANDLE);
  return f;
}

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release() {
    int f = fd_;
    fd_ = -1;
    return f;
  }
  void reset(int fd = -1) {
    if (fd_ >= 0) close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

// Opens an existing entry without ever waiting on a FIFO or device and refuses
// anything that is not a regular file. -1 with the last error set.
int OpenRegular(const std::string& native, int flags, bool* vanished) {
  *vanished = false;
  struct stat st;
  if (stat(native.c_str(), &st) != 0) {
    if (errno == ENOENT) *vanished = true;
    SetErrorForPath(errno, native);
    return -1;
  }
  if (!S_ISREG(st.st_mode)) {
    SetNotAFileError(st);
    return -1;
  }
  int fd = open(native.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) *vanished = true;
    SetErrorForPath(errno, native);
    return -1;
  }
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    SetNotAFileError(st);
    close(fd);
    return -1;
  }
  // Of the status flags only O_NONBLOCK was set: clearing them all clears it.
  fcntl(fd, F_SETFL, 0);
  return fd;
}

// Sets the locks of an open with these rights; false (ERROR_SHARING_VIOLATION)
// when another open's rights conflict. Called under the guard.
bool ClaimShare(int fd, DWORD access, DWORD share) {
  const bool read = access & GENERIC_READ, write = access & GENERIC_WRITE;
  // Each right or denial held conflicts with its counterpart held by another open.
  unsigned conflicts = 0, takes = 0;
  auto claim = [&](bool on, Slot take, Slot conflict) {
    if (!on) return;
    takes |= Bit(take);
    conflicts |= Bit(conflict);
  };
  claim(read, kHasRead, kDeniesRead);
  claim(write, kHasWrite, kDeniesWrite);
  claim(!(share & FILE_SHARE_READ), kDeniesRead, kHasRead);
  claim(!(share & FILE_SHARE_WRITE), kDeniesWrite, kHasWrite);
  if (!(share & FILE_SHARE_DELETE)) takes |= Bit(kDeniesDelete);
  if (AnySlotTaken(fd, conflicts)) return false;
  return TakeSlots(fd, takes);
}

}  // namespace

namespace detail {
int DescriptorOf(HANDLE file) {
  auto f = FileOf(file);
  return f ? f->fd() : -1;
}
}  // namespace detail
}  // namespace win

using win::Fd;

HANDLE CreateFileA(const char* path, DWORD access, DWORD shareMode, void* /*security*/, DWORD disposition,
                   DWORD /*flags*/, HANDLE /*templateFile*/) {
  if (!path || disposition < CREATE_NEW || disposition > TRUNCATE_EXISTING ||
      (disposition == TRUNCATE_EXISTING && !(access & GENERIC_WRITE))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  if (!*path) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  const std::string native = win::ToNativePath(path);
  const bool truncating = disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING;
  const bool mayCreate = disposition == CREATE_NEW || disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS;
  // Read-write whenever writing or truncating: the share locks need a readable
  // descriptor, and access is enforced per handle anyway.
  const int flags = ((access & GENERIC_WRITE) || truncating) ? O_RDWR : O_RDONLY;

  // A file deleted or replaced between the open and the lock makes us start again;
  // the bound only keeps a pathological race from spinning for ever.
  for (int attempt = 0; attempt < 64; ++attempt) {
    bool created = false;
    bool vanished = disposition == CREATE_NEW;  // never opens what is there
    Fd fd;
    if (!vanished) fd.reset(win::OpenRegular(native, flags, &vanished));
    if (fd.get() < 0) {
      if (!vanished || !mayCreate) return INVALID_HANDLE_VALUE;
      fd.reset(open(native.c_str(), flags | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666));
      if (fd.get() < 0) {
        if (errno == EEXIST) {
          if (disposition == CREATE_NEW) {
            SetLastError(ERROR_FILE_EXISTS);
            return INVALID_HANDLE_VALUE;
          }
          struct stat st;
          if (stat(native.c_str(), &st) != 0) {
            // A link to nowhere: nothing is created through it.
            SetLastError(ERROR_ACCESS_DENIED);
            return INVALID_HANDLE_VALUE;
          }
          continue;  // created by someone else meanwhile: open it instead
        }
        win::detail::SetErrorForPath(errno, native);
        return INVALID_HANDLE_VALUE;
      }
      created = true;
    }
    {
      win::Guard guard(fd.get());
      if (!win::ClaimShare(fd.get(), access, shareMode)) {
        SetLastError(ERROR_SHARING_VIOLATION);
        return INVALID_HANDLE_VALUE;
      }
      if (!win::StillNamed(fd.get(), native)) continue;
    }
    if (truncating && !created && ftruncate(fd.get(), 0) != 0) {
      SetLastError(win::ErrorFromErrno(errno));
      return INVALID_HANDLE_VALUE;
    }
    if (win::detail::Recording()) {
      if (created) win::detail::Record(win::FileOp::Kind::kCreate, native, fd.get());
      else if (truncating) win::detail::Record(win::FileOp::Kind::kTruncate, native, fd.get(), 0);
    }
    HANDLE h = win::RegisterHandle(std::make_shared<win::FileObject>(fd.release(), access, native));
    SetLastError((!created && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS))
                     ? ERROR_ALREADY_EXISTS
                     : ERROR_SUCCESS);
    return h;
  }
  SetLastError(ERROR_SHARING_VIOLATION);
  return INVALID_HANDLE_VALUE;
}

BOOL ReadFile(HANDLE file, void* buffer, DWORD toRead, DWORD* read, void* overlapped) {
  if (read) *read = 0;
  auto f = win::FileOf(file);
  if (!f) return FALSE;
  if (overlapped || (!buffer && toRead)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!f->CanRead()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  DWORD done = 0;
  char* p = static_cast<char*>(buffer);
  while (done < toRead) {
    ssize_t n = ::read(f->fd(), p + done, toRead - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (read) *read = done;
      SetLastError(win::ErrorFromErrno(errno));
      return FALSE;
    }
    if (n == 0) break;  // end of file: success with what there was
    done += static_cast<DWORD>(n);
  }
  if (read) *read = done;
  return TRUE;
}

BOOL WriteFile(HANDLE file, const void* buffer, DWORD toWrite, DWORD* written, void* overlapped) {
  if (written) *written = 0;
  auto f = win::FileOf(file);
  if (!f) return FALSE;
  if (overlapped || (!buffer && toWrite)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!f->CanWrite()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  DWORD done = 0;
  const char* p = static_cast<const char*>(buffer);
  while (done < toWrite) {
    const off_t at = win::detail::Recording() ? lseek(f->fd(), 0, SEEK_CUR) : 0;
    ssize_t n = ::write(f->fd(), p + done, toWrite - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (written) *written = done;
      SetLastError(win::ErrorFromErrno(errno));
      return FALSE;
    }
    if (win::detail::Recording() && at >= 0)
      win::detail::Record(win::FileOp::Kind::kWrite, f->native(), f->fd(), static_cast<std::uint64_t>(at), p + done,
                          static_cast<std::size_t>(n));
    done += static_cast<DWORD>(n);
  }
  if (written) *written = done;
  return TRUE;
}

DWORD GetFileSize(HANDLE file, DWORD* high) {
  auto f = win::FileOf(file);
  struct stat st;
  if (!f || fstat(f->fd(), &st) != 0) {
    if (f) SetLastError(win::ErrorFromErrno(errno));
    if (high) *high = 0;
    return INVALID_FILE_SIZE;
  }
  auto size = static_cast<std::uint64_t>(st.st_size);
  if (high) *high = static_cast<DWORD>(size >> 32);
  // A size whose low half reads as the failure value is told apart by the error.
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(size & 0xFFFFFFFFu);
}

DWORD SetFilePointer(HANDLE file, LONG distance, LONG* distanceHigh, DWORD method) {
  auto f = win::FileOf(file);
  if (!f) return INVALID_SET_FILE_POINTER;
  std::int64_t move = distanceHigh
                          ? static_cast<std::int64_t>((static_cast<std::uint64_t>(static_cast<DWORD>(*distanceHigh))
                                                       << 32) |
                                                      static_cast<DWORD>(distance))
                          : static_cast<std::int64_t>(distance);
  int whence = method == FILE_BEGIN ? SEEK_SET : method == FILE_CURRENT ? SEEK_CUR : method == FILE_END ? SEEK_END : -1;
  if (whence < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_SET_FILE_POINTER;
  }
  off_t pos = lseek(f->fd(), static_cast<off_t>(move), whence);
  if (pos < 0) {
    // A position before the start of the file.
    SetLastError(errno == EINVAL ? ERROR_INVALID_PARAMETER : win::ErrorFromErrno(errno));
    return INVALID_SET_FILE_POINTER;
  }
  auto u = static_cast<std::uint64_t>(pos);
  if (distanceHigh) *distanceHigh = static_cast<LONG>(u >> 32);
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(u & 0xFFFFFFFFu);
}

BOOL SetEndOfFile(HANDLE file) {
  auto f = win::FileOf(file);
  if (!f) return FALSE;
  if (!f->CanWrite()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  off_t pos = lseek(f->fd(), 0, SEEK_CUR);
  if (pos < 0 || ftruncate(f->fd(), pos) != 0) {
    SetLastError(win::ErrorFromErrno(errno));
    return FALSE;
  }
  if (win::detail::Recording())
    win::detail::Record(win::FileOp::Kind::kTruncate, f->native(), f->fd(), static_cast<std::uint64_t>(pos));
  return TRUE;
}

BOOL FlushFileBuffers(HANDLE file) {
  auto f = win::FileOf(file);
  if (!f) return FALSE;
  if (!win::detail::FlushDescriptor(f->fd(), nullptr, false)) {
    SetLastError(win::ErrorFromErrno(errno));
    return FALSE;
  }
  return TRUE;
}

BOOL GetFileTime(HANDLE file, FILETIME* creation, FILETIME* access, FILETIME* write) {
  auto f = win::FileOf(file);
  struct stat st;
  if (!f) return FALSE;
  if (fstat(f->fd(), &st) != 0) {
    SetLastError(win::ErrorFromErrno(errno));
    return FALSE;
  }
  if (creation) *creation = win::detail::FileTimeFromTimespec(st.st_ctim);
  if (access) *access = win::detail::FileTimeFromTimespec(st.st_atim);
  if (write) *write = win::detail::FileTimeFromTimespec(st.st_mtim);
  return TRUE;
}

BOOL DeleteFileA(const char* path) {
  if (!path || !*path) {
    SetLastError(path ? ERROR_PATH_NOT_FOUND : ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const std::string native = win::ToNativePath(path);
  for (int attempt = 0; attempt < 64; ++attempt) {
    bool vanished = false;
    Fd fd(win::OpenRegular(native, O_RDONLY, &vanished));
    if (fd.get() < 0) {
      if (GetLastError() != ERROR_ACCESS_DENIED) return FALSE;
      // Not readable, so its share locks cannot be looked at: only a folder is refused.
      struct stat st;
      if (stat(native.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return FALSE;
      if (unlink(native.c_str()) != 0) {
        win::detail::SetErrorForPath(errno, native);
        return FALSE;
      }
      if (win::detail::Recording()) win::detail::Record(win::FileOp::Kind::kRemove, native);
      return TRUE;
    }
    win::Guard guard(fd.get());
    if (win::SlotTaken(fd.get(), win::kDeniesDelete)) {
      SetLastError(ERROR_SHARING_VIOLATION);
      return FALSE;
    }
    if (!win::StillNamed(fd.get(), native)) continue;
    if (unlink(native.c_str()) != 0) {
      win::detail::SetErrorForPath(errno, native);
      return FALSE;
    }
    if (win::detail::Recording()) win::detail::Record(win::FileOp::Kind::kRemove, native);
    return TRUE;
  }
  SetLastError(ERROR_SHARING_VIOLATION);
  return FALSE;
}

BOOL CreateDirectoryA(const char* path, void* /*security*/) {
  if (!path || !*path) {
    SetLastError(path ? ERROR_PATH_NOT_FOUND : ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::string native = win::ToNativePath(path);
  while (native.size() > 1 && native.back() == '/') native.pop_back();
  if (mkdir(native.c_str(), 0777) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) SetLastError(ERROR_PATH_NOT_FOUND);
    else win::detail::SetErrorForPath(errno, native);
    return FALSE;
  }
  if (win::detail::Recording()) win::detail::Record(win::FileOp::Kind::kMakeFolder, native);
  return TRUE;
}

BOOL RemoveDirectoryA(const char* path) {
  if (!path || !*path) {
    SetLastError(path ? ERROR_PATH_NOT_FOUND : ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const std::string native = win::ToNativePath(path);
  int rc = rmdir(native.c_str());
  // Temporary files that a crashed writer left are invisible to directory search:
  // a folder holding only those is empty to its callers, so it goes with them.
  if (rc != 0 && (errno == ENOTEMPTY || errno == EEXIST)) {
    win::detail::RemoveStaleTemporaries(native, ".");
    rc = rmdir(native.c_str());
  }
  if (rc != 0) {
    win::detail::SetErrorForPath(errno, native);
    return FALSE;
  }
  if (win::detail::Recording()) win::detail::Record(win::FileOp::Kind::kRemoveFolder, native);
  return TRUE;
}
