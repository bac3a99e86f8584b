#include "app/engine/receptions.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/engine/app_core.h"
#include "app/engine/app_flags.h"
#include "app/engine/cloud_files.h"
#include "app/engine/cycle_points.h"
#include "app/engine/event_once.h"
#include "app/engine/main_view.h"
#include "app/engine/reception_journal.h"
#include "app/engine/sync_request.h"
#include "app/engine/waiting_notices.h"
#include "faxapi/kdw_drv.h"
#include "faxapi/kdw_tif.h"
#include "faxserver/job_files.h"
#include "faxserver/page_images.h"
#include "foundation/record_files.h"
#include "foundation/settings.h"
#include "platform/win/error.h"
#include "platform/win/file.h"
#include "platform/win/handle.h"
#include "platform/win/time.h"
#include "syncapi/synchronizer.h"

namespace {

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

// The tick count of this run's last look at the history.
std::atomic<bool> g_looked{false};
std::atomic<DWORD> g_lookTick{0};

// The local time ms before the given one.
CompactDate Before(const CompactDate& date, DWORD ms) {
  SYSTEMTIME st{date.year, date.month, 0, date.day, date.hour, date.minute, date.second, 0};
  const std::int64_t at = win::LocalToEpochMs(st);
  if (at < 0) return date;
  win::EpochMsToLocal(at - static_cast<std::int64_t>(ms), &st);
  return CompactDateFromSystemTime(st);
}

// A date as one number that orders as the date does (the day of the week left out).
std::uint64_t TimeOrder(const CompactDate& d) {
  return ((((static_cast<std::uint64_t>(d.year) * 100 + d.month) * 100 + d.day) * 100 + d.hour) * 100 + d.minute) *
             100 +
         d.second;
}

std::string Join(const char* folder, const std::string& name) { return std::string(folder) + "\\" + name; }

// What one read of the history gives: the new receptions on the local modem
// (in history order), and whether every entry was read, with the keys of the
// receptions still there that the journal names.
struct HistoryRead {
  std::vector<ReceptionItem> found;
  bool complete = false;
  std::set<std::string> journalled;
};

HistoryRead ReadHistory(const CompactDate& after, const ReceptionJournal& journal) {
  HistoryRead out;
  if (KdwDrvOpenHistory(0) != KDWDRV_OK) return out;
  // A key is worked out only for a reception at a time the journal holds.
  std::set<std::uint64_t> times;
  for (const ReceptionJournal::Entry& e : journal.Entries()) times.insert(TimeOrder(e.time));
  const int count = KdwDrvGetHistoryCount();
  int read = 0;
  if (count != 0) {
    FaxJobRecord r = FaxJobRecord::ForRead();
    for (; read < kMaxHistoryEntries; ++read) {
      r.SetRecordSize(FaxJobRecord::kSizeWord);
      if (KdwDrvReadHistoryEntry(read, &r) != KDWDRV_OK) break;
      // Compared character by character: a trail byte is never taken for a letter.
      if (!r.IsReception() || !JobTextEqualNoCase(r.LineName().c_str(), kLocalModemLine)) continue;
      if (times.count(TimeOrder(r.Time()))) out.journalled.insert(ReceptionJournal::KeyOf(r));
      if (!IsNewReception(r.Time(), after)) continue;
      ReceptionItem& item = out.found.emplace_back();
      item.record = r;
    }
  }
  KdwDrvCloseHistory(0);
  out.complete = read == count;
  return out;
}

// Conversion errors that come from the received image itself: such a fax
// goes out without pages, as one whose image fails the check.
bool IsImageFault(int err) {
  return err == kPageErrFileQuery || err == kPageErrNoPages || err == kPageErrLoad || err == kPageErrBilevel ||
         err == kPageErrResample;
}

void JournalNotWritten(const CAppCore* core) {
  if (!FirstTimeInRun("reception\njournal-write")) return;
  WriteEventLog(EVENTLOG_WARNING, "受信FAXの配信記録を書けません。FILE[ %s\\%s ]", core->m_szWorkFolder,
                kReceptionJournalName);
}

// An image that cannot be opened now (held by another program, a right not
// yet given) is waited for: said once a run, tried at every cycle.
void ImageWaits(const ReceptionItem& item) {
  if (!FirstTimeInRun("reception\nimage-open"))
    return;
  WriteEventLog(EVENTLOG_WARNING, "受信FAXの画像を開けません。次の同期で再試行します。FAX[ %s ]。FILE[ %s ]",
                Stamp14(item.record.Time()).c_str(), item.record.DocumentPath().c_str());
}

bool IsDelivered(ReceptionJournal::State s) {
  return s == ReceptionJournal::State::Saved || s == ReceptionJournal::State::Notified;
}

// One reception through its states: journalled under a GUID, built and
// published, saved, then recorded. False while it is not delivered; *quiet
// set when it is delivered with nothing left to tell the devices.
bool Deliver(ReceptionItem* item, ReceptionJournal* journal, const std::string& key, CAppCore* core, bool* quiet) {
  *quiet = false;
  std::string guid;
  const ReceptionJournal::Entry* e = journal->Find(key);
  const bool begun = e != nullptr;  // in an earlier pass
  if (begun) {
    guid = e->guid;
  } else {
    // Nothing is written for a fax whose image is not to be had yet.
    if (CheckReceivedImage(item) == ImageCheck::Waits) {
      ImageWaits(*item);
      return false;
    }
    char buf[129] = {};
    CreateGuidString(buf, sizeof buf);
    if (!buf[0]) {
      if (FirstTimeInRun("reception\nguid"))
        WriteEventLog(EVENTLOG_WARNING, "受信FAXのフォルダ名を作れません。FAX[ %s ]", Stamp14(item->record.Time()).c_str());
      return false;
    }
    guid = buf;
    // Without the journal entry a later cycle could not know this item: none is made.
    if (!journal->Begin(key, guid, item->record.Time())) {
      JournalNotWritten(core);
      return false;
    }
    CyclePoint("reception-journalled");
  }
  const ReceptionJournal::State state = journal->Find(key)->state;
  const std::string published = Join(core->m_szInboxFolder, guid);
  DWORD attributes = 0;
  if (state == ReceptionJournal::State::Published && !EntryAttributes(published.c_str(), &attributes)) {
    // It stood in the Inbox on the disk, so the service may have had it: gone
    // now, the synchronizer took it away as the phone deleted it. Delivered;
    // made again it would come back to the phone.
    if (!journal->MarkSaved(key)) {
      JournalNotWritten(core);
      return false;
    }
    if (!core->HasActionRecord(ACTION_FAX_DELIVERED, guid))
      core->AddActionRecord(ACTION_FAX_DELIVERED, guid, g_pView.load());
    *quiet = true;
    return true;
  }
  // An item is published whole; one without its description is no item of ours
  // (a copy cut short elsewhere came over it) and is made again.
  if (!IsPlainFile(published + "\\" + kContentsFileName)) {
    if (!RemoveFolderTree(published.c_str())) return false;
    if (begun && CheckReceivedImage(item) == ImageCheck::Waits) {
      ImageWaits(*item);
      return false;
    }
    if (!ExportReceivedFax(item, guid.c_str())) return false;
  }
  if (state == ReceptionJournal::State::Building) {
    // The rename on the disk before the journal says published: a published
    // entry whose item is missing must mean the synchronizer took it away.
    // Until then no sync may see the item.
    if (!win::FlushFolder(core->m_szInboxFolder) || !journal->MarkPublished(key)) {
      RemoveFolderTree(published.c_str());
      JournalNotWritten(core);
      return false;
    }
  }
  CyclePoint("reception-published");
  if (!SyncSaveFile(SYNC_FOLDER_INBOX, guid)) return false;
  CyclePoint("reception-saved");
  // Until the journal knows it saved, the next cycle saves the same item once
  // more and records it then, so it is not counted as delivered (pushed,
  // LastDate moved) before the journal knows it.
  if (!journal->MarkSaved(key)) {
    JournalNotWritten(core);
    return false;
  }
  CyclePoint("reception-marked");
  // The saved state reaches the disk only later: an item begun in an earlier
  // run may have been recorded by a run whose saved state a power loss took
  // back. Recorded once all the same.
  if (!begun || !core->HasActionRecord(ACTION_FAX_DELIVERED, guid))
    core->AddActionRecord(ACTION_FAX_DELIVERED, guid, g_pView.load());
  return true;
}

// Opens the image as its reader will, shared with readers only: the failure's
// code when it does not open, else 0.
DWORD OpenFailure(const std::string& doc) {
  HANDLE h = CreateFileA(doc.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                         nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return error ? error : ERROR_ACCESS_DENIED;
  }
  CloseHandle(h);
  return 0;
}

// What is told of a fax delivered without its pages.
void NoPages(const ReceptionItem& item) {
  WriteEventLog(EVENTLOG_WARNING, "受信FAXの画像を読めないため、ページなしで配信します。FAX[ %s ]。FILE[ %s ]",
                Stamp14(item.record.Time()).c_str(), item.record.DocumentPath().c_str());
}

}  // namespace

