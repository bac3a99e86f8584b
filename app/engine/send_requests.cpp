#include "app/engine/send_requests.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <map>
#include <mutex>
#include <set>

#include "app/engine/app_core.h"
#include "app/engine/app_flags.h"
#include "app/engine/cloud_files.h"
#include "app/engine/cycle_points.h"
#include "app/engine/event_once.h"
#include "app/engine/sync_request.h"
#include "faxapi/kdw_drv.h"
#include "faxapi/kdw_env.h"
#include "faxapi/kdw_ssio.h"
#include "faxapi/kdw_tif.h"
#include "faxapi/kdw_utl.h"
#include "faxserver/job_files.h"
#include "faxserver/page_images.h"
#include "foundation/record_files.h"
#include "foundation/tsv_table.h"
#include "platform/win/codepage.h"
#include "platform/win/file.h"
#include "platform/win/handle.h"
#include "platform/win/time.h"
#include "syncapi/synchronizer.h"

namespace {

constexpr const char* kSenderName = "Cirrova";
constexpr const char* kOriginTag = "CRV:";

// Each request folder and what was wrong with it once: a request that stays as
// it is is not logged again at every scan.
void LogOnce(const std::string& folder, const char* reason) {
  if (!FirstTimeInRun("request\n" + folder + '\n' + reason)) return;
  WriteEventLog(EVENTLOG_NOTICE, "FAX送信依頼を受け付けられません。FILE[ %s ]。理由[ %s ]", folder.c_str(), reason);
}

// A request refused for good and answered so.
void LogRefused(const std::string& folder, const std::string& reason) {
  if (!FirstTimeInRun("refused\n" + folder + '\n' + reason)) return;
  WriteEventLog(EVENTLOG_NOTICE, "FAX送信依頼を受け付けられません。FILE[ %s ]。理由[ %s ]。送信せずに結果[ %d ]を返しました",
                folder.c_str(), reason.c_str(), kRequestRefusedCode);
}

const char* ReadErrorText(RequestReadError e) {
  switch (e) {
    case RequestReadError::Missing: return "Contents.tsvがありません";
    case RequestReadError::Unreadable: return "Contents.tsvを読めません";
    case RequestReadError::TooLarge: return "Contents.tsvが大きすぎます";
    case RequestReadError::Empty: return "Contents.tsvが空です";
    case RequestReadError::NotUtf8: return "Contents.tsvがUTF-8ではありません";
    case RequestReadError::BadTable: return "Contents.tsvの形式が不正です";
    case RequestReadError::NoRow: return "Contents.tsvに依頼がありません";
    case RequestReadError::CutLine: return "Contents.tsvの引用符の中に改行があります";
    case RequestReadError::BadCount: return "画像の数が数値ではありません";
    case RequestReadError::BadStatus: return "状態が数値ではありません";
    case RequestReadError::None: break;
  }
  return "";
}

std::string OutboxFolder() {
  CAppCore* core = GetAppCore();
  return core ? core->m_szOutboxFolder : "";
}

// The images merged: the first names, as many as the count asks (a request
// that cannot be sent whole never gets here).
size_t ImagesToSend(const SendRequest& r) {
  return r.nFileCount > 0 ? std::min(static_cast<size_t>(r.nFileCount), r.arrFiles.size()) : 0;
}

// The job ids the fax server shows: in its send queue and in the result
// files not yet taken; false when either cannot be read (then nobody can tell
// whether a job was lost).
bool ReadTraces(std::set<std::string>* out) {
  auto note = [out](const std::string& id) {
    if (!id.empty()) out->insert(id);
  };
  int r = KdwDrvOpenSendQueue(0);
  if (r == KDWDRV_NO_ENTRY) {
    KdwDrvRecoverSendQueue();
    r = KdwDrvOpenSendQueue(0);
  }
  if (r != KDWDRV_OK) return false;
  FaxJobRecord rec = FaxJobRecord::ForRead();
  for (int i = 0; i < 0x10000; ++i) {
    rec.SetRecordSize(FaxJobRecord::kSizeWord);
    if (KdwDrvReadSendQueueEntry(i, &rec) != KDWDRV_OK) break;
    note(rec.JobId());
  }
  KdwDrvCloseSendQueue(0);

  char folder[261] = {};
  if (!KdwSSIoGetResultFolder(folder, sizeof folder)) return false;
  WIN32_FIND_DATAA data;
  HANDLE search = FindFirstFileA((std::string(folder) + "\\*.res").c_str(), &data);
  if (search == INVALID_HANDLE_VALUE) return true;
  do {
    if (data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) continue;
    SendResultDocument doc{};
    int status = 0;
    const std::string path = std::string(folder) + "\\" + data.cFileName;
    // One that cannot be read now may be the trace looked for.
    if (!KdwSSIoOpenResultFile(&doc, path.c_str(), &status, 0)) {
      FindClose(search);
      return false;
    }
    if (const void* first = DArrayGetAt(doc.Rows(), 0)) {
      const SendResultRow* row;
      std::memcpy(&row, first, sizeof row);
      FaxJobRecord job = FaxJobRecord::ForRead();
      if (row && KdwSSIoMakeJobRecord(row, &job, 0)) note(job.JobId());
    }
    KdwSSIoCloseResultFile(&doc, 0, &status, 0);
  } while (FindNextFileA(search, &data));
  FindClose(search);
  return true;
}

// Requests read at earlier scans, by the path of their Contents.tsv, with the
// file's stamp then. The Outbox keeps hundreds of finished requests that stay as
// they are: a file whose settled stamp is the same is not read again. Only the
// scans use it; a result is always written from the file as it is.
struct KnownRequest {
  win::FileStamp stamp;
  SendRequest request;
};
using KnownRequests = std::map<std::string, KnownRequest>;
std::mutex g_knownLock;
KnownRequests g_known;

// The request of a folder, from the scan before when its file is unchanged;
// what was read with a settled stamp goes into *seen.
std::unique_ptr<SendRequest> ReadScannedRequest(const std::string& path, const std::string& folder,
                                                RequestReadError* error, KnownRequests* seen) {
  win::FileStamp stamp;
  DWORD attributes = 0;
  const bool stamped = win::ExactEntryStamp(path.c_str(), &attributes, &stamp) &&
                       !(attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) && stamp.settled;
  if (stamped) {
    if (auto it = g_known.find(path); it != g_known.end() && it->second.stamp == stamp) {
      auto request = std::make_unique<SendRequest>(it->second.request);
      seen->emplace(path, std::move(it->second));
      return request;
    }
  }
  // Stamped before the read: a change meanwhile shows as another stamp next time.
  auto request = ReadSendRequest(path.c_str(), folder, error);
  if (request && stamped) seen->emplace(path, KnownRequest{stamp, *request});
  return request;
}

// The request folders of the Outbox: the requests read, and the folders
// whose Contents.tsv is there but no request; folders that cannot be taken
// are logged once.
struct OutboxScan {
  std::vector<std::unique_ptr<SendRequest>> requests;
  std::vector<std::pair<std::string, RequestReadError>> malformed;
};

OutboxScan ScanOutbox(const std::string& outbox) {
  OutboxScan scan;
  std::lock_guard<std::mutex> known(g_knownLock);
  KnownRequests seen;
  WIN32_FIND_DATAA data;
  HANDLE search = FindFirstFileA((outbox + "\\*.*").c_str(), &data);
  if (search == INVALID_HANDLE_VALUE) {
    g_known.clear();
    return scan;
  }
  do {
    const std::string name = data.cFileName;
    if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_SYSTEM) || name.empty() || name[0] == '.') continue;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
      LogOnce(name, "リンクです");
      continue;
    }
    if (!IsSafeComponent(name, kMaxFolderNameBytes)) {
      LogOnce(ControlBytesToBlanks(name), "フォルダ名が不正です");
      continue;
    }
    RequestReadError error = RequestReadError::None;
    auto request = ReadScannedRequest(outbox + "\\" + name + "\\" + kContentsFileName, name, &error, &seen);
    if (request) scan.requests.push_back(std::move(request));
    else if (IsMalformedRequest(error)) scan.malformed.emplace_back(name, error);
    else LogOnce(name, ReadErrorText(error));
  } while (FindNextFileA(search, &data));
  FindClose(search);
  g_known.swap(seen);  // folders gone are forgotten
  // A request whose folder name the system cannot spell can never be read: named as far as it can be.
  for (const win::UnlistedEntry& e : win::UnlistedEntries(outbox.c_str()))
    if (e.folder && !e.shown.empty() && e.shown[0] != '.')
      LogOnce(ControlBytesToBlanks(e.shown), "フォルダ名にこのパソコンで使えない文字があります");
  return scan;
}

}  // namespace

