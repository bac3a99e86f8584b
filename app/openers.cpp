/*
 * Hands a document or web address to the shell's "open" verb and turns what ShellExecuteA returns
 * into the user's message. A value above 32 counts as success. SE_ERR_NOASSOC means nothing is
 * registered to open it, SE_ERR_OOM means memory or resources ran short, and any other value gets
 * a general "cannot be shown" text.
 */
#include "app/openers.h"

#include <string>

#include "platform/ui/app.h"
#include "platform/ui/cstring.h"
#include "platform/ui/wnd.h"
#include "platform/win/process.h"

namespace {

// ShellExecuteA returns an HINSTANCE, which is cast to an integer so it can be compared with 32
// and the SE_ERR_ codes.
INT_PTR DesktopOpen(const char* target) {
  return reinterpret_cast<INT_PTR>(ShellExecuteA(nullptr, "open", target, nullptr, "", SW_SHOWNORMAL));
}

}  // namespace

int OpenPdfFile(CWnd* window, const char* path, const char* caption) {
  INT_PTR r = DesktopOpen(path);
  if (r > 32) return 1;
  std::string text;
  switch (r) {
    case SE_ERR_NOASSOC:
      text = "Acrobat Readerがインストールされていないため、\r\nファイルを表示できません。\r\n"
             "Acrobat Readerは以下のURLからダウンロードできます。\r\n" KDW_PDF_READER_URL;
      break;
    case SE_ERR_OOM: text = "メモリまたはリソースが不足しているため、\r\nファイルを表示できません。"; break;
    default: text = "ファイルを表示できません。"; break;
  }
  MessageBoxA(window ? window->m_hWnd : nullptr, text.c_str(), caption, MB_OK);
  return 0;
}

int OpenWebPage(const char* address) {
  INT_PTR r = DesktopOpen(address);
  if (r > 32) return 1;
  const char* text = "ページを表示できません。";
  if (r == SE_ERR_NOASSOC) text = "ＷＥＢブラウザがインストールされていないため、\r\nページを表示できません。";
  else if (r == SE_ERR_OOM) text = "メモリまたはリソースが不足しているため、\r\nページを表示できません。";
  CString title;
  // If the title resource cannot be loaded, the fixed caption is used so the box never has an
  // empty title.
  if (!title.LoadString(AFX_IDS_APP_TITLE)) title = "Keldora 16 Cirrovaマネージャ";
  MessageBoxA(nullptr, text, title, MB_OK);
  return 0;
}

int OpenHelpFile(CWnd*, const char* path) { return DesktopOpen(path) > 32 ? 1 : 0; }
