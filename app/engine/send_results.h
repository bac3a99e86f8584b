// Send results. When the fax engine has finished a job it leaves a "*.res" file
// in its send-result folder; every cycle takes these files oldest first, writes
// each result into the Outbox request that asked for the fax (status 2, the
// result code, the time), saves and records it, puts the job into the send
// history and deletes the result file.
//
// A result file is deleted only once its request has been rewritten (or it has
// none); one that cannot be read or deleted is moved aside into the manager's
// own folder (kResultAsideFolder of the work folder) with an event, so it is not
// found again at once. At most kMaxResultsPerCycle files are taken a cycle. A
// result that was applied already (a cycle cut short before the file went) is
// neither recorded nor put into the history again.
//
// Sync worker only.
#pragma once

#include <set>
#include <string>

#include "app/engine/hand_overs.h"
#include "faxapi/kdw_ssio.h"
#include "platform/win/types.h"

constexpr int kMaxResultsPerCycle = 100;
constexpr const char* kResultAsideFolder = "CRVRES";

// The fields of a result row the manager uses, each read within the row.
struct SendResultFields {
  std::string faxNumber;      // field 11, for the event text
  std::string requestFolder;  // field 14
  bool folderValid = false;   // field 14 is one path component under the Outbox
  SYSTEMTIME time{};          // field 16, 14 digits
  int resultCode = 0;         // field 25, decimal; 0 when absent or empty
};
SendResultFields ReadSendResultFields(const SendResultRow* row);

enum class ApplyOutcome {
  Applied,        // the request holds the result (now or already) and was saved
  NoRequest,      // the request that asked for it is not there: the event was written
  RewriteFailed,  // the request is there but could not be rewritten
};
// The result goes to the request the job's hand-over mark names (journal,
// loaded), and only while it is that request (another one left under the same
// folder name is not); the mark is closed with it. A job no mark names goes
// only to a request of its folder still at status 1 that no other mark names.
ApplyOutcome ApplySendResult(const SendResultRow* row, HandOverJournal* journal);

// The oldest readable result file not in skip (5 attempts 500 ms apart while the
// oldest is still being written). 0 when there is none, the oldest stays locked,
// or the folder cannot be had (then the error event is written and the event
// log viewer is asked for).
BOOL FindReadyResultFile(char* out, int outSize, const std::set<std::string>& skip = {});

// Puts a finished job into the send history with a copy of its files in the
// spool. 0 when the history cannot be opened; 1 otherwise (also when the job
// is in the history already).
BOOL AddJobToSendHistory(const FaxJobRecord& record);

// Non-zero when at least one result was written into its request; 0 otherwise
// and when automatic login is off.
int ProcessSendResults();
