// What the manager remembers of received faxes beyond the LastDate watermark,
// so that each reception reaches the Inbox exactly once: across failed exports,
// failed saves, receptions that share one time, a process killed at any point
// of a cycle, and a watermark that moves back (set back by hand, or replaced by
// now after a clock that ran ahead).
//
// The file ReceivedFaxes.tsv in the work folder, CP932, CR LF:
//   W <TAB> YYYYMMDDhhmmss                                   the watermark
//   <state> <TAB> <key> <TAB> <GUID> <TAB> YYYYMMDDhhmmss     one reception
//   D <TAB> <key>                                            a reception forgotten
// state: B the Inbox item is being made (a staging folder may exist, or the
// item stands whole in the Inbox), P published (the item stood whole in the
// Inbox, on the disk, before this line was written: from then on the service
// may have it, and an item gone from the Inbox was taken away by the
// synchronizer), S saved, N saved and the devices notified. key: 16 hexadecimal digits (KeyOf); GUID: the item's
// folder, 32. Lines of any other form are not ours and are left out.
//
// The file is a log: each change appends its lines, and the lines are read in
// order, a W line setting the watermark, an entry's line setting its state
// (only ever forward, B to P to S to N, and only with the GUID and time it was
// begun with) and a D line dropping it. A file in the whole form (one line per
// entry, as older versions wrote it) reads the same way. It is written whole
// again (compacted) when it holds more than twice the lines its state needs
// and 64 more, and to clear the watermark. A last line cut short by a power
// loss is left out, and the next change starts on a line of its own.
//
// The watermark is the stored twin of LastDate (app_core.h tells the rule that
// joins them). Entries stay behind it as long as their reception is in the fax
// driver's history (Forget drops the others), so a watermark that moves back
// lets through only what was never delivered.
//
// This class is the only reader and writer of the file: every change below is
// written when it returns true (a killed process loses none of it), and a false
// leaves both the file and this object as they were. Begin, Flush, Settle and
// the watermark's changes are also on the disk when they return (they survive
// a power loss, with everything written before them); MarkPublished and
// MarkSaved reach the disk with the next of them: the cycle flushes before it
// syncs the Inbox (a sync may take away an item the phone deleted), and a
// saved state lost with the power only makes the next pass save the same item
// once more.
//
// Sync worker only, but for the start-up (before any worker) and the account's
// save with automatic login off (never while a cycle runs).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "faxapi/fax_job_record.h"

constexpr const char* kReceptionJournalName = "ReceivedFaxes.tsv";

class ReceptionJournal {
 public:
  enum class State : char { Building = 'B', Published = 'P', Saved = 'S', Notified = 'N' };
  struct Entry {
    State state = State::Building;
    std::string key;
    std::string guid;
    CompactDate time{};
    bool operator==(const Entry&) const = default;
  };

  // path: the journal file (CP932 system path).
  explicit ReceptionJournal(std::string path) : path_(std::move(path)) {}

  // Reads the file; a missing file is an empty journal. False when it exists but
  // cannot be read (then nothing may be delivered: a delivery could repeat).
  // The first load in a run also removes what a compaction cut short left.
  bool Load();
  // The file's text (as Load reads it, from memory), and the whole form of the
  // state, as a compaction writes it.
  void Parse(std::string_view text);
  std::string Text() const;

  const std::optional<CompactDate>& Watermark() const { return watermark_; }
  const std::vector<Entry>& Entries() const { return entries_; }
  const Entry* Find(const std::string& key) const;

  // A new reception, being made under guid; on the disk when it returns.
  bool Begin(const std::string& key, const std::string& guid, const CompactDate& time);
  // Its item stands whole in the Inbox, on the disk (its folder flushed after
  // the rename); on the disk itself with the next Flush or Settle.
  bool MarkPublished(const std::string& key);
  // Its item is saved to the service; on the disk with the next Flush or Settle.
  bool MarkSaved(const std::string& key);
  // Every change written so far on the disk.
  bool Flush();
  // The cycle's end: every saved entry becomes notified and the watermark, when
  // one is given, moves there, in one change that is on the disk when it
  // returns together with every change written before it.
  bool Settle(const std::optional<CompactDate>& watermark);
  bool SetWatermark(const CompactDate& date);
  bool ClearWatermark();
  // Drops the entries gone() names (receptions no longer in the history); the
  // file follows with the next change.
  void Forget(const std::function<bool(const Entry&)>& gone);

  // A reception's identity: its time, job id, image path, sender and the word
  // after its time, as 16 hexadecimal digits. The history's indexes move when
  // entries are dropped, so they cannot name a reception.
  static std::string KeyOf(const FaxJobRecord& record);

 private:
  // Puts the state changed in memory into the file: lines appended (flushed
  // when durable), or the file written whole when it is missing, or due for
  // compaction and the change is durable. On false the caller undoes its change.
  bool Commit(const std::string& lines, bool durable);

  std::string path_;
  std::optional<CompactDate> watermark_;
  std::vector<Entry> entries_;
  // What this object knows of the file: whether there is one, its lines,
  // what its last line lacks of a line end, whether appends wait for their flush,
  // whether it is due to be written whole, and the D lines of Forget that
  // wait for the next change.
  bool exists_ = false;
  size_t fileLines_ = 0;
  std::string owedLineEnd_;
  bool unflushed_ = false;
  bool compactDue_ = false;
  std::string forgotten_;
};

// Date stamps of the journal and the comparisons the reception road uses; the
// day of the week takes no part in them.
std::string Stamp14(const CompactDate& date);
bool ParseStamp14(const std::string& text, CompactDate* out);
// 1 when a is strictly earlier than b by year, month, day, hour, minute, second.
BOOL CompactDateLess(const CompactDate& a, const CompactDate& b);
