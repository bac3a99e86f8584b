// The message queue inside one process: posts, sends, timers, the pump and the
// show operations.
#include <atomic>
#include <barrier>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/win/error.h"
#include "platform/win/handle.h"
#include "platform/win/message_loop.h"
#include "platform/win/synch.h"
#include "platform/win/thread.h"
#include "platform/win/time.h"
#include "platform/win/window.h"
#include "tests/platform/win/messages_fixture.h"

namespace {

// What a target received, in order, with the thread it ran on.
struct Received {
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  // Thread id the procedure ran on, taken with GetCurrentThreadId inside LogProc, so tests can
  // check that delivery happened on the owner thread.
  DWORD thread;
};

// Shared record for every target created with its address as user data; every access to items in
// this file takes m first.
struct Log {
  std::mutex m;
  std::vector<Received> items;
  // When empty, LogProc answers with wParam + 1; when set, its result becomes the answer.
  std::function<LRESULT(HWND, UINT, WPARAM, LPARAM)> react;  // optional
  // Hands back everything logged so far; tests also call it just to clear the log before the next
  // step.
  std::vector<Received> Take() {
    std::lock_guard<std::mutex> g(m);
    return std::move(items);
  }
  // Counts the entries for one message without removing them.
  size_t Count(UINT message) {
    std::lock_guard<std::mutex> g(m);
    return static_cast<size_t>(
        std::count_if(items.begin(), items.end(), [message](const Received& r) { return r.message == message; }));
  }
};

// Reads its Log back from the window's user data, which these tests pass as the last argument when
// creating the target.
LRESULT LogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* log = static_cast<Log*>(GetWindowUserData(hwnd));
  {
    std::lock_guard<std::mutex> g(log->m);
    // The entry is appended before react runs, so a message sent from inside react is logged after
    // the one that caused it.
    log->items.push_back({message, wParam, lParam, GetCurrentThreadId()});
  }
  // Default answer: a send with wParam 41 gets 42.
  return log->react ? log->react(hwnd, message, wParam, lParam) : static_cast<LRESULT>(wParam + 1);
}

class Messages : public kdwtest::IsolatedRuntime {};

TEST_F(Messages, PostsArriveInOrderPerThreadAndOnlyOnTheOwnerThread) {
  Log log;
  HWND a = CreateWindowTargetA("KdwA", "a", LogProc, &log);
  HWND b = CreateWindowTargetA("KdwB", "b", LogProc, &log);
  ASSERT_TRUE(a && b);
  ASSERT_TRUE(PostMessageA(a, WM_USER, 1, 0));
  ASSERT_TRUE(PostMessageA(b, WM_USER, 2, 0));
  ASSERT_TRUE(PostMessageA(a, WM_USER, 3, 0));
  // Four threads post 500 each, with wParam set to the thread index and lParam to a sequence
  // number, interleaving freely.
  constexpr int kThreads = 4, kEach = 500;
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t)
    posters.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) PostMessageA(a, WM_APP, static_cast<WPARAM>(t), i);
    });
  for (auto& p : posters) p.join();
  EXPECT_TRUE(log.Take().empty());  // nothing runs before the owner pumps
  win::PumpPending();
  auto got = log.Take();
  // 3 + 4 × 500 = 2003: every post from every thread arrives and none is dropped.
  ASSERT_EQ(got.size(), 3u + kThreads * kEach);
  EXPECT_EQ(got[0].wParam, 1u);
  EXPECT_EQ(got[1].wParam, 2u);
  EXPECT_EQ(got[2].wParam, 3u);
  // Expected next sequence number per poster; each poster's lParams must come 0, 1, 2 and so on,
  // even though posters interleave.
  std::vector<LPARAM> next(kThreads, 0);
  for (size_t i = 3; i < got.size(); ++i) {
    // Posts made on other threads are still handled on this thread, which owns the target.
    EXPECT_EQ(got[i].thread, GetCurrentThreadId());
    EXPECT_EQ(got[i].lParam, next[got[i].wParam]++) << "out of order from thread " << got[i].wParam;
  }
  DestroyWindow(a);
  DestroyWindow(b);
}

