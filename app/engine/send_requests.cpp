#include "app/engine/send_requests.h"

#include <climits>
#include <cstring>
#include <map>
#include <mutex>

#include "app/engine/app_core.h"
#include "app/engine/app_flags.h"
#include "app/engine/cloud_files.h"
#include "app/engine/cycle_points.h"
#include "app/engine/event_once.h"
#include "app/engine/sync_request.h"
#include "app/synchronizer.h"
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

namespace {

constexpr const char* kSenderName = "Cirrova";
constexpr const char* kOriginTag = "CRV:";

// Each request folder and what was wrong with it once: a request that stays as
// it is is not logged again at every scan.
void LogOnce(const std::string& folder, const char* reason) {
  if (!FirstTimeInRun("request\n" + folder + '\n' + reason)) return;
  WriteEventLog(EVENTLOG_NOTICE, "FAX送信依頼を受け付けられません。FILE[ %s ]。理由[ %s ]", folder.c_str(), reason);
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

// The images merged: the first names, as many as the count asks and the list
// holds, at most 100.
size_t ImagesToSend(const SendRequest& r) {
  size_t n = r.nFileCount > 0 ? static_cast<size_t>(r.nFileCount) : 0;
  if (n > r.arrFiles.size()) n = r.arrFiles.size();
  if (n > static_cast<size_t>(kMaxRequestImages)) n = kMaxRequestImages;
  return n;
}

enum class HandedOver { Pending, Done };

// Folder -> where the fax server holds it; false when the queue or the history
// cannot be read (then nobody can tell, and nothing may be queued).
bool ReadHandedOver(std::map<std::string, HandedOver>* out) {
  auto note = [out](const std::string& folder, HandedOver where) {
    if (folder.empty()) return;
    auto [it, added] = out->emplace(folder, where);
    if (!added && where == HandedOver::Pending) it->second = where;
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
    note(rec.RequestFolder(), HandedOver::Pending);
  }
  KdwDrvCloseSendQueue(0);

  r = KdwDrvOpenHistory(0);
  if (r != KDWDRV_OK) {
    KdwDrvRecoverHistory();
    r = KdwDrvOpenHistory(0);
  }
  if (r != KDWDRV_OK) return false;
  for (int i = 0; i < 0x10000; ++i) {
    rec.SetRecordSize(FaxJobRecord::kSizeWord);
    if (KdwDrvReadHistoryEntry(i, &rec) != KDWDRV_OK) break;
    note(rec.RequestFolder(), HandedOver::Done);
  }
  KdwDrvCloseHistory(0);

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
    if (!KdwSSIoOpenResultFile(&doc, path.c_str(), &status, 0)) continue;
    if (const void* first = DArrayGetAt(doc.Rows(), 0)) {
      const SendResultRow* row;
      std::memcpy(&row, first, sizeof row);
      if (const char* f = SendResultRowField(row, SENDRESULT_FIELD_REQUEST_FOLDER)) note(f, HandedOver::Pending);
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

// The request folders of the Outbox with their requests; folders that cannot
// be taken are logged once.
std::vector<std::unique_ptr<SendRequest>> ScanOutbox(const std::string& outbox) {
  std::vector<std::unique_ptr<SendRequest>> requests;
  std::lock_guard<std::mutex> known(g_knownLock);
  KnownRequests seen;
  WIN32_FIND_DATAA data;
  HANDLE search = FindFirstFileA((outbox + "\\*.*").c_str(), &data);
  if (search == INVALID_HANDLE_VALUE) {
    g_known.clear();
    return requests;
  }
  do {
    const std::string name = data.cFileName;
    if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_SYSTEM) || name.empty() || name[0] == '.') continue;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
      LogOnce(name, "リンクです");
      continue;
    }
    if (!IsSafeComponent(name, FaxJobRecord::kRequestFolder.span - 1)) {
      LogOnce(ControlBytesToBlanks(name), "フォルダ名が不正です");
      continue;
    }
    RequestReadError error = RequestReadError::None;
    auto request = ReadScannedRequest(outbox + "\\" + name + "\\" + kContentsFileName, name, &error, &seen);
    if (request) requests.push_back(std::move(request));
    else LogOnce(name, ReadErrorText(error));
  } while (FindNextFileA(search, &data));
  FindClose(search);
  g_known.swap(seen);  // folders gone are forgotten
  return requests;
}

}  // namespace

// --- Reading ----------------------------------------------------------------------------

