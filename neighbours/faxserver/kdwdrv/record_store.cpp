/*
 * Keeps a file of fixed-size records under a two-level lock: a recursive in-process mutex, plus a
 * cross-process lock file taken only by the outermost Lock on a thread. Every change first drops
 * the cached views (Forget) and runs under that lock. Reads use two cached views stamped with the
 * file's state: whole_ lets Damaged skip its full scan, and piece_ holds up to 32 records that
 * Read serves without the lock file while the file's stamp is unchanged. On a miss, ReadLocked
 * reads a new piece starting at the requested index.
 */
#include "neighbours/faxserver/kdwdrv/record_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kdwdrv {

namespace {
constexpr std::size_t kRec = FaxJobRecord::kSize;
// Records read at once under the lock: a walk takes the lock once a piece.
constexpr std::size_t kPieceRecords = 32;

// The size word is little-endian in the first two bytes; bytes 0x34 then 0x12 give 0x1234.
bool RecordOk(const unsigned char* p) {
  return static_cast<WORD>(p[0] | (p[1] << 8)) == FaxJobRecord::kSizeWord;
}

// Reads up to size bytes at offset, on through short reads; -1 on an error.
ssize_t ReadAt(int fd, unsigned char* buf, std::size_t size, off_t offset) {
  std::size_t got = 0;
  while (got < size) {
    ssize_t n = pread(fd, buf + got, size - got, offset + static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(got);
}
}  // namespace

// The path is rebuilt on every call, so a change of the fax folder is seen at once.
std::string RecordStore::DataPath() const { return kdwstandin::FaxFolder("driver") + "/" + dataName_; }

// The mutex comes first, so threads of one process queue on it and only the outermost holder
// touches the lock file. Nested calls only raise depth_.
void RecordStore::Lock() {
  mutex_.lock();
  if (depth_++ == 0) {
    // The folder is made only when the lock file cannot be opened: every record
    // read takes the lock, and the folder is there nearly always.
    const std::string dir = kdwstandin::FaxFolder("driver");
    fileLock_ = std::make_unique<neighbours::FileLock>(dir + "/" + lockName_, 0644);
    if (!fileLock_->Held()) {
      fileLock_.reset();
      kdwstandin::EnsureFolder(dir);
      fileLock_ = std::make_unique<neighbours::FileLock>(dir + "/" + lockName_, 0644);
    }
  }
}

void RecordStore::Forget() {
  whole_.Forget();
  piece_.Forget();
}

// The file lock is released before the mutex, so no other thread can enter while this process
// still holds the file.
void RecordStore::Unlock() {
  if (--depth_ == 0) fileLock_.reset();
  mutex_.unlock();
}

// The lock stays held after return until the matching EndBracket; nested begins on the same thread
// only deepen the count.
void RecordStore::BeginBracket() {
  Lock();
  bracketOwner_.store(std::this_thread::get_id());
  ++bracketDepth_;
}

bool RecordStore::EndBracket() {
  // The owner is checked first because unlocking a recursive_mutex from a thread that does not
  // hold it is undefined.
  if (bracketDepth_ == 0 || bracketOwner_.load() != std::this_thread::get_id()) return false;
  if (--bracketDepth_ == 0) bracketOwner_.store(std::thread::id{});
  Unlock();
  return true;
}

bool RecordStore::Damaged() {
  std::lock_guard<std::recursive_mutex> g(mutex_);
  struct stat st;
  // Unchanged since it was found whole.
  if (whole_.set && stat(DataPath().c_str(), &st) == 0 && win::StampOf(st, 0) == whole_.stamp) return false;
  StoreLock lock(*this);
  whole_.Forget();
  // The clock is read before the open, so StampOf can tell whether the file may have changed in
  // the same tick. Only a settled stamp is cached.
  const std::int64_t before = win::FileClockNs();
  // Read in pieces of whole records: every open checks the store, and the
  // history is megabytes long.
  int fd = open(DataPath().c_str(), O_RDONLY | O_CLOEXEC);
  // A missing file counts as an empty store and is not damaged; whole_ stays unset.
  if (fd < 0) return false;  // no file: an empty store
  bool damaged = false;
  bool checked = false;  // every record was read and found whole
  if (fstat(fd, &st) == 0) {
    const std::size_t size = static_cast<std::size_t>(st.st_size);
    // A size that is not a multiple of the record size is damaged without reading. For example,
    // two records plus 100 bytes fails here.
    damaged = size % kRec != 0;
    constexpr std::size_t kPiece = kPieceRecords * kRec;
    std::vector<unsigned char> buf(kPiece);
    std::size_t at = 0;
    while (at < size && !damaged) {
      const std::size_t want = size - at < kPiece ? size - at : kPiece;
      // Short reads go on; an error or the end stops.
      const ssize_t n = ReadAt(fd, buf.data(), want, static_cast<off_t>(at));
      const std::size_t got = n > 0 ? static_cast<std::size_t>(n) : 0;
      for (std::size_t off = 0; off + kRec <= got && !damaged; off += kRec)
        if (!RecordOk(buf.data() + off)) damaged = true;
      // A short read leaves checked false, so the result is not damaged and the next call scans
      // again.
      if (got < want) break;  // unreadable here: as a failed whole read, not taken for damaged
      at += want;
    }
    checked = !damaged && at >= size;
  }
  close(fd);
  if (checked) {
    whole_.stamp = win::StampOf(st, before);
    whole_.set = whole_.stamp.settled;
  }
  return damaged;
}

// Keeps, in order, each whole record whose size word is right, and drops any torn tail. For
// example, three good records plus 10 stray bytes are rewritten as the three records. A missing
// file or one with nothing to drop is left as it is and reports true.
bool RecordStore::Recover() {
  StoreLock lock(*this);
  Forget();
  std::string data;
  if (!kdwstandin::ReadWholeFile(DataPath(), &data)) return true;
  std::string kept;
  for (std::size_t off = 0; off + kRec <= data.size(); off += kRec)
    if (RecordOk(reinterpret_cast<const unsigned char*>(data.data() + off))) kept.append(data, off, kRec);
  if (kept == data) return true;
  return kdwstandin::WriteFileAtomic(DataPath(), kept.data(), kept.size());
}

int RecordStore::Count() {
  StoreLock lock(*this);
  struct stat st;
  if (stat(DataPath().c_str(), &st) != 0) return 0;
  // The count rounds down to whole records; 7000 bytes gives 2.
  return static_cast<int>(static_cast<std::size_t>(st.st_size) / kRec);
}

int RecordStore::Read(int index, FaxJobRecord* out) {
  std::lock_guard<std::recursive_mutex> g(mutex_);
  // A negative index is treated like one past the end.
  if (index < 0) return -15;
  if (piece_.set) {
    // The file as it was when the piece was read: its record, or past its end.
    struct stat st;
    const std::size_t at = static_cast<std::size_t>(index) * kRec;
    const std::size_t first = static_cast<std::size_t>(pieceFirst_) * kRec;
    const bool inPiece = at >= first && at - first + kRec <= pieceBytes_.size();
    // pastEnd uses the size recorded in the stamp. For example, with a 10-record file read into a
    // piece, index 12 returns -15 without the lock file while the stamp still matches.
    const bool pastEnd = at + kRec > static_cast<std::size_t>(piece_.stamp.size);
    if ((inPiece || pastEnd) && stat(DataPath().c_str(), &st) == 0 && win::StampOf(st, 0) == piece_.stamp)
      return inPiece ? Copy(index, out) : -15;
  }
  StoreLock lock(*this);
  return ReadLocked(index, out);
}

int RecordStore::ReadLocked(int index, FaxJobRecord* out) {
  // The cache is cleared first, so a failed read never leaves a stale piece behind.
  piece_.Forget();
  const std::int64_t before = win::FileClockNs();
  int fd = open(DataPath().c_str(), O_RDONLY | O_CLOEXEC);
  // A missing file is an empty store (-15); any other open error is -1.
  if (fd < 0) return errno == ENOENT ? -15 : -1;
  struct stat st;
  const win::FileStamp stamp = fstat(fd, &st) == 0 ? win::StampOf(st, before) : win::FileStamp{};
  const bool settled = stamp.settled;
  // With an unsettled stamp, only the one record is read and nothing is cached, so the next read
  // goes back to the file.
  pieceBytes_.resize((settled ? kPieceRecords : 1) * kRec);
  const ssize_t n = ReadAt(fd, pieceBytes_.data(), pieceBytes_.size(), static_cast<off_t>(index) * static_cast<off_t>(kRec));
  close(fd);
  if (n < 0) return -1;
  // The read is rounded down to whole records; 5000 bytes read keeps 3072 and the torn tail is
  // dropped.
  pieceBytes_.resize(static_cast<std::size_t>(n) / kRec * kRec);
  pieceFirst_ = index;
  if (pieceBytes_.empty()) return -15;
  if (settled) {
    piece_.set = true;
    piece_.stamp = stamp;
  }
  return Copy(index, out);
}

// The caller must ensure index lies inside the piece. The size word is checked before the copy,
// which gives -16 when it is wrong.
int RecordStore::Copy(int index, FaxJobRecord* out) const {
  const unsigned char* p = pieceBytes_.data() + static_cast<std::size_t>(index - pieceFirst_) * kRec;
  if (!RecordOk(p)) return -16;
  std::memcpy(out->bytes, p, kRec);
  return 0;
}

// Unlike Read, no size word is checked here. A torn tail is skipped, and a missing file gives an
// empty list.
std::vector<FaxJobRecord> RecordStore::ReadAll() {
  StoreLock lock(*this);
  std::vector<FaxJobRecord> out;
  std::string data;
  if (!kdwstandin::ReadWholeFile(DataPath(), &data)) return out;
  out.reserve(data.size() / kRec);
  for (std::size_t off = 0; off + kRec <= data.size(); off += kRec) {
    FaxJobRecord r;
    std::memcpy(r.bytes, data.data() + off, kRec);
    out.push_back(r);
  }
  return out;
}

int RecordStore::Append(const FaxJobRecord& record) {
  StoreLock lock(*this);
  Forget();
  // O_APPEND places each record at the current end, and the store lock keeps appends from
  // different processes from interleaving.
  int fd = open(DataPath().c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return -1;
  bool ok = neighbours::WriteAll(fd, record.bytes, kRec);
  // The data is synced before 0 is returned, so a reported append survives a crash.
  if (ok && fdatasync(fd) != 0) ok = false;
  close(fd);
  return ok ? 0 : -1;
}

int RecordStore::Remove(int index) {
  StoreLock lock(*this);
  Forget();
  std::string data;
  if (!kdwstandin::ReadWholeFile(DataPath(), &data)) return -15;
  std::size_t whole = data.size() / kRec;
  // The index is checked against whole records only, so a torn tail can never be removed on its
  // own.
  if (index < 0 || static_cast<std::size_t>(index) >= whole) return -15;
  data.erase(static_cast<std::size_t>(index) * kRec, kRec);
  return kdwstandin::WriteFileAtomic(DataPath(), data.data(), data.size()) ? 0 : -1;
}

}  // namespace kdwdrv
