#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include <atomic>
#include <thread>

#include "platform/win/message_loop.h"

#include "tests/platform/ui/ui_fixture.h"

namespace {

constexpr UINT WM_WORKER = WM_APP + 1;
constexpr UINT WM_OPEN_CHILD = WM_APP + 2;

// Template 9005 (OK and Cancel); a worker thread posts to it and sends to it.
class WorkerDlg : public CDialog {
 public:
  WorkerDlg() : CDialog(9005) {}
  std::thread::id handlerThread;
  WPARAM posted = 0;
  LRESULT sentAnswer = 0;
  std::thread worker;

 protected:
  BOOL OnInitDialog() override {
    CDialog::OnInitDialog();
    HWND target = m_hWnd;
    worker = std::thread([this, target] {
      sentAnswer = ::SendMessageA(target, WM_WORKER, 1, 0);
      ::PostMessageA(target, WM_WORKER, 7, 0);
    });
    return TRUE;
  }
  LRESULT OnWorker(WPARAM w, LPARAM) {
    handlerThread = std::this_thread::get_id();
    if (w == 1) return 99;  // the send
    posted = w;
    EndDialog(42);
    return 0;
  }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(WorkerDlg, CDialog)
  ON_MESSAGE(WM_WORKER, &WorkerDlg::OnWorker)
END_MESSAGE_MAP()

TEST(Dialog, MessagesFromAWorkerThreadReachTheHandlerOnTheUiThread) {
  ui::testing::ModalScript script(uitest::AnswerBoxes(IDOK));
  WorkerDlg dlg;
  EXPECT_EQ(dlg.DoModal(), 42);
  dlg.worker.join();
  EXPECT_EQ(dlg.handlerThread, std::this_thread::get_id());
  EXPECT_EQ(dlg.posted, 7u);
  EXPECT_EQ(dlg.sentAnswer, 99);
  EXPECT_EQ(dlg.m_hWnd, nullptr);  // the window is gone after DoModal
}

class TimerDlg : public CDialog {
 public:
  TimerDlg() : CDialog(9005) {}
  int ticks = 0;

 protected:
  BOOL OnInitDialog() override {
    CDialog::OnInitDialog();
    SetTimer(5, 15);
    return TRUE;
  }
  void OnTimer(UINT_PTR id) {
    if (id != 5) return;
    if (++ticks == 3) {
      KillTimer(5);
      EndDialog(100 + ticks);
    }
  }
  void OnDestroy() {
    KillTimer(5);
    CDialog::OnDestroy();
  }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(TimerDlg, CDialog)
  ON_WM_TIMER()
  ON_WM_DESTROY()
END_MESSAGE_MAP()

UINT g_registered = 0;

class RegisteredDlg : public CDialog {
 public:
  RegisteredDlg() : CDialog(9005) {}
  LPARAM got = 0;

 protected:
  BOOL OnInitDialog() override {
    CDialog::OnInitDialog();
    HWND target = m_hWnd;
    std::thread([target] { ::PostMessageA(target, g_registered, 1, 1234); }).detach();
    return TRUE;
  }
  LRESULT OnRegistered(WPARAM, LPARAM l) {
    got = l;
    EndDialog(IDOK);
    return 0;
  }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(RegisteredDlg, CDialog)
  ON_REGISTERED_MESSAGE(g_registered, &RegisteredDlg::OnRegistered)
END_MESSAGE_MAP()

TEST(Dialog, ARegisteredMessageReachesItsMapEntry) {
  g_registered = RegisterWindowMessageA("KdwUiTestMessage");
  ASSERT_GE(g_registered, 0xC000u);
  ui::testing::ModalScript script(uitest::AnswerBoxes(IDOK));
  RegisteredDlg dlg;
  EXPECT_EQ(dlg.DoModal(), IDOK);
  EXPECT_EQ(dlg.got, 1234);
}

TEST(Dialog, APlatformTimerFiresInTheModalLoop) {
  ui::testing::ModalScript script(uitest::AnswerBoxes(IDOK));
  TimerDlg dlg;
  EXPECT_EQ(dlg.DoModal(), 103);
  EXPECT_EQ(dlg.ticks, 3);
}

// Two messages posted at once; the first one's handler runs a loop of its own
// (as a modal dialog or a message box does) until the second has been handled.
class QueuedBehindDlg : public CDialog {
 public:
  QueuedBehindDlg() : CDialog(9005) {}
  bool secondInside = false;

