// What the manager remembers of received faxes beyond the LastDate watermark,
// so that each reception reaches the Inbox exactly once: across failed exports,
// failed saves, receptions that share one time, and a process killed at any
// point of a cycle.
//
// The file ReceivedFaxes.tsv in the work folder, CP932, CR LF, replaced whole
// through a temporary file at every change:
//   W <TAB> YYYYMMDDhhmmss                          the watermark last set here
//   <state> <TAB> <key> <TAB> <GUID> <TAB> YYYYMMDDhhmmss   one reception after it
// state: B the Inbox item is being made (a staging folder may exist, or the
// item stands whole in the Inbox and waits for its save), S saved, N saved and
// the devices notified.
//
// The watermark is written here before LastDate's seven settings keys, which
// are written one by one: a cycle reads the later of the two, so a torn LastDate
// never lets a reception through twice, and LastDate's stored form stays as it
// was. Entries at or before the watermark are dropped when it moves.
//
// Sync worker only.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "faxserver/fax_job_record.h"

constexpr const char* kReceptionJournalName = "ReceivedFaxes.tsv";

class ReceptionJournal {
 public:
  enum class State : char { Building = 'B', Saved = 'S', Notified = 'N' };
  struct Entry {
    State state = State::Building;
    std::string key;
    std::string guid;
    CompactDate time{};
  };

  // path: the journal file (CP932 system path).
  explicit ReceptionJournal(std::string path) : path_(std::move(path)) {}

  // Reads the file; a missing file is an empty journal. False when it exists but
  // cannot be read (then nothing may be delivered: a delivery could repeat).
  bool Load();
  // Writes the whole journal; false on failure (the old file stays).
  bool Save() const;

  const std::optional<CompactDate>& Watermark() const { return watermark_; }
  // Sets the watermark and drops the entries at or before it.
  void SetWatermark(const CompactDate& date);

  Entry* Find(const std::string& key);
  Entry& Add(const std::string& key, const std::string& guid, const CompactDate& time);
  std::vector<Entry>& Entries() { return entries_; }

  // A reception's identity: its time, job id, image path, sender and the word
  // after its time, as 16 hexadecimal digits. The history's indexes move when
  // entries are dropped, so they cannot name a reception.
  static std::string KeyOf(const FaxJobRecord& record);

 private:
  std::string path_;
  std::optional<CompactDate> watermark_;
  std::vector<Entry> entries_;
};

// Date stamps of the journal and the comparisons the reception road uses; the
// day of the week takes no part in them.
std::string Stamp14(const CompactDate& date);
bool ParseStamp14(const std::string& text, CompactDate* out);
// 1 when a is strictly earlier than b by year, month, day, hour, minute, second.
BOOL CompactDateLess(const CompactDate& a, const CompactDate& b);
