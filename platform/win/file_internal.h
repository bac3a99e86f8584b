// Helpers shared by the file, search and settings-file sources of the layer.
// Not part of the layer's interface.
#pragma once

#include <sys/stat.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/win/file.h"
#include "platform/win/types.h"

namespace win::detail {

// Sets the last error for a failed call on a path: ENOENT becomes
// ERROR_PATH_NOT_FOUND when the folder part is missing too, else the errno's
// nearest code.
void SetErrorForPath(int err, const std::string& nativePath);

// The folder part of an on-disk path ("." for a bare name).
std::string NativeFolderOf(const std::string& nativePath);

// The descriptor of an open file handle, valid while the handle stays open;
// -1 (ERROR_INVALID_HANDLE) for anything else.
int DescriptorOf(HANDLE file);

// 100-ns intervals since 1601-01-01 UTC.
FILETIME FileTimeFromTimespec(const struct timespec& ts);

// ASCII case folding of a CP932 text: trail bytes of two-byte characters stay.
std::string FoldCp932(std::string_view text);

// Writes bytes to a temporary file beside nativePath, flushes it and renames it
// over nativePath (then flushes the folder, for Replace::kDurable). The new file
// gets exactly the permission bits `mode`. On failure the temporary file is
// removed, the target is untouched and the last error is set.
bool ReplaceFileContent(const std::string& nativePath, const void* data, std::size_t size, unsigned mode,
                        Replace how = Replace::kDurable);

// Removes the temporary files named prefix + "<pid>-<unique>" + the temporary
// suffix in the folder (on disk) whose writer process no longer runs: a crash
// left them. A file of a running process (or of one we may not ask about)
// stays. Prefix "." names every temporary file.
void RemoveStaleTemporaries(const std::string& folder, const std::string& prefix);

// fsync (fdatasync with dataOnly) of a descriptor, told to the flush observer
// with nativePath (null: the path the descriptor has). False with errno set.
bool FlushDescriptor(int fd, const char* nativePath, bool dataOnly);

// The file-operation recorder (SetFileOpRecorder), null while off.
extern std::atomic<FileOpRecorder> g_fileOpRecorder;
inline bool Recording() { return g_fileOpRecorder.load(std::memory_order_relaxed) != nullptr; }
// Tells the recorder of a change; fd (>= 0) gives the inode. Only call it when
// Recording(). errno is kept.
void Record(FileOp::Kind kind, const std::string& path, int fd = -1, std::uint64_t offset = 0,
            const void* data = nullptr, std::size_t size = 0, const std::string& to = std::string());

}  // namespace win::detail
