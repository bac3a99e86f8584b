#include "neighbours/faxserver/kdwdrv/record_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kdwdrv {

namespace {
constexpr std::size_t kRec = FaxJobRecord::kSize;

bool RecordOk(const unsigned char* p) {
  return static_cast<WORD>(p[0] | (p[1] << 8)) == FaxJobRecord::kSizeWord;
}
}  // namespace

std::string RecordStore::DataPath() const { return kdwstandin::FaxFolder("driver") + "/" + dataName_; }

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

void RecordStore::Unlock() {
  if (--depth_ == 0) fileLock_.reset();
  mutex_.unlock();
}

void RecordStore::BeginBracket() {
  Lock();
  bracketOwner_.store(std::this_thread::get_id());
  ++bracketDepth_;
}

bool RecordStore::EndBracket() {
  if (bracketDepth_ == 0 || bracketOwner_.load() != std::this_thread::get_id()) return false;
  if (--bracketDepth_ == 0) bracketOwner_.store(std::thread::id{});
  Unlock();
  return true;
}

bool RecordStore::Damaged() {
  StoreLock lock(*this);
  // Read in pieces of whole records: every open checks the store, and the
  // history is megabytes long.
  int fd = open(DataPath().c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;  // no file: an empty store
  struct stat st;
  bool damaged = false;
  if (fstat(fd, &st) == 0) {
    const std::size_t size = static_cast<std::size_t>(st.st_size);
    damaged = size % kRec != 0;
    constexpr std::size_t kPiece = 32 * kRec;
    std::vector<unsigned char> buf(kPiece);
    for (std::size_t at = 0; at < size && !damaged;) {
      const std::size_t want = size - at < kPiece ? size - at : kPiece;
      std::size_t got = 0;
      while (got < want) {  // short reads go on; an error or the end stops
        ssize_t n = pread(fd, buf.data() + got, want - got, static_cast<off_t>(at + got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
      }
      for (std::size_t off = 0; off + kRec <= got && !damaged; off += kRec)
        if (!RecordOk(buf.data() + off)) damaged = true;
      if (got < want) break;  // unreadable here: as a failed whole read, not taken for damaged
      at += want;
    }
  }
  close(fd);
  return damaged;
}

bool RecordStore::Recover() {
  StoreLock lock(*this);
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
  return static_cast<int>(static_cast<std::size_t>(st.st_size) / kRec);
}

int RecordStore::Read(int index, FaxJobRecord* out) {
  StoreLock lock(*this);
  if (index < 0) return -15;
  int fd = open(DataPath().c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? -15 : -1;
  unsigned char buf[kRec];
  ssize_t n;
  do {
    n = pread(fd, buf, kRec, static_cast<off_t>(index) * static_cast<off_t>(kRec));
  } while (n < 0 && errno == EINTR);
  close(fd);
  if (n < 0) return -1;
  if (static_cast<std::size_t>(n) < kRec) return -15;
  if (!RecordOk(buf)) return -16;
  std::memcpy(out->bytes, buf, kRec);
  return 0;
}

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
  int fd = open(DataPath().c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return -1;
  bool ok = neighbours::WriteAll(fd, record.bytes, kRec);
  if (ok && fdatasync(fd) != 0) ok = false;
  close(fd);
  return ok ? 0 : -1;
}

int RecordStore::Remove(int index) {
  StoreLock lock(*this);
  std::string data;
  if (!kdwstandin::ReadWholeFile(DataPath(), &data)) return -15;
  std::size_t whole = data.size() / kRec;
  if (index < 0 || static_cast<std::size_t>(index) >= whole) return -15;
  data.erase(static_cast<std::size_t>(index) * kRec, kRec);
  return kdwstandin::WriteFileAtomic(DataPath(), data.data(), data.size()) ? 0 : -1;
}

}  // namespace kdwdrv
