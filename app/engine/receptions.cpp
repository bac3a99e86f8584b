#include "app/engine/receptions.h"

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "app/engine/app_core.h"
#include "app/engine/app_flags.h"
#include "app/engine/cloud_files.h"
#include "app/engine/cycle_points.h"
#include "app/engine/main_view.h"
#include "app/engine/reception_journal.h"
#include "app/engine/sync_request.h"
#include "app/synchronizer.h"
#include "faxapi/kdw_drv.h"
#include "faxapi/kdw_tif.h"
#include "faxserver/job_files.h"
#include "faxserver/page_images.h"
#include "foundation/record_files.h"
#include "foundation/settings.h"
#include "platform/win/file.h"
#include "platform/win/time.h"

namespace {

constexpr const char* kIdleText = "稼動 ( 監視中 )";
constexpr DWORD kExportPauseMs = 1000;
constexpr int kReceivedDpi = 200;
constexpr int kMaxHistoryEntries = 0x10000;

void Guide(GuideColour colour, const std::string& text) {
  if (IMainView* view = g_pView.load()) view->SetGuideText(colour, text);
}

CompactDate Now() {
  SYSTEMTIME st;
  GetLocalTime(&st);
  return CompactDateFromSystemTime(st);
}

std::string Join(const char* folder, const std::string& name) { return std::string(folder) + "\\" + name; }

// The new receptions on the local modem, in history order.
std::vector<ReceptionItem> ReadNewReceptions(const CompactDate& after) {
  std::vector<ReceptionItem> found;
  if (KdwDrvOpenHistory(0) != KDWDRV_OK) return found;
  if (KdwDrvGetHistoryCount() != 0) {
    FaxJobRecord r = FaxJobRecord::ForRead();
    for (int i = 0; i < kMaxHistoryEntries; ++i) {
      r.SetRecordSize(FaxJobRecord::kSizeWord);
      if (KdwDrvReadHistoryEntry(i, &r) != KDWDRV_OK) break;
      // Compared character by character: a trail byte is never taken for a letter.
      if (!r.IsReception() || !JobTextEqualNoCase(r.LineName().c_str(), kLocalModemLine)) continue;
      if (!IsNewReception(r.Time(), after)) continue;
      ReceptionItem& item = found.emplace_back();
      item.record = r;
    }
  }
  KdwDrvCloseHistory(0);
  return found;
}

// Conversion errors that come from the received image itself: such a fax
// goes out without pages, as one whose image fails the check.
bool IsImageFault(int err) {
  return err == kPageErrFileQuery || err == kPageErrNoPages || err == kPageErrLoad || err == kPageErrBilevel ||
         err == kPageErrResample;
}

void ClearScratchFolder(const char* folder) {
  WIN32_FIND_DATAA data;
  HANDLE search = FindFirstFileA((std::string(folder) + "\\*").c_str(), &data);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    const std::string path = Join(folder, data.cFileName);
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !(data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
      RemoveFolderTree(path.c_str());
    else
      DeleteFileA(path.c_str());
  } while (FindNextFileA(search, &data));
  FindClose(search);
}

void JournalNotWritten(const CAppCore* core) {
  WriteEventLog(EVENTLOG_WARNING, "受信FAXの配信記録を書けません。FILE[ %s\\%s ]", core->m_szWorkFolder,
                kReceptionJournalName);
}

// One reception through its states: journalled under a GUID, built and
// published, saved, then recorded. False while it is not delivered.
bool Deliver(ReceptionItem* item, ReceptionJournal* journal, const std::string& key, CAppCore* core) {
  std::string guid;
  if (ReceptionJournal::Entry* e = journal->Find(key)) {
    guid = e->guid;
  } else {
    char buf[129] = {};
    CreateGuidString(buf, sizeof buf);
    if (!buf[0]) {
      WriteEventLog(EVENTLOG_WARNING, "受信FAXのフォルダ名を作れません。FAX[ %s ]", Stamp14(item->record.Time()).c_str());
      return false;
    }
    guid = buf;
    journal->Add(key, guid, item->record.Time());
    if (!journal->Save()) {
      // Without the journal entry a later cycle could not know this item: none is made.
      journal->Entries().pop_back();
      JournalNotWritten(core);
      return false;
    }
    CyclePoint("reception-journalled");
  }
  // An item is published whole; one without its description is no item of ours
  // (a copy cut short elsewhere came over it) and is made again.
  const std::string published = Join(core->m_szInboxFolder, guid);
  if (!IsPlainFile(published + "\\" + kContentsFileName)) {
    if (!RemoveFolderTree(published.c_str())) return false;
    CheckReceivedImage(item);
    if (!ExportReceivedFax(item, guid.c_str())) return false;
  }
  CyclePoint("reception-published");
  if (!SyncSaveFile(SYNC_FOLDER_INBOX, guid)) return false;
  CyclePoint("reception-saved");
  ReceptionJournal::Entry* entry = journal->Find(key);
  entry->state = ReceptionJournal::State::Saved;
  if (!journal->Save()) {
    // The file still says "being made": the next cycle saves the same item once
    // more and records it then, so it is neither recorded twice nor counted as
    // delivered (pushed, LastDate moved) before the journal knows it.
    entry->state = ReceptionJournal::State::Building;
    JournalNotWritten(core);
    return false;
  }
  CyclePoint("reception-marked");
  core->AddActionRecord(ACTION_FAX_DELIVERED, guid, g_pView.load());
  return true;
}

}  // namespace

