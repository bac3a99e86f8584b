/*
 * Keeps the hand-over journal: a list of open marks in memory, mirrored by a log file of H and C
 * lines that each end in a check key. Load reads the file whole, and Parse replays it in order. An
 * H line opens a mark only when its check and fields are valid and its job is not already open; a
 * C line removes that job's mark. Mark appends a flushed H line, or rewrites the file whole once
 * it grows too long, and Close appends an unflushed C line. Every failed write undoes the change
 * in memory.
 */
#include "app/engine/hand_overs.h"

#include <algorithm>
#include <cstdio>

#include "app/engine/cloud_files.h"
#include "platform/win/file.h"

namespace {

constexpr size_t kMaxJournalBytes = 16 * 1024 * 1024;
constexpr size_t kMinSpareLines = 64;
constexpr size_t kKeyDigits = 16;

bool IsKey(std::string_view s) {
  // Only uppercase hex digits pass, which is the form Text prints, so a lowercase key is refused.
  return s.size() == kKeyDigits &&
         std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); });
}

bool IsDigits(std::string_view s) {
  // At most 18 digits, so the std::stoll in Parse cannot overflow.
  return !s.empty() && s.size() <= 18 && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A text that can stand as a field: something, and no control byte (so no TAB or line end).
bool IsField(std::string_view s) { return !s.empty() && !HasControlByte(s); }

// Empty parts are kept: "a,,b" gives three, "" gives one empty part.
std::vector<std::string_view> Split(std::string_view s, char separator) {
  std::vector<std::string_view> out;
  for (;;) {
    const size_t at = s.find(separator);
    out.push_back(s.substr(0, at));
    if (at == std::string_view::npos) return out;
    s.remove_prefix(at + 1);
  }
}

// The line with its check after it.
std::string Checked(const std::string& text) { return text + "\t" + KeyOf(text) + "\r\n"; }

}  // namespace

void KeyBuilder::Add(std::string_view bytes) {
  for (unsigned char c : bytes) {
    h_ ^= c;
    // FNV-1a: each byte is XORed in, then the value is multiplied by the 64-bit prime, wrapping
    // modulo 2^64.
    h_ *= 0x100000001B3ull;
  }
}

std::string KeyBuilder::Text() const {
  char b[24];
  // Zero-padded uppercase: h_ == 0x1F gives "000000000000001F".
  std::snprintf(b, sizeof b, "%016llX", static_cast<unsigned long long>(h_));
  return b;
}

std::string KeyOf(std::string_view bytes) {
  KeyBuilder k;
  k.Add(bytes);
  return k.Text();
}

std::string HandOverJournal::LineOf(const HandOver& m) {
  std::string images;
  // Keys are joined by commas; a mark with no images leaves the last field empty.
  for (size_t i = 0; i < m.imageKeys.size(); ++i) images += (i ? "," : "") + m.imageKeys[i];
  return Checked("H\t" + m.jobId + "\t" + std::to_string(m.markedAt) + "\t" + m.folder + "\t" + m.requestKey + "\t" +
                 images);
}

bool HandOverJournal::Load() {
  loaded_ = false;
  marks_.clear();
  exists_ = false;
  fileLines_ = 0;
  owedLineEnd_.clear();
  std::string text;
  const ReadResult read = ReadWholeFile(path_.c_str(), kMaxJournalBytes, &text);
  // A missing read counts as an empty journal only when no entry at all stands at the path;
  // otherwise loaded_ stays false and nothing may be written.
  if (read == ReadResult::Missing) return loaded_ = !EntryAttributes(path_.c_str(), nullptr);
  if (read != ReadResult::Ok) return false;
  Parse(text);
  exists_ = true;
  loaded_ = true;
  fileLines_ = static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
  // A file ending in "...\r" owes "\n", and one ending mid-line owes "\r\n"; that unfinished line
  // is counted too.
  if (!text.empty() && text.back() != '\n') {
    owedLineEnd_ = text.back() == '\r' ? "\n" : "\r\n";
    ++fileLines_;
  }
  return true;
}

