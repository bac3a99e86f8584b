// The reception journal's file (ReceivedFaxes.tsv) as its reader takes it:
// only the manager's own lines are taken, keys stay unique, the whole form
// written back reads back the same; on a file that holds the input, whatever
// it ends with, a fresh reader finds after each change (appended or written
// whole) what the journal holds; a change that cannot be written leaves the
// journal as it was.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <cstdio>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "app/engine/reception_journal.h"
#include "platform/win/path.h"
#include "tests/foundation/fuzz_check.h"

namespace {
bool IsHex(const std::string& s, size_t digits) {
  if (s.size() != digits) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  return true;
}

// The journal's file in a folder of this process (in memory where there is one).
const std::string& JournalFile() {
  static const std::string path = [] {
    std::string base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : (getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp");
    static std::string dir = base + "/kdw-fuzz-journal-XXXXXX";
    if (!mkdtemp(dir.data())) abort();
    // Gone with the process: the file, what a compaction may leave, the folder.
    atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(dir, ec);
    });
    return dir + "/ReceivedFaxes.tsv";
  }();
  return path;
}

bool WriteBytes(const std::string& path, std::string_view bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

std::string Reread(const std::string& path) {
  ReceptionJournal again(path);
  FUZZ_CHECK(again.Load());
  return again.Text();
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

  // The input as the file: read as from memory, and every change read back.
  const std::string path = win::FromNativePath(JournalFile());
  if (!WriteBytes(JournalFile(), text)) return 0;
  ReceptionJournal file(path);
  FUZZ_CHECK(file.Load());
  FUZZ_CHECK(file.Text() == written);
  const std::uint8_t ops = size ? data[0] : 0;
  for (int step = 0; step < 8; ++step) {
    CompactDate d = date;
    d.minute = static_cast<BYTE>(step);
    char key[17], guid[33];
    std::snprintf(key, sizeof key, "%016X", 0xF0 + step);
    std::snprintf(guid, sizeof guid, "%032X", 0xF0 + step);
    switch ((ops >> (step % 4)) % 6 + (step & 1)) {
      case 0: FUZZ_CHECK(file.Begin(key, guid, d) || file.Find(key)); break;
      case 1:
        for (const ReceptionJournal::Entry& e : file.Entries())
          if (e.state == ReceptionJournal::State::Building || e.state == ReceptionJournal::State::Published) {
            const bool publish = step % 2 && e.state == ReceptionJournal::State::Building;
            FUZZ_CHECK(publish ? file.MarkPublished(e.key) : file.MarkSaved(e.key));
            break;
          }
        break;
      case 2: FUZZ_CHECK(file.Settle(step % 3 ? std::optional<CompactDate>(d) : std::nullopt)); break;
      case 3: FUZZ_CHECK(file.SetWatermark(d)); break;
      case 4:
        file.Forget([](const ReceptionJournal::Entry& e) { return e.state == ReceptionJournal::State::Notified; });
        FUZZ_CHECK(file.Settle(std::nullopt));
        break;
      default: FUZZ_CHECK(file.ClearWatermark()); break;
    }
    FUZZ_CHECK(Reread(path) == file.Text());
  }
  return 0;
}
