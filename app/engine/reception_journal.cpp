#include "app/engine/reception_journal.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "app/engine/cloud_files.h"
#include "app/engine/cycle_points.h"
#include "platform/win/file.h"
#include "platform/win/path.h"

namespace {

constexpr size_t kMaxJournalBytes = 16u << 20;

// The line's TAB-separated fields, at most max + 1 (the last then holds the rest).
size_t SplitTabs(std::string_view line, std::string_view* out, size_t max) {
  size_t n = 0;
  for (;;) {
    const size_t tab = line.find('\t');
    if (tab == std::string_view::npos || n + 1 == max + 1) {
      out[n++] = line;
      return n;
    }
    out[n++] = line.substr(0, tab);
    line.remove_prefix(tab + 1);
  }
}

bool IsState(std::string_view s) { return s == "B" || s == "P" || s == "S" || s == "N"; }

constexpr size_t kKeyDigits = 16;
constexpr size_t kGuidDigits = 32;

bool IsHex(std::string_view s, size_t digits) {
  return s.size() == digits && std::all_of(s.begin(), s.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
         });
}

bool ParseStamp(std::string_view t, CompactDate* out) {
  if (t.size() != 14 || !std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
  auto num = [&](size_t at, size_t n) {
    int v = 0;
    for (size_t i = at; i < at + n; ++i) v = v * 10 + (t[i] - '0');
    return v;
  };
  CompactDate d{};
  d.year = static_cast<WORD>(num(0, 4));
  d.month = static_cast<BYTE>(num(4, 2));
  d.day = static_cast<BYTE>(num(6, 2));
  d.hour = static_cast<BYTE>(num(8, 2));
  d.minute = static_cast<BYTE>(num(10, 2));
  d.second = static_cast<BYTE>(num(12, 2));
  *out = d;
  return true;
}

std::string LineOf(const ReceptionJournal::Entry& e) {
  return std::string(1, static_cast<char>(e.state)) + "\t" + e.key + "\t" + e.guid + "\t" + Stamp14(e.time) + "\r\n";
}

std::string WatermarkLine(const CompactDate& date) { return "W\t" + Stamp14(date) + "\r\n"; }

std::string TextOf(const std::optional<CompactDate>& watermark, const std::vector<ReceptionJournal::Entry>& entries) {
  std::string text;
  if (watermark) text += WatermarkLine(*watermark);
  for (const ReceptionJournal::Entry& e : entries) text += LineOf(e);
  return text;
}

int Rank(ReceptionJournal::State s) {
  switch (s) {
    case ReceptionJournal::State::Building: return 0;
    case ReceptionJournal::State::Published: return 1;
    case ReceptionJournal::State::Saved: return 2;
    case ReceptionJournal::State::Notified: break;
  }
  return 3;
}

// The whole form's lines for a state.
size_t LiveLines(const std::optional<CompactDate>& watermark, const std::vector<ReceptionJournal::Entry>& entries) {
  return entries.size() + (watermark ? 1 : 0);
}

// Lines beyond what the state needs that a file may hold before it is
// written whole again: as many as the state has, and never fewer than this.
constexpr size_t kMinSpareLines = 64;

void AddBytes(unsigned long long* h, const void* data, size_t n) {
  const auto* p = static_cast<const unsigned char*>(data);
  for (size_t i = 0; i < n; ++i) {
    *h ^= p[i];
    *h *= 1099511628211ull;
  }
}

}  // namespace

std::string Stamp14(const CompactDate& d) {
  char b[64];
  std::snprintf(b, sizeof b, "%04d%02d%02d%02d%02d%02d", d.year, d.month, d.day, d.hour, d.minute, d.second);
  return b;
}

bool ParseStamp14(const std::string& t, CompactDate* out) { return ParseStamp(t, out); }

BOOL CompactDateLess(const CompactDate& a, const CompactDate& b) {
  const int x[6] = {a.year, a.month, a.day, a.hour, a.minute, a.second};
  const int y[6] = {b.year, b.month, b.day, b.hour, b.minute, b.second};
  return std::lexicographical_compare(x, x + 6, y, y + 6) ? TRUE : FALSE;
}