TEST_F(Messages, SendOnTheOwnerThreadIsImmediateAndReentrant) {
  Log log;
  log.react = [](HWND h, UINT m, WPARAM w, LPARAM) -> LRESULT {
    // Trace for wParam 4: the nested send carries 40, react answers it with 40, and the outer send
    // returns 40 + 1 = 41.
    if (m == WM_USER) return SendMessageA(h, WM_USER + 1, w * 10, 0) + 1;  // nested send
    return static_cast<LRESULT>(w);
  };
  HWND h = CreateWindowTargetA("KdwS", nullptr, LogProc, &log);
  EXPECT_EQ(SendMessageA(h, WM_USER, 4, 0), 41);
  auto got = log.Take();
  // Two entries, outer first, because LogProc logs before calling react.
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].message, WM_USER);
  EXPECT_EQ(got[1].message, WM_USER + 1u);
  DestroyWindow(h);
}

TEST_F(Messages, SendFromAnotherThreadWaitsForTheOwnerToPump) {
  Log log;
  HWND h = CreateWindowTargetA("KdwS", nullptr, LogProc, &log);
  std::atomic<LRESULT> result{-1};
  std::atomic<bool> returned{false};
  std::thread sender([&] {
    result = SendMessageA(h, WM_USER, 41, 0);
    returned = true;
  });
  // The send waits until this thread handles it.
  ASSERT_TRUE(win::WaitForMessage(10000));
  // The sender is still blocked: a send from another thread returns only after the owner handles
  // it.
  EXPECT_FALSE(returned);
  // Handles exactly the one pending send; LogProc's default answer, 41 + 1 = 42, is what unblocks
  // the sender.
  EXPECT_EQ(win::PumpPending(), 1);
  sender.join();
  EXPECT_EQ(result, 42);
  auto got = log.Take();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].thread, GetCurrentThreadId());
  DestroyWindow(h);
}

TEST_F(Messages, TwoThreadsSendingToEachOtherDoNotDeadlock) {
  // Each thread owns a target and, from inside a handler, sends to the other's.
  struct Side {
    HWND own = nullptr;
    std::atomic<HWND> other{nullptr};
  };
  Side sides[2];
  // Holds both threads until each has created its target and published it to the other side, so
  // neither sends to a null handle.
  std::barrier start(2);
  std::atomic<LRESULT> results[2];
  std::atomic<int> answered{0};
  // Answers WM_USER with double the wParam: thread 0 sends 10 and gets 20, thread 1 sends 11 and
  // gets 22.
  auto proc = [](HWND, UINT m, WPARAM w, LPARAM) -> LRESULT { return m == WM_USER ? static_cast<LRESULT>(w) * 2 : 0; };
  auto run = [&](int i) {
    sides[i].own = CreateWindowTargetA("KdwPeer", nullptr, proc, nullptr);
    sides[1 - i].other = sides[i].own;
    start.arrive_and_wait();
    // Both sends are in flight at once, so each completes only if a thread blocked here still
    // handles the send aimed at its own target.
    results[i] = SendMessageA(sides[i].other.load(), WM_USER, static_cast<WPARAM>(i + 10), 0);
    ++answered;
    // Stay responsive until the other side's send has been answered too.
    while (answered < 2) {
      win::PumpPending();
      win::WaitForMessage(5);
    }
    // Destroyed only after both sends are answered; a target destroyed while the peer's send still
    // waited would answer it with 0.
    DestroyWindow(sides[i].own);
  };
  std::thread t0(run, 0), t1(run, 1);
  t0.join();
  t1.join();
  EXPECT_EQ(results[0], 20);
  EXPECT_EQ(results[1], 22);
}

