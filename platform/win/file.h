// Files and folders with the platform's semantics: share modes that hold across
// threads and processes, attributes, and directory search. Paths are CP932 with
// "\" or "/" between components (see path.h). Every call sets the last error on
// failure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win/types.h"

struct stat;

// Access rights.
constexpr DWORD GENERIC_READ = 0x80000000u;
constexpr DWORD GENERIC_WRITE = 0x40000000u;
// Share modes: what other opens of the same file may do while this handle is open.
constexpr DWORD FILE_SHARE_READ = 0x1;
constexpr DWORD FILE_SHARE_WRITE = 0x2;
constexpr DWORD FILE_SHARE_DELETE = 0x4;
// Creation dispositions.
constexpr DWORD CREATE_NEW = 1;
constexpr DWORD CREATE_ALWAYS = 2;
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD OPEN_ALWAYS = 4;
constexpr DWORD TRUNCATE_EXISTING = 5;
// Attributes.
constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x1;
constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x2;
constexpr DWORD FILE_ATTRIBUTE_SYSTEM = 0x4;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x20;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
constexpr DWORD FILE_ATTRIBUTE_REPARSE_POINT = 0x400;  // directory search: the entry is a symbolic link
constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu;
constexpr DWORD INVALID_FILE_SIZE = 0xFFFFFFFFu;
constexpr DWORD INVALID_SET_FILE_POINTER = 0xFFFFFFFFu;
// Seek origins.
constexpr DWORD FILE_BEGIN = 0;
constexpr DWORD FILE_CURRENT = 1;
constexpr DWORD FILE_END = 2;
// MoveFileExA flags.
constexpr DWORD MOVEFILE_REPLACE_EXISTING = 0x1;

struct WIN32_FIND_DATAA {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  char cFileName[MAX_PATH];          // CP932 name of the entry, no folder
  char cAlternateFileName[14];
};

// Opens or creates a file. Share modes behave as on the platform: an open that asks
// for access another open's share mode does not grant (or that grants less than
// another open already has) fails with ERROR_SHARING_VIOLATION, between threads and
// processes alike; a file is never truncated before that check has passed. Anything
// that is not a regular file is never opened (ERROR_FILE_NOT_FOUND, or
// ERROR_ACCESS_DENIED for a folder), and a FIFO or device is never waited on.
// INVALID_HANDLE_VALUE on failure.
//
// How it maps onto Linux: every call opens a descriptor of its own (O_CLOEXEC).
// The share check takes flock(LOCK_EX) on that descriptor as a short guard, then
// reads and sets open-file-description locks (F_OFD_SETLK, which like flock
// belong to the descriptor, not the process) on one byte per right, far beyond
// any data: "has read access", "has write access", "denies read", "denies
// write", "denies delete". An open fails when another description holds "denies"
// for an access it asks for, or holds the access of a share it leaves out. So:
//   read+write, share 0        excludes every other open (record files)
//   read, FILE_SHARE_READ      coexists with other such readers; fails while a
//                              writer holds the file, and keeps writers out
//   write, share 0             excludes every other open (whole rewrites)
//   write, FILE_SHARE_READ     coexists only with readers that share write
// After the locks are set the path is checked to still name the locked file
// (else the open starts again), so a file deleted or renamed over meanwhile is
// never used. CREATE_ALWAYS and TRUNCATE_EXISTING truncate only then; both, and
// GENERIC_WRITE alone, open the descriptor read-write, so a file that is not
// readable by its owner cannot be opened for writing. Opens that do not go
// through this layer take no part. ERROR_ALREADY_EXISTS is left as the last
// error when CREATE_ALWAYS or OPEN_ALWAYS found the file.
HANDLE CreateFileA(const char* path, DWORD access, DWORD shareMode, void* security, DWORD disposition,
                   DWORD flags, HANDLE templateFile);
BOOL ReadFile(HANDLE file, void* buffer, DWORD toRead, DWORD* read, void* overlapped);
BOOL WriteFile(HANDLE file, const void* buffer, DWORD toWrite, DWORD* written, void* overlapped);
DWORD GetFileSize(HANDLE file, DWORD* high);  // INVALID_FILE_SIZE on failure
DWORD SetFilePointer(HANDLE file, LONG distance, LONG* distanceHigh, DWORD method);
BOOL SetEndOfFile(HANDLE file);
BOOL FlushFileBuffers(HANDLE file);
BOOL GetFileTime(HANDLE file, FILETIME* creation, FILETIME* access, FILETIME* write);

