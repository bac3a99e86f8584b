#include "app/engine/send_results.h"

#include <cstdio>
#include <cstring>

#include "app/engine/app_core.h"
#include "app/engine/app_flags.h"
#include "app/engine/cloud_files.h"
#include "app/engine/cycle_points.h"
#include "app/engine/event_once.h"
#include "app/engine/send_requests.h"
#include "app/engine/sync_request.h"
#include "faxapi/kdw_drv.h"
#include "faxserver/job_files.h"
#include "foundation/darray.h"
#include "foundation/record_files.h"
#include "foundation/settings.h"
#include "platform/win/file.h"
#include "platform/win/time.h"
#include "syncapi/synchronizer.h"

namespace {

constexpr int kReadyAttempts = 5;
constexpr DWORD kReadyRetryMs = 500;

std::string Field(const SendResultRow* row, int i) {
  const char* f = SendResultRowField(row, i);
  return f ? f : "";
}

// The oldest result file by last-write time (the first found among equals).
bool OldestResultFile(const std::string& folder, const std::set<std::string>& skip, std::string* out) {
  WIN32_FIND_DATAA data;
  HANDLE search = FindFirstFileA((folder + "\\*.res").c_str(), &data);
  if (search == INVALID_HANDLE_VALUE) return false;
  bool found = false;
  FILETIME best{};
  do {
    if (data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_REPARSE_POINT))
      continue;
    std::string path = folder + "\\" + data.cFileName;
    if (skip.count(path)) continue;
    if (!found || CompareFileTime(&data.ftLastWriteTime, &best) < 0) {
      best = data.ftLastWriteTime;
      *out = path;
      found = true;
    }
  } while (FindNextFileA(search, &data));
  FindClose(search);
  return found;
}

const char* NamePart(const std::string& path) {
  size_t at = path.find_last_of("\\/");
  return path.c_str() + (at == std::string::npos ? 0 : at + 1);
}

// Moves a result file that cannot be taken into the manager's own folder, so the
// loop does not find it again at once; false when even that fails.
bool MoveAside(const std::string& path, const char* reason) {
  CAppCore* core = GetAppCore();
  if (!core || !core->m_szWorkFolder[0]) return false;
  const std::string folder = std::string(core->m_szWorkFolder) + "\\" + kResultAsideFolder;
  CreateDirectoryA(folder.c_str(), nullptr);
  std::string target = folder + "\\" + NamePart(path);
  for (int n = 1; EntryAttributes(target.c_str(), nullptr) && n < 1000; ++n)
    target = folder + "\\" + std::to_string(n) + "_" + NamePart(path);
  const bool moved = MoveFileA(path.c_str(), target.c_str());
  WriteEventLog(EVENTLOG_WARNING, moved ? "送信結果ファイルを退避しました。FILE[ %s ]。理由[ %s ]"
                                        : "送信結果ファイルを退避できません。FILE[ %s ]。理由[ %s ]",
                path.c_str(), reason);
  return moved;
}

}  // namespace

SendResultFields ReadSendResultFields(const SendResultRow* row) {
  SendResultFields f;
  f.faxNumber = Field(row, SENDRESULT_FIELD_FAX_NUMBER);
  f.requestFolder = Field(row, SENDRESULT_FIELD_REQUEST_FOLDER);
  f.folderValid = IsSafeComponent(f.requestFolder, FaxJobRecord::kRequestFolder.span - 1);
  const std::string time = Field(row, SENDRESULT_FIELD_TIME);
  ParseTimestamp14(time.c_str(), &f.time);
  const std::string code = Field(row, SENDRESULT_FIELD_RESULT_CODE);
  f.resultCode = code.empty() ? 0 : ParseClampedInt(code.c_str());
  return f;
}

