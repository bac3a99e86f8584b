#include "neighbours/faxserver/kdwfax/engine.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <vector>

#include "faxapi/kdw_drv.h"
#include "faxapi/kdw_env.h"
#include "neighbours/faxserver/common/standin_files.h"
#include "neighbours/faxserver/kdwdrv/kdwdrv_standin.h"
#include "neighbours/faxserver/kdwssio/result_file.h"
#include "platform/win/codepage.h"
#include "platform/win/path.h"
#include "platform/win/time.h"

namespace kdwfax {

namespace {

// What the engine did and what went wrong: to its standard error and, since the
// manager starts it without a terminal, to faxserver/engine.log.
void Log(const std::string& text) {
  std::fprintf(stderr, "KDWFAX32: %s\n", text.c_str());
  SYSTEMTIME st;
  GetLocalTime(&st);
  char stamp[40];
  std::snprintf(stamp, sizeof stamp, "%04d/%02d/%02d %02d:%02d:%02d ", st.wYear, st.wMonth, st.wDay, st.wHour,
                st.wMinute, st.wSecond);
  const std::string line = stamp + text + "\n";
  // The log is opened per line with O_APPEND, so a failed open loses only that line.
  const int fd = open((kdwstandin::FaxFolder("") + "/engine.log").c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  if (write(fd, line.data(), line.size()) < 0) std::fprintf(stderr, "KDWFAX32: cannot write engine.log\n");
  close(fd);
}

std::string Setting(const char* section, const char* key, const char* def) {
  // The buffer is zeroed and its last byte forced to NUL, so even a cut-off value is terminated.
  char buf[261] = {};
  KdwEnvGetString(section, key, def, buf, sizeof buf);
  buf[sizeof buf - 1] = '\0';
  return buf;
}

int OpenQueue() {
  int r = KdwDrvOpenSendQueue(0);
  // Only a damaged queue (KDWDRV_NO_ENTRY) is recovered; any other failure is passed back to the
  // caller.
  if (r == KDWDRV_NO_ENTRY) {
    KdwDrvRecoverSendQueue();
    r = KdwDrvOpenSendQueue(0);
  }
  return r;
}

int OpenHistory() {
  int r = KdwDrvOpenHistory(0);
  // Unlike the queue, the history is recovered after any failure to open.
  if (r != KDWDRV_OK) {
    KdwDrvRecoverHistory();
    r = KdwDrvOpenHistory(0);
  }
  return r;
}

std::string ReceiveFolder() {
  std::string sys = Setting("Path", "ReceiveFolder", "");
  // The setting holds a path in system form and is converted to native; when it is empty, the
  // receive folder is used.
  return sys.empty() ? kdwstandin::FaxFolder("receive") : kdwstandin::NativePath(sys.c_str());
}

bool IsTiffName(const std::string& name) {
  // Hidden dot-files are skipped. The extension check ignores case, so "A.TIF" passes and
  // "a.tif.tmp" does not.
  if (name.empty() || name[0] == '.') return false;
  std::string ext = std::filesystem::path(name).extension().string();
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".tif" || ext == ".tiff";
}

int OnTiffError(TIFF*, void* user, const char*, const char* format, va_list args) {
  auto* why = static_cast<std::string*>(user);
  // Only the first error text is kept, since it usually names the real cause.
  if (why->empty()) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    *why = text;
  }
  return 1;
}
int OnTiffWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// The number of pages of a TIFF file; 0 with the reason in *why when it is none.
int TiffPageCount(const std::string& nativePath, std::string* why) {
  why->clear();
  // The handlers are set per open through options, so reasons are caught without changing
  // libtiff's global handlers.
  TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
  if (!opts) return 0;
  TIFFOpenOptionsSetErrorHandlerExtR(opts, OnTiffError, why);
  TIFFOpenOptionsSetWarningHandlerExtR(opts, OnTiffWarning, nullptr);
  TIFF* t = TIFFOpenExt(nativePath.c_str(), "r", opts);
  TIFFOpenOptionsFree(opts);
  if (!t) {
    if (why->empty()) *why = "it cannot be opened";
    return 0;
  }
  int n = TIFFNumberOfDirectories(t);
  TIFFClose(t);
  if (n == 0 && why->empty()) *why = "it holds no page";
  return n;
}

bool MoveFile(const std::string& from, const std::string& to) {
  // When rename fails, for example across file systems, the file is copied and the source removed.
  // copy_options::none fails if the target exists, and a failed removal of the source still
  // returns true.
  if (std::rename(from.c_str(), to.c_str()) == 0) return true;
  std::error_code ec;
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::none, ec);
  if (ec) return false;
  std::filesystem::remove(from, ec);
  return true;
}

// A reception is dated by the dropped file's last change, so that whoever drops
// it decides when the fax came in; now when that time cannot be read.
SYSTEMTIME ReceivedAt(const std::string& nativePath, const SYSTEMTIME& now) {
  struct stat st;
  if (stat(nativePath.c_str(), &st) != 0) return now;
  SYSTEMTIME t;
  // The change time is converted to milliseconds since the epoch before local conversion.
  win::EpochMsToLocal(static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000, &t);
  return t;
}

}  // namespace