// Fails with ERROR_SHARING_VIOLATION while an open that leaves out FILE_SHARE_DELETE
// holds the file; ERROR_ACCESS_DENIED for a folder.
BOOL DeleteFileA(const char* path);
BOOL CreateDirectoryA(const char* path, void* security);  // ERROR_ALREADY_EXISTS when it exists
BOOL RemoveDirectoryA(const char* path);
// Renames a file or folder; without MOVEFILE_REPLACE_EXISTING an existing target
// fails with ERROR_ALREADY_EXISTS. Unlike the platform, a rename does not wait for
// open handles: they keep the file they opened.
BOOL MoveFileA(const char* from, const char* to);
BOOL MoveFileExA(const char* from, const char* to, DWORD flags);
// Copies content, permission bits and last-write time; the source is opened for
// reading shared with readers, the target for writing without sharing. A copy that
// fails half-way removes the target it created.
BOOL CopyFileA(const char* from, const char* to, BOOL failIfExists);
// FILE_ATTRIBUTE_DIRECTORY for a folder, FILE_ATTRIBUTE_NORMAL (or READONLY when the
// owner may not write it) for a regular file; anything else counts as absent
// (INVALID_FILE_ATTRIBUTES, ERROR_FILE_NOT_FOUND). Hidden and system are never set.
DWORD GetFileAttributesA(const char* path);
// TRUE when a regular file or a folder is at path (the shell's test).
BOOL PathFileExistsA(const char* path);
// Only FILE_ATTRIBUTE_READONLY has an effect: set, it removes every write bit;
// clear, it gives the owner write permission back.
BOOL SetFileAttributesA(const char* path, DWORD attributes);

// Directory search: "*" and "?" in the last component, matched case-insensitively
// (ASCII letters; a two-byte character is one character for "?" and its trail byte
// is never folded); "*.*" matches every name. A symbolic link is listed as what
// it points to, with FILE_ATTRIBUTE_REPARSE_POINT added. Names are compared and returned in
// CP932; an on-disk name that has no CP932 form, or is too long, is not listed,
// nor are "." and "..", temporary names (kTemporaryNameSuffix), nor entries that
// are neither regular files nor folders. A name written decomposed whose
// composed form CP932 holds is listed in that form, unless another entry of
// the folder has that form too (see ToNativePath, which reaches it so).
// The entries are taken when the search starts, sorted by name. Times: last write
// (creation and access times are the change and access times). FindFirstFileA:
// ERROR_PATH_NOT_FOUND for a missing folder, ERROR_FILE_NOT_FOUND when nothing
// matches; FindNextFileA: ERROR_NO_MORE_FILES at the end.
HANDLE FindFirstFileA(const char* pattern, WIN32_FIND_DATAA* data);
BOOL FindNextFileA(HANDLE search, WIN32_FIND_DATAA* data);
BOOL FindClose(HANDLE search);
namespace win {
// The entries of a folder (regular files and folders) that directory search
// leaves out because the system cannot spell their names, each shown as far as
// CP932 goes (a "?" for every character it has no form for), sorted; so that
// what cannot be taken can at least be named. Empty for a folder that cannot
// be read.
struct UnlistedEntry {
  std::string shown;
  bool folder = false;
};
std::vector<UnlistedEntry> UnlistedEntries(const char* folderCp932);
}  // namespace win

// File times: 100-ns intervals since 1601-01-01 UTC.
LONG CompareFileTime(const FILETIME* a, const FILETIME* b);
BOOL FileTimeToSystemTime(const FILETIME* ft, SYSTEMTIME* st);
BOOL FileTimeToLocalFileTime(const FILETIME* ft, FILETIME* local);
BOOL SystemTimeToFileTime(const SYSTEMTIME* st, FILETIME* ft);

