// File work of the cloud stand-in, done relative to open folder descriptors so
// that no symbolic link is ever followed below a folder we opened: folders are
// opened with O_NOFOLLOW, entries are examined with lstat semantics, files are
// written under a temporary name and renamed into place.
//
// Names handled here are on-disk (UTF-8) names of one path component.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cloud {

// An owned file descriptor.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd(Fd&& o) noexcept : fd_(o.Release()) {}
  Fd& operator=(Fd&& o) noexcept;
  ~Fd();
  int Get() const { return fd_; }
  bool Valid() const { return fd_ >= 0; }
  int Release() {
    int f = fd_;
    fd_ = -1;
    return f;
  }

 private:
  int fd_ = -1;
};

// The checks every item or file name that comes from the cloud (or goes to it)
// passes before it touches a disk: one path component; not "." or ".."; not
// hidden (a leading "." is reserved for temporary files); no control bytes and
// none of \ / : * ? " < > |; no trailing blank or dot; at most 255 bytes; UTF-8
// that the system's code page represents exactly, or in its composed form (a
// name written decomposed, which the system reaches under that form).
bool IsValidItemName(std::string_view utf8);
// The same for a file inside an item, where a leading "." is a plain name (the
// client apps may write one; the temporary names are told by their suffix).
bool IsValidFileName(std::string_view utf8);
// The on-disk name in the folder that the system's name stands for: the name
// itself when it is there (or nowhere), else its one decomposed twin.
std::string EntryNameFor(int dirfd, const std::string& name);

// Creates every missing folder of an absolute path (mode 0700 for new ones).
bool MakeFolders(const std::string& path);

// Opens a folder by its full path (the trusted roots: the cloud folder, a
// local sync folder). Invalid Fd with errno on failure.
Fd OpenFolder(const std::string& path);
// Opens (and with create, makes) a sub-folder without following a link.
Fd OpenSubFolder(int dirfd, const std::string& name, bool create);

enum class EntryKind { Missing, File, Folder, Other };
// The kind of an entry, a link counting as Other.
EntryKind KindAt(int dirfd, const std::string& name);

struct Item {
  std::string name;
  bool folder = false;
  // Changes whenever the item's content may have changed: names, sizes, times
  // and file identities of the item (of its files, for a folder).
  std::string signature;
};

// The items of a folder, sorted by name. Entries that are links, neither files
// nor folders, hidden, or whose names fail the checks are left out and counted
// in *skipped.
std::vector<Item> ListItems(int dirfd, int* skipped);
// The one item of that name, as ListItems would give it.
std::optional<Item> ItemAt(int dirfd, const std::string& name);
// The regular files of a folder with valid file names, sorted; others counted in *skipped.
std::vector<std::string> ListFiles(int dirfd, int* skipped);

// Digest of an item's content (names and bytes of its files), for comparing two copies.
std::string ContentDigest(int dirfd, const std::string& name);
// The newest modification time of the item (of its files, for a folder), in ns.
std::int64_t NewestTime(int dirfd, const std::string& name);

// Reads a whole regular file (no link followed).
bool ReadFileAt(int dirfd, const std::string& name, std::string* out);
// Writes a file under a temporary name, flushes it and renames it into place.
bool WriteFileAt(int dirfd, const std::string& name, std::string_view data, int mode = 0644);
// The same for a full path.
bool WriteFileAtomic(const std::string& path, std::string_view data, int mode = 0644);
// Copies a file between folders through a temporary name and a rename; the
// copy keeps the source's last-write time, as it stands for the same content.
bool CopyFileAt(int srcDir, const std::string& name, int dstDir);

// Makes dst's entry a copy of src's item (file or folder of files) that appears
// whole or not at all: a file through a temporary name and a rename; a folder
// copied into a hidden folder beside it and then exchanged with what was there
// (which then goes). *skipped counts files of the source left out by the checks.
bool ReplaceItem(int srcDir, const std::string& name, int dstDir, int* skipped);
// Brings dst's copy of an item up to src's without removing anything of dst:
// a folder that dst has already gets the files of src that are new or changed
// (size or last-write time), each replaced whole, and keeps every entry src
// does not have (what was never brought down: names the checks leave out,
// sub-folders, files added there since); otherwise as ReplaceItem.
bool UpdateItem(int srcDir, const std::string& name, int dstDir, int* skipped);

// Removes an entry and, for a folder, everything in it; links are removed, never
// followed. Returns true when the entry is gone (also when it never existed).
bool RemoveEntry(int dirfd, const std::string& name);
// The same for an item, which leaves whole: a folder is first renamed to a
// hidden name, then removed.
bool RemoveItem(int dirfd, const std::string& name);

// Whether an item carries its description: a folder holds "Contents.tsv" (a
// file item needs none). A folder without one may be a copy cut short.
bool HasDescription(int dirfd, const std::string& name);

// Removes the hidden temporary files and folders of this folder whose writer
// process is gone (a crash or kill left them).
void RemoveStaleTemporaries(int dirfd);

}  // namespace cloud
