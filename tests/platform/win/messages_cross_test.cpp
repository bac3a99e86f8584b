// Messages and windows across processes: registered ids, finding another
// process's window and steering it, and the refusal of other users.
#include <fcntl.h>
#include <grp.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "platform/win/error.h"
#include "platform/win/message_loop.h"
#include "platform/win/path.h"
#include "platform/win/window.h"
#include "platform/win/window_wire.h"
#include "tests/platform/win/messages_fixture.h"

namespace {

using kdwtest::AwaitFile;
using kdwtest::StartHelper;
using kdwtest::WaitHelper;

class CrossProcess : public kdwtest::IsolatedRuntime {};

// Waits until another process has published a window of the class.
HWND AwaitWindow(const char* className, const char* title = nullptr) {
  for (int i = 0; i < 10000; ++i) {
    if (HWND h = FindWindowA(className, title)) return h;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return nullptr;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    out.push_back(text.substr(pos, end - pos));
    if (end == std::string::npos) break;
    pos = end + 1;
  }
  return out;
}

TEST_F(CrossProcess, RegisteredIdsAreTheSameInEveryProcess) {
  UINT mine = RegisterWindowMessageA("WM_CRVNOTI_ofKD16");
  std::string out = dir() / "ids";
  pid_t p = StartHelper({"register", out, "WM_MAINCTL_ofKD16", "wm_crvnoti_ofkd16"});
  ASSERT_EQ(WaitHelper(p), 0);
  auto ids = Lines(kdwtest::ReadFileBytes(out));
  ASSERT_EQ(ids.size(), 2u);
  EXPECT_EQ(std::stoul(ids[1]), mine);
  UINT other = static_cast<UINT>(std::stoul(ids[0]));
  EXPECT_NE(other, mine);
  EXPECT_GE(other, 0xC000u);
  // The name the other process registered first has its id here too.
  EXPECT_EQ(RegisterWindowMessageA("WM_MAINCTL_ofKD16"), other);
}

TEST_F(CrossProcess, AnotherProcessWindowIsFoundAndSteered) {
  std::string log = dir() / "log";
  pid_t p = StartHelper({"window", "CLS_FAX32_ofKD16", "fax", "WM_FAX32CTL_ofKD16", log});
  HWND h = AwaitWindow("cls_fax32_OFKD16");
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(FindWindowA(nullptr, "fax"), h);  // the same window, the same handle
  EXPECT_TRUE(IsWindow(h));
  EXPECT_EQ(GetWindowUserData(h), nullptr);

  UINT msg = RegisterWindowMessageA("WM_FAX32CTL_ofKD16");
  EXPECT_TRUE(PostMessageA(h, msg, 40, -12));
  EXPECT_TRUE(PostMessageA(h, WM_APP + 5, 0xFFFFFFFFu, 1));
  EXPECT_EQ(SendMessageA(h, msg, 41, 0), 7);
  // System messages do not cross: their parameters could be pointers.
  EXPECT_FALSE(PostMessageA(h, WM_CLOSE, 0, 0));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(SetTimer(h, 1, 100, nullptr), 0u);
  EXPECT_FALSE(DestroyWindow(h));

  // Show and front operations run in the owner and report its state.
  SetLastError(0);
  EXPECT_FALSE(IsWindowVisible(h));
  EXPECT_FALSE(ShowWindow(h, SW_SHOWMINIMIZED));
  EXPECT_TRUE(IsIconic(h));
  EXPECT_TRUE(ShowWindow(h, SW_RESTORE));
  EXPECT_FALSE(IsIconic(h));
  EXPECT_TRUE(IsWindowVisible(h));
  EXPECT_TRUE(SetForegroundWindow(h));
  EXPECT_FALSE(EnableWindow(h, FALSE));
  EXPECT_FALSE(IsWindowEnabled(h));
  EXPECT_TRUE(EnableWindow(h, TRUE));
  EXPECT_EQ(GetLastError(), 0u);  // every FALSE above was an answer, not a failure

  EXPECT_TRUE(PostMessageA(h, WM_APP + 1, 0, 0)) << GetLastError();  // the helper ends
  EXPECT_EQ(WaitHelper(p), 3);
  // Posts keep their order; the send may overtake them, as sends come first.
  auto got = Lines(kdwtest::ReadFileBytes(log));
  auto sent = std::find(got.begin(), got.end(), "0 41 0");
  ASSERT_NE(sent, got.end());
  got.erase(sent);
  EXPECT_EQ(got, (std::vector<std::string>{"0 40 -12", "5 4294967295 1"}));
  EXPECT_FALSE(IsWindow(h));
  EXPECT_FALSE(PostMessageA(h, msg, 0, 0));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
  EXPECT_EQ(FindWindowA("CLS_FAX32_ofKD16", nullptr), nullptr);
}

TEST_F(CrossProcess, AKilledOwnerLeavesNoWindowBehind) {
  pid_t p = StartHelper({"window", "KdwKilled", "k", "WM_X", dir() / "log"});
  HWND h = AwaitWindow("KdwKilled");
  ASSERT_NE(h, nullptr);
  kill(p, SIGKILL);
  WaitHelper(p);
  EXPECT_EQ(FindWindowA("KdwKilled", nullptr), nullptr);
  EXPECT_FALSE(PostMessageA(h, WM_USER, 0, 0));
  // Its leftovers are cleaned up by whoever looks.
  for (auto& e : std::filesystem::directory_iterator(win::RuntimeFolder()))
    EXPECT_EQ(e.path().filename().string().rfind("w" + std::to_string(p) + ".", 0), std::string::npos)
        << e.path();
}

struct Inbox {
  static inline std::vector<std::pair<UINT, std::pair<WPARAM, LPARAM>>> got;
  static LRESULT Proc(HWND, UINT m, WPARAM w, LPARAM l) {
    got.push_back({m, {w, l}});
    return 0;
  }
  static void Await(size_t n) {
    for (int i = 0; i < 1000 && got.size() < n; ++i) {
      win::WaitForMessage(10);
      win::PumpPending();
    }
  }
};

TEST_F(CrossProcess, APostFromAnotherProcessArrivesHere) {
  Inbox::got.clear();
  HWND mine = CreateWindowTargetA("CLS_CRV_ofKD16", "Keldora Cirrovaマネージャ", Inbox::Proc, nullptr);
  pid_t p = StartHelper({"post", "CLS_CRV_ofKD16", "WM_MAINCTL_ofKD16", "40", "-3"});
  ASSERT_EQ(WaitHelper(p), 0);
  UINT msg = RegisterWindowMessageA("WM_MAINCTL_ofKD16");
  Inbox::Await(1);
  ASSERT_EQ(Inbox::got.size(), 1u);
  EXPECT_EQ(Inbox::got[0].first, msg);
  EXPECT_EQ(Inbox::got[0].second.first, 40u);
  EXPECT_EQ(Inbox::got[0].second.second, -3);
  DestroyWindow(mine);
}

// Sends one post request straight to a window socket, as the given user:
// 0 refused (closed without an answer), 1 answered, 2 no connection.
int RawPostAs(uid_t uid, const std::string& socketPath, HWND target, UINT message) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, socketPath.c_str(), sizeof addr.sun_path - 1);
  win::wire::Request rq{win::wire::kRequestMagic, 1, reinterpret_cast<std::uint64_t>(target), message, 0, 1, 2};
  pid_t child = fork();
  if (child == 0) {
    if (uid != geteuid() && (setgroups(0, nullptr) != 0 || setgid(uid) != 0 || setuid(uid) != 0)) _exit(3);
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) _exit(2);
    if (send(fd, &rq, sizeof rq, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof rq)) _exit(0);  // cut off at once
    win::wire::Reply rp{};
    ssize_t n = read(fd, &rp, sizeof rp);
    _exit(n == 0 || n < 0 ? 0 : (n == sizeof rp && rp.magic == win::wire::kReplyMagic ? 1 : 4));
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(CrossProcess, PeersOfOtherUsersAreRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "acting as another user needs root";
  Inbox::got.clear();
  HWND mine = CreateWindowTargetA("KdwGuarded", nullptr, Inbox::Proc, nullptr);
  std::string folder = win::RuntimeFolder();
  std::string sock = folder + "/w" + std::to_string(getpid()) + ".sock";
  // Open the way to the socket, so that only the credential check stands between.
  std::vector<std::string> chain{dir().path(), dir() / "run", dir() / "run/kdw", folder};
  for (auto& d : chain) ASSERT_EQ(chmod(d.c_str(), 0711), 0) << d;
  ASSERT_EQ(chmod(sock.c_str(), 0666), 0);
  const uid_t nobody = 65534;
  EXPECT_EQ(RawPostAs(nobody, sock, mine, WM_USER + 1), 0);
  EXPECT_EQ(RawPostAs(geteuid(), sock, mine, WM_USER + 2), 1);  // the same request from us is answered
  for (auto& d : chain) chmod(d.c_str(), 0700);
  Inbox::Await(1);
  ASSERT_EQ(Inbox::got.size(), 1u);
  EXPECT_EQ(Inbox::got[0].first, WM_USER + 2u);
  DestroyWindow(mine);
}

}  // namespace
