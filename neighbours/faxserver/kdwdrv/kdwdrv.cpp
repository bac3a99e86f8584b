// The stand-in fax driver: the send queue and the history as files of job records
// under the root, shared by the manager and the fax engine.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "faxapi/kdw_drv.h"
#include "faxapi/kdw_env.h"
#include "neighbours/common/posix_files.h"
#include "neighbours/faxserver/common/standin_files.h"
#include "neighbours/faxserver/kdwdrv/kdwdrv_standin.h"
#include "neighbours/faxserver/kdwdrv/record_store.h"
#include "platform/win/time.h"

namespace {

using kdwdrv::RecordStore;
using kdwdrv::StoreLock;

// The store is built on first use and shared by every call in the process. Both stores live in the
// driver folder under different file names.
RecordStore& Queue() {
  static RecordStore s("SENDQ.DAT", "SENDQ.LCK");
  return s;
}
RecordStore& History() {
  static RecordStore s("HISTORY.DAT", "HISTORY.LCK");
  return s;
}

// Each counter is raised by an open or attach that succeeds and lowered by CloseStore, which never
// takes it below zero.
std::atomic<int> g_attached{0};
std::atomic<int> g_queueOpen{0};
std::atomic<int> g_historyOpen{0};
std::atomic<int> g_historyOption{0};
// -1 turns the switch off; any other value makes the read of that history index return -1.
std::atomic<int> g_failHistoryRead{-1};

constexpr int kNotOpen = -1;
constexpr int kBadRecord = -2;
constexpr int kBadArgument = -3;
constexpr int kDefaultHistoryCapacity = 1000;

int Trace(int result, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// Returns result unchanged, so every entry point can wrap its return value in a call. vsnprintf
// reports the untruncated length, so a 600-character line is cut to 511. The file is opened per
// call with O_APPEND, so each line is added at the current end even when several processes trace
// to the same file.
int Trace(int result, const char* fmt, ...) {
  const char* path = std::getenv("KDW_DRV_TRACE");
  if (!path || !*path) return result;
  char line[512];
  va_list ap;
  va_start(ap, fmt);
  int n = std::vsnprintf(line, sizeof line, fmt, ap);
  va_end(ap);
  if (n < 0) return result;
  std::string text(line, static_cast<std::size_t>(n) < sizeof line ? static_cast<std::size_t>(n) : sizeof line - 1);
  text += " = " + std::to_string(result) + "\n";
  int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd >= 0) {
    ssize_t w = write(fd, text.data(), text.size());
    (void)w;
    close(fd);
  }
  return result;
}

// The setting is clamped to 1..65535. For example, 0 gives 1 and 70000 gives 65535.
int HistoryCapacity() {
  int cap = KdwEnvGetInt("History", "MaxEntries", kDefaultHistoryCapacity);
  if (cap < 1) cap = 1;
  if (cap > 0xFFFF) cap = 0xFFFF;
  return cap;
}

int OpenStore(RecordStore& s, std::atomic<int>& openCount) {
  // A damaged store is not counted as open, so a later Add sees it as closed until Recover and a
  // new open succeed.
  if (s.Damaged()) return KDWDRV_NO_ENTRY;  // the caller recovers and opens again
  ++openCount;
  return KDWDRV_OK;
}

// The compare-exchange loop lowers the count only while it is positive; a failed exchange reloads
// n. With the count already at 0, nothing changes and the result is kNotOpen.
int CloseStore(std::atomic<int>& openCount) {
  int n = openCount.load();
  while (n > 0 && !openCount.compare_exchange_weak(n, n - 1)) {
  }
  return n > 0 ? KDWDRV_OK : kNotOpen;
}

int ReadEntry(RecordStore& s, int index, FaxJobRecord* record) {
  // Null is refused before the size word is checked, and the store is read only after both checks
  // pass.
  if (!record) return kBadArgument;
  if (!record->HasValidSize()) return kBadRecord;
  return s.Read(index, record);
}

bool JobIdIn(RecordStore& s, const char* jobId) {
  // A null or empty id never matches, and the whole store is read on each call.
  if (!jobId || !*jobId) return false;
  for (const FaxJobRecord& r : s.ReadAll())
    if (r.JobId() == jobId) return true;
  return false;
}

}  // namespace

