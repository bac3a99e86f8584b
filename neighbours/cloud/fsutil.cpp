#include "neighbours/cloud/fsutil.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cerrno>
#include <cstring>

#include "neighbours/cloud/crypto.h"
#include "neighbours/common/posix_files.h"
#include "platform/win/codepage.h"
#include "platform/win/file.h"

namespace cloud {

Fd& Fd::operator=(Fd&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) close(fd_);
    fd_ = o.Release();
  }
  return *this;
}

Fd::~Fd() {
  if (fd_ >= 0) close(fd_);
}

namespace {
bool IsValidName(std::string_view n, bool leadingDot) {
  if (n.empty() || n.size() > 255 || n == "." || n == ".." || (n.front() == '.' && !leadingDot)) return false;
  if (n.back() == ' ' || n.back() == '.') return false;
  for (unsigned char c : n) {
    if (c < 0x20 || c == 0x7F) return false;
    if (std::strchr("\\/:*?\"<>|", c)) return false;
  }
  // The system addresses the item by its CP932 name; it must map back exactly
  // ("?" marks a character that did not convert, and cannot be in a valid name),
  // or to the composed form of a name written decomposed.
  std::string cp932 = win::Utf8ToCp932(n);
  if (cp932.find('?') != std::string::npos) return false;
  const std::string back = win::Cp932ToUtf8(cp932);
  return back == n || back == win::ComposeForCp932(n);
}
}  // namespace

bool IsValidItemName(std::string_view n) { return IsValidName(n, false); }
bool IsValidFileName(std::string_view n) { return IsValidName(n, true); }

