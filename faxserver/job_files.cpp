/*
 * Creates, copies and deletes the fax server's job files: pointer files (.KDS/.KDU) whose two
 * lines name a parameter file (.KDP/.KDQ) and a data file (.KDD/.KDE), each extension paired with
 * a twin of the same stem. Deletes and copies of job files pass through PathAllowed, which keeps
 * them to the spool folder and, for receptions, also the reception folder. A job's files are
 * removed together with their twins, and DeleteJobChecked and DisposeJob keep data files while a
 * send-queue or history entry still refers to them. Path text is CP932, so the scanners step over
 * lead and trail bytes together.
 */
#include "faxserver/job_files.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "faxapi/kdw_drv.h"
#include "faxapi/kdw_env.h"
#include "foundation/record_files.h"
#include "foundation/settings.h"
#include "platform/win/codepage.h"
#include "platform/win/error.h"
#include "platform/win/file.h"
#include "platform/win/handle.h"
#include "platform/win/path.h"
#include "platform/win/time.h"

namespace {

// MakeUniqueJobName tries at most this many clock-based names, sleeping kNameRetryMs between them
// so the milliseconds move on.
constexpr int kNameAttempts = 10;
constexpr DWORD kNameRetryMs = 10;
constexpr std::size_t kPathMax = 260;  // bytes of a path without its NUL

bool IsSep(char c) { return c == '\\' || c == '/'; }

char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// The twin extension (with its dot) of a job file's extension, or empty.
std::string TwinExt(const std::string& extNoDot) {
  std::string e;
  for (char c : extNoDot) e += AsciiUpper(c);
  if (e == "KDD") return ".KDE";
  if (e == "KDE") return ".KDD";
  if (e == "KDS") return ".KDU";
  if (e == "KDU") return ".KDS";
  if (e == "KDP") return ".KDQ";
  if (e == "KDQ") return ".KDP";
  return {};
}

// Drops the last four bytes, the dot and a three-letter extension: "\\spool\\A.KDD" gives
// "\\spool\\A". Four bytes or fewer give empty, which callers treat as no stem.
std::string Stem(const std::string& path) { return path.size() > 4 ? path.substr(0, path.size() - 4) : std::string(); }

bool IsPointerFile(const char* p) { return JobPathHasExt(p, ".KDS") || JobPathHasExt(p, ".KDU"); }
bool IsDataFile(const char* p) { return JobPathHasExt(p, ".KDD") || JobPathHasExt(p, ".KDE"); }
bool IsParamFile(const char* p) { return JobPathHasExt(p, ".KDP") || JobPathHasExt(p, ".KDQ"); }

std::string JoinPath(const char* folder, const std::string& name) {
  std::string p = folder ? folder : "";
  if (!EndsWithPathSeparator(p.c_str())) p += '\\';
  return p + name;
}

std::string SpoolFolder() {
  char buf[261] = {};
  KdwEnvGetSpoolFolder(buf, 260);
  return buf;
}

std::string ReceptionFolder() {
  char buf[261] = {};
  KdwEnvGetString("Path", "ReceiveFolder", "", buf, 261);
  return buf;
}

// Whether a job file at path may be deleted or copied: inside the spool folder,
// or, for a reception's image, inside the reception folder too. The text must
// say so, and the folders on the way must not lead elsewhere by a link. A path
// whose folder does not exist has nothing to touch and is passed over quietly.
bool PathAllowed(const std::string& path, bool reception) {
  // The spool folder is tried first, the reception folder only when reception is set; an empty
  // setting is skipped.
  const std::string folders[] = {SpoolFolder(), reception ? ReceptionFolder() : std::string()};
  for (const std::string& folder : folders) {
    if (folder.empty() || !PathInsideFolder(path.c_str(), folder.c_str())) continue;
    // The text test alone does not decide: PlaceOfPathFolder judges the real folders, and a
    // missing folder ends the check with false and no log entry.
    const win::FolderPlace place = win::PlaceOfPathFolder(path, folder);
    if (place == win::FolderPlace::kInside) return true;
    if (place == win::FolderPlace::kMissing) return false;
  }
  // Reached when no folder accepts the path, including when both settings are empty.
  WriteEventLog(EVENTLOG_WARNING, "ジョブファイルの操作を見送りました。FILE[ %s ]", path.c_str());
  return false;
}

// Deletes a file, and on this case-sensitive disk also the names that differ from
// it only in letter case, as the fax server's own platform would.
void DeleteAnyCase(const std::string& path) {
  DeleteFileA(path.c_str());
  // A wildcard path would make the search below match other files, so only the exact delete is
  // done.
  if (path.find_first_of("*?") != std::string::npos) return;
  std::size_t cut = std::string::npos;
  // The last separator that is not a trail byte splits folder from name; the folder keeps its
  // separator so found names can be appended.
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (win::IsLeadByte(path[i])) ++i;
    else if (IsSep(path[i])) cut = i;
  }
  std::string folder = cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
  std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
  WIN32_FIND_DATAA fd;
  HANDLE h = FindFirstFileA(path.c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) return;
  // Matches are collected first and deleted after FindClose, so the search does not run over a
  // folder it is changing.
  std::vector<std::string> found;
  do {
    if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && win::SameFileName(fd.cFileName, name))
      found.push_back(folder + fd.cFileName);
  } while (FindNextFileA(h, &fd));
  FindClose(h);
  for (const std::string& f : found) DeleteFileA(f.c_str());
}

