// A file of 3072-byte job records (the send queue or the history) in the driver's
// folder, shared by every process on the root. Each operation holds the store's
// lock (a lock file, exclusive across processes, re-entrant on the thread that holds
// it); an update bracket keeps the lock from its begin to its end, so that what a
// process does inside the bracket is seen by others as one change.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "faxserver/fax_job_record.h"
#include "neighbours/common/posix_files.h"
#include "neighbours/faxserver/common/standin_files.h"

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
  std::string dataName_;
  std::string lockName_;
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
