// The fax driver's 3072-byte job record as it comes from the driver's files
// (send queue, history): the input's first 3072 bytes (zero-padded). Every
// accessor stays inside the record and its field's span; a text written back
// into its field reads back (cut at a character boundary when it does not fit)
// and changes no byte outside the field.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "faxapi/fax_job_record.h"
#include "platform/win/codepage.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

// No two-byte character is cut: the text ends on a character boundary of the original.
bool EndsOnBoundary(const std::string& original, std::size_t n) {
  std::size_t i = 0;
  while (i < n) i += (win::IsLeadByte(original[i]) && i + 1 < original.size()) ? 2 : 1;
  return i == n;
}

void TextField(const FaxJobRecord& record, FaxJobRecord::Text f) {
  const std::string t = record.GetText(f);
  Check(t.size() <= f.span && t.find('\0') == std::string::npos);
  for (std::size_t size : {std::size_t{1}, std::size_t{2}, f.span / 2, f.span, f.span + 1}) {
    char out[512];
    std::memset(out, 'X', sizeof out);
    record.GetText(f, out, size);
    const std::size_t n = std::strlen(out);
    Check(n < size && t.compare(0, n, out, n) == 0 && EndsOnBoundary(t, n));
  }
  FaxJobRecord copy = record;
  const bool whole = copy.SetText(f, t.c_str());
  const std::string back = copy.GetText(f);
  Check(back.size() < f.span && t.compare(0, back.size(), back) == 0 && EndsOnBoundary(t, back.size()));
  Check(whole == (back == t));
  Check(std::memcmp(copy.bytes, record.bytes, f.offset) == 0);
  Check(std::memcmp(copy.bytes + f.offset + f.span, record.bytes + f.offset + f.span,
                    FaxJobRecord::kSize - f.offset - f.span) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FaxJobRecord record = FaxJobRecord::Zeroed();
  std::memcpy(record.bytes, data, size < FaxJobRecord::kSize ? size : FaxJobRecord::kSize);

  record.HasValidSize();
  record.KindCode();
  record.JobOptions();
  record.IsReception();
  record.InfoWord();
  for (FaxJobRecord::Text f : {FaxJobRecord::kLineName, FaxJobRecord::kJobId, FaxJobRecord::kDocumentPath,
                               FaxJobRecord::kSenderName, FaxJobRecord::kDestination, FaxJobRecord::kRequestFolder,
                               FaxJobRecord::kOriginTag})
    TextField(record, f);

  // The stored date and the numbers read back byte for byte.
  FaxJobRecord copy = record;
  copy.SetTime(record.Time());
  copy.SetFlags(record.Flags());
  copy.SetJobOptions(record.JobOptions());
  copy.SetInfoWord(record.InfoWord());
  copy.SetRecordSize(record.RecordSize());
  Check(std::memcmp(copy.bytes, record.bytes, FaxJobRecord::kSize) == 0);
  Check(copy.Time() == record.Time());
  return 0;
}