void DeleteChecked(const std::string& path, bool reception = false) {
  if (path.empty() || !PathAllowed(path, reception)) return;
  DeleteAnyCase(path);
}

// Deletes a file and, when twinExt is given, the file of the same stem with it.
void DeleteWithTwin(const std::string& path, const char* twinExt) {
  if (path.empty()) return;
  DeleteChecked(path);
  if (twinExt) {
    std::string stem = Stem(path);
    if (!stem.empty()) DeleteChecked(stem + twinExt);
  }
}

// Any other extension gets the upper twin: ".KDQ" maps to ".KDP", and so does a path without a job
// extension.
const char* ParamTwin(const std::string& p) { return JobPathHasExt(p.c_str(), ".KDP") ? ".KDQ" : ".KDP"; }
const char* DataTwin(const std::string& p) { return JobPathHasExt(p.c_str(), ".KDD") ? ".KDE" : ".KDD"; }
const char* PointerTwin(const std::string& p) { return JobPathHasExt(p.c_str(), ".KDS") ? ".KDU" : ".KDS"; }

bool ReadPointerLines(const char* path, std::string* param, std::string* data) {
  char p[261], d[261];
  // ReadJobPointerFile empties both buffers on failure, so the strings are then empty and callers
  // skip them.
  int ok = ReadJobPointerFile(path, p, d);
  *param = p;
  *data = d;
  return ok != 0;
}

bool WriteWholeFile(const std::string& path, const std::string& bytes) {
  return win::WriteFileAtomically(path.c_str(), bytes.data(), bytes.size());
}

}  // namespace

// Compares the last four bytes ASCII-case-insensitively, e.g. "a.kdd" matches ".KDD". ext4 must be
// exactly four bytes.
bool JobPathHasExt(const char* path, const char* ext4) {
  if (!path || !ext4) return false;
  std::size_t n = std::strlen(path);
  if (n < 4 || std::strlen(ext4) != 4) return false;
  for (int i = 0; i < 4; ++i)
    if (AsciiUpper(path[n - 4 + i]) != AsciiUpper(ext4[i])) return false;
  return true;
}

bool EndsWithPathSeparator(const char* text) {
  if (!text || !*text) return false;
  bool last = false;
  for (std::size_t i = 0; text[i] != '\0'; ++i) {
    // A lead byte with a trail consumes both, so a trail byte equal to '\\' leaves last false; a
    // lead byte at the very end is judged alone.
    if (win::IsLeadByte(text[i]) && text[i + 1] != '\0') {
      ++i;
      last = false;
    } else {
      last = IsSep(text[i]);
    }
  }
  return last;
}

