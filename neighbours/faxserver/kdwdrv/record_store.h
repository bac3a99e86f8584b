// A file of 3072-byte job records (the send queue or the history) in the driver's
// folder, shared by every process on the root. Each operation holds the store's
// lock (a lock file, exclusive across processes, re-entrant on the thread that holds
// it); an update bracket keeps the lock from its begin to its end, so that what a
// process does inside the bracket is seen by others as one change.
//
// Reads walk the store from index 0 every cycle: records read under the lock are
// kept with the file's stamp (identity, size, change times), and a read that
// finds the file with the same stamp takes its record from them without the
// lock. Every change of the file moves its stamp (appends grow it, rewrites
// replace it), so such a read sees the file as it is, never the middle of a
// bracket; a stamp taken in the clock tick of the file's last change is not
// relied on (a change in that tick could leave it equal).
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "faxapi/fax_job_record.h"
#include "neighbours/common/posix_files.h"
#include "neighbours/faxserver/common/standin_files.h"
#include "platform/win/file.h"

namespace kdwdrv {

class RecordStore {
 public:
  RecordStore(const char* dataName, const char* lockName) : dataName_(dataName), lockName_(lockName) {}

  void Lock();
  void Unlock();

  // Whether the file holds a torn record or one with a wrong size word.
  bool Damaged();
  // Keeps only the whole records with the right size word. True on success.
  bool Recover();
  int Count();  // whole records in the file
  // 0, -15 past the last entry, -16 for a stored record with a wrong size word,
  // -1 when the file cannot be read.
  int Read(int index, FaxJobRecord* out);
  // 0, -1 when the file cannot be written.
  int Append(const FaxJobRecord& record);
  // 0, -15 when there is no such entry, -1 when the file cannot be written.
  int Remove(int index);
  std::vector<FaxJobRecord> ReadAll();

  // Update bracket: begin takes the lock for the calling thread until its end.
  // End from a thread that did not begin it is refused (false).
  void BeginBracket();
  bool EndBracket();

  std::string DataPath() const;

 private:
  // Stamps of the file as it was read under the lock; valid only while set.
  struct Seen {
    bool set = false;
    win::FileStamp stamp;
    void Forget() { set = false; }
  };

  // Reads under the lock from index: a piece of records when the file's stamp
  // can be relied on, else the one record.
  int ReadLocked(int index, FaxJobRecord* out);
  int Copy(int index, FaxJobRecord* out) const;
  // Before this process changes the file (its stamp moves then anyway).
  void Forget();

  std::string dataName_;
  std::string lockName_;
  Seen whole_;  // the file at its last open check, found whole
  Seen piece_;  // the file when the records below were read
  int pieceFirst_ = 0;
  std::vector<unsigned char> pieceBytes_;
  std::recursive_mutex mutex_;
  int depth_ = 0;
  std::unique_ptr<neighbours::FileLock> fileLock_;
  std::atomic<std::thread::id> bracketOwner_{};
  int bracketDepth_ = 0;
};

// Holds a store's lock for a scope.
class StoreLock {
 public:
  explicit StoreLock(RecordStore& s) : s_(s) { s_.Lock(); }
  ~StoreLock() { s_.Unlock(); }
  StoreLock(const StoreLock&) = delete;
  StoreLock& operator=(const StoreLock&) = delete;

 private:
  RecordStore& s_;
};

}  // namespace kdwdrv
