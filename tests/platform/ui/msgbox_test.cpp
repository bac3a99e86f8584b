#include <atomic>
#include <thread>

#include "tests/platform/ui/ui_fixture.h"

namespace {

TEST(MessageBox, TheApplicationsBoxCaptionsWithItsTitleAndAddsAnIcon) {
  struct Case {
    UINT asked, shown;
    int answer;
  } cases[] = {
      {MB_OK, MB_OK | MB_ICONEXCLAMATION, IDOK},
      {MB_OKCANCEL, MB_OKCANCEL | MB_ICONEXCLAMATION, IDCANCEL},
      {MB_YESNO, MB_YESNO | MB_ICONQUESTION, IDYES},
      {MB_OKCANCEL | MB_ICONQUESTION, MB_OKCANCEL | MB_ICONQUESTION, IDOK},
      {MB_OK | MB_ICONINFORMATION, MB_OK | MB_ICONINFORMATION, IDOK},
      {MB_YESNO | MB_ICONWARNING, MB_YESNO | MB_ICONWARNING, IDNO},
  };
  for (const Case& c : cases) {
    ui::testing::ModalScript script([&](const ui::ModalEvent&) { return c.answer; });
    EXPECT_EQ(AfxMessageBox("本文\r\n二行目", c.asked), c.answer);
    ASSERT_EQ(script.shown().size(), 1u);
    EXPECT_EQ(script.shown()[0].kind, ui::ModalEvent::Kind::MessageBox);
    EXPECT_EQ(script.shown()[0].caption, "UIテスト");
    EXPECT_EQ(script.shown()[0].text, "本文\r\n二行目");
    EXPECT_EQ(script.shown()[0].style, c.shown);
  }
}

TEST(MessageBox, OwnedBoxesKeepTheirCaptionAndAWorkersBoxIsAnsweredToIt) {
  CDialog dlg;
  ASSERT_TRUE(dlg.Create(9005));
  ui::testing::ModalScript script([](const ui::ModalEvent& e) { return e.style & MB_YESNO ? IDYES : IDOK; });
  EXPECT_EQ(dlg.MessageBox("プロキシの設定を行ってください。", "プロキシ設定", MB_ICONWARNING), IDOK);
  EXPECT_EQ(::MessageBoxA(nullptr, "無題", nullptr, MB_OK), IDOK);
  std::thread::id askedOn;
  int fromWorker = 0;
  std::atomic<bool> done{false};
  std::thread worker([&] {
    fromWorker = ::MessageBoxA(dlg.m_hWnd, "ワーカーから", "確認", MB_YESNO | MB_ICONQUESTION);
    done = true;
  });
  EXPECT_TRUE(ui::PumpUntil([&] { return done.load(); }));
  worker.join();
  EXPECT_EQ(fromWorker, IDYES);
  ASSERT_EQ(script.shown().size(), 3u);
  EXPECT_EQ(script.shown()[0].owner, dlg.m_hWnd);
  EXPECT_EQ(script.shown()[0].caption, "プロキシ設定");
  EXPECT_EQ(script.shown()[0].style, MB_ICONWARNING);
  EXPECT_EQ(script.shown()[1].owner, nullptr);
  EXPECT_EQ(script.shown()[1].caption, "エラー");
  EXPECT_EQ(script.shown()[2].text, "ワーカーから");
  dlg.DestroyWindow();
}

}  // namespace