// --- Reading ----------------------------------------------------------------------------

namespace {
// 1 to maxBytes bytes, no control byte, no "\\", "/" or ":", CP932 lead bytes
// kept with their trail byte.
bool IsPlainName(const std::string& name, size_t maxBytes) {
  if (name.empty() || name.size() > maxBytes) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    if (win::IsLeadByte(c)) {
      // A lead byte without its trail byte would take the separator after it.
      if (i + 1 >= name.size()) return false;
      ++i;
      continue;
    }
    if (c < 0x20 || c == 0x7F || c == '\\' || c == '/' || c == ':') return false;
  }
  return true;
}
}  // namespace

bool IsSafeComponent(const std::string& name, size_t maxBytes) {
  return !name.empty() && name[0] != '.' && IsPlainName(name, maxBytes);
}

bool IsSafeFileName(const std::string& name) {
  // A leading dot is a plain name here: only the folder's own two entries are not files.
  return name != "." && name != ".." && IsPlainName(name, kMaxImageNameBytes);
}

std::string SendRequest::DialNumber() const {
  const size_t first = strFaxNumber.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return strFaxNumber.substr(first, strFaxNumber.find_last_not_of(" \t") + 1 - first);
}

bool IsValidFaxNumber(const std::string& number) {
  if (number.empty() || number.size() > kMaxFaxNumberChars) return false;
  for (char c : number)
    if (!((c >= '0' && c <= '9') || std::strchr("*#+,()- ", c))) return false;
  return true;
}