std::string ReceptionJournal::KeyOf(const FaxJobRecord& r) {
  unsigned long long h = 14695981039346656037ull;
  AddBytes(&h, r.bytes + FaxJobRecord::kOffTime, sizeof(CompactDate));
  for (const std::string& field : {r.JobId(), r.DocumentPath(), r.SenderName()}) {
    AddBytes(&h, field.data(), field.size());
    AddBytes(&h, "\0", 1);  // so that moving bytes between fields changes the key
  }
  WORD info = r.InfoWord();
  AddBytes(&h, &info, sizeof info);
  char b[24];
  std::snprintf(b, sizeof b, "%016llX", h);
  return b;
}

bool ReceptionJournal::Load() {
  watermark_.reset();
  entries_.clear();
  exists_ = false;
  fileLines_ = 0;
  owedLineEnd_.clear();
  unflushed_ = false;
  compactDue_ = false;
  forgotten_.clear();
  // A compaction cut short leaves its temporary file beside the journal.
  const std::string native = win::ToNativePath(path_);
  if (const size_t slash = native.rfind('/'); slash != std::string::npos && slash > 0)
    win::RemoveStaleTemporaries(win::FromNativePath(native.substr(0, slash)).c_str());
  std::string text;
  ReadResult read = ReadWholeFile(path_.c_str(), kMaxJournalBytes, &text);
  // Only no entry at all is an empty journal: a folder or a link in its place
  // is a journal that cannot be read.
  if (read == ReadResult::Missing) return !EntryAttributes(path_.c_str(), nullptr);
  if (read != ReadResult::Ok) return false;
  Parse(text);
  exists_ = true;
  fileLines_ = static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
  // A CR without its LF is completed, not followed by a line end of its own:
  // the last line must read after the append as it reads now.
  if (!text.empty() && text.back() != '\n') {
    owedLineEnd_ = text.back() == '\r' ? "\n" : "\r\n";
    ++fileLines_;
  }
  return true;
}

void ReceptionJournal::Parse(std::string_view text) {
  watermark_.reset();
  entries_.clear();
  std::unordered_map<std::string_view, size_t> at;  // key -> index in entries_
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::string_view f[5];
    const size_t n = SplitTabs(line, f, 4);
    CompactDate d{};
    if (n == 2 && f[0] == "W" && ParseStamp(f[1], &d)) {
      watermark_ = d;
    } else if (n == 2 && f[0] == "D" && IsHex(f[1], kKeyDigits)) {
      if (auto it = at.find(f[1]); it != at.end()) {
        entries_[it->second].key.clear();  // dropped below
        at.erase(it);
      }
    } else if (n == 4 && IsState(f[0]) && IsHex(f[1], kKeyDigits) && IsHex(f[2], kGuidDigits) &&
               ParseStamp(f[3], &d)) {
      // The GUID names a folder of the Inbox and of the scratch folder: only
      // the form the manager makes is taken.
      const State state = static_cast<State>(f[0][0]);
      auto [it, added] = at.try_emplace(f[1], entries_.size());
      if (added) {
        entries_.push_back({state, std::string(f[1]), std::string(f[2]), d});
        continue;
      }
      // A later line moves its entry on; one that goes back, or names
      // another item or time, is not ours.
      Entry& e = entries_[it->second];
      if (e.guid == f[2] && e.time == d && Rank(state) > Rank(e.state)) e.state = state;
    }
    // Anything else is not ours: the file is only ever written here.
  }
  std::erase_if(entries_, [](const Entry& e) { return e.key.empty(); });
}

std::string ReceptionJournal::Text() const { return TextOf(watermark_, entries_); }

bool ReceptionJournal::Commit(const std::string& change, bool durable) {
  const size_t live = LiveLines(watermark_, entries_);
  const std::string lines = forgotten_ + change;
  const size_t added = static_cast<size_t>(std::count(lines.begin(), lines.end(), '\n'));
  const bool whole = !exists_ || (durable && (compactDue_ || fileLines_ + added > 2 * live + kMinSpareLines));
  if (whole) {
    const std::string text = Text();
    if (!win::WriteFileAtomically(path_.c_str(), text.data(), text.size())) return false;
    exists_ = true;
    fileLines_ = live;
    owedLineEnd_.clear();
    unflushed_ = false;
    compactDue_ = false;
    forgotten_.clear();
    CyclePoint("journal-compacted");
    return true;
  }
  if (lines.empty() && !(durable && unflushed_)) return true;
  // A line cut short by a power loss stays a line of its own.
  const std::string text = owedLineEnd_ + lines;
  const bool ok = text.empty() ? win::FlushFile(path_.c_str())
                               : win::AppendToFile(path_.c_str(), text.data(), text.size(), durable);
  if (!ok) return false;
  // The owed line end only finishes a line already counted.
  fileLines_ += static_cast<size_t>(std::count(lines.begin(), lines.end(), '\n'));
  if (!text.empty()) owedLineEnd_.clear();
  unflushed_ = !durable;
  forgotten_.clear();
  return true;
}

