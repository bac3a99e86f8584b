// The fax driver: attach, the fax-modem setting, the send queue, the history of
// sent and received faxes and tests of a job identifier. Records are FaxJobRecord;
// before a read the caller sets the record's size word to 0x0C00, and the driver
// refuses a record with any other size word (a non-zero result other than -15).
//
// Orders of calls the system keeps:
//  1. A new send job: OpenSendQueue (-15: RecoverSendQueue, OpenSendQueue again;
//     still not 0: stop), MakeJobId, BeginSendQueueUpdate, build the document and
//     the record, AddSendJob, EndSendQueueUpdate, CloseSendQueue; once the bracket
//     is open the last two are made also when building fails.
//  2. A finished send into the history: OpenHistory (not 0: RecoverHistory, open
//     again; still not 0: stop), copy of the job into the spool,
//     BeginHistoryUpdate, AddHistoryEntry; on -17: ReadHistoryEntry(0),
//     SetHistoryOption(1), DeleteHistoryEntry(0), SetHistoryOption(0), disposal
//     of the entry read, AddHistoryEntry again; EndHistoryUpdate, CloseHistory.
//  3. Reading the receptions: OpenHistory (not 0: nothing read, nothing closed),
//     GetHistoryCount (0: nothing read), ReadHistoryEntry 0, 1, 2 ... while 0,
//     CloseHistory.
//  4. The checked deletion inside order 2: ReadSendQueueEntry from 0 and then
//     ReadHistoryEntry from 0, each until a non-zero result, with no open, bracket
//     or close of its own.
// Calls may come from the user-interface thread and the sync worker; the brackets
// are the only ordering the system asks for.
#pragma once

#include "faxapi/fax_job_record.h"

// Results of the queue and history operations.
constexpr int KDWDRV_OK = 0;
constexpr int KDWDRV_NO_ENTRY = -15;      // no entry at the index; also: open needs a recovery
constexpr int KDWDRV_HISTORY_FULL = -17;  // AddHistoryEntry: no room left
constexpr int KDWDRV_ADD_AT_END = 0xFFFF;
constexpr int KDWDRV_JOBID_SEND = 83;
constexpr int KDWDRV_JOBID_SIZE = 19;

extern "C" {

int KdwDrvAttach();  // 0: the driver may be used
int KdwDrvDetach();
int KdwDrvFaxModemEnabled(int one, int zero);  // called (1, 0); 1 when the fax modem is in use

int KdwDrvOpenSendQueue(int zero);   // 0 open; -15: recover and open again
int KdwDrvCloseSendQueue(int zero);
int KdwDrvRecoverSendQueue();
int KdwDrvReadSendQueueEntry(int index, FaxJobRecord* record);  // 0 read; -15 past the last
int KdwDrvAddSendJob(int where, FaxJobRecord* record);          // where: 0xFFFF (append)
int KdwDrvBeginSendQueueUpdate();
int KdwDrvEndSendQueueUpdate();
int KdwDrvIsJobIdInSendQueue(const char* jobId);  // non-zero when an entry carries it

int KdwDrvOpenHistory(int zero);  // 0 open
int KdwDrvCloseHistory(int zero);
int KdwDrvRecoverHistory();
int KdwDrvReadHistoryEntry(int index, FaxJobRecord* record);  // 0 read; -15 past the last
int KdwDrvAddHistoryEntry(int where, FaxJobRecord* record);   // -17 when the history is full
int KdwDrvDeleteHistoryEntry(int index);
int KdwDrvGetHistoryCount();  // 16 bits wide
int KdwDrvBeginHistoryUpdate();
int KdwDrvEndHistoryUpdate();
int KdwDrvIsJobIdInHistory(const char* jobId);

// A new job identifier (at most 18 characters and the NUL) into buf; called (83, buf, 19).
int KdwDrvMakeJobId(int code, char* buf, int size);
// Set to 1 just before and to 0 just after DeleteHistoryEntry.
int KdwDrvSetHistoryOption(int on);

}
