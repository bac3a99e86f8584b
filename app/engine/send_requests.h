// Send requests to fax jobs. A client app leaves a folder in the Outbox with a
// Contents.tsv (status 0) and the images to send; when the cycle scans the
// Outbox, each new request becomes one fax document in the spool and one job in
// the fax server's send queue, its status becomes 1 and it is saved back.
//
// Every field comes from a client app and is checked before anything is made:
// the Contents.tsv (at most 64 KiB, UTF-8; a byte-order mark is skipped; the
// count and the status are numbers; no line break inside quotes), the folder
// name (one path component, no control bytes, not hidden, no link), the fax
// number (blanks around it trimmed), each image (a plain file of the request
// folder that the imaging library reads), the lengths the job record and the
// imaging library take. A request is sent whole or not at all.
//
// Every request is answered: one that will never be sent as written (a file
// that is no request, a bad number, images unsafe, rejected by the imaging
// library twice alike, too many, fewer than its count or together no fax
// document) gets status 2 with kRequestRefusedCode and the time, once; one held
// back by a cause that may pass (an image not there yet or that cannot be
// opened, the journal, the queue or a disk) stays at status 0 and is tried at
// the next scan -- an image missing or unopenable for kImageWaitSeconds after
// the request arrived refuses it; one whose image count is 0 or less is left as
// it is (it asks for nothing). A file whose status reads 1 or 2 is never
// answered as refused. Each cause is logged once a run. Before an answer
// replaces what a client app wrote in a form the manager would not write back
// the same, those bytes are kept in the work folder (kRequestAsideFolder, the
// newest kMaxRequestsAside).
//
// Each hand-over is marked in the hand-over journal (hand_overs.h) before its
// job goes into the send queue: which job, which folder, which request. A
// request that is the one a mark names (its Contents.tsv as it was, its images
// the same where they are still there) is never queued again, whatever its
// status says: it gets its status 1 instead. A request that is not is new,
// also under a folder name whose old job is still queued. A mark whose job
// the fax server shows nowhere (queue, results, history) for
// kHandOverTraceSeconds is answered as not sent (kRequestNotSentCode): a fax
// cannot be unsent, so what is in doubt is never sent again by itself.
//
// Sync worker only.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/engine/hand_overs.h"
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
constexpr size_t kMaxFolderNameBytes = 255;  // what a file system takes as one name
// The result code of a request the manager refused: nothing was dialled. The
// fax server's own codes (0 sent, others its failures) are never negative.
constexpr int kRequestRefusedCode = -1;
// The result code of a request handed over whose job the fax server lost
// (the manager stopped right at the hand-over): not sent, as far as anyone knows.
constexpr int kRequestNotSentCode = -2;
// How long a hand-over may go without a trace of its job before it is
// answered as not sent: longer than any send with its redials takes.
constexpr long long kHandOverTraceSeconds = 24 * 60 * 60;
// How long after its Contents.tsv arrived a request waits for an image that is
// not there or cannot be opened: longer than any phone's upload takes.
constexpr long long kImageWaitSeconds = 24 * 60 * 60;
constexpr const char* kRequestAsideFolder = "CRVREQ";
constexpr int kMaxRequestsAside = 100;

// One request as read from its Contents.tsv (CP932).
struct SendRequest {
  std::string strFolder;     // the request folder's name
  std::string strFaxNumber;  // column 1
  std::string strName;       // column 2
  int nFileCount = 0;        // column 3
  int nStatus = 0;           // column 5, SendRequestStatus
  int nResultCode = 0;       // column 6
  std::string strDateTime;   // column 7
  std::vector<std::string> arrFiles;  // column 4, every name as read

  // Fills arrFiles from column 4: every name between double quotes, as read
  // (a CP932 lead byte and the byte after it are one character); two quotes in
  // a row open a new name at the byte after the second; everything outside
  // quotes is skipped. Whether a name may be sent is the check's
  // (IsSafeFileName): a request is written back with its list as it was.
  void ParseFileList(const char* text);
  // The fax number without the blanks around it: what is checked and dialled.
  std::string DialNumber() const;
};

enum class RequestReadError {
  None,
  Missing,      // no Contents.tsv (or a link or folder in its place)
  Unreadable,
  TooLarge,     // over kMaxRequestFileBytes
  Empty,        // empty, or nothing left after the conversion
  NotUtf8,      // UTF-16 (a byte-order mark of it, or NUL bytes)
  BadTable,     // not a table: a control byte, more than seven fields
  NoRow,
  CutLine,      // a line break inside quotes cuts the request's line short
  BadCount,     // the image count is there but no number
  BadStatus,    // the status is there but no number
};
// Whether a file that was read holds no request it can be sent as (answered
// as refused, unless its status reads 1 or 2).
bool IsMalformedRequest(RequestReadError error);

