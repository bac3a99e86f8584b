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
    std::string dir = kdwstandin::FaxFolder("driver");
    kdwstandin::EnsureFolder(dir);
    fileLock_ = std::make_unique<neighbours::FileLock>(dir + "/" + lockName_, 0644);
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
  std::string data;
  if (!kdwstandin::ReadWholeFile(DataPath(), &data)) return false;  // no file: an empty store
  if (data.size() % kRec != 0) return true;
  for (std::size_t off = 0; off < data.size(); off += kRec)
    if (!RecordOk(reinterpret_cast<const unsigned char*>(data.data() + off))) return true;
  return false;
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