namespace win {
// The entry a search of path's folder lists under exactly the name path ends
// in (as the search spells it: a name in another case or in the other code of a
// twin character is no match), without listing the folder. Its attributes as
// the search gives them, links with FILE_ATTRIBUTE_REPARSE_POINT; false when the
// search would list no such entry, and for a path with a wildcard.
bool ExactEntryAttributes(const char* path, DWORD* attributes);

// What a look at an entry tells of its content without reading it: the same
// stamp of one path means the same content, provided the stamp is settled (the
// entry's last change lies before the file system clock's tick in which the
// stamp was taken: a change later in that tick could leave the stamp as it was).
// The file system's clock is the computer's, whatever the test clock says.
struct FileStamp {
  std::uint64_t volume = 0, index = 0, size = 0;
  std::int64_t writeNs = 0, changeNs = 0;
  bool settled = false;
  bool operator==(const FileStamp& o) const {
    return volume == o.volume && index == o.index && size == o.size && writeNs == o.writeNs &&
           changeNs == o.changeNs;
  }
};
// ExactEntryAttributes with the stamp of the entry (of a link's target).
bool ExactEntryStamp(const char* path, DWORD* attributes, FileStamp* stamp);
// For code that looks at native files itself: the file system's clock to its
// tick, read before the look, and the stamp of what a stat found then.
std::int64_t FileClockNs();
FileStamp StampOf(const struct stat& st, std::int64_t beforeNs);

// Whether two CP932 names of one folder's entries (no folder part) are the same
// name as directory search matches them: ASCII letters in either case, and a
// character that CP932 has two codes for by either code.
bool SameFileName(std::string_view a, std::string_view b);

// Temporary files (and folders) of a replacement under way, this layer's and
// the stand-ins' alike: a hidden name "." + prefix + "<pid>-<unique>" + this
// suffix, where pid is the writer's process. Directory search never lists them.
inline constexpr std::string_view kTemporaryNameSuffix = ".kdw-tmp";
// Whether an entry name (on disk) is such a temporary name.
bool IsTemporaryName(std::string_view name);

// How far a replacement goes before it returns. Either way a crash or a power
// loss leaves the old content or the new one, never a mix.
enum class Replace {
  kDurable,   // the new content survives a power loss once the call has returned
  kEventual,  // the folder's entries are not flushed: a power loss soon after may
              // bring the old content back (for a value whose older form is safe)
};

// Replaces (or creates) the file at path with exactly these bytes: written to a
// hidden temporary file in the same folder (".name.<pid>-XXXXXX.kdw-tmp"),
// flushed, then renamed over the target, so a crash leaves either the old or the
// new content. The first replacement in a folder in a run first removes the
// temporary files there whose writer process is gone (left by a crash). mode:
// the permission bits of a newly created file (0600 for secrets; the umask is not
// applied); an existing file keeps its bits, narrowed to mode. Like MoveFileExA it
// does not wait for open handles of the target: a caller that holds the target open
// (to keep others out while it rewrites) may call it. False with the last error set
// on failure; the old file is then untouched and no temporary file is left.
bool WriteFileAtomically(const char* path, const void* data, std::size_t size, unsigned mode = 0644,
                         Replace how = Replace::kDurable);

// Removes the temporary files in a folder whose writer process is gone, the
// first time the folder is looked at in a run (a replacement looks too, see
// WriteFileAtomically). For the start of a program, and for the folders of
// files that it appends to rather than replaces.
void RemoveStaleTemporaries(const char* folder);

// Appends bytes to an existing regular file (a link is not followed). With flush,
// they are on the disk when it returns: the file's content, not its folder entry,
// which must be there already. False, with the file cut back to its old length
// and the last error set, on any failure.
bool AppendToFile(const char* path, const void* data, std::size_t size, bool flush);
// Flushes the content of an existing regular file to the disk.
bool FlushFile(const char* path);
// Flushes a folder's own entries (names made, renamed in or removed) to the disk.
bool FlushFolder(const char* folder);
// Flushes the content of every regular file directly in a folder, then the
// folder's own entries: a rename of the folder then publishes it whole, also
// across a power loss. False, with the last error set, when any flush failed.
bool FlushFolderContents(const char* folder);

// Called with the on-disk path of everything the layer flushes to the disk (a
// file's content, a folder's entries), from the flushing thread; for tests and
// benchmarks that count or order the flushes. Null removes it.
using FlushObserver = void (*)(const char* nativePath);
void SetFlushObserver(FlushObserver observer);

// A test hook for crash-consistency tests: every change this layer makes to
// files and folders, and every flush, told when it is done, on the thread that
// made it, in the order made. Off (null) by default; while off a change pays
// one atomic load. Paths are on-disk ones; inode: the file's or folder's.
struct FileOp {
  enum class Kind {
    kCreate,        // a new file at path (empty)
    kWrite,         // size bytes of data at offset
    kTruncate,      // the file cut or grown to offset
    kRename,        // path renamed to `to`, a file or a folder
    kRemove,        // the file at path removed
    kMakeFolder,
    kRemoveFolder,
    kFlush,         // the file's content (and size) on the disk
    kFlushFolder,   // the folder's entries on the disk
  };
  Kind kind;
  const char* path;
  const char* to = nullptr;
  std::uint64_t inode = 0;   // kWrite, kTruncate, kFlush, kFlushFolder
  std::uint64_t offset = 0;
  const void* data = nullptr;
  std::size_t size = 0;
};
using FileOpRecorder = void (*)(const FileOp& op);
void SetFileOpRecorder(FileOpRecorder recorder);
}  // namespace win