ApplyOutcome ApplySendResult(const SendResultRow* row, HandOverJournal* journal) {
  CAppCore* core = GetAppCore();
  const SendResultFields f = ReadSendResultFields(row);
  FaxJobRecord job = FaxJobRecord::ForRead();
  const std::string jobId = row && KdwSSIoMakeJobRecord(row, &job, 0) ? job.JobId() : std::string();
  const HandOver* mark = journal && !jobId.empty() ? journal->Find(jobId) : nullptr;
  // The request the job was made for: the one its mark names, nothing else of that name.
  const std::string folder = mark ? mark->folder : f.folderValid ? f.requestFolder : std::string();
  std::unique_ptr<SendRequest> request;
  if (core && !folder.empty() && IsPlainFolder(std::string(core->m_szOutboxFolder) + "\\" + folder))
    request = ReadRequestToAnswer(folder);
  char when[64];
  std::snprintf(when, sizeof when, "%04d/%02d/%02d %02d:%02d:%02d", f.time.wYear, f.time.wMonth, f.time.wDay,
                f.time.wHour, f.time.wMinute, f.time.wSecond);
  // A cycle cut short after the rewrite finds the result in its request again.
  const bool already = request && request->nStatus == SENDREQ_DONE && request->nResultCode == f.resultCode &&
                       request->strDateTime == when;
  bool ours = false;
  if (request && mark) {
    ours = IsHandedOverAs(*request, *mark);
  } else if (request) {
    // No mark names the job (handed over before marks were kept, or its
    // result applied already): only a request still waiting under that name,
    // and named by no mark of another job, takes it.
    bool named = false;
    if (journal)
      for (const HandOver& m : journal->Marks()) named = named || m.folder == folder;
    ours = already || (request->nStatus == SENDREQ_SUBMITTED && !named);
  }
  if (!ours) {
    WriteEventLog(EVENTLOG_NOTICE, "同期フォルダにFAX送信依頼がありません。FILE[ %s ]。FAX[ %s ]",
                  ControlBytesToBlanks(f.requestFolder).c_str(), ControlBytesToBlanks(f.faxNumber).c_str());
    if (mark) journal->Close(jobId);
    return ApplyOutcome::NoRequest;
  }
  CyclePoint("result-read");
  if (!already) {
    request->nStatus = SENDREQ_DONE;
    request->nResultCode = f.resultCode;
    request->strDateTime = when;
    if (!WriteSendRequest(*request)) {
      if (FirstTimeInRun("result\n" + folder)) WriteEventLog(EVENTLOG_NOTICE, "送信結果を書き込めません。FILE[ %s ]", folder.c_str());
      return ApplyOutcome::RewriteFailed;
    }
    CyclePoint("result-written");
  }
  if (mark) journal->Close(jobId);
  SyncSaveFile(SYNC_FOLDER_OUTBOX, request->strFolder);
  CyclePoint("result-saved");
  if (!already) core->AddActionRecord(ACTION_SEND_DONE, request->strFaxNumber, g_pView.load());
  return ApplyOutcome::Applied;
}

BOOL FindReadyResultFile(char* out, int outSize, const std::set<std::string>& skip) {
  if (!out || outSize <= 0) return FALSE;
  out[0] = '\0';
  char folder[261] = {};
  if (!KdwSSIoGetResultFolder(folder, sizeof folder)) {
    WriteEventLog(EVENTLOG_ERROR,
                  "送信結果フォルダの取得に失敗しました。パソコンを再起動してみてください。再現する場合はサポート"
                  "センターにご連絡ください。");
    g_bOpenEventLog = true;
    return FALSE;
  }
  for (int attempt = 1; attempt <= kReadyAttempts; ++attempt) {
    std::string oldest;
    if (!OldestResultFile(folder, skip, &oldest)) return FALSE;
    if (FileReadable(oldest.c_str())) {
      if (oldest.size() >= static_cast<size_t>(outSize)) return FALSE;
      std::memcpy(out, oldest.c_str(), oldest.size() + 1);
      return TRUE;
    }
    // The engine may still be writing it: the oldest is looked up anew each time.
    if (attempt < kReadyAttempts) Sleep(kReadyRetryMs);
  }
  return FALSE;
}

