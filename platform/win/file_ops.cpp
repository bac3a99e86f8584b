// Renames, copies and attributes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "platform/win/error.h"
#include "platform/win/file.h"
#include "platform/win/file_internal.h"
#include "platform/win/handle.h"
#include "platform/win/path.h"

namespace {

// A look at the target of a link counts, since the caller's stat follows links, so a link to a
// regular file passes.
bool RegularOrFolder(const struct stat& st) { return S_ISREG(st.st_mode) || S_ISDIR(st.st_mode); }

}  // namespace

BOOL MoveFileExA(const char* from, const char* to, DWORD flags) {
  if (!from || !to) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!*from || !*to) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  const std::string src = win::ToNativePath(from), dst = win::ToNativePath(to);
  struct stat st;
  if (stat(src.c_str(), &st) != 0) {
    win::detail::SetErrorForPath(errno, src);
    return FALSE;
  }
  if (!RegularOrFolder(st)) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return FALSE;
  }
  int rc;
  // With replacement allowed, a folder at the destination is refused before rename, because rename
  // would silently replace an empty folder with a folder.
  if (flags & MOVEFILE_REPLACE_EXISTING) {
    struct stat dt;
    if (stat(dst.c_str(), &dt) == 0 && S_ISDIR(dt.st_mode)) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
    rc = rename(src.c_str(), dst.c_str());
  } else {
    // RENAME_NOREPLACE makes the check and the rename one step, failing with EEXIST when dst
    // exists.
    rc = renameat2(AT_FDCWD, src.c_str(), AT_FDCWD, dst.c_str(), RENAME_NOREPLACE);
    if (rc != 0 && errno == EINVAL) {
      // A file system without the flag: a hard link refuses an existing target too.
      struct stat dt;
      // lstat rather than stat, so a link at dst that points nowhere still counts as an existing
      // target; rc stays nonzero and errno EEXIST maps to ERROR_ALREADY_EXISTS below.
      if (lstat(dst.c_str(), &dt) == 0) {
        errno = EEXIST;
      } else if (S_ISREG(st.st_mode) && link(src.c_str(), dst.c_str()) == 0) {
        rc = unlink(src.c_str());
      } else {
        rc = rename(src.c_str(), dst.c_str());
      }
    }
  }
  if (rc != 0) {
    // EEXIST comes from the no-replace paths and ENOTEMPTY from moving a folder over a non-empty
    // one; both become ERROR_ALREADY_EXISTS. Any other errno is judged against dst, so a missing
    // destination folder gives ERROR_PATH_NOT_FOUND.
    if (errno == EEXIST || errno == ENOTEMPTY) SetLastError(ERROR_ALREADY_EXISTS);
    else win::detail::SetErrorForPath(errno, dst);
    return FALSE;
  }
  // Recorded only after success, with both native paths.
  if (win::detail::Recording()) win::detail::Record(win::FileOp::Kind::kRename, src, -1, 0, nullptr, 0, dst);
  return TRUE;
}

BOOL MoveFileA(const char* from, const char* to) { return MoveFileExA(from, to, 0); }

BOOL CopyFileA(const char* from, const char* to, BOOL failIfExists) {
  if (!from || !to) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  HANDLE in = CreateFileA(from, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (in == INVALID_HANDLE_VALUE) return FALSE;
  struct stat st;
  if (fstat(win::detail::DescriptorOf(in), &st) != 0) {
    SetLastError(win::ErrorFromErrno(errno));
    CloseHandle(in);
    return FALSE;
  }
  // CREATE_NEW fails on an existing target; CREATE_ALWAYS opens it and truncates it.
  HANDLE out = CreateFileA(to, GENERIC_WRITE, 0, nullptr, failIfExists ? CREATE_NEW : CREATE_ALWAYS, 0, nullptr);
  if (out == INVALID_HANDLE_VALUE) {
    DWORD e = GetLastError();
    CloseHandle(in);
    SetLastError(e);
    return FALSE;
  }
  // The last error after a successful open tells whether the target was new, so a failed copy
  // removes only a file it created itself.
  const bool created = GetLastError() != ERROR_ALREADY_EXISTS;
  std::vector<char> buf(64 * 1024);
  bool ok = true;
  DWORD err = ERROR_SUCCESS;
  // Copies 64 KiB at a time until ReadFile reports zero bytes.
  for (;;) {
    DWORD got = 0, put = 0;
    if (!ReadFile(in, buf.data(), static_cast<DWORD>(buf.size()), &got, nullptr)) {
      ok = false;
      err = GetLastError();
      break;
    }
    if (got == 0) break;
    if (!WriteFile(out, buf.data(), got, &put, nullptr)) {
      ok = false;
      err = GetLastError();
      break;
    }
  }
  const int outFd = win::detail::DescriptorOf(out);
  if (ok) {
    // Only on success: the permission bits (masked to 0777) and the access and write times are
    // copied; their results are not checked.
    fchmod(outFd, st.st_mode & 0777);
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    futimens(outFd, times);
  }
  CloseHandle(in);
  CloseHandle(out);
  if (!ok) {
    if (created && unlink(win::ToNativePath(to).c_str()) == 0 && win::detail::Recording())
      win::detail::Record(win::FileOp::Kind::kRemove, win::ToNativePath(to));
    SetLastError(err);
    return FALSE;
  }
  return TRUE;
}

DWORD GetFileAttributesA(const char* path) {
  if (!path || !*path) {
    SetLastError(path ? ERROR_PATH_NOT_FOUND : ERROR_INVALID_PARAMETER);
    return INVALID_FILE_ATTRIBUTES;
  }
  const std::string native = win::ToNativePath(path);
  struct stat st;
  if (stat(native.c_str(), &st) != 0) {
    win::detail::SetErrorForPath(errno, native);
    return INVALID_FILE_ATTRIBUTES;
  }
  // A folder yields the folder bit alone; a regular file's read-only state follows the owner's
  // write bit only.
  if (S_ISDIR(st.st_mode)) return FILE_ATTRIBUTE_DIRECTORY;
  if (!S_ISREG(st.st_mode)) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_FILE_ATTRIBUTES;
  }
  return (st.st_mode & S_IWUSR) ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY;
}

BOOL PathFileExistsA(const char* path) { return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES; }

BOOL SetFileAttributesA(const char* path, DWORD attributes) {
  if (GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES) return FALSE;
  const std::string native = win::ToNativePath(path);
  struct stat st;
  if (stat(native.c_str(), &st) != 0) {
    win::detail::SetErrorForPath(errno, native);
    return FALSE;
  }
  mode_t mode = st.st_mode & 07777;
  // Setting read-only clears all three write bits, while clearing it adds back only the owner's:
  // 0664 becomes 0444, then 0644. Other attribute bits are ignored.
  mode = (attributes & FILE_ATTRIBUTE_READONLY) ? (mode & ~static_cast<mode_t>(0222)) : (mode | S_IWUSR);
  // chmod is skipped when the mode is already right.
  if (mode != (st.st_mode & 07777) && chmod(native.c_str(), mode) != 0) {
    SetLastError(win::ErrorFromErrno(errno));
    return FALSE;
  }
  return TRUE;
}
