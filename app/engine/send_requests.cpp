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

// Folders handed over in this run whose status-1 write-back has not been made:
// guarded while the fax server may not show them yet.
std::mutex g_unconfirmedLock;
std::set<std::string> g_unconfirmed;

bool Unconfirmed(const std::string& folder) {
  std::lock_guard<std::mutex> g(g_unconfirmedLock);
  return g_unconfirmed.count(folder) != 0;
}
void NoteUnconfirmed(const std::string& folder) {
  std::lock_guard<std::mutex> g(g_unconfirmedLock);
  g_unconfirmed.insert(folder);
}

const char* ReadErrorText(RequestReadError e) {
  switch (e) {
    case RequestReadError::Missing: return "Contents.tsvがありません";
    case RequestReadError::Unreadable: return "Contents.tsvを読めません";
    case RequestReadError::TooLarge: return "Contents.tsvが大きすぎます";
    case RequestReadError::Empty: return "Contents.tsvが空です";
    case RequestReadError::BadTable: return "Contents.tsvの形式が不正です";
    case RequestReadError::NoRow: return "Contents.tsvに依頼がありません";
    case RequestReadError::None: break;
  }
  return "";
}

std::string Column(const TsvRow* row, int c) {
  return row->pColumns[c] ? std::string(row->pColumns[c], static_cast<size_t>(row->nLengths[c])) : std::string();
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

// The request folders of the send queue and of the result files not yet
// taken; false when either cannot be read (then nobody can tell, and nothing
// may be queued or answered).
bool ReadHandedOver(std::set<std::string>* out) {
  auto note = [out](const std::string& folder) {
    if (!folder.empty()) out->insert(folder);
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
    note(rec.RequestFolder());
  }
  KdwDrvCloseSendQueue(0);

  // The engine takes a sent job out of the queue before its result is taken.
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
    // One that cannot be read now may name a request: nothing is taken until it can be.
    if (!KdwSSIoOpenResultFile(&doc, path.c_str(), &status, 0)) {
      FindClose(search);
      return false;
    }
    if (const void* first = DArrayGetAt(doc.Rows(), 0)) {
      const SendResultRow* row;
      std::memcpy(&row, first, sizeof row);
      if (const char* f = SendResultRowField(row, SENDRESULT_FIELD_REQUEST_FOLDER)) note(f);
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

bool IsMalformed(RequestReadError e) {
  return e == RequestReadError::TooLarge || e == RequestReadError::Empty || e == RequestReadError::BadTable ||
         e == RequestReadError::NoRow;
}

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
    else if (IsMalformed(error)) scan.malformed.emplace_back(name, error);
    else LogOnce(name, ReadErrorText(error));
  } while (FindNextFileA(search, &data));
  FindClose(search);
  g_known.swap(seen);  // folders gone are forgotten
  return scan;
}

// What the first line of a Contents.tsv that is no request still gives: the
// columns as far as they stand (control bytes as blanks), to be answered with.
std::unique_ptr<SendRequest> AnswerableRequest(const std::string& outbox, const std::string& folder) {
  const std::string path = outbox + "\\" + folder + "\\" + kContentsFileName;
  std::string bytes;
  if (ReadFileHead(path.c_str(), kMaxRequestFileBytes, &bytes) != ReadResult::Ok) return nullptr;
  if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) bytes.erase(0, 3);
  bytes = bytes.substr(0, bytes.find_first_of("\r\n"));
  std::vector<char> buffer(2 * bytes.size() + 1, '\0');
  std::memcpy(buffer.data(), bytes.data(), bytes.size());
  Utf8ToAnsiInPlace(buffer.data(), static_cast<int>(bytes.size() + 1));
  std::vector<std::string> f;
  std::string line = buffer.data();
  for (size_t start = 0;;) {
    const size_t tab = line.find('\t', start);
    f.push_back(ControlBytesToBlanks(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start)));
    if (tab == std::string::npos) break;
    start = tab + 1;
  }
  f.resize(std::max<size_t>(f.size(), 4));
  auto request = std::make_unique<SendRequest>();
  request->strFolder = folder;
  // Cut so that the answer itself is a request the next scan reads.
  request->strFaxNumber = CutAtCharacter(f[0], 256);
  request->strName = CutAtCharacter(f[1], 256);
  request->nFileCount = ParseClampedInt(f[2].c_str());
  if (f[3].size() <= kMaxRequestFileBytes / 2) request->ParseFileList(f[3].c_str());
  return request;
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