bool MakeFolders(const std::string& path) {
  if (path.empty()) return false;
  size_t pos = 1;
  for (;;) {
    size_t next = path.find('/', pos);
    std::string cur = path.substr(0, next);
    if (!cur.empty() && mkdir(cur.c_str(), 0700) != 0 && errno != EEXIST) return false;
    if (next == std::string::npos) break;
    pos = next + 1;
  }
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

Fd OpenFolder(const std::string& path) { return Fd(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); }

Fd OpenSubFolder(int dirfd, const std::string& name, bool create) {
  if (create && mkdirat(dirfd, name.c_str(), 0755) != 0 && errno != EEXIST) return Fd();
  return Fd(openat(dirfd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

EntryKind KindAt(int dirfd, const std::string& name) {
  struct stat st;
  if (fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return EntryKind::Missing;
  if (S_ISREG(st.st_mode)) return EntryKind::File;
  if (S_ISDIR(st.st_mode)) return EntryKind::Folder;
  return EntryKind::Other;
}

namespace {

// The sorted names of the open folder d, without "." and "..".
std::vector<std::string> NamesIn(DIR* d) {
  std::vector<std::string> names;
  while (dirent* e = readdir(d)) {
    std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(n);
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> RawNames(int dirfd) {
  int dup = openat(dirfd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dup < 0) return {};
  DIR* d = fdopendir(dup);
  if (!d) {
    close(dup);
    return {};
  }
  std::vector<std::string> names = NamesIn(d);
  closedir(d);
  return names;
}

std::string StatLine(const struct stat& st) {
  return std::to_string(st.st_size) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
         std::to_string(st.st_mtim.tv_nsec) + " " + std::to_string(st.st_ino);
}

bool IsTempName(const std::string& n) { return win::IsTemporaryName(n); }

std::optional<Item> Describe(int dirfd, const std::string& name) {
  struct stat st;
  if (fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  Item item;
  item.name = name;
  if (S_ISREG(st.st_mode)) {
    item.signature = "F " + StatLine(st);
    return item;
  }
  if (!S_ISDIR(st.st_mode)) return std::nullopt;
  item.folder = true;
  Fd sub = OpenSubFolder(dirfd, name, false);
  if (!sub.Valid()) return std::nullopt;
  // The files ListFiles gives, each looked at once (every cycle describes every item).
  const int files = sub.Get();
  DIR* d = fdopendir(files);
  if (!d) return std::nullopt;
  sub.Release();  // closed with d
  std::string text = "D\n";
  for (const std::string& f : NamesIn(d)) {
    if (IsTempName(f) || !IsValidFileName(f)) continue;
    struct stat fst;
    if (fstatat(files, f.c_str(), &fst, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(fst.st_mode))
      text += f + " " + StatLine(fst) + "\n";
  }
  closedir(d);
  item.signature = Sha256Hex(text);
  return item;
}

// Temporary files and folders are hidden (".<pid>-<n>.kdw-tmp", the platform's
// form, so that neither our listings nor the system's directory searches take
// them for items); without the item's name in them, an item name of any valid
// length still leaves room for the temporary one.
const std::string kTempPrefix = ".";
const std::string kTempSuffix(win::kTemporaryNameSuffix);


// A new file to be renamed to name, never written through a link.
neighbours::FileReplacement NewFile(int dirfd, const std::string& name, int mode) {
  return neighbours::FileReplacement(dirfd, name, kTempPrefix, kTempSuffix, mode);
}

bool CommitFile(int dirfd, neighbours::FileReplacement& file, const std::string& name, bool ok) {
  // A folder in the way of a file is removed first, so the rename can land.
  return file.Commit(ok, [&] { return KindAt(dirfd, name) != EntryKind::Folder || RemoveEntry(dirfd, name); });
}

}  // namespace

std::vector<Item> ListItems(int dirfd, int* skipped) {
  std::vector<Item> items;
  for (const std::string& n : RawNames(dirfd)) {
    if (IsTempName(n)) continue;
    std::optional<Item> item;
    if (IsValidItemName(n)) item = Describe(dirfd, n);
    if (item) items.push_back(std::move(*item));
    else ++*skipped;
  }
  return items;
}

std::optional<Item> ItemAt(int dirfd, const std::string& name) {
  if (!IsValidItemName(name)) return std::nullopt;
  return Describe(dirfd, name);
}

std::vector<std::string> ListFiles(int dirfd, int* skipped) {
  std::vector<std::string> files;
  for (const std::string& n : RawNames(dirfd)) {
    if (IsTempName(n)) continue;
    if (IsValidFileName(n) && KindAt(dirfd, n) == EntryKind::File) files.push_back(n);
    else ++*skipped;
  }
  return files;
}

bool ReadFileAt(int dirfd, const std::string& name, std::string* out) {
  out->clear();
  Fd fd(openat(dirfd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.Valid()) return false;
  struct stat st;
  if (fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  return neighbours::ReadAll(fd.Get(), out);
}

bool WriteFileAt(int dirfd, const std::string& name, std::string_view data, int mode) {
  neighbours::FileReplacement file = NewFile(dirfd, name, mode);
  if (file.fd() < 0) return false;
  return CommitFile(dirfd, file, name, neighbours::WriteAll(file.fd(), data.data(), data.size()));
}

bool WriteFileAtomic(const std::string& path, std::string_view data, int mode) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return false;
  Fd dir = OpenFolder(slash == 0 ? "/" : path.substr(0, slash));
  if (!dir.Valid()) return false;
  return WriteFileAt(dir.Get(), path.substr(slash + 1), data, mode);
}

bool CopyFileAt(int srcDir, const std::string& name, int dstDir) {
  Fd in(openat(srcDir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!in.Valid()) return false;
  struct stat st;
  if (fstat(in.Get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    errno = EINVAL;
    return false;
  }
  neighbours::FileReplacement out = NewFile(dstDir, name, 0644);
  if (out.fd() < 0) return false;
  bool ok = true;
  char buf[65536];
  for (;;) {
    ssize_t n = read(in.Get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ok = false;
      break;
    }
    if (n == 0) break;
    if (!neighbours::WriteAll(out.fd(), buf, static_cast<size_t>(n))) {
      ok = false;
      break;
    }
  }
  const timespec times[2] = {st.st_atim, st.st_mtim};
  ok = ok && futimens(out.fd(), times) == 0;
  return CommitFile(dstDir, out, name, ok);
}

namespace {

std::atomic<unsigned long> g_stagingCount{0};

// A hidden folder of our own in dirfd, to be renamed into place once whole.
std::optional<std::string> NewStagingFolder(int dirfd) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string n = kTempPrefix + std::to_string(getpid()) + "-s" + std::to_string(++g_stagingCount) + kTempSuffix;
    if (mkdirat(dirfd, n.c_str(), 0755) == 0) return n;
    if (errno != EEXIST) return std::nullopt;
  }
  return std::nullopt;
}

bool SyncFolderEntry(int dirfd) { return fsync(dirfd) == 0 || errno == EINVAL; }

// Puts the staged folder in the place of name, whatever is there now, in one
// step: the two are exchanged and the old one (now under the hidden name) goes.
bool PutInPlace(int dirfd, const std::string& staged, const std::string& name) {
  if (renameat2(dirfd, staged.c_str(), dirfd, name.c_str(), RENAME_EXCHANGE) == 0) {
    SyncFolderEntry(dirfd);
    RemoveEntry(dirfd, staged);  // the old item; what cannot go now stays hidden
    return true;
  }
  if (errno == ENOENT) {  // nothing there yet
    if (renameat(dirfd, staged.c_str(), dirfd, name.c_str()) != 0) return false;
    SyncFolderEntry(dirfd);
    return true;
  }
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without the exchange: the old item steps aside first.
  std::optional<std::string> aside = NewStagingFolder(dirfd);
  if (!aside || unlinkat(dirfd, aside->c_str(), AT_REMOVEDIR) != 0) return false;
  if (renameat(dirfd, name.c_str(), dirfd, aside->c_str()) != 0) return false;
  if (renameat(dirfd, staged.c_str(), dirfd, name.c_str()) != 0) {
    const int e = errno;
    renameat(dirfd, aside->c_str(), dirfd, name.c_str());
    errno = e;
    return false;
  }
  SyncFolderEntry(dirfd);
  RemoveEntry(dirfd, *aside);
  return true;
}

}  // namespace

bool ReplaceItem(int srcDir, const std::string& name, int dstDir, int* skipped) {
  EntryKind src = KindAt(srcDir, name);
  if (src == EntryKind::File) return CopyFileAt(srcDir, name, dstDir);
  if (src != EntryKind::Folder) {
    errno = ENOENT;
    return false;
  }
  Fd from = OpenSubFolder(srcDir, name, false);
  if (!from.Valid()) return false;
  // The copy is made under a hidden name and renamed into place once whole, so
  // the item never shows half copied, whenever the copy stops.
  std::optional<std::string> staged = NewStagingFolder(dstDir);
  if (!staged) return false;
  Fd to = OpenSubFolder(dstDir, *staged, false);
  bool ok = to.Valid();
  std::vector<std::string> files = ok ? ListFiles(from.Get(), skipped) : std::vector<std::string>();
  for (size_t i = 0; ok && i < files.size(); ++i) ok = CopyFileAt(from.Get(), files[i], to.Get());
  ok = ok && SyncFolderEntry(to.Get()) && PutInPlace(dstDir, *staged, name);
  if (!ok) {
    const int e = errno;
    RemoveEntry(dstDir, *staged);
    errno = e;
  }
  return ok;
}

bool UpdateItem(int srcDir, const std::string& name, int dstDir, int* skipped) {
  if (KindAt(srcDir, name) != EntryKind::Folder || KindAt(dstDir, name) != EntryKind::Folder)
    return ReplaceItem(srcDir, name, dstDir, skipped);
  Fd from = OpenSubFolder(srcDir, name, false);
  Fd to = OpenSubFolder(dstDir, name, false);
  if (!from.Valid() || !to.Valid()) return false;
  for (const std::string& f : ListFiles(from.Get(), skipped)) {
    struct stat a, b;
    if (fstatat(from.Get(), f.c_str(), &a, AT_SYMLINK_NOFOLLOW) != 0) return false;
    if (fstatat(to.Get(), f.c_str(), &b, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(b.st_mode) && a.st_size == b.st_size &&
        a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec)
      continue;  // the same content: nothing to send
    if (!CopyFileAt(from.Get(), f, to.Get())) return false;
  }
  return SyncFolderEntry(to.Get());
}

std::string EntryNameFor(int dirfd, const std::string& name) {
  if (KindAt(dirfd, name) != EntryKind::Missing || !win::HasDecomposableChar(name)) return name;
  std::string twin;
  int found = 0;
  for (const std::string& n : RawNames(dirfd))
    if (n != name && win::ComposeForCp932(n) == name && ++found == 1) twin = n;
  return found == 1 ? twin : name;
}

bool RemoveItem(int dirfd, const std::string& name) {
  if (KindAt(dirfd, name) != EntryKind::Folder) return RemoveEntry(dirfd, name);
  // Out of sight in one step first, so the item never shows half removed.
  std::optional<std::string> aside = NewStagingFolder(dirfd);
  if (!aside || unlinkat(dirfd, aside->c_str(), AT_REMOVEDIR) != 0) return false;
  if (renameat(dirfd, name.c_str(), dirfd, aside->c_str()) != 0) return errno == ENOENT;
  SyncFolderEntry(dirfd);
  RemoveEntry(dirfd, *aside);  // what cannot go now stays hidden, for a later clean-up
  return true;
}

bool HasDescription(int dirfd, const std::string& name) {
  if (KindAt(dirfd, name) != EntryKind::Folder) return true;
  Fd sub = OpenSubFolder(dirfd, name, false);
  return sub.Valid() && KindAt(sub.Get(), "Contents.tsv") == EntryKind::File;
}

void RemoveStaleTemporaries(int dirfd) {
  for (const std::string& n : RawNames(dirfd))
    if (neighbours::IsStaleTemporary(n, kTempPrefix, kTempSuffix)) RemoveEntry(dirfd, n);
}

bool RemoveEntry(int dirfd, const std::string& name) {
  EntryKind kind = KindAt(dirfd, name);
  if (kind == EntryKind::Missing) return true;
  if (kind != EntryKind::Folder) return unlinkat(dirfd, name.c_str(), 0) == 0 || errno == ENOENT;
  Fd sub = OpenSubFolder(dirfd, name, false);
  if (!sub.Valid()) return false;
  for (const std::string& n : RawNames(sub.Get()))
    if (!RemoveEntry(sub.Get(), n)) return false;
  return unlinkat(dirfd, name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT;
}

std::string ContentDigest(int dirfd, const std::string& name) {
  Sha256 h;
  std::string data;
  if (KindAt(dirfd, name) == EntryKind::File) {
    h.Update("F\n");
    if (ReadFileAt(dirfd, name, &data)) h.Update(data);
    return h.HexDigest();
  }
  Fd sub = OpenSubFolder(dirfd, name, false);
  h.Update("D\n");
  if (!sub.Valid()) return h.HexDigest();
  int ignored = 0;
  for (const std::string& f : ListFiles(sub.Get(), &ignored)) {
    ReadFileAt(sub.Get(), f, &data);
    h.Update(f + "\n" + std::to_string(data.size()) + "\n");
    h.Update(data);
  }
  return h.HexDigest();
}

std::int64_t NewestTime(int dirfd, const std::string& name) {
  auto ns = [](const struct stat& st) {
    return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  };
  struct stat st;
  if (fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return 0;
  if (!S_ISDIR(st.st_mode)) return ns(st);
  std::int64_t newest = 0;
  Fd sub = OpenSubFolder(dirfd, name, false);
  if (!sub.Valid()) return 0;
  int ignored = 0;
  for (const std::string& f : ListFiles(sub.Get(), &ignored)) {
    struct stat fst;
    if (fstatat(sub.Get(), f.c_str(), &fst, AT_SYMLINK_NOFOLLOW) == 0) newest = std::max(newest, ns(fst));
  }
  return newest;
}

}  // namespace cloud
