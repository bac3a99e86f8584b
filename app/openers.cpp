#include "app/openers.h"

#include <string>

#include "platform/ui/wnd.h"
#include "platform/win/process.h"

int OpenPdfFile(CWnd* window, const char* path, const char* caption) {
  // The document is the opener's one argument: no command line is put together.
  INT_PTR r = reinterpret_cast<INT_PTR>(ShellExecuteA(nullptr, "open", path, nullptr, "", SW_SHOWNORMAL));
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