BOOL IsNewReception(const CompactDate& date, const CompactDate& lastDate) {
  return !CompactDateLess(date, lastDate) && !CompactDateLess(Now(), date) ? TRUE : FALSE;
}

ImageCheck CheckReceivedImage(ReceptionItem* item) {
  item->hasPages = FALSE;
  item->pageCount = 0;
  const std::string doc = item->record.DocumentPath();
  if (doc.empty()) return ImageCheck::NoImage;
  // Gone, or no file at all, is for good; any other failure to open passes
  // (a virus scanner, a sharing conflict, a right the fax server gives later).
  if (const DWORD error = OpenFailure(doc)) {
    const DWORD attributes = GetFileAttributesA(doc.c_str());
    const bool gone = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
                      (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY));
    return gone ? ImageCheck::NoImage : ImageCheck::Waits;
  }
  WORD type = KdwTifGetFileType(doc.c_str());
  if (type == KDWTIF_FORMAT_NONE) return ImageCheck::NoImage;
  WORD pages = KdwTifGetPageCount(doc.c_str(), type);
  if (pages == 0) return ImageCheck::NoImage;
  // The page conversion itself is the real test of the image (only the pages it
  // wrote are listed), so no trial conversion of the whole image comes first.
  item->hasPages = TRUE;
  item->pageCount = pages;
  return ImageCheck::Pages;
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
      // is made again next cycle rather than delivered without its pages. So
      // is an image that could not be read because it no longer opened.
      if (!IsImageFault(err) || OpenFailure(item->record.DocumentPath())) {
        RemoveFolderTree(staging.c_str());
        if (IsImageFault(err)) {
          ImageWaits(*item);
        } else if (FirstTimeInRun("reception\npages\n" + std::to_string(err))) {
          // Retried every cycle: said once a run for each cause.
          WriteEventLog(EVENTLOG_WARNING, "受信FAXのページ画像を書けません。FAX[ %s ]。ERROR[ %d ]",
                        Stamp14(item->record.Time()).c_str(), err);
        }
        return false;
      }
    }
  }
  const FaxJobRecord& r = item->record;
  const std::string line = InboxItemLine(r.SenderName(), pages, r.InfoWord(), r.Time());
  bool ok = WriteStagedContentsFile((staging + "\\" + kContentsFileName).c_str(), line);
  if (ok) CyclePoint("reception-staged");
  // The pages and the description reach the disk, with the folder that names
  // them, before the rename can: after a power loss a published item is whole.
  ok = ok && win::FlushFolderContents(staging.c_str());
  if (ok) CyclePoint("reception-flushed");
  // One rename publishes the item whole: the synchronizer never sees half of it.
  ok = ok && MoveFileA(staging.c_str(), target.c_str());
  if (!ok) {
    RemoveFolderTree(staging.c_str());
    if (FirstTimeInRun("reception\ninbox"))
      WriteEventLog(EVENTLOG_WARNING, "受信FAXを同期フォルダに書けません。FILE[ %s ]", target.c_str());
    return false;
  }
  if (pages == 0) NoPages(*item);
  return true;
}