// --- Checks and the job ---------------------------------------------------------------------

namespace {

// What the imaging library rejected, by what it was: the stamps of the files
// then. A rejection is final only when the files are as they were at the scan
// before (one still being written changes).
std::mutex g_rejectedLock;
std::map<std::string, std::vector<win::FileStamp>> g_rejected;

bool RejectedUnchanged(const std::string& key, const std::vector<std::string>& paths) {
  std::vector<win::FileStamp> now;
  bool settled = true;
  for (const std::string& path : paths) {
    win::FileStamp stamp;
    DWORD attributes = 0;
    settled = win::ExactEntryStamp(path.c_str(), &attributes, &stamp) && stamp.settled && settled;
    now.push_back(stamp);
  }
  std::lock_guard<std::mutex> g(g_rejectedLock);
  auto it = g_rejected.find(key);
  const bool same = settled && it != g_rejected.end() && it->second == now;
  if (same) g_rejected.erase(it);
  else g_rejected[key] = std::move(now);
  return same;
}

void ForgetRejected(const std::string& key) {
  std::lock_guard<std::mutex> g(g_rejectedLock);
  g_rejected.erase(key);
}

// Seconds since the request's Contents.tsv was written (on the computer's
// clock); 0 when that cannot be told.
long long RequestAgeSeconds(const std::string& folder) {
  win::FileStamp stamp;
  DWORD attributes = 0;
  if (!win::ExactEntryStamp((folder + "\\" + kContentsFileName).c_str(), &attributes, &stamp)) return 0;
  return (win::EpochMs() - stamp.writeNs / 1000000) / 1000;
}

std::vector<std::string> ImagePaths(const SendRequest& r, const std::string& outbox) {
  std::vector<std::string> paths;
  for (size_t i = 0, n = ImagesToSend(r); i < n; ++i) paths.push_back(outbox + "\\" + r.strFolder + "\\" + r.arrFiles[i]);
  return paths;
}

}  // namespace