void SendRequest::ParseFileList(const char* text) {
  arrFiles.clear();
  if (!text) return;
  const char* start = nullptr;  // the open name's first byte
  for (const char* p = text; *p; ++p) {
    if (win::IsLeadByte(*p) && p[1]) {
      ++p;
      continue;
    }
    if (*p != '"') continue;
    if (!start) {
      if (p[1]) start = p + 1;
      continue;
    }
    if (p == start) {  // two quotes in a row
      start = p + 1;
      continue;
    }
    arrFiles.emplace_back(start, static_cast<size_t>(p - start));
    start = nullptr;
  }
}

std::unique_ptr<SendRequest> ParseSendRequest(const char* bytes, size_t size, const std::string& folder,
                                              RequestReadError* error) {
  RequestReadError local;
  RequestReadError& e = error ? *error : local;
  e = RequestReadError::None;
  // Other writers put a byte-order mark in front; it is no part of the number.
  if (bytes && size >= 3 && std::memcmp(bytes, "\xEF\xBB\xBF", 3) == 0) {
    bytes += 3;
    size -= 3;
  }
  if (!bytes || size == 0) {
    e = RequestReadError::Empty;
    return nullptr;
  }
  if (size > kMaxRequestFileBytes) {
    e = RequestReadError::TooLarge;
    return nullptr;
  }
  std::vector<char> buffer(2 * size + 1, '\0');
  std::memcpy(buffer.data(), bytes, size);
  const int length = Utf8ToAnsiInPlace(buffer.data(), static_cast<int>(size + 1));
  if (length == 0) {
    e = RequestReadError::Empty;
    return nullptr;
  }
  TsvTable table{};
  int tableError = 0;
  if (!TsvTableRead(&table, buffer.data(), length, &tableError, nullptr)) {
    e = RequestReadError::BadTable;
    return nullptr;
  }
  std::unique_ptr<SendRequest> request;
  if (const auto* row = static_cast<const TsvRow*>(DArrayGetAt(table.pRows, 0))) {
    request = std::make_unique<SendRequest>();
    request->strFolder = folder;
    request->strFaxNumber = Column(row, 0);
    request->strName = Column(row, 1);
    request->nFileCount = ParseClampedInt(row->pColumns[2]);
    request->nStatus = ParseClampedInt(row->pColumns[4]);
    request->nResultCode = ParseClampedInt(row->pColumns[5]);
    request->strDateTime = Column(row, 6);
    if (row->pColumns[3]) request->ParseFileList(Column(row, 3).c_str());
  } else {
    e = RequestReadError::NoRow;
  }
  TsvTableFree(&table);
  return request;
}

std::unique_ptr<SendRequest> ReadSendRequest(const char* path, const std::string& folder, RequestReadError* error) {
  RequestReadError local;
  RequestReadError& e = error ? *error : local;
  std::string bytes;
  switch (ReadWholeFile(path, kMaxRequestFileBytes, &bytes)) {
    case ReadResult::Ok: return ParseSendRequest(bytes.data(), bytes.size(), folder, &e);
    case ReadResult::Missing: e = RequestReadError::Missing; break;
    case ReadResult::TooLarge: e = RequestReadError::TooLarge; break;
    case ReadResult::Failed: e = RequestReadError::Unreadable; break;
  }
  return nullptr;
}

// --- Writing back -------------------------------------------------------------------------

std::string RequestLine(const SendRequest& r) {
  return r.strFaxNumber + "\t" + r.strName + "\t" + std::to_string(r.nFileCount) + "\t" +
         RequestFileList(r.arrFiles, r.nFileCount) + "\t" + std::to_string(r.nStatus) + "\t" +
         std::to_string(r.nResultCode) + "\t" + r.strDateTime + "\r\n";
}

bool WriteSendRequest(const SendRequest& r) {
  const std::string folder = OutboxFolder() + "\\" + r.strFolder;
  if (!IsSafeComponent(r.strFolder, kMaxFolderNameBytes) || !IsPlainFolder(folder)) return false;
  return WriteContentsFile((folder + "\\" + kContentsFileName).c_str(), RequestLine(r));
}

// --- Checks and the job ---------------------------------------------------------------------

