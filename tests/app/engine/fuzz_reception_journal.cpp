// The reception journal's file (ReceivedFaxes.tsv) as its reader takes it,
// from memory: only the manager's own lines are taken, keys stay unique, what
// is written back reads back the same, and a change that cannot be written
// leaves the journal as it was.
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "app/engine/reception_journal.h"
#include "tests/foundation/fuzz_check.h"

namespace {
bool IsHex(const std::string& s, size_t digits) {
  if (s.size() != digits) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  return true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1 << 18)) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  ReceptionJournal journal("");  // no file: every change fails to be written
  journal.Parse(text);

  std::set<std::string> keys;
  for (const ReceptionJournal::Entry& e : journal.Entries()) {
    FUZZ_CHECK(e.state == ReceptionJournal::State::Building || e.state == ReceptionJournal::State::Saved ||
               e.state == ReceptionJournal::State::Notified);
    FUZZ_CHECK(IsHex(e.key, 16) && IsHex(e.guid, 32));
    FUZZ_CHECK(keys.insert(e.key).second);
    FUZZ_CHECK(Stamp14(e.time).size() == 14);
  }

  const std::string written = journal.Text();
  ReceptionJournal again("");
  again.Parse(written);
  FUZZ_CHECK(again.Text() == written);
  FUZZ_CHECK(again.Entries() == journal.Entries());
  FUZZ_CHECK(again.Watermark().has_value() == journal.Watermark().has_value());

  // Changes that cannot be written change nothing.
  const CompactDate date{2024, 1, 2, 0, 3, 4, 5};
  FUZZ_CHECK(!journal.Begin("0123456789ABCDEF", "0123456789ABCDEF0123456789ABCDEF", date) ||
             journal.Find("0123456789ABCDEF"));
  FUZZ_CHECK(journal.Text() == written);
  if (!journal.Entries().empty()) journal.MarkSaved(journal.Entries().front().key);
  journal.Settle(date);
  journal.SetWatermark(date);
  journal.ClearWatermark();
  FUZZ_CHECK(journal.Text() == written);
  return 0;
}
