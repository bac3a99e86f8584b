#include "neighbours/faxserver/common/standin_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "neighbours/common/posix_files.h"
#include "platform/win/file.h"
#include "platform/win/path.h"

namespace kdwstandin {

std::string FaxFolder(const std::string& sub) {
  std::string p = win::RootFolder() + "/faxserver";
  // An empty sub gives the faxserver folder itself, with no trailing slash.
  if (!sub.empty()) p += "/" + sub;
  return p;
}

std::string SystemPath(const std::string& nativePath) { return win::FromNativePath(nativePath); }

std::string NativePath(const char* systemPath) { return win::ToNativePath(systemPath ? systemPath : ""); }

bool EnsureFolder(const std::string& nativePath) {
  std::error_code ec;
  std::filesystem::create_directories(nativePath, ec);
  // Errors from create_directories are ignored; what counts is whether a folder stands there
  // afterwards, so one that existed already is fine.
  return std::filesystem::is_directory(nativePath, ec);
}

bool ReadWholeFile(const std::string& nativePath, std::string* out) {
  out->clear();
  int fd = open(nativePath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // Room for the whole file at once, not grown (and copied) piece by piece.
  struct stat st;
  if (fstat(fd, &st) == 0 && st.st_size > 0) out->reserve(static_cast<std::size_t>(st.st_size));
  bool ok = neighbours::ReadAll(fd, out);
  close(fd);
  return ok;
}

bool WriteFileAtomic(const std::string& nativePath, const void* data, std::size_t size) {
  // Hidden, in the platform's form of a temporary name, so the system's directory
  // searches never see one.
  const size_t slash = nativePath.rfind('/');
  // "/r/a.ini" gives the prefix "/r/.a.ini.", keeping the temporary in the target's folder so the
  // rename stays on one file system.
  const std::string prefix = slash == std::string::npos
                                 ? "." + nativePath + "."
                                 : nativePath.substr(0, slash + 1) + "." + nativePath.substr(slash + 1) + ".";
  neighbours::FileReplacement file(AT_FDCWD, nativePath, prefix, std::string(win::kTemporaryNameSuffix), 0644);
  return file.fd() >= 0 && file.Commit(neighbours::WriteAll(file.fd(), data, size));
}

}  // namespace kdwstandin