BOOL IsNewReception(const CompactDate& date, const CompactDate& lastDate) {
  return CompactDateLess(lastDate, date) && !CompactDateLess(Now(), date) ? TRUE : FALSE;
}

void CheckReceivedImage(ReceptionItem* item) {
  item->hasPages = FALSE;
  item->pageCount = 0;
  const std::string doc = item->record.DocumentPath();
  if (doc.empty() || !FileExists(doc.c_str())) return;
  WORD type = KdwTifGetFileType(doc.c_str());
  if (type == KDWTIF_FORMAT_NONE) return;
  WORD pages = KdwTifGetPageCount(doc.c_str(), type);
  if (pages == 0) return;
  // The page conversion itself is the real test of the image (only the pages it
  // wrote are listed), so no trial conversion of the whole image comes first.
  item->hasPages = TRUE;
  item->pageCount = pages;
}

bool ExportReceivedFax(ReceptionItem* item, const char* guid) {
  CAppCore* core = GetAppCore();
  if (!core || !guid || !*guid) return false;
  const std::string staging = Join(core->m_szTempFolder, guid);
  const std::string target = Join(core->m_szInboxFolder, guid);
  RemoveFolderTree(staging.c_str());
  if (!CreateDirectoryA(staging.c_str(), nullptr)) return false;
  CyclePoint("reception-staging");
  int pages = 0;
  item->jpegTemplate[0] = '\0';
  if (item->hasPages && item->pageCount > 0) {
    const std::string pattern = staging + "\\" + kInboxPagePattern;
    int err = kPageErrOpenJpeg;  // a pattern that does not fit names no page
    bool converted = false;
    if (pattern.size() < sizeof item->jpegTemplate) {
      std::snprintf(item->jpegTemplate, sizeof item->jpegTemplate, "%s", pattern.c_str());
      // All pages or none: only what was written is listed.
      converted =
          ConvertTiffToJpegPages(item->record.DocumentPath().c_str(), item->jpegTemplate, kReceivedDpi, &err, &pages);
    }
    if (!converted) {
      pages = 0;
      // A full disk or a folder that takes no file is no fault of the fax: it
      // is made again next cycle rather than delivered without its pages.
      if (!IsImageFault(err)) {
        RemoveFolderTree(staging.c_str());
        WriteEventLog(EVENTLOG_WARNING, "受信FAXのページ画像を書けません。FAX[ %s ]。ERROR[ %d ]",
                      Stamp14(item->record.Time()).c_str(), err);
        return false;
      }
    }
  }
  const FaxJobRecord& r = item->record;
  const std::string line = InboxItemLine(r.SenderName(), pages, r.InfoWord(), r.Time());
  bool ok = WriteContentsFile((staging + "\\" + kContentsFileName).c_str(), line);
  if (ok) CyclePoint("reception-staged");
  // One rename publishes the item whole: the synchronizer never sees half of it.
  ok = ok && MoveFileA(staging.c_str(), target.c_str());
  if (!ok) {
    RemoveFolderTree(staging.c_str());
    WriteEventLog(EVENTLOG_WARNING, "受信FAXを同期フォルダに書けません。FILE[ %s ]", target.c_str());
  }
  return ok;
}

