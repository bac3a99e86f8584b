// The event log loader on arbitrary file content.
#include "tests/foundation/fuzz_record_file.h"

// Inputs over 256 KiB, or that cannot be written to the temporary file, are skipped rather than
// failed.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 1 << 18 || !fuzzrecord::WriteInput(data, size)) return 0;
  RecordFileReader r{};
  int error = -1;
  // A failed load may report only these codes and must leave the reader with no entries, no text
  // and a zero count.
  if (!LoadEventLog(&r, fuzzrecord::TempFile().c_str(), &error, nullptr)) {
    FUZZ_CHECK(error == 3 || error == 5 || error == 6 || error == 10);
    FUZZ_CHECK(r.pEntries == nullptr && r.pText == nullptr && r.nCount == 0);
    return 0;
  }
  FUZZ_CHECK(error == 0);
  for (int i = 0; i < r.nCount; ++i) {
    const auto* e = static_cast<const EventLogEntry*>(DArrayGetAt(r.pEntries, i));
    FUZZ_CHECK(e != nullptr);
    // Each field is either null or starts and ends inside the loaded text.
    fuzzrecord::CheckText(e->pLevel, r);
    fuzzrecord::CheckText(e->pStamp, r);
    fuzzrecord::CheckText(e->pMessage, r);
  }
  FreeEventLog(&r, &error);
  return 0;
}