TEST_F(Messages, DeadHandlesRefuseEverythingAndAreNeverReused) {
  Log log;
  HWND h = CreateWindowTargetA("KdwD", "d", LogProc, &log);
  ASSERT_TRUE(PostMessageA(h, WM_USER, 1, 0));
  ASSERT_TRUE(SetTimer(h, 5, 10, nullptr));
  // A sender that waits while the target goes away gets 0.
  std::atomic<int> queued{0};
  // The hook counts queue wake-ups, letting this thread learn that the send from the other thread
  // has been queued before it destroys the target.
  win::SetWakeHook([&] { ++queued; });
  std::atomic<LRESULT> sent{-1};
  std::thread sender([&] { sent = SendMessageA(h, WM_USER, 99, 0); });
  while (queued == 0) std::this_thread::yield();  // the send is waiting in the queue
  // Removed before destruction so later wake-ups no longer touch queued.
  win::SetWakeHook(nullptr);
  EXPECT_TRUE(DestroyWindow(h));
  sender.join();  // answered by the destruction, without a pump
  // 0 is the answer a destroyed target gives to a send still waiting for it.
  EXPECT_EQ(sent, 0);
  win::PumpPending();
  EXPECT_TRUE(log.Take().empty());  // the pending post and the timer went with it
  EXPECT_FALSE(IsWindow(h));
  SetLastError(0);
  // Every operation on the dead handle fails: posting sets ERROR_INVALID_WINDOW_HANDLE, sending
  // returns 0, SetTimer returns 0 and a second destroy returns FALSE.
  EXPECT_FALSE(PostMessageA(h, WM_USER, 2, 0));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
  EXPECT_EQ(SendMessageA(h, WM_USER, 2, 0), 0);
  EXPECT_EQ(SetTimer(h, 1, 100, nullptr), 0u);
  EXPECT_FALSE(DestroyWindow(h));
  // Later targets and kernel handles never take the dead value.
  for (int i = 0; i < 50; ++i) {
    HWND n = CreateWindowTargetA("KdwD", "d", LogProc, &log);
    HANDLE e = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    // Fifty rounds of fresh windows and events check that neither kind of handle ever takes the
    // dead window's value.
    EXPECT_NE(n, h);
    EXPECT_NE(reinterpret_cast<void*>(e), reinterpret_cast<void*>(h));
    EXPECT_FALSE(CloseHandle(reinterpret_cast<HANDLE>(n)));  // a window is no kernel object
    EXPECT_TRUE(IsWindow(n));
    DestroyWindow(n);
    CloseHandle(e);
  }
}

TEST_F(Messages, WindowsOfAnEndedThreadDie) {
  HWND h = nullptr;
  // The creating thread ends right after creation and takes its target with it, so the handle is
  // dead, refuses posts and its class is no longer found.
  std::thread([&] { h = CreateWindowTargetA("KdwGone", nullptr, LogProc, nullptr); }).join();
  EXPECT_FALSE(IsWindow(h));
  EXPECT_FALSE(PostMessageA(h, WM_USER, 0, 0));
  EXPECT_EQ(FindWindowA("KdwGone", nullptr), nullptr);
}

TEST_F(Messages, DestroyWindowBelongsToTheOwnerThread) {
  HWND h = CreateWindowTargetA("KdwO", nullptr, LogProc, nullptr);
  BOOL other = TRUE;
  DWORD err = 0;
  std::thread([&] {
    // Only the owner thread may destroy a window; from another thread the call fails with
    // ERROR_ACCESS_DENIED and the window survives.
    other = DestroyWindow(h);
    err = GetLastError();
  }).join();
  EXPECT_FALSE(other);
  EXPECT_EQ(err, ERROR_ACCESS_DENIED);
  EXPECT_TRUE(IsWindow(h));
  // A procedure may end its own window.
  Log log;
  // React closes the window on whatever message arrives first, through the default handling of
  // WM_CLOSE.
  log.react = [](HWND self, UINT, WPARAM, LPARAM) -> LRESULT { return DefWindowProcA(self, WM_CLOSE, 0, 0); };
  HWND self = CreateWindowTargetA("KdwO", nullptr, LogProc, &log);
  PostMessageA(self, WM_CLOSE, 0, 0);
  PostMessageA(self, WM_USER, 0, 0);
  win::PumpPending();
  EXPECT_FALSE(IsWindow(self));
  // One entry: the WM_USER posted behind the WM_CLOSE goes with the window and never reaches
  // LogProc.
  EXPECT_EQ(log.Take().size(), 1u);
  DestroyWindow(h);
}

