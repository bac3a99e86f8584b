#include "app/engine/reception_journal.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>

#include "app/engine/cloud_files.h"
#include "platform/win/file.h"

namespace {

constexpr size_t kMaxJournalBytes = 16u << 20;

std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t tab = line.find('\t', start);
    out.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) return out;
    start = tab + 1;
  }
}

bool IsState(const std::string& s) { return s == "B" || s == "S" || s == "N"; }

constexpr size_t kKeyDigits = 16;
constexpr size_t kGuidDigits = 32;

bool IsHex(const std::string& s, size_t digits) {
  return s.size() == digits && std::all_of(s.begin(), s.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
         });
}

std::string TextOf(const std::optional<CompactDate>& watermark, const std::vector<ReceptionJournal::Entry>& entries) {
  std::string text;
  if (watermark) text += "W\t" + Stamp14(*watermark) + "\r\n";
  for (const ReceptionJournal::Entry& e : entries)
    text += std::string(1, static_cast<char>(e.state)) + "\t" + e.key + "\t" + e.guid + "\t" + Stamp14(e.time) + "\r\n";
  return text;
}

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

bool ParseStamp14(const std::string& t, CompactDate* out) {
  if (t.size() != 14 || !std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
  auto num = [&](size_t at, size_t n) { return std::stoi(t.substr(at, n)); };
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
  std::string text;
  ReadResult read = ReadWholeFile(path_.c_str(), kMaxJournalBytes, &text);
  // Only no entry at all is an empty journal: a folder or a link in its place
  // is a journal that cannot be read.
  if (read == ReadResult::Missing) return !EntryAttributes(path_.c_str(), nullptr);
  if (read != ReadResult::Ok) return false;
  Parse(text);
  return true;
}

void ReceptionJournal::Parse(std::string_view text) {
  watermark_.reset();
  entries_.clear();
  std::set<std::string> keys;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    std::string line(text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos));
    pos = end == std::string_view::npos ? text.size() : end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::vector<std::string> f = SplitTabs(line);
    CompactDate d{};
    if (f.size() == 2 && f[0] == "W" && ParseStamp14(f[1], &d)) {
      watermark_ = d;
    } else if (f.size() == 4 && IsState(f[0]) && IsHex(f[1], kKeyDigits) && IsHex(f[2], kGuidDigits) &&
               ParseStamp14(f[3], &d) && keys.insert(f[1]).second) {
      // The GUID names a folder of the Inbox and of the scratch folder: only
      // the form the manager makes is taken.
      entries_.push_back({static_cast<State>(f[0][0]), f[1], f[2], d});
    }
    // Anything else is not ours: the file is only ever written here.
  }
}

std::string ReceptionJournal::Text() const { return TextOf(watermark_, entries_); }

bool ReceptionJournal::Commit(std::optional<CompactDate> watermark, std::vector<Entry> entries) {
  const std::string text = TextOf(watermark, entries);
  if (!win::WriteFileAtomically(path_.c_str(), text.data(), text.size())) return false;
  watermark_ = watermark;
  entries_ = std::move(entries);
  return true;
}

const ReceptionJournal::Entry* ReceptionJournal::Find(const std::string& key) const {
  for (const Entry& e : entries_)
    if (e.key == key) return &e;
  return nullptr;
}

bool ReceptionJournal::Begin(const std::string& key, const std::string& guid, const CompactDate& time) {
  if (Find(key) || !IsHex(key, kKeyDigits) || !IsHex(guid, kGuidDigits)) return false;
  std::vector<Entry> next = entries_;
  next.push_back({State::Building, key, guid, time});
  return Commit(watermark_, std::move(next));
}

bool ReceptionJournal::MarkSaved(const std::string& key) {
  std::vector<Entry> next = entries_;
  for (Entry& e : next) {
    if (e.key != key) continue;
    if (e.state != State::Building) return true;
    e.state = State::Saved;
    return Commit(watermark_, std::move(next));
  }
  return false;
}

bool ReceptionJournal::Settle(const std::optional<CompactDate>& watermark) {
  std::vector<Entry> next = entries_;
  bool changed = watermark.has_value() && watermark != watermark_;
  for (Entry& e : next) {
    if (e.state != State::Saved) continue;
    e.state = State::Notified;
    changed = true;
  }
  if (!changed) return true;
  return Commit(watermark ? watermark : watermark_, std::move(next));
}

bool ReceptionJournal::SetWatermark(const CompactDate& date) {
  if (watermark_ && Stamp14(*watermark_) == Stamp14(date)) return true;
  return Commit(date, entries_);
}

bool ReceptionJournal::ClearWatermark() {
  if (!watermark_) return true;
  return Commit(std::nullopt, entries_);
}

void ReceptionJournal::Forget(const std::function<bool(const Entry&)>& gone) { std::erase_if(entries_, gone); }