extern "C" {

int KdwDrvAttach() {
  bool ok = kdwstandin::EnsureFolder(kdwstandin::FaxFolder("driver"));
  // The attach count rises only after the driver folder exists.
  if (ok) ++g_attached;
  return Trace(ok ? 0 : -1, "KdwDrvAttach()");
}

int KdwDrvDetach() { return Trace(CloseStore(g_attached), "KdwDrvDetach()"); }

int KdwDrvFaxModemEnabled(int one, int zero) {
  int on = KdwEnvGetInt("Modem", "UseFaxModem", 1) != 0 ? 1 : 0;
  return Trace(on, "KdwDrvFaxModemEnabled(%d, %d)", one, zero);
}

int KdwDrvOpenSendQueue(int zero) { return Trace(OpenStore(Queue(), g_queueOpen), "KdwDrvOpenSendQueue(%d)", zero); }
int KdwDrvCloseSendQueue(int zero) { return Trace(CloseStore(g_queueOpen), "KdwDrvCloseSendQueue(%d)", zero); }
int KdwDrvRecoverSendQueue() { return Trace(Queue().Recover() ? 0 : -1, "KdwDrvRecoverSendQueue()"); }

int KdwDrvReadSendQueueEntry(int index, FaxJobRecord* record) {
  return Trace(ReadEntry(Queue(), index, record), "KdwDrvReadSendQueueEntry(%d)", index);
}

// The checks run in order: queue open, then the argument and position, then the record's size
// word. Only appending at the end is accepted.
int KdwDrvAddSendJob(int where, FaxJobRecord* record) {
  int r;
  if (g_queueOpen.load() == 0) r = kNotOpen;
  else if (!record || where != KDWDRV_ADD_AT_END) r = kBadArgument;
  else if (!record->HasValidSize()) r = kBadRecord;
  else r = Queue().Append(*record);
  return Trace(r, "KdwDrvAddSendJob(%d)", where);
}

int KdwDrvBeginSendQueueUpdate() {
  Queue().BeginBracket();
  return Trace(0, "KdwDrvBeginSendQueueUpdate()");
}
int KdwDrvEndSendQueueUpdate() { return Trace(Queue().EndBracket() ? 0 : -1, "KdwDrvEndSendQueueUpdate()"); }

int KdwDrvIsJobIdInSendQueue(const char* jobId) {
  return Trace(JobIdIn(Queue(), jobId) ? 1 : 0, "KdwDrvIsJobIdInSendQueue(%s)", jobId ? jobId : "");
}

int KdwDrvOpenHistory(int zero) { return Trace(OpenStore(History(), g_historyOpen), "KdwDrvOpenHistory(%d)", zero); }
int KdwDrvCloseHistory(int zero) { return Trace(CloseStore(g_historyOpen), "KdwDrvCloseHistory(%d)", zero); }
int KdwDrvRecoverHistory() { return Trace(History().Recover() ? 0 : -1, "KdwDrvRecoverHistory()"); }

int KdwDrvReadHistoryEntry(int index, FaxJobRecord* record) {
  // The test switch is checked before any argument check, so a matching index fails even with a
  // null record.
  const int r = index == g_failHistoryRead.load() ? -1 : ReadEntry(History(), index, record);
  return Trace(r, "KdwDrvReadHistoryEntry(%d)", index);
}

int KdwDrvAddHistoryEntry(int where, FaxJobRecord* record) {
  int r;
  if (g_historyOpen.load() == 0) {
    r = kNotOpen;
  } else if (!record || where != KDWDRV_ADD_AT_END) {
    r = kBadArgument;
  } else if (!record->HasValidSize()) {
    r = kBadRecord;
  } else {
    // The lock is held across Count and Append, so two writers cannot both see room for the last
    // slot. The lock is re-entrant, so Append can take it again. For example, with a capacity of
    // 1000 and 1000 entries, the result is KDWDRV_HISTORY_FULL and nothing is written.
    StoreLock lock(History());
    r = History().Count() >= HistoryCapacity() ? KDWDRV_HISTORY_FULL : History().Append(*record);
  }
  return Trace(r, "KdwDrvAddHistoryEntry(%d)", where);
}

int KdwDrvDeleteHistoryEntry(int index) {
  int r = g_historyOpen.load() == 0 ? kNotOpen : History().Remove(index);
  return Trace(r, "KdwDrvDeleteHistoryEntry(%d)", index);
}

// Only the low 16 bits are returned; a count of 65537 would report 1.
int KdwDrvGetHistoryCount() { return Trace(History().Count() & 0xFFFF, "KdwDrvGetHistoryCount()"); }

int KdwDrvBeginHistoryUpdate() {
  History().BeginBracket();
  return Trace(0, "KdwDrvBeginHistoryUpdate()");
}
int KdwDrvEndHistoryUpdate() { return Trace(History().EndBracket() ? 0 : -1, "KdwDrvEndHistoryUpdate()"); }

int KdwDrvIsJobIdInHistory(const char* jobId) {
  return Trace(JobIdIn(History(), jobId) ? 1 : 0, "KdwDrvIsJobIdInHistory(%s)", jobId ? jobId : "");
}

// The id is two digits each for year, month, day, hour, minute and second, then three digits of
// milliseconds and three of the sequence, 18 characters in all. snprintf cuts it to size.
int KdwDrvMakeJobId(int code, char* buf, int size) {
  if (!buf || size < KDWDRV_JOBID_SIZE) return Trace(kBadArgument, "KdwDrvMakeJobId(%d, %d)", code, size);
  // Time to the millisecond and a sequence kept under a lock, so that ids made in
  // the same millisecond by any process on the root still differ.
  std::string dir = kdwstandin::FaxFolder("driver");
  kdwstandin::EnsureFolder(dir);
  unsigned seq = 0;
  {
    // The read, increment and write of the sequence all happen under the lock file, so two
    // processes never draw the same number. A missing or unreadable file starts at 1, and 999
    // wraps to 0, so %03u always gives three digits.
    neighbours::FileLock lock(dir + "/JOBID.LCK", 0644);
    std::string text;
    if (kdwstandin::ReadWholeFile(dir + "/JOBID.SEQ", &text)) seq = static_cast<unsigned>(std::strtoul(text.c_str(), nullptr, 10));
    seq = (seq + 1) % 1000;
    std::string next = std::to_string(seq);
    kdwstandin::WriteFileAtomic(dir + "/JOBID.SEQ", next.data(), next.size());
  }
  SYSTEMTIME st;
  GetLocalTime(&st);
  std::snprintf(buf, static_cast<std::size_t>(size), "%02d%02d%02d%02d%02d%02d%03d%03u", st.wYear % 100, st.wMonth,
                st.wDay, st.wHour, st.wMinute, st.wSecond, st.wMilliseconds, seq);
  return Trace(0, "KdwDrvMakeJobId(%d, %d)", code, size);
}

int KdwDrvSetHistoryOption(int on) {
  g_historyOption.store(on ? 1 : 0);
  return Trace(0, "KdwDrvSetHistoryOption(%d)", on);
}

int KdwDrvStandInRemoveSendJob(const FaxJobRecord* record) {
  // -15 stays as the result when no entry matches or record is null.
  int r = -15;
  if (g_queueOpen.load() == 0) {
    r = kNotOpen;
  } else if (record) {
    // The lock spans ReadAll and Remove, so the index found cannot shift before the removal.
    StoreLock lock(Queue());
    std::vector<FaxJobRecord> all = Queue().ReadAll();
    for (std::size_t i = 0; i < all.size(); ++i) {
      if (std::memcmp(all[i].bytes, record->bytes, FaxJobRecord::kSize) == 0) {
        r = Queue().Remove(static_cast<int>(i));
        break;
      }
    }
  }
  return Trace(r, "KdwDrvStandInRemoveSendJob(%s)", record ? record->JobId().c_str() : "");
}

// Only stores the index; KdwDrvReadHistoryEntry checks it on each read.
void KdwDrvStandInFailHistoryRead(int index) { g_failHistoryRead.store(index); }

}  // extern "C"