RequestCheck CheckRequestForSend(const SendRequest& r, const std::string& outbox) {
  auto refused = [](const char* reason) { return RequestCheck{reason, true}; };
  if (!IsSafeComponent(r.strFolder, FaxJobRecord::kRequestFolder.span - 1)) return refused("フォルダ名が長すぎます");
  if (!IsValidFaxNumber(r.DialNumber())) return refused("FAX番号が不正です");
  // Whole or not at all: a fax of fewer pages than asked for is no success.
  if (r.nFileCount > kMaxRequestImages) return refused("画像が100枚を超えています");
  if (r.arrFiles.size() < static_cast<size_t>(r.nFileCount)) return refused("画像の数だけファイル名がありません");
  const std::string folder = outbox + "\\" + r.strFolder;
  if (!IsPlainFolder(folder)) return {"フォルダがありません", false};
  // An image not there yet, or held open by its writer, may come: only a long wait makes it final.
  auto waiting = [&](const char* reason) { return RequestCheck{reason, RequestAgeSeconds(folder) > kImageWaitSeconds}; };
  for (size_t i = 0, n = ImagesToSend(r); i < n; ++i) {
    if (!IsSafeFileName(r.arrFiles[i])) return refused("ファイル名が不正です");
    // What the conversion made of a character this computer has no form for.
    if (r.arrFiles[i].find('?') != std::string::npos) return refused("ファイル名にこのパソコンで使えない文字があります");
    const std::string path = folder + "\\" + r.arrFiles[i];
    if (path.size() > kMaxLibraryPath) return refused("パスが長すぎます");
    DWORD attributes = 0;
    if (!EntryAttributes(path.c_str(), &attributes)) return waiting("画像がありません");
    if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) return refused("画像がありません");
    // The imaging library tells no file it cannot open from one that is no image: the manager looks first.
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE) return waiting("画像を開けません");
    CloseHandle(h);
    const WORD type = KdwTifGetFileType(path.c_str());
    if (type == KDWTIF_FORMAT_NONE || KdwTifGetPageCount(path.c_str(), type) == 0) {
      if (RejectedUnchanged(path, {path})) return refused("画像を読めません");
      RequestCheck check{"画像を読めません", false};
      check.quiet = true;
      return check;
    }
    ForgetRejected(path);
  }
  return {};
}

void SetRefusedAnswer(SendRequest* r) {
  SYSTEMTIME st;
  GetLocalTime(&st);
  r->nStatus = SENDREQ_DONE;
  r->nResultCode = kRequestRefusedCode;
  r->strDateTime = DateTimeText(CompactDateFromSystemTime(st));
}

void SetNotSentAnswer(SendRequest* r) {
  SetRefusedAnswer(r);
  r->nResultCode = kRequestNotSentCode;
}

std::string HandOverJournalPath() {
  CAppCore* core = GetAppCore();
  return core ? std::string(core->m_szWorkFolder) + "\\" + kHandOverJournalName : std::string();
}

