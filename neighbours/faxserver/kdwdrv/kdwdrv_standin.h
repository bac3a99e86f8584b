// What the stand-in driver offers beyond the operations the manager calls: the
// fax engine's removal of a job it has sent, and a failure switch for tests.
// Stand-in programs and tests only.
#pragma once

#include "faxapi/fax_job_record.h"

extern "C" {

// Removes the first send-queue entry equal to record, byte for byte (inside the
// queue's open and update bracket). 0; -15 when no entry is; -1 when the queue is
// not open or cannot be written.
int KdwDrvStandInRemoveSendJob(const FaxJobRecord* record);

// Test switch, for a failure a file on disk cannot be made to show: reading
// the history entry at index fails (-1) as an unreadable store would; -1
// switches it off.
void KdwDrvStandInFailHistoryRead(int index);

}

// Settings of the driver in the fax server's settings (KdwEnv):
//   [Modem]   UseFaxModem = 1   the fax modem is in use (1 when absent)
//   [History] MaxEntries  = 1000  entries before AddHistoryEntry gives -17
// With the environment variable KDW_DRV_TRACE naming a file, every call is
// appended to it as one line "Name(arguments) = result", for tests of call orders.