namespace {
// The components of a path, separators "\" (not as a trail byte) and "/"; empty
// and "." components dropped. False when the path is not absolute or has "..".
bool SplitAbsolute(const char* path, std::vector<std::string>* parts) {
  parts->clear();
  // Only a path that starts with a separator counts as absolute here. Example: "/spool/./a//b.KDD"
  // gives spool, a, b.KDD, and "/spool/../x" gives false.
  if (!path || !IsSep(path[0])) return false;
  std::string cur;
  auto flush = [&]() {
    if (cur == "..") return false;
    if (!cur.empty() && cur != ".") parts->push_back(cur);
    cur.clear();
    return true;
  };
  for (std::size_t i = 0; path[i] != '\0'; ++i) {
    if (win::IsLeadByte(path[i]) && path[i + 1] != '\0') {
      cur += path[i];
      cur += path[++i];
    } else if (IsSep(path[i])) {
      if (!flush()) return false;
    } else {
      cur += path[i];
    }
  }
  return flush();
}
}  // namespace

bool PathInsideFolder(const char* path, const char* folder) {
  std::vector<std::string> p, f;
  if (!SplitAbsolute(path, &p) || !SplitAbsolute(folder, &f)) return false;
  // Component-wise and case-sensitive: folder "/spool" accepts "/spool/a.KDD" but not "/spool"
  // itself, nor "/spoolx/a.KDD".
  if (p.size() <= f.size()) return false;
  for (std::size_t i = 0; i < f.size(); ++i)
    if (p[i] != f[i]) return false;
  return true;
}