BOOL MakeFaxJob(const SendRequest& request, HandOverJournal* journal, bool* refused) {
  if (refused) *refused = false;
  CAppCore* core = GetAppCore();
  if (!core || !journal) return FALSE;
  char spool[261] = {};
  KdwEnvGetSpoolFolder(spool, sizeof spool);
  const int rotate = KdwEnvGetInt("SpecialSetup", "SendRotate5", 0);
  const int fit = KdwEnvGetInt("SpecialSetup", "SendFitPage", 0);
  const int metric = KdwEnvGetInt("SpecialSetup", "mmDoc", 0);
  const int ipPhone = KdwEnvGetInt("IPPhone", "Enable", 0);
  char prefix[32] = {};
  KdwEnvGetString("Modem", "DialPrefix", "", prefix, sizeof prefix);
  prefix[sizeof prefix - 1] = '\0';

  int r = KdwDrvOpenSendQueue(0);
  if (r == KDWDRV_NO_ENTRY) {
    KdwDrvRecoverSendQueue();
    r = KdwDrvOpenSendQueue(0);
  }
  if (r != KDWDRV_OK) return FALSE;
  char jobId[KDWDRV_JOBID_SIZE] = {};
  const bool haveId = KdwDrvMakeJobId(KDWDRV_JOBID_SEND, jobId, sizeof jobId) == 0 && jobId[0];
  KdwDrvBeginSendQueueUpdate();

  BOOL result = FALSE;
  char doc[261] = ".KDD";
  bool reserved = false;
  bool imagesFault = false;
  const char* failure = nullptr;
  do {
    if (!haveId) {
      failure = "ジョブIDを作れません";
      break;
    }
    const std::string folder = OutboxFolder() + "\\" + request.strFolder;
    std::string list;
    for (size_t i = 0, n = ImagesToSend(request); i < n; ++i) {
      list += folder + "\\" + request.arrFiles[i];
      list += '\0';
    }
    list += '\0';
    if (!_get_uniq_file(spool, doc)) {
      failure = "文書ファイルを作れません";
      break;
    }
    reserved = true;
    KdwTifFileInfo info{};
    info.format = KDWTIF_FORMAT_FAX;
    info.encoding = KDWTIF_ENC_G4;
    info.kind = KDWTIF_KIND_BILEVEL;
    int status = KDWTIF_ST_OK;
    bool built;
    if (rotate == 0 && fit == 0 && metric == 0) {
      built = KdwTifMergeFiles(list.data(), doc, &info, 0, 2, 0, &status) != 0;
      if (built) NormalizeTiffResolution(doc);
    } else {
      built = KdwTifMergeFiles(list.data(), doc, &info, 0, 0, 0, &status) != 0;
      if (built) NormalizeTiffForSend(doc, rotate, fit, metric);
    }
    // The rewrite reports nothing: what counts is a readable fax document after it.
    built = built && KdwTifGetFileType(doc) == KDWTIF_FORMAT_FAX && KdwTifGetPageCount(doc, KDWTIF_FORMAT_FAX) > 0;
    if (!built) {
      failure = "画像を文書にできません";
      // The same images fail the same way at every scan; a write or memory failure may pass.
      imagesFault = status == KDWTIF_ST_FORMAT || status == KDWTIF_ST_LIMIT || status == KDWTIF_ST_DECODE;
      break;
    }
    const std::string number = request.DialNumber();
    const std::string destination = (!number.empty() && ipPhone == 0 ? std::string(prefix) : std::string()) + number;
    FaxJobRecord job = FaxJobRecord::Zeroed();
    job.SetRecordSize(FaxJobRecord::kSizeWord);
    job.SetJobId(jobId);
    job.SetJobOptions(FaxJobRecord::kJobOptionsBuilt);
    job.SetSenderName(kSenderName);
    job.SetOriginTag(kOriginTag);
    // Cut fields would dial another number or lose the way back to the request.
    if (!job.SetDocumentPath(doc) || !job.SetDestination(destination.c_str()) ||
        !job.SetRequestFolder(request.strFolder.c_str())) {
      failure = "ジョブの項目が長すぎます";
      break;
    }
    CyclePoint("send-document-built");
    HandOver mark;
    mark.jobId = jobId;
    mark.markedAt = win::EpochMs() / 1000;
    mark.folder = request.strFolder;
    mark.requestKey = RequestKeyOf(request);
    bool keyed = true;
    for (const std::string& path : ImagePaths(request, OutboxFolder())) {
      mark.imageKeys.emplace_back();
      keyed = keyed && FileKeyOf(path, &mark.imageKeys.back());
    }
    if (!keyed) {
      failure = "画像を開けません";
      break;
    }
    // On the disk before the job can be sent: no later run queues this request again.
    if (!journal->Mark(mark)) {
      failure = "送信の記録を書き込めません";
      break;
    }
    CyclePoint("send-marked");
    if (KdwDrvAddSendJob(KDWDRV_ADD_AT_END, &job) != KDWDRV_OK) {
      failure = "送信キューに追加できません";
      journal->Close(mark.jobId);
      break;
    }
    CyclePoint("send-queued");
    core->AddActionRecord(ACTION_SEND_REQUEST, number, g_pView.load());
    result = TRUE;
  } while (false);
  if (!result && reserved) DeleteJob(doc, 0);
  KdwDrvEndSendQueueUpdate();
  KdwDrvCloseSendQueue(0);
  if (imagesFault && refused) *refused = true;
  else if (failure) LogOnce(request.strFolder, failure);
  return result;
}