const ReceptionJournal::Entry* ReceptionJournal::Find(const std::string& key) const {
  for (const Entry& e : entries_)
    if (e.key == key) return &e;
  return nullptr;
}

bool ReceptionJournal::Begin(const std::string& key, const std::string& guid, const CompactDate& time) {
  if (Find(key) || !IsHex(key, kKeyDigits) || !IsHex(guid, kGuidDigits)) return false;
  CompactDate t = time;
  t.dayOfWeek = 0;  // as the file keeps it
  entries_.push_back({State::Building, key, guid, t});
  if (Commit(LineOf(entries_.back()), true)) return true;
  entries_.pop_back();
  return false;
}

namespace {

// Moves the entry of key forward to state with an appended line, unflushed.
bool MoveOn(std::vector<ReceptionJournal::Entry>* entries, const std::string& key, ReceptionJournal::State state,
            const std::function<bool(const std::string&)>& commit) {
  for (ReceptionJournal::Entry& e : *entries) {
    if (e.key != key) continue;
    if (Rank(e.state) >= Rank(state)) return true;
    const ReceptionJournal::State before = e.state;
    e.state = state;
    if (commit(LineOf(e))) return true;
    e.state = before;
    return false;
  }
  return false;
}

}  // namespace

bool ReceptionJournal::MarkPublished(const std::string& key) {
  return MoveOn(&entries_, key, State::Published, [this](const std::string& line) { return Commit(line, false); });
}

bool ReceptionJournal::MarkSaved(const std::string& key) {
  return MoveOn(&entries_, key, State::Saved, [this](const std::string& line) { return Commit(line, false); });
}

bool ReceptionJournal::Flush() {
  if (!unflushed_ && forgotten_.empty()) return true;
  return Commit(std::string(), true);
}

bool ReceptionJournal::Settle(const std::optional<CompactDate>& watermark) {
  std::string lines;
  std::vector<Entry*> settled;
  for (Entry& e : entries_) {
    if (e.state != State::Saved) continue;
    e.state = State::Notified;
    lines += LineOf(e);
    settled.push_back(&e);
  }
  const std::optional<CompactDate> before = watermark_;
  if (watermark && !(watermark_ && Stamp14(*watermark_) == Stamp14(*watermark))) {
    watermark_ = watermark;
    lines += WatermarkLine(*watermark);
  }
  if (lines.empty() && !unflushed_ && forgotten_.empty()) return true;
  if (Commit(lines, true)) return true;
  for (Entry* e : settled) e->state = State::Saved;
  watermark_ = before;
  return false;
}

bool ReceptionJournal::SetWatermark(const CompactDate& date) {
  if (watermark_ && Stamp14(*watermark_) == Stamp14(date)) return true;
  const std::optional<CompactDate> before = watermark_;
  watermark_ = date;
  if (Commit(WatermarkLine(date), true)) return true;
  watermark_ = before;
  return false;
}

bool ReceptionJournal::ClearWatermark() {
  if (!watermark_) return true;
  // No line says "none": the file is written whole without one.
  const std::optional<CompactDate> before = watermark_;
  const bool due = compactDue_;
  watermark_.reset();
  compactDue_ = true;
  if (Commit(std::string(), true)) return true;
  watermark_ = before;
  compactDue_ = due;
  return false;
}

void ReceptionJournal::Forget(const std::function<bool(const Entry&)>& gone) {
  std::erase_if(entries_, [&](const Entry& e) {
    if (!gone(e)) return false;
    forgotten_ += "D\t" + e.key + "\r\n";
    return true;
  });
}