void PublishStandingReceptions() {
  CAppCore* core = GetAppCore();
  if (!core || !core->m_szWorkFolder[0]) return;
  ReceptionJournal journal(Join(core->m_szWorkFolder, kReceptionJournalName));
  if (!journal.Load()) return;  // the cycle says so when it delivers
  bool flushed = false, marked = false;
  for (const ReceptionJournal::Entry& e : journal.Entries()) {
    if (e.state != ReceptionJournal::State::Building) continue;
    if (!IsPlainFile(Join(core->m_szInboxFolder, e.guid) + "\\" + kContentsFileName)) continue;
    if (!flushed && !(flushed = win::FlushFolder(core->m_szInboxFolder))) return;
    const bool ok = journal.MarkPublished(e.key);
    marked = marked || ok;
    if (!ok) JournalNotWritten(core);
  }
  if (marked && !journal.Flush()) JournalNotWritten(core);
}

int ProcessReceptions() {
  CAppCore* core = GetAppCore();
  if (!core || !core->AutoLogin()) return 0;
  ReceptionJournal journal(Join(core->m_szWorkFolder, kReceptionJournalName));
  if (!journal.Load()) {
    if (FirstTimeInRun("reception\njournal-read"))
      WriteEventLog(EVENTLOG_WARNING, "受信FAXの配信記録を読めません。FILE[ %s\\%s ]", core->m_szWorkFolder,
                    kReceptionJournalName);
    SetWaiting(WaitingCause::Receptions, "受信FAXの配信記録を読めません");
    Guide(GuideColour::Blue, IdleGuideText());
    return 1;
  }
  // The scratch folder holds only what a cycle cut short left: staging folders
  // (rebuilt from the journal when needed).
  EmptyFolder(core->m_szTempFolder);
  // A watermark later than now (the clock ran ahead and was put right) would
  // hold back every fax until the clock caught up. It goes back to the last
  // look at the history in this run, as the clock counts now (so a fax of the
  // minute between is kept), or to now at a run's first look, as at the start;
  // the journal keeps what was delivered from going out again.
  CompactDate floor = core->LastDate();
  if (const CompactDate now = Now(); CompactDateLess(now, floor)) {
    floor = g_looked ? Before(now, GetTickCount() - g_lookTick.load()) : now;
    if (!journal.SetWatermark(floor)) JournalNotWritten(core);
    core->SetLastDate(floor);
  }

  const DWORD lookTick = GetTickCount();
  HistoryRead history = ReadHistory(floor, journal);
  g_lookTick = lookTick;
  g_looked = true;
  // Receptions gone from the history cannot come back: what the journal keeps
  // of them once they were delivered goes (with the next change of the file).
  if (history.complete)
    journal.Forget([&](const ReceptionJournal::Entry& e) {
      return e.state == ReceptionJournal::State::Notified && !history.journalled.count(e.key);
    });
  std::vector<ReceptionItem>& found = history.found;
  // Receptions at the watermark's own second are looked at again: those the
  // journal has settled leave nothing to do (no sync, no push).
  const bool work = std::any_of(found.begin(), found.end(), [&](const ReceptionItem& item) {
    const ReceptionJournal::Entry* e = journal.Find(ReceptionJournal::KeyOf(item.record));
    return !e || e->state != ReceptionJournal::State::Notified || CompactDateLess(floor, item.record.Time());
  });
  int waitingCount = 0;
  if (work) {
    if (g_bInitialSyncDone) SyncInbox();
    std::set<std::string> quiet;  // delivered with nothing to tell the devices
    for (ReceptionItem& item : found) {
      const std::string key = ReceptionJournal::KeyOf(item.record);
      const ReceptionJournal::Entry* e = journal.Find(key);
      if (e && e->state == ReceptionJournal::State::Saved && !core->HasActionRecord(ACTION_FAX_DELIVERED, e->guid)) {
        // Saved, but not settled before a power loss, which may also have taken
        // the record (it reaches the disk just before the settling).
        core->AddActionRecord(ACTION_FAX_DELIVERED, e->guid, g_pView.load());
      }
      if (e && IsDelivered(e->state)) continue;  // delivered before
      const CompactDate& t = item.record.Time();
      char text[96];
      std::snprintf(text, sizeof text, "稼動 ( FAX受信処理: %04d/%02d/%02d %02d:%02d:%02d )", t.year, t.month, t.day,
                    t.hour, t.minute, t.second);
      Guide(GuideColour::Green, text);
      bool silent = false;
      if (Deliver(&item, &journal, key, core, &silent) && silent) quiet.insert(key);
      Sleep(kExportPauseMs);
    }
    if (IMainView* view = g_pView.load()) view->SetClientRowImage(0, false);
    // Every item published is known so on the disk before a sync can take it
    // away (the phone deleted it); without that, no sync.
    if (journal.Flush()) {
      SyncInbox();
    } else {
      JournalNotWritten(core);
    }
    bool notify = false;
    for (const ReceptionJournal::Entry& e : journal.Entries())
      notify = notify || (e.state == ReceptionJournal::State::Saved && !quiet.count(e.key));
    if (notify) {
      SyncPushNotify();
      CyclePoint("reception-pushed");
    }

    // LastDate moves to the newest delivered reception before the earliest
    // one still waiting, never past a reception that was not delivered.
    std::optional<CompactDate> waiting, newest;
    for (const ReceptionItem& item : found) {
      const ReceptionJournal::Entry* e = journal.Find(ReceptionJournal::KeyOf(item.record));
      if (e && IsDelivered(e->state)) continue;
      ++waitingCount;
      if (!waiting || CompactDateLess(item.record.Time(), *waiting)) waiting = item.record.Time();
    }
    for (const ReceptionItem& item : found) {
      const CompactDate t = item.record.Time();
      if (waiting && !CompactDateLess(t, *waiting)) continue;
      if (!newest || CompactDateLess(*newest, t)) newest = t;
    }
    // The records of the cycle on the disk before the journal says notified,
    // after which they are never looked for again.
    if (!FlushActionIndex() && FirstTimeInRun("reception\nrecords-flush"))
      WriteEventLog(EVENTLOG_WARNING, "動作記録をディスクに書き込めません。FILE[ %s ]", InitActionIndexPath());
    // One change of the journal for the pushes made and the new watermark.
    const bool advance = newest && CompactDateLess(floor, *newest);
    if (journal.Settle(advance ? newest : std::nullopt)) {
      if (advance) {
        CyclePoint("reception-watermark");
        core->SetLastDate(*newest);
      }
    } else {
      JournalNotWritten(core);
    }
  }
  char what[64] = {};
  if (waitingCount > 0) std::snprintf(what, sizeof what, "配信待ちの受信FAX %d件", waitingCount);
  SetWaiting(WaitingCause::Receptions, what);
  Guide(GuideColour::Blue, IdleGuideText());
  return 1;
}