// Gives the local time as 14 digits, yyyymmddhhmmss.
std::string Stamp14() {
  SYSTEMTIME st;
  GetLocalTime(&st);
  char b[40];
  std::snprintf(b, sizeof b, "%04d%02d%02d%02d%02d%02d", st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute,
                st.wSecond);
  return b;
}

int Engine::PollMs() const {
  int ms = KdwEnvGetInt("Engine", "PollMs", 250);
  // Values below 10 are raised to 10, so 5 gives 10.
  return ms < 10 ? 10 : ms;
}

void Engine::Poll(std::uint64_t nowMs) {
  // The sent list is loaded before DeleteTakenDocuments, so documents from earlier runs are still
  // cleaned up. busy_ is cleared only when FinishJob writes the result, so a failed write is
  // retried at each later poll. EndReception runs before TakeIncoming, so a finished reception
  // frees the slot for the next one in the same poll.
  if (!sentLoaded_) LoadSent();
  DeleteTakenDocuments();
  if (!busy_) TakeNextJob(nowMs);
  if (busy_ && nowMs >= dueMs_ && FinishJob(job_)) busy_ = false;
  EndReception(nowMs);
  TakeIncoming(nowMs);
}

namespace {
std::string SentListPath() { return kdwstandin::FaxFolder("") + "/sent-documents.tsv"; }

bool DequeueWhileSending() { return KdwEnvGetInt("Engine", "DequeueWhileSending", 0) != 0; }

// The removal runs inside the queue's update bracket; failures are ignored, so an entry left
// behind is simply taken again later.
void RemoveFromQueue(const FaxJobRecord& job) {
  if (OpenQueue() != KDWDRV_OK) return;
  KdwDrvBeginSendQueueUpdate();
  KdwDrvStandInRemoveSendJob(&job);
  KdwDrvEndSendQueueUpdate();
  KdwDrvCloseSendQueue(0);
}
}  // namespace

void Engine::LoadSent() {
  // The flag is set first, so a missing list is not read again at every poll.
  sentLoaded_ = true;
  std::string text;
  if (!kdwstandin::ReadWholeFile(SentListPath(), &text)) return;
  for (size_t pos = 0; pos < text.size();) {
    size_t end = text.find('\n', pos);
    std::string line = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    pos = end == std::string::npos ? text.size() : end + 1;
    const size_t tab = line.find('\t');
    // The key is the result path and the value the document; lines with no tab are skipped, and a
    // later line replaces an earlier one.
    if (tab != std::string::npos) sentDocuments_[line.substr(0, tab)] = line.substr(tab + 1);
  }
}

void Engine::SaveSent() {
  std::string text;
  // The whole list is rewritten atomically on each change.
  for (const auto& [result, document] : sentDocuments_) text += result + "\t" + document + "\n";
  if (!kdwstandin::WriteFileAtomic(SentListPath(), text.data(), text.size()))
    Log("cannot write " + SentListPath());
}

void Engine::DeleteTakenDocuments() {
  bool changed = false;
  for (auto it = sentDocuments_.begin(); it != sentDocuments_.end();) {
    // The entry stays while its result file exists.
    if (access(it->first.c_str(), F_OK) == 0) {
      ++it;
      continue;
    }
    // Its result was taken, and with it the copy of the document for the history.
    std::error_code ec;
    std::filesystem::remove(it->second, ec);
    it = sentDocuments_.erase(it);
    changed = true;
  }
  if (changed) SaveSent();
}

void Engine::TakeNextJob(std::uint64_t nowMs) {
  if (OpenQueue() != KDWDRV_OK) return;
  FaxJobRecord r = FaxJobRecord::ForRead();
  // Only index 0 is read, and the queue is closed before the job is taken.
  int got = KdwDrvReadSendQueueEntry(0, &r);
  KdwDrvCloseSendQueue(0);
  if (got != KDWDRV_OK) return;
  job_ = r;
  busy_ = true;
  // With DequeueWhileSending, the job leaves the queue now; otherwise it leaves only after its
  // result is written.
  dequeued_ = DequeueWhileSending();
  if (dequeued_) RemoveFromQueue(r);
  int delay = KdwEnvGetInt("Engine", "SendDelayMs", 1000);
  // A negative delay counts as 0. For example, nowMs 5000 with the default 1000 gives a due time
  // of 6000.
  dueMs_ = nowMs + static_cast<std::uint64_t>(delay < 0 ? 0 : delay);
  startStamp_ = Stamp14();
}

