/*
 * Checks message boxes in two ways. A ModalScript intercepts each box, records it as a ModalEvent
 * and returns a scripted answer; a script that returns ui::kModalShow lets the box really appear,
 * where a RealBoxWatch callback inspects it, takes screenshots and presses buttons or keys. The
 * scripted tests pin how AfxMessageBox adds the application title and an icon chosen by the button
 * type, and they check that boxes owned by a dialog or raised on a worker thread are recorded with
 * their owner and caption. The shown tests compare captions, Japanese button labels, icons by
 * pixel colour, and the answers given by buttons, Esc, the close box and an access key.
 */
#include <wx/image.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

#include "tests/platform/ui/ui_fixture.h"
#include "tests/support/test_support.h"

namespace {

TEST(MessageBox, TheApplicationsBoxCaptionsWithItsTitleAndAddsAnIcon) {
  struct Case {
    // The style passed in, and the style the box was recorded with after the application added its
    // icon.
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
    // A new script for each case, so shown() holds only this case's box.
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
  // Answers IDYES to any style containing the MB_YESNO bits, and IDOK otherwise.
  ui::testing::ModalScript script([](const ui::ModalEvent& e) { return e.style & MB_YESNO ? IDYES : IDOK; });
  EXPECT_EQ(dlg.MessageBox("プロキシの設定を行ってください。", "プロキシ設定", MB_ICONWARNING), IDOK);
  // With no caption and no owner, the box is recorded with the caption "エラー".
  EXPECT_EQ(::MessageBoxA(nullptr, "無題", nullptr, MB_OK), IDOK);
  std::thread::id askedOn;
  int fromWorker = 0;
  std::atomic<bool> done{false};
  // The worker blocks inside its box while the test thread pumps. The script answers it, and it is
  // recorded as the third box.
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
  // A dialog's own MessageBox keeps its style exactly as asked.
  EXPECT_EQ(script.shown()[0].style, MB_ICONWARNING);
  EXPECT_EQ(script.shown()[1].owner, nullptr);
  EXPECT_EQ(script.shown()[1].caption, "エラー");
  EXPECT_EQ(script.shown()[2].text, "ワーカーから");
  dlg.DestroyWindow();
}

}  // namespace

namespace {

// Pixels of a picture for which match holds.
int CountPixels(const std::string& png, const std::function<bool(int, int, int)>& match) {
  // Returns -1 when the PNG cannot be loaded, which also fails the later pixel checks.
  wxImage img;
  if (!img.LoadFile(wxString::FromUTF8(png), wxBITMAP_TYPE_PNG)) return -1;
  int n = 0;
  for (int y = 0; y < img.GetHeight(); ++y)
    for (int x = 0; x < img.GetWidth(); ++x)
      if (match(img.GetRed(x, y), img.GetGreen(x, y), img.GetBlue(x, y))) ++n;
  return n;
}

TEST(MessageBox, ShownForRealItSpeaksJapaneseAndDrawsTheIconOfItsKind) {
  ui::testing::ModalScript show([](const ui::ModalEvent&) { return ui::kModalShow; });
  kdwtest::TempDir dir;
  struct Kind {
    const char* name;
    UINT style;
    const char* caption;
    const char* text;
    std::vector<CString> buttons;
    // RGB ranges around the main colour of each icon kind.
    std::function<bool(int, int, int)> iconColour;
  } kinds[] = {
      {"warning", MB_OK | MB_ICONWARNING, "プロキシ設定", "プロキシの設定を行ってください。", {"OK"},
       [](int r, int g, int b) { return r > 220 && g > 170 && g < 230 && b < 80; }},  // yellow
      {"information", MB_OK | MB_ICONINFORMATION, "共有設定", "登録内容を変更しました。", {"OK"},
       [](int r, int g, int b) { return r < 60 && g > 70 && g < 110 && b > 180; }},  // blue
      {"question", MB_YESNO | MB_ICONQUESTION, "Cirrovaサービス",
       "登録されているメールアドレスにパスワードを送信します。\nよろしいですか？",
       {"はい(&Y)", "いいえ(&N)"}, [](int r, int g, int b) { return r < 60 && g > 70 && g < 110 && b > 180; }},
      {"error", MB_OK | MB_ICONERROR, "IEの情報取得",
       "IEの情報を反映できませんでした\n\n設定されている自動構成スクリプトを解析できませんでした。", {"OK"},
       [](int r, int g, int b) { return r > 180 && g < 60 && b < 60; }},  // red
  };
  for (const Kind& k : kinds) {
    SCOPED_TRACE(k.name);
    std::string png = dir / (std::string(k.name) + ".png");
    ui::testing::RealBox seen;
    bool saved = false;
    // Runs once per real box. It copies the box, saves a screenshot, then presses the first button
    // so MessageBoxA returns.
    ui::testing::RealBoxWatch watch([&](ui::testing::RealBox& box) {
      seen = box;
      saved = box.SaveScreenshot(png);
      // KDW_UI_SHOTS names a folder to keep the pictures in.
      if (const char* keep = std::getenv("KDW_UI_SHOTS"))
        box.SaveScreenshot(std::string(keep) + "/message_box_" + k.name + ".png");
      box.Press(0);
    });
    int answer = ::MessageBoxA(nullptr, k.text, k.caption, k.style);
    ASSERT_EQ(watch.seen(), 1);
    // The first button answers IDYES for Yes/No and IDOK otherwise.
    EXPECT_EQ(answer, (k.style & MB_TYPEMASK) == MB_YESNO ? IDYES : IDOK);
    EXPECT_EQ(seen.caption, k.caption);
    EXPECT_EQ(seen.text, k.text);
    EXPECT_EQ(seen.buttons, k.buttons);
    EXPECT_EQ(seen.defaultButton, 0u);
    EXPECT_EQ(seen.icon, k.style & MB_ICONMASK);
    ASSERT_TRUE(saved);
    // More than 100 pixels in the icon's colour range count as the icon being drawn.
    EXPECT_GT(CountPixels(png, k.iconColour), 100) << "the icon of the kind";
  }
  // No icon asked, none drawn.
  std::string plain = dir / "plain.png";
  ui::testing::RealBoxWatch watch([&](ui::testing::RealBox& box) {
    EXPECT_EQ(box.icon, 0u);
    box.SaveScreenshot(plain);
  });
  ::MessageBoxA(nullptr, "リセットするグループはありません", "エラー", MB_OK);
  // Zero bluish pixels means no icon was drawn.
  EXPECT_EQ(CountPixels(plain, [](int r, int, int b) { return b > 180 && r < 60; }), 0);
}

TEST(MessageBox, EachButtonSetItsAnswersAndWhatEscAndTheCloseBoxGive) {
  ui::testing::ModalScript show([](const ui::ModalEvent&) { return ui::kModalShow; });
  struct Set {
    UINT type;
    std::vector<CString> labels;
    std::vector<int> answers;
    int escape;  // 0: Esc and the close box do nothing
  } sets[] = {
      {MB_OK, {"OK"}, {IDOK}, IDOK},
      {MB_OKCANCEL, {"OK", "キャンセル"}, {IDOK, IDCANCEL}, IDCANCEL},
      {MB_ABORTRETRYIGNORE, {"中止", "再試行", "無視"}, {IDABORT, IDRETRY, IDIGNORE}, 0},
      {MB_YESNOCANCEL, {"はい(&Y)", "いいえ(&N)", "キャンセル"}, {IDYES, IDNO, IDCANCEL}, IDCANCEL},
      {MB_YESNO, {"はい(&Y)", "いいえ(&N)"}, {IDYES, IDNO}, 0},
      {MB_RETRYCANCEL, {"再試行", "キャンセル"}, {IDRETRY, IDCANCEL}, IDCANCEL},
  };
  for (const Set& s : sets) {
    SCOPED_TRACE(s.type);
    for (size_t i = 0; i < s.answers.size(); ++i) {
      // Presses button i, whose answer must be answers[i].
      ui::testing::RealBoxWatch watch([&](ui::testing::RealBox& box) {
        EXPECT_EQ(box.buttons, s.labels);
        box.Press(i);
      });
      EXPECT_EQ(::MessageBoxA(nullptr, "本文", "題", s.type | MB_ICONWARNING), s.answers[i]);
    }
    for (bool closeBox : {false, true}) {
      ui::testing::RealBoxWatch watch([&](ui::testing::RealBox& box) {
        if (closeBox) box.CloseBox();
        else box.Escape();
        // If Esc or the close box left the box open, the last button closes it, so the answer
        // expected below is answers.back().
        EXPECT_EQ(box.IsOpen(), s.escape == 0);
        if (box.IsOpen()) box.Press(s.answers.size() - 1);
      });
      EXPECT_EQ(::MessageBoxA(nullptr, "本文", "題", s.type), s.escape ? s.escape : s.answers.back());
    }
  }
  // The second button as the default one; an access key answers without Alt.
  ui::testing::RealBoxWatch second([](ui::testing::RealBox& box) {
    EXPECT_EQ(box.defaultButton, 1u);
    // Plain 'n' picks いいえ(&N) through its access key.
    box.Type('n');
  });
  // MB_DEFBUTTON2 shows as the zero-based default button 1.
  EXPECT_EQ(::MessageBoxA(nullptr, "本文", "題", MB_YESNO | MB_DEFBUTTON2), IDNO);
}

}  // namespace