bool JobTextEqualNoCase(const char* a, const char* b) {
  if (!a || !b) return a == b;
  std::size_t i = 0;
  for (;; ++i) {
    if (a[i] != b[i] && AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
    if (a[i] == '\0') return true;
    if (win::IsLeadByte(a[i])) {
      // The trail byte must match exactly: it is no letter.
      ++i;
      if (a[i] != b[i]) return false;
      if (a[i] == '\0') return true;
    }
  }
}

int MakeUniqueJobName(char* out, const char* ext, const char* folder, int withC) {
  if (!out || !ext || !folder) return 0;
  // The twin is checked too, so the stem is free for both files of a pair.
  std::string twin = TwinExt(ext);
  for (int hits = 0;;) {
    SYSTEMTIME st;
    GetLocalTime(&st);
    char name[64];
    // Two digits each of year, month, day, hour, minute and second, plus three of milliseconds,
    // after a "C" when withC is set, then the given extension.
    std::snprintf(name, sizeof name, withC ? "C%02d%02d%02d%02d%02d%02d%03d.%s" : "%02d%02d%02d%02d%02d%02d%03d.%s",
                  st.wYear % 100, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond, st.wMilliseconds, ext);
    std::string path = JoinPath(folder, name);
    if (path.size() > kPathMax) return 0;
    // Only existence is tested; no file is created here.
    bool taken = FileExists(path.c_str()) != 0;
    if (!taken && !twin.empty()) taken = FileExists((Stem(path) + twin).c_str()) != 0;
    if (!taken) {
      std::memcpy(out, path.c_str(), path.size() + 1);
      return 1;
    }
    // After ten taken names the result is 0; out is written only on success.
    if (++hits == kNameAttempts) return 0;
    Sleep(kNameRetryMs);
  }
}

// Reads one byte at a time. '\n' is skipped, and any other control byte, such as '\r', ends the
// line; so do the end of the file and a read error, which still give 1. A line longer than size -
// 1 bytes empties out and gives 0.
int ReadFileLine(char* out, int size, HANDLE file) {
  if (!out || size <= 0) return 0;
  int n = 0;
  for (;;) {
    unsigned char c;
    DWORD got = 0;
    if (!ReadFile(file, &c, 1, &got, nullptr) || got != 1) break;
    if (c == '\n') continue;
    if (c < 0x20) break;
    if (n >= size - 1) {
      out[0] = '\0';
      return 0;
    }
    out[n++] = static_cast<char>(c);
  }
  out[n] = '\0';
  return 1;
}

int ReadJobPointerFile(const char* path, char* paramPath, char* dataPath) {
  paramPath[0] = '\0';
  dataPath[0] = '\0';
  if (!path || !*path) return 0;
  HANDLE h = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return 0;
  // Both lines must fit; if either fails, both outputs are emptied so no half-read pair is
  // returned.
  bool ok = ReadFileLine(paramPath, kJobPointerLineMax + 1, h) && ReadFileLine(dataPath, kJobPointerLineMax + 1, h);
  CloseHandle(h);
  if (!ok) {
    paramPath[0] = '\0';
    dataPath[0] = '\0';
    return 0;
  }
  return 1;
}

void CopyJobToSpool(const char* srcPath, char* outPath) {
  // outPath is written only once a copy has been named, so on any early return it keeps what the
  // caller put there.
  if (!srcPath || !*srcPath || !FileExists(srcPath)) return;
  std::string spool = SpoolFolder();
  std::string src = srcPath;
  if (!PathAllowed(src, false)) return;
  // A pointer file is copied with both files it names, each under a fresh spool name. The new
  // pointer lists the new parameter path, then the new data path.
  if (IsPointerFile(srcPath)) {
    std::string param, data;
    ReadPointerLines(srcPath, &param, &data);
    bool kds = JobPathHasExt(srcPath, ".KDS");
    char newPtr[261], newParam[261], newData[261];
    if (!MakeUniqueJobName(newPtr, kds ? "KDS" : "KDU", spool.c_str(), 0) ||
        !MakeUniqueJobName(newParam, kds ? "KDP" : "KDQ", spool.c_str(), 1) ||
        !MakeUniqueJobName(newData, kds ? "KDD" : "KDE", spool.c_str(), 0))
      return;
    // A named file that is outside the spool, or missing, is not copied, yet the new pointer still
    // names the fresh path.
    if (!param.empty() && PathAllowed(param, false)) CopyFileA(param.c_str(), newParam, FALSE);
    if (!data.empty() && PathAllowed(data, false)) CopyFileA(data.c_str(), newData, FALSE);
    std::string lines = std::string(newParam) + "\r\n" + newData + "\r\n";
    WriteWholeFile(newPtr, lines);
    std::memcpy(outPath, newPtr, std::strlen(newPtr) + 1);
    return;
  }
  // A data file keeps its extension. A .KDP file gets a "C" prefix, and anything else, .KDQ
  // included, becomes a "C"-prefixed .KDQ.
  const char* ext = "KDQ";
  int withC = 1;
  if (JobPathHasExt(srcPath, ".KDD")) ext = "KDD", withC = 0;
  else if (JobPathHasExt(srcPath, ".KDE")) ext = "KDE", withC = 0;
  else if (JobPathHasExt(srcPath, ".KDP")) ext = "KDP";
  char dst[261];
  if (!MakeUniqueJobName(dst, ext, spool.c_str(), withC)) return;
  CopyFileA(srcPath, dst, FALSE);
  std::memcpy(outPath, dst, std::strlen(dst) + 1);
}

void DeleteJob(const char* path, int keepData) {
  if (!path || !*path) return;
  std::string p = path;
  // The pointer's lines are read before the pointer is deleted, since they are the only record of
  // the other two files.
  if (IsPointerFile(path)) {
    std::string param, data;
    ReadPointerLines(path, &param, &data);
    DeleteWithTwin(p, PointerTwin(p));
    DeleteWithTwin(param, ParamTwin(param));
    if (!keepData) DeleteWithTwin(data, DataTwin(data));
    return;
  }
  // With keepData, only parameter files go; a data or unknown file is left alone.
  if (keepData) {
    if (IsParamFile(path)) DeleteWithTwin(p, ParamTwin(p));
    return;
  }
  // Any path that is neither .KDD, .KDE nor .KDP takes .KDP as its twin.
  const char* twin = ".KDP";
  if (JobPathHasExt(path, ".KDD")) twin = ".KDE";
  else if (JobPathHasExt(path, ".KDE")) twin = ".KDD";
  else if (JobPathHasExt(path, ".KDP")) twin = ".KDQ";
  DeleteWithTwin(p, twin);
}

namespace {
// The data path an entry of the queue or the history refers to, or empty.
std::string EntryDataPath(const FaxJobRecord& r) {
  std::string doc = r.DocumentPath();
  if (IsPointerFile(doc.c_str())) {
    std::string param, data;
    ReadPointerLines(doc.c_str(), &param, &data);
    return data;
  }
  if (IsDataFile(doc.c_str())) return doc;
  return {};
}

// Whether an entry refers to the stem. Any non-zero result ends the walk, not
// only the end of the entries; a walk ended by an error has not seen every entry,
// so it counts as a reference and the data files stay.
bool StemReferenced(const std::string& stem, int (*read)(int, FaxJobRecord*)) {
  // Entries are read by index from 0 until the reader reports no entry.
  for (int i = 0;; ++i) {
    FaxJobRecord r = FaxJobRecord::ForRead();
    int got = read(i, &r);
    if (got == KDWDRV_NO_ENTRY) return false;
    if (got != KDWDRV_OK) return true;
    std::string data = EntryDataPath(r);
    // Stems compare without ASCII case, so a reference to "\\spool\\A.kde" matches stem
    // "\\spool\\a".
    if (IsDataFile(data.c_str()) && JobTextEqualNoCase(Stem(data).c_str(), stem.c_str())) return true;
  }
}
}  // namespace

void DeleteJobChecked(const char* path, int checkSendQueue) {
  if (!path || !*path) return;
  std::string p = path;
  std::string stem;
  if (IsPointerFile(path)) {
    std::string param, data;
    ReadPointerLines(path, &param, &data);
    // Pointer and parameter files are deleted at once; only the data pair waits on the reference
    // checks below.
    DeleteWithTwin(p, PointerTwin(p));
    DeleteWithTwin(param, ParamTwin(param));
    stem = Stem(data);
  } else if (IsDataFile(path)) {
    stem = Stem(p);
  } else {
    DeleteWithTwin(p, IsParamFile(path) ? ParamTwin(p) : nullptr);
    return;
  }
  // An unreadable pointer gives an empty data line and so no stem: its data files are kept.
  if (stem.empty()) return;
  // The send queue is consulted only when asked; the history always is.
  if (checkSendQueue && StemReferenced(stem, KdwDrvReadSendQueueEntry)) return;
  if (StemReferenced(stem, KdwDrvReadHistoryEntry)) return;
  DeleteChecked(stem + ".KDD");
  DeleteChecked(stem + ".KDE");
}

void DisposeJob(const FaxJobRecord* record, int checkSendQueue) {
  if (!record) return;
  std::string doc = record->DocumentPath();
  if (doc.empty()) return;
  // A reception's image may sit in the reception folder, so only for receptions is that folder
  // also allowed.
  if (record->IsReception()) {
    DeleteChecked(doc, true);
    return;
  }
  // Kind '9' entries are resolved through their data stem; all others through their job id.
  if (record->KindCode() == '9') {
    DeleteJobChecked(doc.c_str(), checkSendQueue);
    return;
  }
  std::string id = record->JobId();
  bool keep = false;
  if (checkSendQueue && KdwDrvIsJobIdInSendQueue(id.c_str())) keep = true;
  if (!keep && KdwDrvIsJobIdInHistory(id.c_str())) keep = true;
  DeleteJob(doc.c_str(), keep ? 1 : 0);
}

int FindOldestFile(const char* folder, const char* pattern, char* out, int outSize) {
  if (!folder || !pattern || !out) return 0;
  std::string base = folder;
  if (!EndsWithPathSeparator(base.c_str())) base += '\\';
  WIN32_FIND_DATAA fd;
  HANDLE h = FindFirstFileA((base + pattern).c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) return 0;
  bool found = false;
  ULONGLONG best = 0;
  std::string bestPath;
  do {
    // Folders and system files are never candidates.
    if (fd.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_SYSTEM)) continue;
    // The two FILETIME halves are joined into one 64-bit count. The smallest is the oldest, and on
    // a tie the first one found stays.
    ULONGLONG t = (static_cast<ULONGLONG>(fd.ftLastWriteTime.dwHighDateTime) << 32) | fd.ftLastWriteTime.dwLowDateTime;
    if (!found || t < best) {
      found = true;
      best = t;
      bestPath = base + fd.cFileName;
    }
  } while (FindNextFileA(h, &fd));
  FindClose(h);
  // A path that does not fit outSize with its NUL gives 0 rather than a truncated name.
  if (!found || outSize <= 0 || bestPath.size() >= static_cast<std::size_t>(outSize)) return 0;
  std::memcpy(out, bestPath.c_str(), bestPath.size() + 1);
  return 1;
}

int FileReadable(const char* path) {
  if (!path || !*path) return 0;
  // Opens and closes at once. Only read sharing is granted, so a file held open for writing
  // elsewhere may report 0.
  HANDLE h = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return 0;
  CloseHandle(h);
  return 1;
}