namespace {

// Whether the job went into the send history, which the manager puts it in
// only once its result was written back; false when the history cannot be read.
bool JobInHistory(const std::string& jobId, bool* in) {
  if (KdwDrvOpenHistory(0) != KDWDRV_OK) return false;
  *in = KdwDrvIsJobIdInHistory(jobId.c_str()) != 0;
  KdwDrvCloseHistory(0);
  return true;
}

// The open marks whose jobs the fax server no longer shows: closed when the job
// went into the history (its result was written back, only the close was
// lost), answered as not sent once kHandOverTraceSeconds have passed. Returns
// whether a request was written; false in *readable when the fax server could
// not be read (nothing is decided then).
bool SettleLostHandOvers(HandOverJournal* journal, bool* readable) {
  *readable = true;
  const long long now = win::EpochMs() / 1000;
  std::vector<HandOver> old;
  for (const HandOver& m : journal->Marks())
    if (now - m.markedAt > kHandOverTraceSeconds) old.push_back(m);
  if (old.empty()) return false;
  std::set<std::string> traces;
  if (!ReadTraces(&traces)) {
    *readable = false;
    return false;
  }
  bool wrote = false;
  for (const HandOver& m : old) {
    if (traces.count(m.jobId)) continue;  // queued or sending for long, or its result waits
    bool inHistory = false;
    if (!JobInHistory(m.jobId, &inHistory)) {
      *readable = false;
      continue;
    }
    std::unique_ptr<SendRequest> req = inHistory ? nullptr : ReadRequestToAnswer(m.folder);
    // A fax cannot be unsent: what nobody can find is answered as not sent, never sent again.
    if (req && req->nStatus != SENDREQ_DONE && IsHandedOverAs(*req, m)) {
      SetNotSentAnswer(req.get());
      if (!WriteSendRequest(*req)) {
        LogOnce(m.folder, "状態を書き込めません");
        continue;
      }
      WriteEventLog(EVENTLOG_WARNING, "FAX送信依頼の送信を確認できません。FILE[ %s ]。JOB[ %s ]。送信せずに結果[ %d ]を返しました",
                    m.folder.c_str(), m.jobId.c_str(), kRequestNotSentCode);
      SyncSaveFile(SYNC_FOLDER_OUTBOX, m.folder);
      wrote = true;
    }
    journal->Close(m.jobId);
  }
  return wrote;
}

// The open mark of the journal that names this request, if any.
const HandOver* MarkOf(const HandOverJournal& journal, const SendRequest& req) {
  for (const HandOver& m : journal.Marks())
    if (m.folder == req.strFolder && IsHandedOverAs(req, m)) return &m;
  return nullptr;
}

}  // namespace

