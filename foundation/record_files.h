// The two record files in the fax server's data folder: the action index
// KDWCRV.IDX (one line per action) and the event log KDWCRV.LOG (one line per
// event). Both are quoted comma-separated CP932 lines with CR LF, at most 10000
// lines each. Writers open the file exclusively and retry while another handle
// holds it (91 attempts 2000 ms apart); loaders share it with readers only and
// wait the same way. An open that fails for any other cause fails at once. Appends and loads are safe from any thread; a reader belongs
// to the thread that loads it.
#pragma once

#include <span>

#include "foundation/action_record.h"
#include "foundation/darray.h"
#include "foundation/reader.h"
#include "platform/win/types.h"

enum EventLogLevel {
  EVENTLOG_ERROR = 1,
  EVENTLOG_WARNING = 2,
  EVENTLOG_NOTICE = 3,
  EVENTLOG_INFO = 4,
  EVENTLOG_DEVELOP = 5,
};

constexpr int kRecordFileMaxLines = 10000;
constexpr int kRecordFileAttempts = 91;
constexpr DWORD kRecordFileRetryMs = 2000;

// One line of the action index; the pointers point into the reader's text and are
// null for a field that was absent or empty.
struct ActionIndexEntry {
  int nType;
  char* pStamp;  // 12 digits YYYYMMDDhhmm
  int nAction;   // ActionKind
  char* pText;
};

// One line of the event log; the level stays text.
struct EventLogEntry {
  char* pLevel;
  char* pStamp;  // 17 digits YYYYMMDDhhmmssmmm
  char* pMessage;
};

// A record file loaded whole. Zero it before the first load; entries are valid
// until its release function.
struct RecordFileReader {
  char szPath[261];
  char* pText;       // the whole file; the entries point into it
  int nSize;         // bytes of text after the end normalisation
  DArray* pEntries;  // ActionIndexEntry or EventLogEntry elements
  int nCount;
};

// Appends one line (length bytes, its CR LF included) to the record file at path,
// keeping the file to at most 10000 lines: with 10000 or more, only the last 9999
// old lines stay (that cut-back replaces the file through a temporary file). A final
// 0x1A goes. An old last line without its line end gets one when it is a whole
// record line of as many fields as the new one (every field quoted); any other is
// half a line that a write cut short left (every line written here ends in CR LF),
// and the new line takes its place. 1 on success; 0 at once for an empty path or a
// folder, after the last attempt when the file stays held elsewhere, and when its
// size or content cannot be read; a write that fails puts the old end back, so the
// file keeps its old length and content.
int AppendRecordLine(const char* path, const char* line, int length);

// Appends one index line: type, the local time's year to minute, action and text.
// Control bytes of the text become blanks; a line longer than 1023 bytes is cut at
// a character boundary and keeps its CR LF. 1 or 0.
int AppendActionRecord(int type, const SYSTEMTIME* time, int action, const char* text);
// Puts what AppendActionRecord wrote since the last call on the disk (appends are
// not flushed one by one), with the folder's entry of an index an append created.
// 1 when done or nothing was owed, else 0 (owed still).
int FlushActionIndex();
// Replaces the whole index by one line per record (null entries skipped), oldest
// first. The text is built first, then written to a temporary file that is renamed
// over the index while the index is held exclusively; on any failure the old index
// stays whole. A record without a full date and time gets an empty stamp. 1 or 0.
int RewriteActionIndex(std::span<const ActionRecord* const> records);
// 1 with the entries loaded (none for a missing, empty or folder path, without any
// progress report; a last line without its line end that is not a whole record is
// half a line, left out, as the next append leaves it out), or 0 with the reader released and the ReaderError in *error: 1
// the file stayed held elsewhere (or its path is over 260 bytes), 3 its size or
// content was not readable, 5 a control byte, 6 a line of more than four fields,
// 10 memory. A failed load keeps no entries. error and progress may be null.
int LoadActionIndex(RecordFileReader* reader, const char* path, int* error, const ProgressCallback* progress);
// Reports 100, frees the entries and the text, sets *error to 0; returns 1.
int FreeActionIndex(RecordFileReader* reader, int* error, const ProgressCallback* progress);

// Formats a message (printf style, cut at 511 bytes on a character boundary),
// stamps it with the local time to the millisecond and appends it to the event log.
// Control bytes become blanks. 1 or 0.
int WriteEventLog(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Length of the path of KDWCRV.LOG in the data folder, written to buffer; 0 with an
// empty buffer when the folder is not known or the path does not fit.
int GetEventLogPath(char* buffer, int size);
// As LoadActionIndex, with EventLogEntry entries of at most three fields.
int LoadEventLog(RecordFileReader* reader, const char* path, int* error, const ProgressCallback* progress);
// Frees the entries and the text, sets *error to 0; returns 1.
int FreeEventLog(RecordFileReader* reader, int* error);

// The module's paths of the two files, built once (thread-safely) on first use;
// empty when the data folder is not known.
const char* InitActionIndexPath();
const char* InitEventLogPath();