TEST_F(Messages, TimersFollowTheTestClockReplaceAndCoalesce) {
  kdwtest::TestClockScope clock;
  Log log;
  HWND h = CreateWindowTargetA("KdwT", nullptr, LogProc, &log);
  // -1 means no timer is pending.
  EXPECT_EQ(win::MsUntilNextTimer(), -1);
  ASSERT_EQ(SetTimer(h, 7, 1000, nullptr), 7u);
  EXPECT_EQ(win::MsUntilNextTimer(), 1000);
  // With a 1000 ms period, running 3500 ms fires at 1000, 2000 and 3000: three WM_TIMERs.
  win::testpump::Run(3500);
  EXPECT_EQ(log.Count(WM_TIMER), 3u);
  log.Take();

  // Setting the same id again replaces it: the new period counts from now.
  win::testpump::Run(400);  // 100 ms before the next tick
  // At 3900 ms the old tick was due at 4000; the replacement first fires at 4200, so 299 ms later
  // nothing has come and one more ms brings it.
  ASSERT_EQ(SetTimer(h, 7, 300, nullptr), 7u);
  win::testpump::Run(299);
  EXPECT_EQ(log.Count(WM_TIMER), 0u);
  win::testpump::Run(1);
  EXPECT_EQ(log.Count(WM_TIMER), 1u);
  log.Take();

  // Missed periods are not queued up: one WM_TIMER however long nobody pumped.
  win::testclock::Advance(10000);
  // The clock jumped 10000 ms without pumping; the timer is due now, yet two pumps still yield a
  // single WM_TIMER.
  EXPECT_EQ(win::MsUntilNextTimer(), 0);
  win::PumpPending();
  win::PumpPending();
  auto got = log.Take();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].message, WM_TIMER);
  EXPECT_EQ(got[0].wParam, 7u);

  // Two ids are independent; a killed one stays silent.
  ASSERT_TRUE(SetTimer(h, 8, 500, nullptr));
  EXPECT_TRUE(KillTimer(h, 7));
  // Killing an id that is no longer set fails.
  EXPECT_FALSE(KillTimer(h, 7));
  win::testpump::Run(1000);
  got = log.Take();
  // Two ticks of id 8 in 1000 ms at a 500 ms period, and nothing from the killed id 7.
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].wParam, 8u);
  DestroyWindow(h);
  // Destroying the window removes its timers too.
  EXPECT_EQ(win::MsUntilNextTimer(), -1);
}

TEST_F(Messages, TimersSetFromAWorkerFireOnTheOwnerAndWakeIt) {
  kdwtest::TestClockScope clock;
  Log log;
  HWND h = CreateWindowTargetA("KdwT", nullptr, LogProc, &log);
  std::atomic<int> wakes{0};
  win::SetWakeHook([&] { ++wakes; });
  // A timer set from a worker must wake the owner's queue even though nothing has been posted.
  std::thread([&] { SetTimer(h, 10, 600000, nullptr); }).join();
  EXPECT_GE(wakes.load(), 1);
  int before = wakes;
  std::thread([&] { PostMessageA(h, WM_USER, 0, 0); }).join();
  EXPECT_GT(wakes.load(), before);
  win::testpump::Run(600000);
  auto got = log.Take();
  // The WM_USER posted first, then the timer tick after 600000 ms, both handled on this thread.
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1].message, WM_TIMER);
  EXPECT_EQ(got[1].thread, GetCurrentThreadId());
  // Killing from a worker removes the owner's timer, leaving none pending.
  std::thread([&] { EXPECT_TRUE(KillTimer(h, 10)); }).join();
  EXPECT_EQ(win::MsUntilNextTimer(), -1);
  win::SetWakeHook(nullptr);
  DestroyWindow(h);
}

TEST_F(Messages, AWaitingLoopEndsAtItsLimitOnTheTestClock) {
  kdwtest::TestClockScope clock;
  kdwtest::ClockMover mover(1000);
  DWORD t0 = GetTickCount();
  // No message ever comes, so the wait returns FALSE only once GetTickCount on the test clock has
  // passed its 5000 ms limit.
  EXPECT_FALSE(win::WaitForMessage(5000));
  EXPECT_GE(GetTickCount() - t0, 5000u);
}

