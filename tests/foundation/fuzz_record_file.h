// Loads fuzz input as a record file: written to a temporary file, then read by the
// loader under test, whose entries must all point into the loaded text.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "foundation/record_files.h"
#include "platform/win/time.h"
#include "tests/foundation/fuzz_check.h"
#include "tests/support/fuzz_temp.h"

namespace fuzzrecord {

// A file in a folder of its own, both removed when the fuzzer exits.
struct TempRecordFile {
  std::string path;
  TempRecordFile() {
    // The loaders pause 1 ms every 128 lines; the test clock makes that instant.
    win::testclock::Enable(1700000000000, 1000);
    path = kdwtest::FuzzTempDir() + "/record.txt";
  }
};

inline const std::string& TempFile() {
  static const TempRecordFile file;
  return file.path;
}

inline bool WriteInput(const std::uint8_t* data, std::size_t size) {
  std::FILE* f = std::fopen(TempFile().c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(data, 1, size, f) == size;
  return std::fclose(f) == 0 && ok;
}

inline void CheckText(const char* p, const RecordFileReader& r) {
  if (!p) return;
  FUZZ_CHECK(p >= r.pText && p < r.pText + r.nSize);
  const char* end = p;
  while (*end) ++end;  // terminated inside the text
  FUZZ_CHECK(end <= r.pText + r.nSize);
}

}  // namespace fuzzrecord
