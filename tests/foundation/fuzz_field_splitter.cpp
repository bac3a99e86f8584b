// The comma and tab splitters with the unquoting and the quote doubling.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/field_splitter.h"
#include "tests/foundation/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > 1 << 16) return 0;
  // The first byte picks the splitter, odd for tab, and the remaining bytes are the line to split.
  const bool tab = data[0] & 1;
  std::vector<char> line(data + 1, data + size);
  const int length = static_cast<int>(line.size());

  FieldSplitter s{};
  FUZZ_CHECK(FieldSplitterInit(&s) == 0);
  for (int round = 0; round < 2; ++round) {  // slots survive from one split to the next
    int n = tab ? FieldSplitterSplitTab(&s, line.data(), length) : FieldSplitterSplitCsv(&s, line.data(), length);
    FUZZ_CHECK(n >= 0 && n <= s.nSlotCount);
    for (int i = 0; i < n; ++i) {
      char* text = nullptr;
      int len = -1;
      FUZZ_CHECK(FieldSplitterGet(&s, i, &text, &len) == 0);
      // A field with no text must come with a zero length.
      if (!text) {
        FUZZ_CHECK(len == 0);
        continue;
      }
      // Field text points into the line itself, so the unquoting works on a copy and the line
      // stays unchanged for the second round.
      FUZZ_CHECK(line.empty() || Inside(text, len, line.data(), length));
      std::string field(text, static_cast<std::size_t>(len));
      int unquoted = CsvUnquoteInPlace(field.data());
      FUZZ_CHECK(unquoted >= 0 && unquoted <= len);
    }
    // The index one past the count must return -2, even with null outputs.
    FUZZ_CHECK(FieldSplitterGet(&s, n, nullptr, nullptr) == -2);
  }
  FieldSplitterFree(&s);

  // Doubling the quotes and undoing it gives the text back.
  std::string text(line.begin(), line.end());
  // Cutting at the first NUL makes text match what the C-string calls below see.
  text = text.c_str();
  // Doubling every quote at most doubles the length, so 2n bytes plus a terminator suffice: three
  // quotes become six.
  std::string quoted(2 * text.size() + 1, '\0');
  CsvQuoteDouble(text.c_str(), quoted.data());
  FUZZ_CHECK(std::strlen(quoted.c_str()) <= 2 * text.size());
  int back = CsvUnquoteInPlace(quoted.data());
  FUZZ_CHECK(std::string(quoted.c_str(), static_cast<std::size_t>(back)) == text);
  return 0;
}
