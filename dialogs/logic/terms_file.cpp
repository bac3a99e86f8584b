#include "dialogs/logic/terms_file.h"

#include <vector>

#include "platform/win/codepage.h"
#include "platform/win/file.h"
#include "platform/win/handle.h"

std::string ReadTermsText(const std::string& path) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                            nullptr);
  if (file == INVALID_HANDLE_VALUE) return {};
  std::string text;
  DWORD high = 0;
  DWORD size = GetFileSize(file, &high);
  if (size != INVALID_FILE_SIZE && (size != 0 || high != 0)) {
    DWORD want = (high != 0 || size > kMaxTermsBytes) ? kMaxTermsBytes : size;
    std::vector<char> buffer(want);
    DWORD got = 0;
    if (ReadFile(file, buffer.data(), want, &got, nullptr) && got > 0) {
      text.assign(buffer.data(), got);
      // The edit shows text up to a NUL, as the original's buffer did.
      if (size_t nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
      // A lead byte without its trail byte would turn into a stray character.
      size_t end = 0;
      for (size_t i = 0; i < text.size();) {
        size_t step = win::IsLeadByte(text[i]) ? 2 : 1;
        if (i + step > text.size()) break;
        i += step;
        end = i;
      }
      text.resize(end);
    }
  }
  CloseHandle(file);
  return text;
}
