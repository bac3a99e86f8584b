// Send requests to fax jobs. A client app leaves a folder in the Outbox with a
// Contents.tsv (status 0) and the images to send; when the cycle scans the
// Outbox, each new request becomes one fax document in the spool and one job in
// the fax server's send queue, its status becomes 1 and it is saved back.
//
// Every field comes from a client app and is checked before anything is made:
// the Contents.tsv (at most 64 KiB; a byte-order mark is skipped), the folder
// name (one path component, no control bytes, not hidden, no link), the fax
// number (blanks around it trimmed), each image (a plain file of the request
// folder that the imaging library reads), the lengths the job record and the
// imaging library take. A request is sent whole or not at all.
//
// Every request is answered: one that will never be sent as written (a file
// that is no request, a bad number, images missing, unsafe, unreadable, too
// many, fewer than its count or together no fax document) gets status 2 with
// kRequestRefusedCode and the time, once; one held back by a cause that may
// pass (the queue, the results or a disk) stays at status 0 and is tried at
// the next scan; one whose image count is 0 or less is left as it is (it asks
// for nothing). Each cause is logged once a run.
//
// A request handed to the fax server and not yet confirmed -- its job in the
// send queue, its result file not yet taken, or handed over in this run with
// its status-1 write-back not yet made -- is never queued again, whatever its
// Contents.tsv says: it gets its status 1 instead. Once its result is written
// back, a request renewed under the same folder name is a new request.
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
constexpr size_t kMaxFolderNameBytes = 255;  // what a file system takes as one name
// The result code of a request the manager refused: nothing was dialled. The
// fax server's own codes (0 sent, others its failures) are never negative.
constexpr int kRequestRefusedCode = -1;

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
// An image name a request may send: 1 to 260 bytes, no control byte, no "\",
// "/" or ":", not "." or ".." (a leading dot is a plain name of a file).
bool IsSafeFileName(const std::string& name);
// A fax number: 1 to 40 of the digits, "*#+,()-" and blanks.
bool IsValidFaxNumber(const std::string& number);

// The request's Contents.tsv text as it is written back (CP932).
std::string RequestLine(const SendRequest& request);
// Writes the request's Contents.tsv anew through a temporary file; false on
// failure, and for a folder name that is no safe component of kMaxFolderNameBytes.
bool WriteSendRequest(const SendRequest& request);

// Why a new request (image count above 0) cannot be queued now; an empty
// reason when it can. final: it never can as written (it is answered as
// refused); else the cause may pass. outbox: the Outbox folder.
struct RequestCheck {
  std::string reason;
  bool final = false;
};
RequestCheck CheckRequestForSend(const SendRequest& request, const std::string& outbox);

// Sets the request's answer: status 2, kRequestRefusedCode and the local time now.
void SetRefusedAnswer(SendRequest* request);

// The result of the request folder's job has been written back into it: its
// hand-over in this run is confirmed (send results call this).
void ConfirmHandOver(const std::string& folder);

// Builds the request's document and hands its job to the send queue; 1 when the
// job is in the queue. Every step is checked: on any failure nothing is queued,
// the document is removed and nothing is recorded. The request must have
// passed CheckRequestForSend. On a failure that comes from the images
// themselves (together too many pages, data that does not decode) *refused
// (may be null) is set and nothing is logged: the caller answers the request;
// any other failure is logged once a run and may pass.
BOOL MakeFaxJob(const SendRequest& request, bool* refused = nullptr);

// 1 when at least one request was handed over and written back, else 0 (also
// 0 when automatic login is off).
int ProcessSendRequests();