bool IsSafeComponent(const std::string& name, size_t maxBytes) {
  if (name.empty() || name.size() > maxBytes || name[0] == '.') return false;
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

bool IsValidFaxNumber(const std::string& number) {
  if (number.empty() || number.size() > kMaxFaxNumberChars) return false;
  for (char c : number)
    if (!((c >= '0' && c <= '9') || std::strchr("*#+,()- ", c))) return false;
  return true;
}

void SendRequest::ParseFileList(const char* text) {
  arrFiles.clear();
  nDroppedNames = 0;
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
    std::string name(start, static_cast<size_t>(p - start));
    start = nullptr;
    // Every name stands for a file of the request folder.
    if (IsSafeComponent(name, kMaxImageNameBytes)) arrFiles.push_back(std::move(name));
    else ++nDroppedNames;
  }
}

std::unique_ptr<SendRequest> ParseSendRequest(const char* bytes, size_t size, const std::string& folder,
                                              RequestReadError* error) {
  RequestReadError local;
  RequestReadError& e = error ? *error : local;
  e = RequestReadError::None;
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
  if (!IsSafeComponent(r.strFolder, FaxJobRecord::kRequestFolder.span - 1) || !IsPlainFolder(folder)) return false;
  return WriteContentsFile((folder + "\\" + kContentsFileName).c_str(), RequestLine(r));
}

// --- Checks and the job ---------------------------------------------------------------------

std::string CheckRequestForSend(const SendRequest& r, const std::string& outbox) {
  if (!IsSafeComponent(r.strFolder, FaxJobRecord::kRequestFolder.span - 1)) return "フォルダ名が不正です";
  if (!IsValidFaxNumber(r.strFaxNumber)) return "FAX番号が不正です";
  const size_t n = ImagesToSend(r);
  if (n == 0) return "送信する画像がありません";
  const std::string folder = outbox + "\\" + r.strFolder;
  if (!IsPlainFolder(folder)) return "フォルダがありません";
  for (size_t i = 0; i < n; ++i) {
    const std::string path = folder + "\\" + r.arrFiles[i];
    if (path.size() > kMaxLibraryPath) return "パスが長すぎます";
    if (!IsPlainFile(path)) return "画像がありません";
  }
  return {};
}

BOOL MakeFaxJob(const SendRequest& request) {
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
    int status = 0;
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
      break;
    }
    const std::string number = request.strFaxNumber;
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
  if (failure) LogOnce(request.strFolder, failure);
  return result;
}

int ProcessSendRequests() {
  CAppCore* core = GetAppCore();
  if (!core || !core->AutoLogin()) return 0;
  int result = 0;
  if (g_bInitialSyncDone) SyncOutbox();
  const std::string outbox = core->m_szOutboxFolder;
  std::vector<std::unique_ptr<SendRequest>> requests = ScanOutbox(outbox);

  std::map<std::string, HandedOver> handedOver;
  bool handedOverRead = false;
  for (const auto& request : requests) {
    SendRequest& req = *request;
    if (req.nStatus != SENDREQ_NEW || req.nFileCount <= 0) continue;
    const std::string problem = CheckRequestForSend(req, outbox);
    if (!problem.empty()) {
      LogOnce(req.strFolder, problem.c_str());
      continue;
    }
    if (!handedOverRead) {
      if (!ReadHandedOver(&handedOver)) {
        WriteEventLog(EVENTLOG_NOTICE, "送信キューまたは送信履歴を読めないため、FAX送信依頼を受け付けません。");
        break;
      }
      handedOverRead = true;
    }
    if (auto it = handedOver.find(req.strFolder); it != handedOver.end()) {
      // Handed over before, and its write-back did not happen or was undone.
      if (it->second == HandedOver::Done) {
        LogOnce(req.strFolder, "既に送信済みです");
        continue;
      }
      req.nStatus = SENDREQ_SUBMITTED;
      if (WriteSendRequest(req)) {
        result = 1;
        SyncSaveFile(SYNC_FOLDER_OUTBOX, req.strFolder);
      }
      continue;
    }
    if (req.nDroppedNames > 0) LogOnce(req.strFolder, "不正なファイル名を除きました");
    if (!MakeFaxJob(req)) continue;
    // The fax goes out with its first pages only: said, so it is not taken for whole.
    if (req.nFileCount > kMaxRequestImages && req.arrFiles.size() > static_cast<size_t>(kMaxRequestImages))
      WriteEventLog(EVENTLOG_NOTICE, "FAX送信依頼の画像が%d枚を超えるため、先頭の%d枚だけを送信します。FILE[ %s ]",
                    kMaxRequestImages, kMaxRequestImages, req.strFolder.c_str());
    handedOver[req.strFolder] = HandedOver::Pending;
    req.nStatus = SENDREQ_SUBMITTED;
    if (!WriteSendRequest(req)) {
      // The job is queued: the next scan finds it there and writes status 1 then.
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