// The request in the UTF-8 bytes of a Contents.tsv: converted to CP932, read as
// a table, its first row taken (absent columns give empty text and 0; numbers
// are read as decimal, clamped to the int range). Null with *error set when
// there is none.
std::unique_ptr<SendRequest> ParseSendRequest(const char* bytes, size_t size, const std::string& folder,
                                              RequestReadError* error);
// The same from the file at path (opened for shared reading; a link is not followed).
std::unique_ptr<SendRequest> ReadSendRequest(const char* path, const std::string& folder,
                                             RequestReadError* error = nullptr);
// What can be read of a file that is no request (ParseSendRequest failed), to
// answer it: the first line as the table reader bounds it (quotes hold line
// breaks), split at every TAB, control bytes as blanks, a UTF-16 text decoded;
// the fields cut so that the answer reads back. The status as it reads
// without the blanks and quotes around it. An empty text gives an empty request.
std::unique_ptr<SendRequest> ParseLenientRequest(const std::string& bytes, const std::string& folder);

// One path component a client app may name: 1 to maxBytes bytes, no control
// byte, no "\", "/" or ":", not starting with "." (hidden, and so neither "."
// nor ".."), CP932 lead bytes kept with their trail byte.
bool IsSafeComponent(const std::string& name, size_t maxBytes);
// An image name a request may send: 1 to 260 bytes, no control byte, no "\",
// "/" or ":", not "." or ".." (a leading dot is a plain name of a file).
bool IsSafeFileName(const std::string& name);
// A fax number: 1 to 40 of the digits, "*#+,()-" and blanks.
bool IsValidFaxNumber(const std::string& number);

// The request's Contents.tsv text as it is written back (CP932).
std::string RequestLine(const SendRequest& request);
// Writes the request's Contents.tsv anew through a temporary file; false on
// failure, and for a folder name that is no safe component of kMaxFolderNameBytes.
// What the file held is kept aside first when the manager would not write it
// back the same (false, nothing written, when that fails).
bool WriteSendRequest(const SendRequest& request);
// The request's Contents.tsv now: its strict read, or else what can be read of
// it to answer it; null when there is no file. *error: the strict read's.
std::unique_ptr<SendRequest> ReadRequestToAnswer(const std::string& folder, RequestReadError* error = nullptr);

// Why a new request (image count above 0) cannot be queued now; an empty
// reason when it can. final: it never can as written (it is answered as
// refused); else the cause may pass. outbox: the Outbox folder.
struct RequestCheck {
  std::string reason;
  bool final = false;
  bool quiet = false;  // not final, and nothing to say yet (looked at again next scan)
};
RequestCheck CheckRequestForSend(const SendRequest& request, const std::string& outbox);

// Sets the request's answer: status 2, kRequestRefusedCode and the local time now.
void SetRefusedAnswer(SendRequest* request);

// Sets the answer of a request whose hand-over left no trace: status 2,
// kRequestNotSentCode and the local time now.
void SetNotSentAnswer(SendRequest* request);

// The journal of the work folder (hand_overs.h).
std::string HandOverJournalPath();
// The key of what a request asks for (number, name, count, names), as its
// hand-over mark keeps it; and the key of a file's content (false when it
// cannot be read whole).
std::string RequestKeyOf(const SendRequest& request);
bool FileKeyOf(const std::string& path, std::string* key);
// Whether the request is the one the mark was made for: the same folder and
// request key, and every image sent that can still be read the same.
bool IsHandedOverAs(const SendRequest& request, const HandOver& mark);

// Builds the request's document, marks the hand-over in journal (on the disk)
// and hands its job to the send queue; 1 when the job is in the queue. Every
// step is checked: on any failure nothing is queued, the mark is closed, the
// document is removed and nothing is recorded. The request must have passed
// CheckRequestForSend. On a failure that comes from the images themselves
// (together too many pages, data that does not decode) *refused (may be null)
// is set and nothing is logged: the caller decides on an answer; any other
// failure is logged once a run and may pass.
BOOL MakeFaxJob(const SendRequest& request, HandOverJournal* journal, bool* refused = nullptr);

// 1 when at least one request was handed over and written back, else 0 (also
// 0 when automatic login is off).
int ProcessSendRequests();
