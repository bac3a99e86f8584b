// Received faxes to the cloud Inbox. Every cycle looks in the fax driver's
// history for receptions on the local modem after the LastDate watermark and
// not after now; each becomes an Inbox item named by a new GUID (the pages as
// "Image%03d.jpg" and a Contents.tsv), saved to the service and recorded as an
// action, one second apart; then the Inbox is synced, the devices get a push
// and LastDate moves on.
//
// Exactly once: an item is built in a staging folder of the scratch folder,
// flushed to the disk with it and renamed into the Inbox whole, the Inbox
// flushed, then marked published; the journal (reception_journal.h) names each
// reception's item from before it is built until LastDate has passed it, so a
// failed save is retried with the same item, a delivered one is never made
// again, and one the synchronizer took away (the phone deleted it) stays gone.
// LastDate moves only to the newest reception before the earliest one not yet
// delivered; receptions sharing one time, also with LastDate, are told apart by
// the journal.
//
// Sync worker only; the status line and the action rows go through g_pView.
#pragma once

#include "faxapi/fax_job_record.h"
#include "platform/win/types.h"

constexpr const char* kLocalModemLine = "ローカルモデム";

// One reception to deliver.
struct ReceptionItem {
  FaxJobRecord record;      // the history entry
  BOOL hasPages = FALSE;    // the image passed the check
  int pageCount = 0;
  char jpegTemplate[261] = {};  // the page pattern, empty until the export
};

// 1 when lastDate <= date <= the local time now. A fax server stamps a fax when
// its reception starts and lists it when it ends, so one stamped in the second
// of the newest delivered reception may enter the history after the look that
// delivered that one; the journal tells which of them were delivered.
BOOL IsNewReception(const CompactDate& date, const CompactDate& lastDate);

// The image check: the record's image opens and is a document with pages
// (hasPages, pageCount); whether its pages convert is told by the export.
// NoImage: no path, no file there, or a file that is no fax image (delivered
// without pages); Waits: the file is there but does not open now (held by
// another program, a right not yet given), tried again at the next cycle.
enum class ImageCheck { Pages, NoImage, Waits };
ImageCheck CheckReceivedImage(ReceptionItem* item);

// Builds the reception's item under the name guid and publishes it in the Inbox:
// the pages actually written, Contents.tsv, both flushed with the folder, then
// the whole folder renamed in.
// An image the conversion cannot read goes out without pages (with an event);
// pages that cannot be written (a full disk, a folder in the way) and an image
// that no longer opens fail the export. False with nothing left (neither the
// staging folder nor an Inbox item) on any failure.
bool ExportReceivedFax(ReceptionItem* item, const char* guid);

// Before a run's first sync of the Inbox: the receptions begun whose item
// stands whole in the Inbox (a run ended between the rename and the journal's
// line) are marked published, on the disk, so that an item the sync takes away
// because the phone deleted it is never made again.
void PublishStandingReceptions();

// 0 when automatic login is off, else 1 (the cycle does not use it).
int ProcessReceptions();