TEST_F(Messages, PeekFiltersAndTheQuitMessageComesLast) {
  Log log;
  HWND a = CreateWindowTargetA("KdwP", nullptr, LogProc, &log);
  HWND b = CreateWindowTargetA("KdwP", nullptr, LogProc, &log);
  PostMessageA(a, WM_USER, 1, 0);
  PostMessageA(b, WM_APP, 2, 0);
  PostQuitMessage(5);
  // A thread message with no target, queued after the quit request.
  PostMessageA(nullptr, WM_USER + 9, 3, 0);
  MSG msg;
  // With b as the filter, PM_NOREMOVE sees b's post even though a's earlier post is still ahead of
  // it.
  ASSERT_TRUE(PeekMessageA(&msg, b, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(msg.wParam, 2u);
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, WM_APP, WM_APP, PM_REMOVE));
  EXPECT_EQ(msg.hwnd, b);
  // The handle -1 filter matches only messages without a target, here the WM_USER + 9 thread
  // message.
  ASSERT_TRUE(PeekMessageA(&msg, reinterpret_cast<HWND>(-1), 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, WM_USER + 9u);
  EXPECT_EQ(msg.hwnd, nullptr);
  int code = 0;
  EXPECT_FALSE(win::QuitRequested(&code));  // a posted message is still waiting
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.hwnd, a);
  // LogProc's default answer is wParam + 1 = 2.
  EXPECT_EQ(DispatchMessageA(&msg), 2);
  // With no posts left, the quit request now shows, carrying 5, and WM_QUIT comes out last.
  EXPECT_TRUE(win::QuitRequested(&code));
  EXPECT_EQ(code, 5);
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, WM_QUIT);
  EXPECT_EQ(msg.wParam, 5u);
  // Once WM_QUIT is taken the queue is empty.
  EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_FALSE(TranslateMessage(&msg));
  DestroyWindow(a);
  DestroyWindow(b);
}

TEST_F(Messages, PumpLeavesRepostsForTheNextRoundAndTheLoopEndsAtQuit) {
  Log log;
  int reposts = 0;
  // Each WM_CLOSE reposts itself until the third, which asks the loop to end with 9.
  log.react = [&](HWND h, UINT m, WPARAM w, LPARAM) -> LRESULT {
    if (m == WM_CLOSE && ++reposts < 3) PostMessageA(h, WM_CLOSE, 0, 0);  // as a close waiting for a worker
    if (m == WM_CLOSE && reposts == 3) PostQuitMessage(9);
    return static_cast<LRESULT>(w);
  };
  HWND h = CreateWindowTargetA("KdwL", nullptr, LogProc, &log);
  PostMessageA(h, WM_CLOSE, 0, 0);
  // A pump handles only what was queued when it started, so each round handles one WM_CLOSE and
  // leaves its repost for the next.
  EXPECT_EQ(win::PumpPending(), 1);
  EXPECT_EQ(win::PumpPending(), 1);
  // The third WM_CLOSE runs inside the loop, and its PostQuitMessage(9) makes the loop return 9.
  EXPECT_EQ(win::RunMessageLoop(), 9);
  EXPECT_EQ(reposts, 3);
  DestroyWindow(h);
}

TEST_F(Messages, RegisteredIdsAreStableAndCaseBlind) {
  UINT a = RegisterWindowMessageA("WM_MAINCTL_ofKD16");
  UINT b = RegisterWindowMessageA("WM_CRVINS_ofKD16");
  // Registered ids fall within 0xC000..0xFFFF; names that differ only in case share one id, and
  // empty or null names get 0.
  EXPECT_GE(a, 0xC000u);
  EXPECT_LE(b, 0xFFFFu);
  EXPECT_NE(a, b);
  EXPECT_EQ(RegisterWindowMessageA("wm_mainctl_OFKD16"), a);
  EXPECT_EQ(RegisterWindowMessageA(""), 0u);
  EXPECT_EQ(RegisterWindowMessageA(nullptr), 0u);
}

TEST_F(Messages, FindWindowByClassTitleOrBoth) {
  HWND a = CreateWindowTargetA("CLS_CRV_ofKD16", "Keldora Cirrovaマネージャ", LogProc, nullptr);
  HWND b = CreateWindowTargetA("KdwDialog", "Cirrova 設定", LogProc, nullptr);
  // Class names match without regard to case; titles must match whole, as the failed prefix search
  // below shows.
  EXPECT_EQ(FindWindowA("cls_crv_OFKD16", nullptr), a);
  EXPECT_EQ(FindWindowA(nullptr, "Cirrova 設定"), b);
  EXPECT_EQ(FindWindowA("KdwDialog", "Cirrova 設定"), b);
  EXPECT_EQ(FindWindowA("KdwDialog", "Keldora Cirrovaマネージャ"), nullptr);
  // A failed search sets ERROR_FILE_NOT_FOUND.
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(FindWindowA(nullptr, "Cirrova 設"), nullptr);
  SetWindowTextA(b, "通信設定");
  EXPECT_EQ(FindWindowA(nullptr, "通信設定"), b);
  // Eight bytes leave room for seven plus the terminator; at two bytes per character, as the
  // expected 6 for three characters shows, the seventh byte would split the fourth character, so
  // the copy stops at 6.
  char title[8];
  EXPECT_EQ(GetWindowTextA(b, title, sizeof title), 6);  // cut to the buffer, never inside a character
  EXPECT_EQ(std::string(title), "通信設");
  DestroyWindow(a);
  DestroyWindow(b);
  // A destroyed window is no longer found.
  EXPECT_EQ(FindWindowA("CLS_CRV_ofKD16", nullptr), nullptr);
}