bool Engine::FinishJob(const FaxJobRecord& job) {
  std::string dest = job.Destination();
  std::string suffix = Setting("Engine", "FailSuffix", "");
  int code = 0;
  // The send fails only when a non-empty FailSuffix ends the number. For example, suffix "9" and
  // number "0312349" give FailCode, which defaults to 1.
  if (!suffix.empty() && dest.size() >= suffix.size() && dest.compare(dest.size() - suffix.size(), suffix.size(), suffix) == 0)
    code = KdwEnvGetInt("Engine", "FailCode", 1);

  std::vector<std::string> f(kdwssio::kFieldCount);
  std::string id = job.JobId();
  f[kdwssio::kFieldJobId] = id;
  f[kdwssio::kFieldDocumentPath] = job.DocumentPath();
  f[kdwssio::kFieldLineName] = Setting("Engine", "LineName", "ローカルモデム");
  f[kdwssio::kFieldSenderName] = job.SenderName();
  f[kdwssio::kFieldOriginTag] = job.OriginTag();
  f[kdwssio::kFieldStartTime] = startStamp_;
  f[kdwssio::kFieldFaxNumber] = dest;
  f[kdwssio::kFieldRequestFolder] = job.RequestFolder();
  f[kdwssio::kFieldEndTime] = Stamp14();
  f[kdwssio::kFieldResultText] = code == 0 ? "正常終了" : "送信失敗";
  f[kdwssio::kFieldResultCode] = std::to_string(code);
  std::string line;
  for (std::size_t i = 0; i < f.size(); ++i) {
    // A tab or line end inside a field would shift the fields after it.
    for (char& c : f[i])
      if (c == '\t' || c == '\r' || c == '\n') c = ' ';
    line += f[i];
    // Fields are joined by tabs, and the line ends with CR LF.
    line += i + 1 < f.size() ? "\t" : "\r\n";
  }
  std::string dir = kdwstandin::FaxFolder("result");
  kdwstandin::EnsureFolder(dir);
  std::string name = id.empty() ? Stamp14() : id;
  // Path separators in the id are replaced, so the result stays inside the result folder.
  for (char& c : name)
    if (c == '/' || c == '\\') c = '_';
  const std::string resultPath = dir + "/" + name + ".res";
  if (!kdwstandin::WriteFileAtomic(resultPath, line.data(), line.size())) {
    Log("cannot write the send result of job " + id);
    // Returning false keeps busy_ set, so the result is written again at the next due poll.
    return false;
  }
  // Only the engine's own documents, in its spool folder, are ever deleted.
  const std::string document = kdwstandin::NativePath(job.DocumentPath().c_str());
  namespace fs = std::filesystem;
  // Both paths are lexically normalised, so "spool/x/../a.tif" counts as being in the spool
  // folder.
  if (!document.empty() &&
      fs::path(document).parent_path().lexically_normal() == fs::path(kdwstandin::FaxFolder("spool")).lexically_normal()) {
    sentDocuments_[resultPath] = document;
    SaveSent();
  }
  if (!dequeued_) RemoveFromQueue(job);
  Log("sent job " + id + " to " + win::Cp932ToUtf8(dest) + ": result " + std::to_string(code));
  return true;
}

void Engine::TakeIncoming(std::uint64_t nowMs) {
  std::string dir = kdwstandin::FaxFolder("incoming");
  std::error_code ec;
  std::set<std::string> present;
  const bool timed = KdwEnvGetInt("Engine", "ReceiveMs", 0) > 0;
  std::vector<std::pair<std::string, std::string>> ready;  // path, name
  // An unreadable or missing incoming folder sets ec and yields no entries.
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    std::string name = entry.path().filename().string();
    if (!entry.is_regular_file(ec) || !IsTiffName(name)) continue;
    std::string path = entry.path().string();
    present.insert(path);
    struct stat st;
    if (stat(path.c_str(), &st) != 0) continue;
    std::pair<std::int64_t, std::int64_t> now{st.st_size, static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
    auto it = seen_.find(path);
    // A file is taken only when this poll sees the same size and change time as the last poll. A
    // first sighting, or a file still growing, is recorded and skipped.
    if (it == seen_.end() || it->second != now) {
      seen_[path] = now;
      continue;
    }
    // Timed receptions are only collected here; StartReception begins at most one at a time.
    if (timed) {
      ready.emplace_back(path, name);
    } else if (Receive(path, name)) {
      seen_.erase(path);
      failedOnce_.erase(path);
    }
  }
  // Entries for files that have disappeared are dropped, so a file dropped again under the same
  // name starts a new wait.
  for (auto it = seen_.begin(); it != seen_.end();) it = present.count(it->first) ? std::next(it) : seen_.erase(it);
  if (timed) StartReception(ready, nowMs);
}