int ProcessReceptions() {
  CAppCore* core = GetAppCore();
  if (!core || !core->AutoLogin()) return 0;
  ReceptionJournal journal(Join(core->m_szWorkFolder, kReceptionJournalName));
  if (!journal.Load()) {
    WriteEventLog(EVENTLOG_WARNING, "受信FAXの配信記録を読めません。FILE[ %s\\%s ]", core->m_szWorkFolder,
                  kReceptionJournalName);
    Guide(GuideColour::Blue, kIdleText);
    return 1;
  }
  // The scratch folder holds only what a cycle cut short left: staging folders
  // (rebuilt from the journal when needed).
  ClearScratchFolder(core->m_szTempFolder);
  CompactDate floor = core->LastDate();
  if (journal.Watermark() && CompactDateLess(floor, *journal.Watermark())) floor = *journal.Watermark();

  std::vector<ReceptionItem> found = ReadNewReceptions(floor);
  if (!found.empty()) {
    if (g_bInitialSyncDone) SyncInbox();
    for (ReceptionItem& item : found) {
      const std::string key = ReceptionJournal::KeyOf(item.record);
      const ReceptionJournal::Entry* e = journal.Find(key);
      if (e && e->state != ReceptionJournal::State::Building) continue;  // delivered before
      const CompactDate& t = item.record.Time();
      char text[96];
      std::snprintf(text, sizeof text, "稼動 ( FAX受信処理: %04d/%02d/%02d %02d:%02d:%02d )", t.year, t.month, t.day,
                    t.hour, t.minute, t.second);
      Guide(GuideColour::Green, text);
      Deliver(&item, &journal, key, core);
      Sleep(kExportPauseMs);
    }
    if (IMainView* view = g_pView.load()) view->SetClientRowImage(0, false);
    SyncInbox();
    bool notify = false;
    for (ReceptionJournal::Entry& e : journal.Entries()) {
      if (e.state == ReceptionJournal::State::Saved) {
        e.state = ReceptionJournal::State::Notified;
        notify = true;
      }
    }
    if (notify) {
      SyncPushNotify();
      CyclePoint("reception-pushed");
    }

    // LastDate moves to the newest delivered reception before the earliest
    // one still waiting, never past a reception that was not delivered.
    std::optional<CompactDate> waiting, newest;
    for (const ReceptionItem& item : found) {
      const ReceptionJournal::Entry* e = journal.Find(ReceptionJournal::KeyOf(item.record));
      if ((!e || e->state == ReceptionJournal::State::Building) &&
          (!waiting || CompactDateLess(item.record.Time(), *waiting)))
        waiting = item.record.Time();
    }
    for (const ReceptionItem& item : found) {
      const CompactDate t = item.record.Time();
      if (waiting && !CompactDateLess(t, *waiting)) continue;
      if (!newest || CompactDateLess(*newest, t)) newest = t;
    }
    // One write for the pushes made and the new watermark.
    const bool advance = newest && CompactDateLess(floor, *newest);
    if (advance) journal.SetWatermark(*newest);
    if ((notify || advance) && journal.Save() && advance) {
      CyclePoint("reception-watermark");
      core->SetLastDate(*newest);
    }
  }
  Guide(GuideColour::Blue, kIdleText);
  return 1;
}