int ProcessSendRequests() {
  CAppCore* core = GetAppCore();
  if (!core || !core->AutoLogin()) return 0;
  int result = 0;
  if (g_bInitialSyncDone) SyncOutbox();
  const std::string outbox = core->m_szOutboxFolder;

  // Which request went as which job: without it nothing may be queued or answered.
  HandOverJournal journal(HandOverJournalPath());
  if (!journal.Load()) {
    if (FirstTimeInRun("request\njournal"))
      WriteEventLog(EVENTLOG_NOTICE, "送信の記録を読めないため、FAX送信依頼を受け付けません。FILE[ %s ]", kHandOverJournalName);
    return 0;
  }
  bool readable = true;
  if (SettleLostHandOvers(&journal, &readable)) result = 1;
  if (!readable && FirstTimeInRun("request\nqueue"))
    WriteEventLog(EVENTLOG_NOTICE, "送信キューまたは送信結果を読めないため、送信の確認を待ちます。");
  OutboxScan scan = ScanOutbox(outbox);

  // The answer of a request that will never be sent as written; one that
  // cannot be written stays new and is answered at a later scan.
  auto answer = [&](SendRequest* req, const std::string& reason) {
    SetRefusedAnswer(req);
    if (!WriteSendRequest(*req)) {
      LogOnce(req->strFolder, "状態を書き込めません");
      return;
    }
    LogRefused(req->strFolder, reason);
    result = 1;
    SyncSaveFile(SYNC_FOLDER_OUTBOX, req->strFolder);
  };

  for (const auto& [folder, error] : scan.malformed) {
    std::unique_ptr<SendRequest> req = ReadRequestToAnswer(folder);
    if (!req) {
      LogOnce(folder, ReadErrorText(error));
      continue;
    }
    // Handed over or done: a fax that went out is never reported as refused.
    if (req->nStatus == SENDREQ_SUBMITTED || req->nStatus == SENDREQ_DONE || MarkOf(journal, *req)) continue;
    // Only an answer that reads back as one is written: else it would be answered at every scan.
    SetRefusedAnswer(req.get());
    const std::string utf8 = AnsiToUtf8(RequestLine(*req));
    auto back = ParseSendRequest(utf8.data(), utf8.size(), folder, nullptr);
    if (!back || back->nStatus != SENDREQ_DONE) {
      LogOnce(folder, ReadErrorText(error));
      continue;
    }
    answer(req.get(), ReadErrorText(error));
  }

  for (const auto& request : scan.requests) {
    SendRequest& req = *request;
    if (req.nStatus != SENDREQ_NEW) continue;
    if (req.nFileCount <= 0) {
      LogOnce(req.strFolder, "送信する画像の数が0です");  // it asks for nothing: left as it is
      continue;
    }
    if (const HandOver* mark = MarkOf(journal, req)) {
      // A mark whose close a power loss took: its result was written back, so this is written anew.
      bool done = false;
      if (JobInHistory(mark->jobId, &done) && done) journal.Close(mark->jobId);
    }
    if (MarkOf(journal, req)) {
      // Handed over before, and its write-back did not happen or was undone.
      req.nStatus = SENDREQ_SUBMITTED;
      if (WriteSendRequest(req)) {
        result = 1;
        SyncSaveFile(SYNC_FOLDER_OUTBOX, req.strFolder);
      }
      continue;
    }
    const RequestCheck check = CheckRequestForSend(req, outbox);
    if (check.final) {
      answer(&req, check.reason);
      continue;
    }
    if (!check.reason.empty()) {
      if (!check.quiet) LogOnce(req.strFolder, check.reason.c_str());
      continue;
    }
    bool refused = false;
    if (!MakeFaxJob(req, &journal, &refused)) {
      // The images together make no document: final once they stay as they are.
      const std::string key = "document\n" + req.strFolder;
      if (refused && RejectedUnchanged(key, ImagePaths(req, outbox))) answer(&req, "画像を文書にできません");
      continue;
    }
    ForgetRejected("document\n" + req.strFolder);
    // Names after the images sent are not sent: said, as it was sent all the same.
    for (size_t i = ImagesToSend(req); i < req.arrFiles.size(); ++i) {
      if (IsSafeFileName(req.arrFiles[i])) continue;
      if (FirstTimeInRun("request\nextra\n" + req.strFolder))
        WriteEventLog(EVENTLOG_NOTICE, "FAX送信依頼を送信しました。FILE[ %s ]。注意[ 画像の数より後の不正なファイル名は使いません ]",
                      req.strFolder.c_str());
      break;
    }
    req.nStatus = SENDREQ_SUBMITTED;
    if (!WriteSendRequest(req)) {
      // The job is queued: the next scan finds its mark and writes status 1 then.
      LogOnce(req.strFolder, "状態を書き込めません");
      continue;
    }
    CyclePoint("send-written");
    result = 1;
    SyncSaveFile(SYNC_FOLDER_OUTBOX, req.strFolder);
    CyclePoint("send-saved");
  }
  return result;
}