void HandOverJournal::Parse(std::string_view text) {
  marks_.clear();
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const size_t last = line.rfind('\t');
    // A line cut short, or one whose text does not hash to its last field, is skipped.
    if (last == std::string_view::npos || KeyOf(line.substr(0, last)) != line.substr(last + 1)) continue;
    const std::vector<std::string_view> f = Split(line.substr(0, last), '\t');
    // Six fields: H, job id, seconds, folder, request key, image keys.
    if (f.size() == 6 && f[0] == "H" && IsField(f[1]) && IsDigits(f[2]) && IsField(f[3]) && IsKey(f[4])) {
      HandOver m;
      m.jobId = f[1];
      m.markedAt = std::stoll(std::string(f[2]));
      m.folder = f[3];
      m.requestKey = f[4];
      bool keys = true;
      // An empty field means no images, because Split would turn "" into one empty key that fails
      // IsKey.
      if (!f[5].empty())
        for (std::string_view k : Split(f[5], ',')) {
          keys = keys && IsKey(k);
          m.imageKeys.emplace_back(k);
        }
      // A second H for a job that is still open is dropped; the first mark wins.
      if (keys && !Find(m.jobId)) marks_.push_back(std::move(m));
    } else if (f.size() == 2 && f[0] == "C") {
      // Closes by job id; a C line for a job with no open mark changes nothing.
      std::erase_if(marks_, [&](const HandOver& m) { return m.jobId == f[1]; });
    }
  }
}

const HandOver* HandOverJournal::Find(const std::string& jobId) const {
  for (const HandOver& m : marks_)
    if (m.jobId == jobId) return &m;
  return nullptr;
}

bool HandOverJournal::Mark(const HandOver& mark) {
  // Only over what the file holds: a whole write would drop what was not read.
  if (!loaded_ || !IsField(mark.jobId) || !IsField(mark.folder) || Find(mark.jobId) || !IsKey(mark.requestKey))
    return false;
  for (const std::string& k : mark.imageKeys)
    if (!IsKey(k)) return false;
  marks_.push_back(mark);
  // Rewrite threshold: with 10 open marks after the push, 2*10+64 = 84 lines are allowed, so a
  // file of 84 lines (85 with this one) is written whole.
  if (!exists_ || fileLines_ + 1 > 2 * marks_.size() + kMinSpareLines) {
    // Written whole: only the open marks are kept.
    std::string text;
    for (const HandOver& m : marks_) text += LineOf(m);
    if (!win::WriteFileAtomically(path_.c_str(), text.data(), text.size())) {
      marks_.pop_back();
      return false;
    }
    exists_ = true;
    fileLines_ = marks_.size();
    owedLineEnd_.clear();
    return true;
  }
  if (Append(LineOf(mark), true)) return true;
  marks_.pop_back();
  return false;
}

bool HandOverJournal::Close(const std::string& jobId) {
  auto it = std::find_if(marks_.begin(), marks_.end(), [&](const HandOver& m) { return m.jobId == jobId; });
  // A job with no open mark counts as closed, with no write, even before a Load.
  if (it == marks_.end()) return true;
  if (!loaded_) return false;
  const HandOver closed = *it;
  const size_t at = static_cast<size_t>(it - marks_.begin());
  marks_.erase(it);
  if (Append(Checked("C\t" + jobId), false)) return true;
  // Put back at its old index, so Marks stays oldest first.
  marks_.insert(marks_.begin() + static_cast<std::ptrdiff_t>(at), closed);
  return false;
}

bool HandOverJournal::Append(const std::string& lines, bool durable) {
  // A line cut short by a power loss stays a line of its own.
  const std::string text = owedLineEnd_ + lines;
  if (!win::AppendToFile(path_.c_str(), text.data(), text.size(), durable)) return false;
  owedLineEnd_.clear();
  // Only the new lines are counted, because the owed line end finishes a line that Load already
  // counted.
  fileLines_ += static_cast<size_t>(std::count(lines.begin(), lines.end(), '\n'));
  return true;
}
