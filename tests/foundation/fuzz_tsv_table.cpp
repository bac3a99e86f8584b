// The tab-separated table reader.
#include <cstdint>
#include <vector>

#include "foundation/tsv_table.h"
#include "tests/foundation/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 1 << 20) return 0;
  std::vector<char> text(data, data + size);
  TsvTable t;
  int error = -1;
  int last = -1;
  // The callback checks that each percentage lies in 0 to 100 and never falls below the previous
  // one, which it keeps in last.
  ProgressCallback progress{[](int percent, void* user) {
                              int* lastSeen = static_cast<int*>(user);
                              FUZZ_CHECK(percent >= 0 && percent <= 100 && percent >= *lastSeen);
                              *lastSeen = percent;
                            },
                            &last};
  int ok = TsvTableRead(&t, text.data(), static_cast<int>(text.size()), &error, &progress);
  if (!ok) {
    // A failed read may report only these codes and must leave no rows and no text behind.
    FUZZ_CHECK(error == 5 || error == 6 || error == 10);
    FUZZ_CHECK(t.pRows == nullptr && t.pText == nullptr);
    return 0;
  }
  FUZZ_CHECK(error == 0);
  // The row count must match the rows array, or be zero when there is no array.
  FUZZ_CHECK(t.nRowCount == (t.pRows ? t.pRows->nCount : 0));
  for (int r = 0; r < t.nRowCount; ++r) {
    const auto* row = static_cast<const TsvRow*>(DArrayGetAt(t.pRows, r));
    FUZZ_CHECK(row != nullptr);
    // Every one of the kTsvMaxColumns slots is checked. An unused slot is null with length zero; a
    // used one is non-empty, inside the text and NUL-terminated at its length.
    for (int c = 0; c < kTsvMaxColumns; ++c) {
      if (!row->pColumns[c]) {
        FUZZ_CHECK(row->nLengths[c] == 0);
        continue;
      }
      FUZZ_CHECK(row->nLengths[c] > 0 && Inside(row->pColumns[c], row->nLengths[c], t.pText, t.nSize));
      FUZZ_CHECK(row->pColumns[c][row->nLengths[c]] == '\0');
    }
  }
  TsvTableFree(&t);
  return 0;
}
