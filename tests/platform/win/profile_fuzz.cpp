// Settings-file text as it may be found on disk (CRV.INI, KDWENV.INI, the cloud
// stand-in's settings.ini: edited by hand, damaged): the input is the file's
// text, then NUL-separated a section, a key and a value to look up and write.
// Reading never fails; a write that is taken reads back as written and leaves
// a section of another name as it was.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "neighbours/cloud/settings.h"
#include "platform/win/profile.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

std::vector<std::string> Split(std::string_view input) {
  std::vector<std::string> parts;
  for (size_t pos = 0; parts.size() < 3;) {
    size_t nul = input.find('\0', pos);
    if (nul == std::string_view::npos) break;
    parts.emplace_back(input.substr(pos, nul - pos));
    pos = nul + 1;
    if (parts.size() == 3) parts.emplace_back(input.substr(pos));
  }
  return parts;
}

bool Blank(char c) { return c == ' ' || c == '\t'; }

std::string Trimmed(std::string s) {
  while (!s.empty() && Blank(s.front())) s.erase(0, 1);
  while (!s.empty() && Blank(s.back())) s.pop_back();
  return s;
}

bool SameAsciiName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// What the reader gives back for a value as it is written: trimmed of blanks and of one pair of quotes.
bool ReadsBackAsIs(const std::string& v) {
  if (!v.empty() && (Blank(v.front()) || Blank(v.back()))) return false;
  return !(v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1 << 16)) return 0;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> parts = Split(input);
  const std::string text(parts.empty() ? input : std::string_view(parts[0]));
  const std::string section = parts.size() > 1 ? parts[1] : "Cloud";
  const std::string key = parts.size() > 2 ? parts[2] : "GroupID";
  // Names and value as the C strings the functions take.
  const std::string value = parts.size() > 3 ? std::string(parts[3].c_str()) : "group001";

  std::optional<std::string> before = win::ProfileTextValue(text, section.c_str(), key.c_str());
  if (before) win::ProfileIntOf(*before);
  std::optional<std::string> other = win::ProfileTextValue(text, "Other", "k");

  std::string written = text;
  win::EditProfileText(written, section.c_str(), key.c_str(), value.c_str());
  std::optional<std::string> after = win::ProfileTextValue(written, section.c_str(), key.c_str());
  if (written != text || before == value) {
    // Taken (or already so): it reads back.
    Check(after.has_value());
    if (ReadsBackAsIs(value)) Check(*after == value);
    // A section of another name is untouched.
    if (!SameAsciiName(Trimmed(section), "Other")) Check(win::ProfileTextValue(written, "Other", "k") == other);
  }

  // Deleting the key, then the section, never breaks the reader.
  std::string deleted = written;
  win::EditProfileText(deleted, section.c_str(), key.c_str(), nullptr);
  win::ProfileTextValue(deleted, section.c_str(), key.c_str());
  win::EditProfileText(deleted, section.c_str(), nullptr, nullptr);
  win::ProfileTextValue(deleted, section.c_str(), key.c_str());

  // The same text as the cloud stand-in's settings.ini, which it reads by a reader of its own.
  for (const char* method : {"Login", "SyncFolder", "TestConnection", key.c_str()}) {
    cloud::Behaviour b = cloud::BehaviourFromText(method, text);
    Check(!b.immediate || *b.immediate != S_OK);
  }
  return 0;
}