void Engine::StartReception(const std::vector<std::pair<std::string, std::string>>& ready, std::uint64_t nowMs) {
  if (receiving_ || ready.empty()) return;
  // The pairs compare by path first, so the lexically smallest path is received first.
  const auto& first = *std::min_element(ready.begin(), ready.end());
  Reception r;
  r.path = first.first;
  r.name = first.second;
  GetLocalTime(&r.began);
  // The reception ends ReceiveMs after this poll; the file stays in incoming until then.
  r.endMs = nowMs + static_cast<std::uint64_t>(KdwEnvGetInt("Engine", "ReceiveMs", 0));
  receiving_ = r;
}

void Engine::EndReception(std::uint64_t nowMs) {
  if (!receiving_ || nowMs < receiving_->endMs) return;
  // A file taken away meanwhile ends the reception without an entry.
  std::error_code ec;
  // A file still present but failing to be received keeps receiving_ and its start time for the
  // next poll.
  if (std::filesystem::exists(receiving_->path, ec) &&
      !Receive(receiving_->path, receiving_->name, &receiving_->began))
    return;  // tried again at the next poll, with its stamp
  seen_.erase(receiving_->path);
  failedOnce_.erase(receiving_->path);
  receiving_.reset();
}

bool Engine::Receive(const std::string& nativePath, const std::string& name, const SYSTEMTIME* began) {
  std::string recvDir = ReceiveFolder();
  if (!kdwstandin::EnsureFolder(recvDir)) return false;
  SYSTEMTIME st;
  GetLocalTime(&st);
  char base[40];
  std::snprintf(base, sizeof base, "R%02d%02d%02d%02d%02d%02d%03d", st.wYear % 100, st.wMonth, st.wDay, st.wHour,
                st.wMinute, st.wSecond, st.wMilliseconds);
  std::string target = recvDir + "/" + base + ".TIF";
  for (int n = 1; access(target.c_str(), F_OK) == 0; ++n) target = recvDir + "/" + base + "_" + std::to_string(n) + ".TIF";

  std::string why;
  // Pages are counted before the move, while the file is still at its incoming path.
  int pages = TiffPageCount(nativePath, &why);
  // A timed reception uses its start time; otherwise the file's change time is used, or now when
  // it cannot be read.
  const SYSTEMTIME received = began ? *began : ReceivedAt(nativePath, st);
  if (!MoveFile(nativePath, target)) return false;

  FaxJobRecord r = FaxJobRecord::ForRead();
  r.SetLineName(Setting("Engine", "LineName", "ローカルモデム").c_str());
  r.SetFlags(FaxJobRecord::kFlagReception);
  r.SetDocumentPath(kdwstandin::SystemPath(target).c_str());
  r.SetSenderName(win::FromNativePath(std::filesystem::path(name).stem().string()).c_str());
  r.SetTime(CompactDateFromSystemTime(received));
  // An unreadable TIFF is stored with 0 pages.
  r.SetInfoWord(static_cast<WORD>(pages));
  char id[KDWDRV_JOBID_SIZE] = {};
  KdwDrvMakeJobId(KDWDRV_JOBID_SEND, id, sizeof id);
  r.SetJobId(id);

  int added = -1;
  // The entry is added inside the history's update bracket and the history is closed again, so
  // other processes see one change.
  if (OpenHistory() == KDWDRV_OK) {
    KdwDrvBeginHistoryUpdate();
    added = KdwDrvAddHistoryEntry(KDWDRV_ADD_AT_END, &r);
    KdwDrvEndHistoryUpdate();
    KdwDrvCloseHistory(0);
  }
  if (added != KDWDRV_OK) {
    // Nothing is lost: the image goes back and is tried again at the next poll.
    MoveFile(target, nativePath);
    // Only the first failure per path is logged, so repeated retries do not flood the log.
    if (!failedOnce_[nativePath]) Log("cannot add the reception of " + name + " to the history (" + std::to_string(added) + ")");
    failedOnce_[nativePath] = true;
    return false;
  }
  // Taken whatever it holds: the manager must cope with a reception it cannot read.
  const std::string taken = "took " + name + " as reception " + target + " from \"" +
                            std::filesystem::path(name).stem().string() + "\": ";
  Log(taken + (pages > 0 ? std::to_string(pages) + " page(s)" : "no pages, not a readable TIFF (" + why + ")"));
  return true;
}

}  // namespace kdwfax