BOOL AddJobToSendHistory(const FaxJobRecord& record) {
  int r = KdwDrvOpenHistory(0);
  if (r != KDWDRV_OK) {
    KdwDrvRecoverHistory();
    if (KdwDrvOpenHistory(0) != KDWDRV_OK) return FALSE;
  }
  const std::string jobId = record.JobId();
  if (!jobId.empty() && KdwDrvIsJobIdInHistory(jobId.c_str())) {
    // Put there by a cycle that ended before it could delete the result file.
    KdwDrvCloseHistory(0);
    return TRUE;
  }
  FaxJobRecord copy = record;
  char copied[261] = {};
  CopyJobToSpool(record.DocumentPath().c_str(), copied);
  copy.SetDocumentPath(copied);
  KdwDrvBeginHistoryUpdate();
  r = KdwDrvAddHistoryEntry(KDWDRV_ADD_AT_END, &copy);
  if (r == KDWDRV_HISTORY_FULL) {
    FaxJobRecord first = FaxJobRecord::ForRead();
    // Only an entry that was read can have its files disposed of with it.
    if (KdwDrvReadHistoryEntry(0, &first) == KDWDRV_OK) {
      KdwDrvSetHistoryOption(1);
      KdwDrvDeleteHistoryEntry(0);
      KdwDrvSetHistoryOption(0);
      DisposeJob(&first, 1);
    }
    r = KdwDrvAddHistoryEntry(KDWDRV_ADD_AT_END, &copy);
  }
  if (r != KDWDRV_OK) {
    if (copied[0]) DisposeJob(&copy, 1);
    WriteEventLog(EVENTLOG_WARNING, "送信履歴に追加できません。FAX[ %s ]", record.Destination().c_str());
  }
  KdwDrvEndHistoryUpdate();
  KdwDrvCloseHistory(0);
  return TRUE;
}

int ProcessSendResults() {
  CAppCore* core = GetAppCore();
  if (!core || !core->AutoLogin()) return 0;
  int result = 0;
  // Read when the first result is there: a cycle without results reads nothing.
  HandOverJournal journal(HandOverJournalPath());
  bool journalRead = false;
  std::set<std::string> kept;  // results whose request could not be rewritten, for a later cycle
  char path[261];
  for (int taken = 0; taken < kMaxResultsPerCycle && FindReadyResultFile(path, sizeof path, kept); ++taken) {
    SendResultDocument doc{};
    int status = 0;
    if (!KdwSSIoOpenResultFile(&doc, path, &status, 0)) {
      if (!MoveAside(path, "読めません")) break;
      continue;
    }
    const SendResultRow* row = nullptr;
    if (const void* first = DArrayGetAt(doc.Rows(), 0)) std::memcpy(&row, first, sizeof row);
    if (!row) {
      KdwSSIoCloseResultFile(&doc, 0, &status, 0);
      if (!MoveAside(path, "結果がありません")) break;
      continue;
    }
    if (!journalRead && !(journalRead = journal.Load())) {
      // Without the marks no result can be told its request: it waits.
      KdwSSIoCloseResultFile(&doc, 0, &status, 0);
      if (FirstTimeInRun("result\njournal"))
        WriteEventLog(EVENTLOG_NOTICE, "送信の記録を読めないため、送信結果を書き込みません。FILE[ %s ]", kHandOverJournalName);
      break;
    }
    const ApplyOutcome outcome = ApplySendResult(row, &journal);
    if (outcome == ApplyOutcome::RewriteFailed) {
      KdwSSIoCloseResultFile(&doc, 0, &status, 0);
      kept.insert(path);
      continue;
    }
    if (outcome == ApplyOutcome::Applied) result = 1;
    FaxJobRecord job = FaxJobRecord::ForRead();
    if (KdwSSIoMakeJobRecord(row, &job, 0)) AddJobToSendHistory(job);
    CyclePoint("result-history");
    KdwSSIoCloseResultFile(&doc, 0, &status, 0);
    if (!DeleteFileA(path) && !MoveAside(path, "削除できません")) break;
    CyclePoint("result-deleted");
  }
  return result;
}