 protected:
  BOOL OnInitDialog() override {
    CDialog::OnInitDialog();
    PostMessage(WM_OPEN_CHILD);
    PostMessage(WM_WORKER);
    return TRUE;
  }
  LRESULT OnFirst(WPARAM, LPARAM) {
    secondInside = ui::PumpUntil([this] { return second_; }, 5000);
    EndDialog(IDOK);
    return 0;
  }
  LRESULT OnSecond(WPARAM, LPARAM) {
    second_ = true;
    return 0;
  }
  DECLARE_MESSAGE_MAP()

 private:
  bool second_ = false;
};

BEGIN_MESSAGE_MAP(QueuedBehindDlg, CDialog)
  ON_MESSAGE(WM_OPEN_CHILD, &QueuedBehindDlg::OnFirst)
  ON_MESSAGE(WM_WORKER, &QueuedBehindDlg::OnSecond)
END_MESSAGE_MAP()

TEST(Dialog, AMessageQueuedBehindOneWhoseHandlerRunsALoopIsHandledInThatLoop) {
  ui::testing::ModalScript script(uitest::AnswerBoxes(IDOK));
  QueuedBehindDlg dlg;
  EXPECT_EQ(dlg.DoModal(), IDOK);
  EXPECT_TRUE(dlg.secondInside);
}

// Each level opens the next from a posted message; the innermost ends with 10,
// each outer one with its child's code plus one.
class NestDlg : public CDialog {
 public:
  explicit NestDlg(int depth, CWnd* parent = nullptr) : CDialog(9005, parent), depth_(depth) {}

 protected:
  BOOL OnInitDialog() override {
    CDialog::OnInitDialog();
    if (depth_ == 0) {
      EndDialog(10);  // before it shows: the hook never sees it
      return TRUE;
    }
    PostMessage(WM_OPEN_CHILD);
    return TRUE;
  }
  LRESULT OnOpenChild(WPARAM, LPARAM) {
    NestDlg child(depth_ - 1, this);
    EndDialog(static_cast<int>(child.DoModal()) + 1);
    return 0;
  }
  DECLARE_MESSAGE_MAP()

 private:
  int depth_;
};

BEGIN_MESSAGE_MAP(NestDlg, CDialog)
  ON_MESSAGE(WM_OPEN_CHILD, &NestDlg::OnOpenChild)
END_MESSAGE_MAP()

TEST(Dialog, NestedModalDialogsReturnTheirEndCodes) {
  ui::testing::ModalScript script(uitest::AnswerBoxes(IDOK));
  NestDlg outer(4);
  EXPECT_EQ(outer.DoModal(), 14);
  // Four dialogs ran their loops, each owned by the one outside it.
  ASSERT_EQ(script.shown().size(), 4u);
  EXPECT_EQ(script.shown()[0].owner, nullptr);
  for (size_t i = 1; i < 4; ++i) EXPECT_NE(script.shown()[i].owner, nullptr);
}

constexpr UINT WM_END_OUTER = WM_APP + 3;
constexpr UINT WM_END_SELF = WM_APP + 4;

// A dialog that ends itself (with 9) from a message of its own loop, after it
// has asked the one that opened it to end.
class EndsItsOpenerDlg : public CDialog {
 public:
  explicit EndsItsOpenerDlg(CWnd* opener) : CDialog(9005, opener), opener_(opener) {}

 protected:
  BOOL OnInitDialog() override {
    CDialog::OnInitDialog();
    opener_->PostMessage(WM_END_OUTER);
    PostMessage(WM_END_SELF);
    return TRUE;
  }
  LRESULT OnEndSelf(WPARAM, LPARAM) {
    EndDialog(9);
    return 0;
  }
  DECLARE_MESSAGE_MAP()

