// Which fax job each send request was handed to the fax server as: the durable
// mark that keeps a request from being faxed twice, and that gives a send
// result only to the request that asked for it.
//
// The file HandOvers.tsv in the work folder, CP932, CR LF:
//   H <TAB> job id <TAB> seconds <TAB> folder <TAB> request key <TAB> image keys <TAB> check
//   C <TAB> job id <TAB> check
// An H line marks the request of that folder -- told by its request key (the
// number, name, count and names of its Contents.tsv) and the keys of the
// images sent (their content, comma-separated) -- as handed over as that job
// at that time (seconds since 1970, UTC); it is on the disk before the job goes
// into the send queue. A C line closes the mark: the result is back in its
// request, or the request was answered otherwise. Keys are 16 hexadecimal
// digits (KeyOf); check is the key of the line's text before it, so a line a
// power loss cut short (its job was never added: the add follows the flush)
// or any line not written here is left out.
//
// The file is a log: marks are appended (flushed), closes appended without a
// flush of their own (a close lost with the power is found again: its job is in
// the history by then). It is written whole again, with the open marks only,
// when it holds more than twice their lines and 64 more.
//
// Sync worker only; one object for one pass over the Outbox or the results,
// loaded from the file at its start, so that what is on the disk is what counts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

constexpr const char* kHandOverJournalName = "HandOvers.tsv";

// 16 hexadecimal digits (64-bit FNV-1a) of the bytes, given at once or in parts.
std::string KeyOf(std::string_view bytes);
class KeyBuilder {
 public:
  void Add(std::string_view bytes);
  std::string Text() const;

 private:
  std::uint64_t h_ = 0xCBF29CE484222325ull;
};

struct HandOver {
  std::string jobId;
  std::int64_t markedAt = 0;  // seconds since 1970, UTC
  std::string folder;
  std::string requestKey;
  std::vector<std::string> imageKeys;  // of the images sent, in their order
  bool operator==(const HandOver&) const = default;
};

class HandOverJournal {
 public:
  // path: the journal file (CP932 system path).
  explicit HandOverJournal(std::string path) : path_(std::move(path)) {}

  // Reads the file; a missing file holds no marks. False when it exists but
  // cannot be read (then no request may be handed over or answered by a mark).
  // Mark and Close write only after a Load that succeeded.
  bool Load();
  void Parse(std::string_view text);

  // The open marks, oldest first.
  const std::vector<HandOver>& Marks() const { return marks_; }
  const HandOver* Find(const std::string& jobId) const;

  // A new mark; on the disk when it returns true. False (nothing changed) for
  // a job id or folder that cannot stand in a line, or a failed write.
  bool Mark(const HandOver& mark);
  // Closes the mark of that job; written (not flushed) when it returns true.
  bool Close(const std::string& jobId);

  static std::string LineOf(const HandOver& mark);

 private:
  bool Append(const std::string& lines, bool durable);

  std::string path_;
  std::vector<HandOver> marks_;
  bool loaded_ = false;  // Load read the file (or found none)
  bool exists_ = false;
  size_t fileLines_ = 0;
  std::string owedLineEnd_;  // what a last line cut short lacks
};
