// Publishing this process's windows to the user's other processes and reaching
// theirs (see window.h and window_wire.h for the files and the records).
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/win/error.h"
#include "platform/win/lock_internal.h"
#include "platform/win/path.h"
#include "platform/win/window_internal.h"
#include "platform/win/window_wire.h"

namespace win::detail {
namespace {

// FindRemoteWindow skips any list whose first line does not split into exactly this header and one
// token.
constexpr char kListHeader[] = "KDWWIN1";
// Socket timeout for both sending and receiving. Serve applies it to every connection, and a
// caller uses it for posts and is-window checks.
constexpr int kQuickMs = 5000;     // requests the peer answers without its owner thread
// Caller's timeout for every other operation, which runs the window call in the owner process and
// may take longer.
constexpr int kOwnerMs = 30000;    // requests that wait for the peer's owner thread

// Shared by WindowsChanged under m. Publish sets folder, lockFd and stopFd together and Unpublish
// resets them together, while token is created once and kept, so every list this process writes
// carries the same token.
struct Publication {
  std::mutex m;
  std::string folder;  // where this process is published; empty: nowhere
  int lockFd = -1;
  int stopFd = -1;     // closing it ends the listener
  std::string token;
};

Publication& Pub() {
  static Publication* p = new Publication;  // used by threads until the process ends
  return *p;
}

// Two lowercase digits per byte, high nibble first: bytes 0x1f 0xa0 become "1fa0".
std::string Hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// Only lowercase letters are accepted, which is what Hex writes; 'A' gives -1.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// "1fa0" gives 0x1f 0xa0. An odd length fails before out is touched, while a bad digit fails with
// out holding the bytes decoded so far.
bool Unhex(const std::string& hex, std::string* out) {
  if (hex.size() % 2) return false;
  out->clear();
  for (size_t i = 0; i < hex.size(); i += 2) {
    int hi = HexDigit(hex[i]), lo = HexDigit(hex[i + 1]);
    if (hi < 0 || lo < 0) return false;
    *out += static_cast<char>(hi * 16 + lo);
  }
  return true;
}

// getrandom is retried on EINTR; any other failure or a zero return stops it, and the unfilled
// bytes stay zero.
std::string NewToken() {
  unsigned char raw[16] = {};
  size_t got = 0;
  while (got < sizeof raw) {
    ssize_t n = getrandom(raw + got, sizeof raw - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  std::string token = Hex(std::string(reinterpret_cast<char*>(raw), sizeof raw));
  // Without randomness the pid and the time still tell two runs apart.
  return token + "-" + std::to_string(getpid()) + "-" + std::to_string(time(nullptr));
}

// Folder "f" and pid 42 give "f/w42", to which ".lck", ".sock", ".win" and ".win.tmp" are
// appended.
std::string BaseOf(const std::string& folder, long pid) { return folder + "/w" + std::to_string(pid); }

// True only while path still names the file fd was opened on (same device and inode), and not one
// that replaced it after an unlink.
bool SameFile(int fd, const std::string& path) {
  struct stat a, b;
  return fstat(fd, &a) == 0 && stat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Our own lock file, held for as long as we are published. A cleaner may remove
// a file we opened before we got the lock; then we start over with a new one.
int LockOwnFile(const std::string& path) {
  // Gives up after 20 lost races or on the first open failure. O_NOFOLLOW makes open fail on a
  // symlink. The returned fd holds the exclusive lock that OwnerAlive probes.
  for (int attempt = 0; attempt < 20; ++attempt) {
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return -1;
    if (FlockRetry(fd, LOCK_EX) == 0 && SameFile(fd, path)) return fd;
    close(fd);
  }
  return -1;
}

bool FillAddress(const std::string& path, sockaddr_un* addr) {
  std::memset(addr, 0, sizeof *addr);
  addr->sun_family = AF_UNIX;
  // sun_path must also hold the terminating NUL, so a path of sizeof sun_path bytes or more fails
  // instead of being cut short.
  if (path.size() >= sizeof addr->sun_path) return false;
  std::memcpy(addr->sun_path, path.c_str(), path.size() + 1);
  return true;
}

void SetTimeouts(int fd, int ms) {
  // 2500 ms gives {2 s, 500000 us}.
  timeval tv{ms / 1000, (ms % 1000) * 1000};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// Loops over short reads. It returns false on end of data or on an error other than EINTR,
// including the EAGAIN of an expired SO_RCVTIMEO, which Exchange turns into ERROR_TIMEOUT.
bool ReadFull(int fd, void* data, size_t size) {
  auto* p = static_cast<char*>(data);
  while (size > 0) {
    ssize_t n = read(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Sockets are written with send() so that a vanished peer gives EPIPE, not SIGPIPE.
bool WriteFull(int fd, const void* data, size_t size, bool socket = true) {
  const auto* p = static_cast<const char*>(data);
  while (size > 0) {
    // Callers pass socket = false for regular files, which send() does not accept.
    ssize_t n = socket ? send(fd, p, size, MSG_NOSIGNAL) : write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// The peer's uid comes from SO_PEERCRED. The listener checks each caller and each caller checks
// the listener, so both ends must run as the same effective user.
bool PeerIsUs(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == geteuid();
}

// --- Owner side ---------------------------------------------------------------

// Requests being answered. A process that ends waits briefly for them, so that a
// message which ends it still gets its answer out.
std::atomic<int> g_inFlight{0};

void DrainAnswers() {
  // At most about 2 s: 2000 sleeps of 1 ms, ending early once no answer is outstanding.
  for (int i = 0; i < 2000 && g_inFlight.load() > 0; ++i) usleep(1000);
}

void Serve(int fd);

// Runs on each detached thread and lowers the count Listen raised only after Serve has written its
// reply and closed the socket.
void ServeCounted(int fd) {
  Serve(fd);
  --g_inFlight;
}

// One Request and one Reply per connection. A short read or a wrong magic closes the socket
// unanswered, which the caller sees as end of data.
void Serve(int fd) {
  SetTimeouts(fd, kQuickMs);
  wire::Request rq{};
  if (!ReadFull(fd, &rq, sizeof rq) || rq.magic != wire::kRequestMagic) {
    close(fd);
    return;
  }
  wire::Reply rp{wire::kReplyMagic, 0, 0};
  // target is the value this process wrote into its list. A window that is itself a proxy for
  // another process is refused, so requests are never passed on.
  HWND h = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(rq.target));
  auto w = LookupWindow(h);
  if (!w || w->remote) {
    rp.error = ERROR_INVALID_WINDOW_HANDLE;
  } else {
    auto op = static_cast<RemoteOp>(rq.op);
    auto wp = static_cast<WPARAM>(rq.wParam);
    auto lp = static_cast<LPARAM>(rq.lParam);
    // Cleared so that a failing post reports only the error of this call.
    SetLastError(0);
    switch (op) {
      case RemoteOp::kPost:
        // Queued before the answer, so that one poster's messages keep their
        // order; a message that ends this process still lets the answer out
        // (DrainAnswers).
        if (rq.message < WM_USER)
          rp.error = ERROR_ACCESS_DENIED;
        else if (!PostMessageA(h, rq.message, wp, lp))
          rp.error = GetLastError();
        break;
      case RemoteOp::kSend:
        // As for posts, only messages from WM_USER upward may be sent from another process.
        if (rq.message < WM_USER)
          rp.error = ERROR_ACCESS_DENIED;
        else
          rp.result = SendMessageA(h, rq.message, wp, lp);
        break;
      case RemoteOp::kShow: rp.result = ShowWindow(h, rq.arg); break;
      case RemoteOp::kSetForeground: rp.result = SetForegroundWindow(h); break;
      case RemoteOp::kBringToTop: rp.result = BringWindowToTop(h); break;
      case RemoteOp::kIsVisible: rp.result = IsWindowVisible(h); break;
      case RemoteOp::kIsIconic: rp.result = IsIconic(h); break;
      case RemoteOp::kEnable: rp.result = EnableWindow(h, rq.arg); break;
      case RemoteOp::kIsEnabled: rp.result = IsWindowEnabled(h); break;
      // Reaching this case means LookupWindow found a local window.
      case RemoteOp::kIsWindow: rp.result = 1; break;
      default: rp.error = ERROR_INVALID_PARAMETER; break;
    }
    // If a call other than a post destroyed the window, the invalid-handle error makes the caller
    // drop its proxy (Exchange). A successful post is reported as is.
    if (rp.error == 0 && op != RemoteOp::kPost && !IsWindow(h)) rp.error = ERROR_INVALID_WINDOW_HANDLE;
  }
  // If this write fails, the caller reads no reply and treats the request as failed.
  WriteFull(fd, &rp, sizeof rp);
  close(fd);
}

// Runs until stopFd reports any event or poll fails with other than EINTR. Unpublish closing the
// pipe's write end raises POLLHUP on stopFd. Listen closes both descriptors it was given.
void Listen(int listenFd, int stopFd) {
  for (;;) {
    pollfd fds[2] = {{listenFd, POLLIN, 0}, {stopFd, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // The stop is checked before the listening socket, so no connection is accepted once Unpublish
    // has run.
    if (fds[1].revents != 0) break;
    if ((fds[0].revents & POLLIN) == 0) continue;
    int c = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) continue;
    // Only the user's own processes may steer our windows.
    if (!PeerIsUs(c)) {
      close(c);
      continue;
    }
    // Counted before the thread starts, so DrainAnswers cannot see zero while a connection is
    // being handed over.
    ++g_inFlight;
    try {
      // Thread creation can throw std::system_error; the connection is then closed unanswered and
      // the count restored.
      std::thread(ServeCounted, c).detach();
    } catch (...) {
      --g_inFlight;
      close(c);
    }
  }
  close(listenFd);
  close(stopFd);
}

void Unpublish(Publication& p) {
  if (p.folder.empty()) return;
  // Ends the listener first. The lock file is unlinked while still locked and closed last, so no
  // OwnerAlive elsewhere mistakes these files for a dead owner's.
  close(p.stopFd);
  std::string base = BaseOf(p.folder, getpid());
  unlink((base + ".win").c_str());
  unlink((base + ".win.tmp").c_str());
  unlink((base + ".sock").c_str());
  unlink((base + ".lck").c_str());
  close(p.lockFd);
  p.folder.clear();
  p.lockFd = p.stopFd = -1;
}

bool Publish(Publication& p, const std::string& folder) {
  std::string base = BaseOf(folder, getpid());
  // The lock comes first: while it is held, finders treat this pid as alive. The caller writes the
  // list only after the socket listens, so a list, once seen, has a listener.
  int lockFd = LockOwnFile(base + ".lck");
  if (lockFd < 0) return false;
  std::string sockPath = base + ".sock";
  sockaddr_un addr;
  int s = -1;
  int pipeFds[2] = {-1, -1};
  if (FillAddress(sockPath, &addr) && (s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) >= 0) {
    // bind fails on an existing path, so a socket file left from an earlier pid with the same
    // number is removed first.
    unlink(sockPath.c_str());
    if (bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && chmod(sockPath.c_str(), 0600) == 0 &&
        listen(s, 32) == 0 && pipe2(pipeFds, O_CLOEXEC) == 0) {
      try {
        std::thread(Listen, s, pipeFds[0]).detach();
        // A function-local static, so DrainAnswers is registered once per process however often
        // Publish succeeds.
        static const bool drainAtExit = std::atexit(DrainAnswers) == 0;
        (void)drainAtExit;
        if (p.token.empty()) p.token = NewToken();
        p.folder = folder;
        p.lockFd = lockFd;
        p.stopFd = pipeFds[1];
        return true;
      } catch (...) {
      }
    }
  }
  // Every step failed or not taken is undone, and Publication is left unchanged.
  if (s >= 0) close(s);
  if (pipeFds[0] >= 0) close(pipeFds[0]);
  if (pipeFds[1] >= 0) close(pipeFds[1]);
  unlink(sockPath.c_str());
  unlink((base + ".lck").c_str());
  close(lockFd);
  return false;
}

void WriteList(const Publication& p, const std::vector<WindowInfo>& windows) {
  // Names are hex so that spaces and newlines inside them cannot break the line format. A window
  // with value 0x1a2b, class "AB" and title "C" gives "1a2b 4142 43\n".
  std::string text = std::string(kListHeader) + " " + p.token + "\n";
  for (auto& w : windows) {
    char value[32];
    std::snprintf(value, sizeof value, "%zx", static_cast<size_t>(w.value));
    text += std::string(value) + " " + Hex(w.className) + " " + Hex(w.title) + "\n";
  }
  std::string base = BaseOf(p.folder, getpid());
  std::string tmp = base + ".win.tmp";
  int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return;
  bool ok = WriteFull(fd, text.data(), text.size(), false);
  close(fd);
  // Readers see the old list or the new one, never half of one.
  if (!ok || rename(tmp.c_str(), (base + ".win").c_str()) != 0) unlink(tmp.c_str());
}

// --- Finder and caller side -----------------------------------------------------

// Whether the process behind base lives; the leftovers of a dead one are removed.
bool OwnerAlive(const std::string& base) {
  std::string lockPath = base + ".lck";
  // A missing lock file counts as not alive, and nothing is removed.
  int fd = open(lockPath.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  // EWOULDBLOCK means an exclusive lock is held, so the owner lives. Any other flock error counts
  // as dead, and the files are kept.
  if (flock(fd, LOCK_SH | LOCK_NB) != 0) {
    close(fd);
    return errno == EWOULDBLOCK;
  }
  // Nobody holds it: the owner has ended. Remove its files unless a new owner
  // has meanwhile put a lock file of its own in place.
  if (SameFile(fd, lockPath)) {
    unlink((base + ".win").c_str());
    unlink((base + ".win.tmp").c_str());
    unlink((base + ".sock").c_str());
    unlink(lockPath.c_str());
  }
  // Closing the fd also releases the shared lock taken above.
  close(fd);
  return false;
}

// Returns true even if reading stops on an error, keeping what was read. It stops past 4 MiB (1 <<
// 22 = 4194304 bytes), which it may exceed by up to 4095 bytes.
bool ReadWholeFile(const std::string& path, std::string* out) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  out->clear();
  char buf[4096];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out->append(buf, static_cast<size_t>(n));
    if (out->size() > (1u << 22)) break;  // no window list is that long
  }
  close(fd);
  return true;
}

// Every single space splits, and empty fields are kept: "a  b" gives "a", "", "b". The exact field
// counts checked in FindRemoteWindow rely on this.
std::vector<std::string> SplitSpaces(const std::string& line) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t sp = line.find(' ', start);
    parts.push_back(line.substr(start, sp == std::string::npos ? std::string::npos : sp - start));
    if (sp == std::string::npos) return parts;
    start = sp + 1;
  }
}

// A null filter matches every value; otherwise the value is compared with SameTextNoCase.
bool Matches(const std::string& value, const char* wanted) {
  return wanted == nullptr || SameTextNoCase(value, wanted);
}

bool Exchange(const std::shared_ptr<Window>& w, const wire::Request& rq, int timeoutMs, LRESULT* result,
              DWORD* error) {
  sockaddr_un addr;
  int fd = -1;
  // Failing to build the address and failing to create the socket are both reported as
  // ERROR_NOT_ENOUGH_MEMORY.
  if (!FillAddress(w->remote->socketPath, &addr) || (fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) < 0) {
    *error = ERROR_NOT_ENOUGH_MEMORY;
    return false;
  }
  int r;
  do {
    r = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  } while (r != 0 && errno == EINTR);
  if (r != 0) {
    int err = errno;
    close(fd);
    // ECONNREFUSED or ENOENT means no listener at the path, so the proxy for that window is
    // dropped.
    if (err == ECONNREFUSED || err == ENOENT) {
      DropRemoteWindow(w);  // its process has ended
      *error = ERROR_INVALID_WINDOW_HANDLE;
    } else {
      *error = err == EAGAIN ? ERROR_TIMEOUT : ERROR_ACCESS_DENIED;
    }
    return false;
  }
  // Refuses a socket at the path that is served by another user.
  if (!PeerIsUs(fd)) {
    close(fd);
    *error = ERROR_ACCESS_DENIED;
    return false;
  }
  SetTimeouts(fd, timeoutMs);
  wire::Reply rp{};
  bool ok = WriteFull(fd, &rq, sizeof rq) && ReadFull(fd, &rp, sizeof rp) && rp.magic == wire::kReplyMagic;
  // Saved before close, which may change errno.
  int readErr = errno;
  close(fd);
  if (!ok) {
    *error = (readErr == EAGAIN || readErr == EWOULDBLOCK) ? ERROR_TIMEOUT : ERROR_INVALID_WINDOW_HANDLE;
    return false;
  }
  if (rp.error != 0) {
    // Only the peer's invalid-handle answer drops the proxy; errors such as access denied leave it
    // in place.
    if (rp.error == ERROR_INVALID_WINDOW_HANDLE) DropRemoteWindow(w);
    *error = rp.error;
    return false;
  }
  *result = static_cast<LRESULT>(rp.result);
  return true;
}

}  // namespace

void WindowsChanged() {
  // Called after local windows change. With no windows and nothing published, nothing is created;
  // once published, an empty list is still written (header only).
  Publication& p = Pub();
  std::lock_guard<std::mutex> g(p.m);
  std::vector<WindowInfo> windows = LocalWindows();
  if (windows.empty() && p.folder.empty()) return;
  // The folder follows KDW_ROOT, which tests change between cases.
  std::string folder = RuntimeFolder();
  // A changed folder removes the old files first. If the new folder is empty, there are no
  // windows, or Publish fails, the process stays unpublished until a later call.
  if (folder != p.folder) {
    Unpublish(p);
    if (folder.empty() || windows.empty() || !Publish(p, folder)) return;
  }
  WriteList(p, windows);
}

HWND FindRemoteWindow(const char* className, const char* title) {
  // Looks for "w<digits>.win" names other than its own pid and visits them in ascending pid order.
  // The first line that matches, in the first readable list of a live owner, wins.
  std::string folder = RuntimeFolder();
  if (folder.empty()) return nullptr;
  DIR* d = opendir(folder.c_str());
  if (!d) return nullptr;
  std::vector<long> pids;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    // "w1.win" is the shortest name that fits: 6 characters.
    if (name.size() < 6 || name[0] != 'w' || name.compare(name.size() - 4, 4, ".win") != 0) continue;
    std::string digits = name.substr(1, name.size() - 5);
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
      continue;
    long pid = std::strtol(digits.c_str(), nullptr, 10);
    if (pid != getpid()) pids.push_back(pid);
  }
  closedir(d);
  std::sort(pids.begin(), pids.end());
  for (long pid : pids) {
    std::string base = BaseOf(folder, pid);
    std::string text;
    // OwnerAlive also removes a dead owner's files as it goes.
    if (!OwnerAlive(base) || !ReadWholeFile(base + ".win", &text)) continue;
    size_t eol = text.find('\n');
    if (eol == std::string::npos) continue;
    auto header = SplitSpaces(text.substr(0, eol));
    if (header.size() != 2 || header[0] != kListHeader) continue;
    size_t pos = eol + 1;
    while (pos < text.size()) {
      size_t end = text.find('\n', pos);
      // A last line without '\n' is ignored.
      if (end == std::string::npos) break;
      auto f = SplitSpaces(text.substr(pos, end - pos));
      pos = end + 1;
      std::string cls, ttl;
      if (f.size() != 3 || !Unhex(f[1], &cls) || !Unhex(f[2], &ttl)) continue;
      if (!Matches(cls, className) || !Matches(ttl, title)) continue;
      RemoteRef ref;
      ref.socketPath = base + ".sock";
      ref.token = header[1];
      // The first field is parsed as hex, the form "%zx" wrote it in.
      ref.id = std::strtoull(f[0].c_str(), nullptr, 16);
      return AddRemoteWindow(ref, cls, ttl);
    }
  }
  return nullptr;
}

bool RemoteCall(const std::shared_ptr<Window>& w, RemoteOp op, UINT message, WPARAM wParam, LPARAM lParam,
                std::int32_t arg, LRESULT* result, DWORD* error) {
  wire::Request rq{wire::kRequestMagic, static_cast<std::uint32_t>(op), w->remote->id, message, arg,
                   static_cast<std::uint64_t>(wParam), static_cast<std::int64_t>(lParam)};
  // Both are answered on the peer's connection thread and never wait for its owner thread, so they
  // run directly here.
  if (op == RemoteOp::kPost || op == RemoteOp::kIsWindow) return Exchange(w, rq, kQuickMs, result, error);
  // The peer's owner thread may be sending to us meanwhile: wait the way
  // SendMessageA does, handling our own incoming sends.
  struct Outcome {
    bool ok = false;
    LRESULT result = 0;
    DWORD error = 0;
  };
  // The helper fills out and completes c; this thread reads out only after join, which orders the
  // helper's writes before these reads.
  auto out = std::make_shared<Outcome>();
  auto c = std::make_shared<Completion>();
  c->waiter = CurrentQueue();
  std::thread helper;
  try {
    helper = std::thread([w, rq, out, c] {
      out->ok = Exchange(w, rq, kOwnerMs, &out->result, &out->error);
      Complete(c, 0);
    });
  } catch (...) {
    // If no thread can be started, the exchange runs on this thread without handling incoming
    // sends while it waits.
    return Exchange(w, rq, kOwnerMs, result, error);
  }
  WaitServing(c);
  helper.join();
  *result = out->result;
  *error = out->error;
  return out->ok;
}

}  // namespace win::detail