 private:
  CWnd* opener_;
};

BEGIN_MESSAGE_MAP(EndsItsOpenerDlg, CDialog)
  ON_MESSAGE(WM_END_SELF, &EndsItsOpenerDlg::OnEndSelf)
END_MESSAGE_MAP()

// From a posted message it shows a real message box or a nested dialog; a
// message dispatched inside that one's own loop ends this dialog with 61.
class EndedInsideDlg : public CDialog {
 public:
  explicit EndedInsideDlg(bool box) : CDialog(9005), box_(box) {}
  INT_PTR innerAnswer = 0;
  bool hiddenMeanwhile = false;

 protected:
  BOOL OnInitDialog() override {
    CDialog::OnInitDialog();
    PostMessage(WM_OPEN_CHILD);
    return TRUE;
  }
  LRESULT OnOpenChild(WPARAM, LPARAM) {
    if (box_) {
      innerAnswer = MessageBox("終わります。", "入れ子", MB_OK);
    } else {
      EndsItsOpenerDlg child(this);
      innerAnswer = child.DoModal();
    }
    return 0;
  }
  LRESULT OnEndOuter(WPARAM, LPARAM) {
    EndDialog(61);
    hiddenMeanwhile = !IsWindowVisible();
    return 0;
  }
  DECLARE_MESSAGE_MAP()

 private:
  bool box_;
};

BEGIN_MESSAGE_MAP(EndedInsideDlg, CDialog)
  ON_MESSAGE(WM_OPEN_CHILD, &EndedInsideDlg::OnOpenChild)
  ON_MESSAGE(WM_END_OUTER, &EndedInsideDlg::OnEndOuter)
END_MESSAGE_MAP()

TEST(Dialog, EndedFromInsideANestedLoopItsOwnLoopReturnsOnceControlIsBackInIt) {
  for (bool box : {true, false}) {
    SCOPED_TRACE(box ? "a message box" : "a nested dialog");
    ui::testing::ModalScript script([](const ui::ModalEvent&) { return ui::kModalShow; });
    EndedInsideDlg dlg(box);
    bool boxStillOpen = false;
    ui::testing::RealBoxWatch watch([&](ui::testing::RealBox& real) {
      dlg.PostMessage(WM_END_OUTER);
      win::PumpPending();  // dispatched by the box's own loop, as any posted message
      boxStillOpen = real.IsOpen();
      real.Press(0);
    });
    // A loop that never returns is ended from outside after a generous bound, and the test fails.
    bool stuck = false;
    wxTimer watchdog;
    watchdog.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
      stuck = true;
      if (wxEventLoopBase* loop = wxEventLoopBase::GetActive()) loop->Exit();
    });
    watchdog.StartOnce(20000);
    INT_PTR code = dlg.DoModal();
    watchdog.Stop();
    EXPECT_FALSE(stuck);
    EXPECT_EQ(code, 61);
    EXPECT_EQ(dlg.innerAnswer, box ? IDOK : 9);
    EXPECT_TRUE(dlg.hiddenMeanwhile);
    EXPECT_EQ(boxStillOpen, box);
    EXPECT_EQ(watch.seen(), box ? 1 : 0);
  }
}

// Its OK button starts something and is disabled for the time, as a dialog's
// request starters are; Cancel stays.
class StarterDlg : public CDialog {
 public:
  StarterDlg() : CDialog(9005) {}
  bool started = false;