TEST_F(Messages, ChildTargetsTakeMessagesButAreNeverFound) {
  Log log;
  HWND frame = CreateWindowTargetA("CLS_CRV_ofKD16", "Keldora Cirrovaマネージャ", LogProc, &log);
  // A WS_CHILD target is left out of FindWindowA by class and by title, yet still takes posted
  // messages.
  HWND button = CreateWindowTargetExA(WS_CHILD, "Button", "OK", LogProc, &log);
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(FindWindowA("Button", nullptr), nullptr);
  EXPECT_EQ(FindWindowA(nullptr, "OK"), nullptr);
  EXPECT_EQ(FindWindowA(nullptr, "Keldora Cirrovaマネージャ"), frame);
  EXPECT_TRUE(PostMessageA(button, WM_APP + 1, 0, 0));
  EXPECT_EQ(win::PumpPending(), 1);
  EXPECT_EQ(log.Count(WM_APP + 1), 1u);
  DestroyWindow(button);
  DestroyWindow(frame);
}

// Records the calls a user-interface layer would get, and on which thread.
class FakePresenter : public win::WindowPresenter {
 public:
  // Records the command and the thread it ran on; any command but SW_HIDE counts as visible.
  void Show(int cmd) override {
    calls.push_back("show " + std::to_string(cmd));
    visible = cmd != SW_HIDE;
    thread = GetCurrentThreadId();
  }
  bool IsVisible() const override { return visible; }
  bool IsIconic() const override { return false; }
  void BringToFront() override { calls.push_back("front"); }
  void Enable(bool e) override { enabled = e; }
  bool IsEnabled() const override { return enabled; }
  std::vector<std::string> calls;
  bool visible = false;
  bool enabled = true;
  DWORD thread = 0;
};

TEST_F(Messages, ShowOperationsKeepHeadlessStateOrReachThePresenterOnTheOwner) {
  HWND h = CreateWindowTargetA("KdwW", nullptr, LogProc, nullptr);
  EXPECT_FALSE(IsWindowVisible(h));
  // Without a presenter the state is kept in the window itself; ShowWindow returns the previous
  // visibility, FALSE here and TRUE at the restore.
  EXPECT_FALSE(ShowWindow(h, SW_SHOWMINNOACTIVE));
  EXPECT_TRUE(IsWindowVisible(h));
  EXPECT_TRUE(IsIconic(h));
  EXPECT_TRUE(ShowWindow(h, SW_RESTORE));
  EXPECT_FALSE(IsIconic(h));
  // EnableWindow returns whether the window was disabled before: FALSE first, then TRUE.
  EXPECT_FALSE(EnableWindow(h, FALSE));
  EXPECT_FALSE(IsWindowEnabled(h));
  EXPECT_TRUE(EnableWindow(h, TRUE));
  EXPECT_TRUE(SetForegroundWindow(h));
  EXPECT_EQ(GetForegroundWindow(), h);
  EXPECT_TRUE(UpdateWindow(h));

  FakePresenter p;
  win::SetWindowPresenter(h, &p);
  std::atomic<BOOL> wasVisible{TRUE};
  // Calls made on another thread are carried over to the owner, which must keep pumping until both
  // have reached the presenter.
  std::thread other([&] {
    wasVisible = ShowWindow(h, SW_SHOWNORMAL);
    BringWindowToTop(h);
  });
  while (p.calls.size() < 2) {
    win::WaitForMessage(10000);
    win::PumpPending();
  }
  other.join();
  // FALSE because the presenter reported not visible; SW_SHOWNORMAL is recorded as show 1.
  EXPECT_FALSE(wasVisible);
  EXPECT_EQ(p.calls, (std::vector<std::string>{"show 1", "front"}));
  EXPECT_EQ(p.thread, GetCurrentThreadId());
  win::SetWindowPresenter(h, nullptr);
  DestroyWindow(h);
  EXPECT_FALSE(ShowWindow(h, SW_SHOW));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

}  // namespace
