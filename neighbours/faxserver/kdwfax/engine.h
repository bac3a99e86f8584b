// The stand-in fax engine, KDWFAX32.EXE: sends the jobs of the send queue and
// turns images dropped into its incoming folder into receptions.
//
// Settings (the fax server's settings, read at every poll):
//   [Engine] SendDelayMs = 1000   how long a "send" takes
//            DequeueWhileSending = 0  1: a job leaves the queue when its send
//                                 starts, not when its result is written (an
//                                 engine may keep its queue either way)
//            PollMs      = 250    how often the queue and the incoming folder are looked at
//            FailSuffix  =        destinations ending in this text fail ...
//            FailCode    = 1      ... with this result code (success is 0)
//            LineName    = ローカルモデム  the line receptions come in on
//            ReceiveMs   = 0      how long a reception takes; above 0 the line
//                                 takes one at a time (in name order), stamps it
//                                 when it starts and lists it in the history
//                                 when it ends, as a fax server does; 0 dates it
//                                 by the file and lists it at once
//   [Path]   ReceiveFolder        where received images are kept
//                                 (default $KDW_ROOT/faxserver/receive)
// Folders under $KDW_ROOT/faxserver: incoming/ (drop *.tif here; the file's name
// without its extension becomes the sender's name, its modification time the
// time of the reception; a file that is no readable TIFF becomes a reception
// without pages), result/ (one "<job id>.res" per finished send, written under a
// temporary name and renamed). Each reception taken, each send finished and each
// failure is a line of engine.log there.
// A sent job's document is the engine's until the manager has taken its result
// (copying the document for the history): once the result file is gone from
// result/, the document is deleted. Documents waiting so are listed in
// sent-documents.tsv there (result file, document; on-disk paths), so that an
// engine started again still deletes them.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "faxapi/fax_job_record.h"

namespace kdwfax {

class Engine {
 public:
  // One round: finishes a send that is due, takes the next job, takes in the
  // finished files of the incoming folder. nowMs: a monotonic clock.
  void Poll(std::uint64_t nowMs);
  int PollMs() const;

 private:
  void LoadSent();
  void SaveSent();
  void DeleteTakenDocuments();
  void TakeNextJob(std::uint64_t nowMs);
  bool FinishJob(const FaxJobRecord& job);
  void TakeIncoming(std::uint64_t nowMs);
  // began: when the reception started, its stamp; null: the file's last change.
  bool Receive(const std::string& nativePath, const std::string& name, const SYSTEMTIME* began = nullptr);
  // ReceiveMs: the reception on the line ends and is listed when its time is
  // up; the next finished file starts one when the line is free.
  void EndReception(std::uint64_t nowMs);
  void StartReception(const std::vector<std::pair<std::string, std::string>>& ready, std::uint64_t nowMs);

  bool busy_ = false;
  bool dequeued_ = false;  // the job in hand left the queue when it was taken
  // The documents of sent jobs by their result files, until the result is taken.
  std::map<std::string, std::string> sentDocuments_;
  bool sentLoaded_ = false;
  FaxJobRecord job_{};
  std::uint64_t dueMs_ = 0;
  std::string startStamp_;
  // Size and time of each incoming file at the last poll: a file is taken once it
  // has stayed the same for a whole poll, so one still being written waits.
  std::map<std::string, std::pair<std::int64_t, std::int64_t>> seen_;
  std::map<std::string, bool> failedOnce_;
  struct Reception {
    std::string path, name;
    SYSTEMTIME began{};
    std::uint64_t endMs = 0;
  };
  std::optional<Reception> receiving_;
};

// Local time now as 14 digits YYYYMMDDhhmmss.
std::string Stamp14();

}  // namespace kdwfax