 protected:
  void OnOK() override {
    started = true;
    GetDlgItem(IDOK)->EnableWindow(FALSE);
  }
};

TEST(Dialog, ARealEscReachesTheDialogWhenTheFocusWasOnTheButtonJustDisabled) {
  bool mapped = false, focused = false;
  ui::testing::ModalScript script([](const ui::ModalEvent&) { return ui::kModalShow; });
  StarterDlg dlg;
  bool stuck = false;
  wxTimer watchdog;
  watchdog.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    stuck = true;
    dlg.EndDialog(77);
  });
  // Inside the dialog's own loop: a real click on OK, then a real Esc, through the X server.
  wxTheApp->CallAfter([&] {
    mapped = ui::PumpUntil([&] { return ui::testing::IsMappedOnDisplay(&dlg); });
    CWnd* ok = dlg.GetDlgItem(IDOK);
    CRect r;
    ok->GetWindowRect(&r);
    wxUIActionSimulator sim;
    sim.MouseMove((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    sim.MouseClick();
    focused = ui::PumpUntil([&] { return dlg.started; }) && !ok->IsWindowEnabled();
    sim.Char(WXK_ESCAPE);
    watchdog.StartOnce(10000);
  });
  INT_PTR code = dlg.DoModal();
  watchdog.Stop();
  EXPECT_TRUE(mapped);
  EXPECT_TRUE(focused);
  EXPECT_FALSE(stuck);
  EXPECT_EQ(code, IDCANCEL);
}

TEST(Dialog, AHookAnswerEndsTheDialogWithThatCode) {
  ui::testing::ModalScript script([](const ui::ModalEvent& e) { return e.kind == ui::ModalEvent::Kind::Dialog ? 55 : 0; });
  CDialog dlg(9005);
  EXPECT_EQ(dlg.DoModal(), 55);
  ASSERT_EQ(script.shown().size(), 1u);
  EXPECT_EQ(script.shown()[0].templateId, 9005u);
  CDialog missing(4711);
  EXPECT_EQ(missing.DoModal(), -1);
}

class KeysDlg : public CDialog {
 public:
  explicit KeysDlg(UINT id) : CDialog(id) {}
  bool cancelDisabled = false;
  int endedBy = 0;

 protected:
  BOOL OnInitDialog() override {
    CDialog::OnInitDialog();
    if (cancelDisabled) GetDlgItem(IDCANCEL)->EnableWindow(FALSE);
    return TRUE;
  }
  void OnOK() override {
    endedBy = IDOK;
    CDialog::OnOK();
  }
  void OnCancel() override {
    endedBy = IDCANCEL;
    CDialog::OnCancel();
  }
};

// What ends a dialog, key by key; a still-open dialog is closed by the script.
struct KeyCase {
  const char* what;
  UINT templateId;
  bool cancelDisabled;
  int focusId;  // 0: leave the focus where it is
  UINT key;     // 0: the close box
  int expected; // -1: the key does nothing
};

TEST(Dialog, EnterEscAndTheCloseBoxFollowTheDialogManager) {
  const KeyCase cases[] = {
      {"Esc cancels", 9005, false, 0, VK_ESCAPE, IDCANCEL},
      {"close box cancels", 9005, false, 0, 0, IDCANCEL},
      {"Esc is inert while Cancel is disabled", 9005, true, 0, VK_ESCAPE, -1},
      {"the close box is inert while Cancel is disabled", 9005, true, 0, 0, -1},
      {"Enter without a default button is OK", 9005, false, 0, VK_RETURN, IDOK},
      {"Enter presses the focused push button", 9005, false, IDCANCEL, VK_RETURN, IDCANCEL},
      {"Enter in an edit presses the default button", 9001, false, 1002, VK_RETURN, IDOK},
      {"Enter on a focused push button that is not the default", 9001, false, 1021, VK_RETURN, -1},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.what);
    bool stillOpen = false;
    ui::testing::ModalScript script([&](const ui::ModalEvent& e) {
      if (e.kind != ui::ModalEvent::Kind::Dialog) return 0;
      CDialog* d = e.dialog;
      if (c.focusId) ui::testing::Focus(d->GetDlgItem(c.focusId));
      if (c.key) ui::testing::PressKey(d, c.key);
      else ui::testing::CloseBox(d);
      // A key or the close box that ends the dialog does so soon; one that is inert
      // is given the same time to show that it does nothing.
      auto* keys = static_cast<KeysDlg*>(d);
      ui::PumpUntil([&] { return keys->endedBy != 0; }, c.expected < 0 ? 300 : 10000);
      stillOpen = keys->endedBy == 0;
      return stillOpen ? 77 : 0;
    });
    KeysDlg dlg(c.templateId);
    dlg.cancelDisabled = c.cancelDisabled;
    INT_PTR code = dlg.DoModal();
    EXPECT_EQ(code, c.expected < 0 ? 77 : c.expected);
    EXPECT_EQ(stillOpen, c.expected < 0);
  }
}

}  // namespace
