// Send requests to fax jobs. A client app leaves a folder in the Outbox with a
// Contents.tsv (status 0) and the images to send; when the cycle scans the
// Outbox, each new request becomes one fax document in the spool and one job in
// the fax server's send queue, its status becomes 1 and it is saved back.
//
// Every field comes from a client app and is checked before anything is made:
// the Contents.tsv (at most 64 KiB), the folder and image names (one path
// component, no control bytes, not hidden, no link), the fax number, the lengths
// the job record and the imaging library take. A request already handed to the
// fax server -- in the send queue, in the history, or sent with its result file
// not yet taken -- is never queued again, whatever its Contents.tsv says; one
// that cannot be taken is logged once per run and change, then left as it is.
//
// Sync worker only.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/win/types.h"

enum SendRequestStatus {
  SENDREQ_NEW = 0,
  SENDREQ_SUBMITTED = 1,
  SENDREQ_DONE = 2,
};

constexpr size_t kMaxRequestFileBytes = 64 * 1024;
constexpr int kMaxRequestImages = 100;
constexpr size_t kMaxFaxNumberChars = 40;
constexpr size_t kMaxLibraryPath = 259;  // a path the fax server's libraries take, without its NUL
constexpr size_t kMaxImageNameBytes = 260;

// One request as read from its Contents.tsv (CP932).
struct SendRequest {
  std::string strFolder;     // the request folder's name
  std::string strFaxNumber;  // column 1
  std::string strName;       // column 2
  int nFileCount = 0;        // column 3
  int nStatus = 0;           // column 5, SendRequestStatus
  int nResultCode = 0;       // column 6
  std::string strDateTime;   // column 7
  std::vector<std::string> arrFiles;  // column 4
  int nDroppedNames = 0;     // names of column 4 left out as unsafe

  // Fills arrFiles from column 4: names between double quotes (a CP932 lead
  // byte and the byte after it are one character); a name of 1 to 260 bytes is
  // kept unless it holds "\", "/", ":" or a control byte, starts with "." (so
  // also "." and ".."), each left out and counted in nDroppedNames; two quotes in
  // a row open a new name at the byte after the second; everything outside
  // quotes is skipped.
  void ParseFileList(const char* text);
};

enum class RequestReadError {
  None,
  Missing,      // no Contents.tsv (or a link or folder in its place)
  Unreadable,
  TooLarge,     // over kMaxRequestFileBytes
  Empty,        // empty, or nothing left after the conversion
  BadTable,     // not a table: a control byte, more than seven fields
  NoRow,
};

// The request in the UTF-8 bytes of a Contents.tsv: converted to CP932, read as
// a table, its first row taken (absent columns give empty text and 0; numbers
// are read as decimal, clamped to the int range). Null with *error set when
// there is none.
std::unique_ptr<SendRequest> ParseSendRequest(const char* bytes, size_t size, const std::string& folder,
                                              RequestReadError* error);
// The same from the file at path (opened for shared reading; a link is not followed).
std::unique_ptr<SendRequest> ReadSendRequest(const char* path, const std::string& folder,
                                             RequestReadError* error = nullptr);

// One path component a client app may name: 1 to maxBytes bytes, no control
// byte, no "\", "/" or ":", not starting with "." (hidden, and so neither "."
// nor ".."), CP932 lead bytes kept with their trail byte.
bool IsSafeComponent(const std::string& name, size_t maxBytes);
// A fax number: 1 to 40 of the digits, "*#+,()-" and blanks.
bool IsValidFaxNumber(const std::string& number);

// The request's Contents.tsv text as it is written back (CP932).
std::string RequestLine(const SendRequest& request);
// Writes the request's Contents.tsv anew through a temporary file; false on failure.
bool WriteSendRequest(const SendRequest& request);

// Why a new request cannot be queued; empty when it can. outbox: the Outbox folder.
std::string CheckRequestForSend(const SendRequest& request, const std::string& outbox);

// Request folders the fax server holds: named by a send-queue entry, a history
// entry, or the row of a send-result file not yet taken.
std::set<std::string> RequestFoldersHandedOver();

// Builds the request's document and hands its job to the send queue; 1 when the
// job is in the queue. Every step is checked: on any failure nothing is queued,
// the document is removed and nothing is recorded. The request's images must
// have passed CheckRequestForSend.
BOOL MakeFaxJob(const SendRequest& request);

// 1 when at least one request was handed over and written back, else 0 (also
// 0 when automatic login is off).
int ProcessSendRequests();
