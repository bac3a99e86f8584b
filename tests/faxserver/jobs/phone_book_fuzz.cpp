// Feeds arbitrary bytes to the phone-book parser (as a whole file) and to the
// number normaliser (as one number).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "faxserver/phone_book.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Inputs over 1 MiB are skipped; the text buffer gets three spare bytes, for a CR, an LF and the
  // terminating NUL.
  if (size > (1u << 20)) return 0;
  PhoneBookReader r{};
  r.nHomeCountry = 81;
  std::strcpy(r.szIntlPrefix, "001+");
  r.pEntries = DArrayCreate(static_cast<int>(sizeof(PhoneBookEntry*)), 0, 16);
  r.pText = static_cast<char*>(std::malloc(size + 3));
  if (!r.pEntries || !r.pText) {
    FreePhoneBook(&r, nullptr, nullptr);
    return 0;
  }
  std::memcpy(r.pText, data, size);
  int n = static_cast<int>(size);
  // A final Ctrl-Z is dropped and CRLF appended unless the text ends in LF, so the last line is
  // always terminated; e.g. "a\x1A" (size 2, buffer 5) becomes "a\r\n" with its NUL at index 3.
  if (n > 0 && r.pText[n - 1] == '\x1A') --n;
  if (n == 0 || r.pText[n - 1] != '\n') {
    r.pText[n++] = '\r';
    r.pText[n++] = '\n';
  }
  r.pText[n] = '\0';
  r.nSize = n;
  int err = 0;
  ParsePhoneBook(&r, &err, nullptr);
  FreePhoneBook(&r, nullptr, nullptr);

  // Only the first 200 input bytes are used as the number.
  std::string number(reinterpret_cast<const char*>(data), size > 200 ? 200 : size);
  PhoneBookReader home{};
  home.nHomeCountry = 81;
  std::strcpy(home.szIntlPrefix, "001+");
  PhoneBookEntry e{};
  char local[kPhoneSecondLocalSize];
  SplitPhoneNumber(&e, number.c_str(), local, sizeof local);
  FormatPhoneNumber(&home, &e, local, e.szSecondNumber, kPhoneNumberSize);
  return 0;
}