RequestCheck CheckRequestForSend(const SendRequest& r, const std::string& outbox) {
  auto refused = [](const char* reason) { return RequestCheck{reason, true}; };
  if (!IsSafeComponent(r.strFolder, FaxJobRecord::kRequestFolder.span - 1)) return refused("フォルダ名が長すぎます");
  if (!IsValidFaxNumber(r.DialNumber())) return refused("FAX番号が不正です");
  // Whole or not at all: a fax of fewer pages than asked for is no success.
  if (r.nFileCount > kMaxRequestImages) return refused("画像が100枚を超えています");
  if (r.arrFiles.size() < static_cast<size_t>(r.nFileCount)) return refused("画像の数だけファイル名がありません");
  const std::string folder = outbox + "\\" + r.strFolder;
  if (!IsPlainFolder(folder)) return {"フォルダがありません", false};
  for (size_t i = 0, n = ImagesToSend(r); i < n; ++i) {
    if (!IsSafeFileName(r.arrFiles[i])) return refused("ファイル名が不正です");
    const std::string path = folder + "\\" + r.arrFiles[i];
    if (path.size() > kMaxLibraryPath) return refused("パスが長すぎます");
    if (!IsPlainFile(path)) return refused("画像がありません");
    const WORD type = KdwTifGetFileType(path.c_str());
    if (type == KDWTIF_FORMAT_NONE || KdwTifGetPageCount(path.c_str(), type) == 0) return refused("画像を読めません");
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

void ConfirmHandOver(const std::string& folder) {
  std::lock_guard<std::mutex> g(g_unconfirmedLock);
  g_unconfirmed.erase(folder);
}

BOOL MakeFaxJob(const SendRequest& request, bool* refused) {
  if (refused) *refused = false;
  CAppCore* core = GetAppCore();
  if (!core) return FALSE;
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
    if (KdwDrvAddSendJob(KDWDRV_ADD_AT_END, &job) != KDWDRV_OK) {
      failure = "送信キューに追加できません";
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

int ProcessSendRequests() {
  CAppCore* core = GetAppCore();
  if (!core || !core->AutoLogin()) return 0;
  int result = 0;
  if (g_bInitialSyncDone) SyncOutbox();
  const std::string outbox = core->m_szOutboxFolder;
  OutboxScan scan = ScanOutbox(outbox);

  // What the fax server holds is read once, before the first request that
  // would be queued or answered; unreadable, it stops the scan (a cause that passes).
  std::set<std::string> handedOver;
  bool handedOverRead = false;
  auto readHandedOver = [&] {
    if (handedOverRead) return true;
    if (!ReadHandedOver(&handedOver)) {
      if (FirstTimeInRun("request\nqueue"))
        WriteEventLog(EVENTLOG_NOTICE, "送信キューまたは送信結果を読めないため、FAX送信依頼を受け付けません。");
      return false;
    }
    return handedOverRead = true;
  };
  auto guarded = [&](const std::string& folder) { return handedOver.count(folder) || Unconfirmed(folder); };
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
    if (!readHandedOver()) return result;
    if (guarded(folder)) continue;  // its result comes back through the fax server
    std::unique_ptr<SendRequest> req = AnswerableRequest(outbox, folder);
    if (!req) {
      LogOnce(folder, ReadErrorText(error));
      continue;
    }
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
    if (!readHandedOver()) break;
    if (guarded(req.strFolder)) {
      // Handed over before, and its write-back did not happen or was undone.
      req.nStatus = SENDREQ_SUBMITTED;
      if (WriteSendRequest(req)) {
        ConfirmHandOver(req.strFolder);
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
      LogOnce(req.strFolder, check.reason.c_str());
      continue;
    }
    bool refused = false;
    if (!MakeFaxJob(req, &refused)) {
      if (refused) answer(&req, "画像を文書にできません");
      continue;
    }
    NoteUnconfirmed(req.strFolder);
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
      // The job is queued: the next scan finds it handed over and writes status 1 then.
      LogOnce(req.strFolder, "状態を書き込めません");
      continue;
    }
    ConfirmHandOver(req.strFolder);
    CyclePoint("send-written");
    result = 1;
    SyncSaveFile(SYNC_FOLDER_OUTBOX, req.strFolder);
    CyclePoint("send-saved");
  }
  return result;
}
