#include "neighbours/cloud/settings.h"

#include <cstdlib>
#include <map>

#include "neighbours/cloud/fsutil.h"
#include "neighbours/cloud/store.h"

namespace cloud {
namespace {

// Lowers ASCII letters only; bytes outside 'A'..'Z', including UTF-8 sequences, pass through
// unchanged.
std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// Also strips '\r', so files with CRLF line ends parse like LF ones; an all-blank line becomes
// empty.
std::string Trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t\r");
  if (a == std::string::npos) return {};
  size_t b = s.find_last_not_of(" \t\r");
  return s.substr(a, b - a + 1);
}

// "section\nkey" (lower case) -> value.
std::map<std::string, std::string> Parse(const std::string& text) {
  std::map<std::string, std::string> values;
  std::string section;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    std::string line = Trim(text.substr(pos, end == std::string::npos ? std::string::npos : end - pos));
    pos = end == std::string::npos ? text.size() : end + 1;
    // Blank lines and lines starting with ';' or '#' are comments.
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    // Keys that come before any section header land under the empty section, as "\nkey".
    if (line.front() == '[' && line.back() == ']') {
      section = Lower(Trim(line.substr(1, line.size() - 2)));
      continue;
    }
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string value = Trim(line.substr(eq + 1));
    // Anything after a ';' in a value is an inline comment, so a value can never contain ';'.
    if (size_t c = value.find(';'); c != std::string::npos) value = Trim(value.substr(0, c));
    // A later duplicate key overwrites an earlier one; only the key is lower-cased, and the value
    // keeps its case.
    values[section + "\n" + Lower(Trim(line.substr(0, eq)))] = value;
  }
  return values;
}

// Base 0 accepts decimal, 0x hexadecimal and leading-zero octal; trailing text rejects the whole
// value, e.g. "1500ms" gives nullopt.
std::optional<long long> Number(const std::string& text) {
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  long long v = std::strtoll(text.c_str(), &end, 0);
  if (*end) return std::nullopt;
  return v;
}

// Accepts both the signed and the unsigned 32-bit spelling: 0x80070057 (2147942487) and
// -2147024809 both end up as the same HRESULT after the cast through uint32_t.
std::optional<HRESULT> Hresult(const std::map<std::string, std::string>& v, const std::string& key) {
  auto it = v.find(key);
  if (it == v.end()) return std::nullopt;
  std::optional<long long> n = Number(it->second);
  if (!n || *n < -2147483648LL || *n > 0xFFFFFFFFLL) return std::nullopt;
  return static_cast<HRESULT>(static_cast<std::uint32_t>(*n));
}

}  // namespace

Behaviour BehaviourFor(const std::string& method) {
  Fd dir = OpenFolder(CloudRoot());
  std::string text;
  if (!dir.Valid() || !ReadFileAt(dir.Get(), "settings.ini", &text)) text.clear();
  return BehaviourFromText(method, text);
}

Behaviour BehaviourFromText(const std::string& method, const std::string& settingsText) {
  auto v = Parse(settingsText);
  std::string m = Lower(method);
  Behaviour b;
  // A per-method mode wins over Default; an absent or unrecognised mode, "immediate" included,
  // leaves Mode::Immediate.
  std::string mode = v.count("mode\n" + m) ? v["mode\n" + m] : v["mode\ndefault"];
  mode = Lower(mode);
  if (mode == "delay") b.mode = Mode::Delay;
  else if (mode == "never") b.mode = Mode::Never;
  else if (mode == "stuck") b.mode = Mode::Stuck;
  // DelayMs is shared by every method; a negative value or one beyond 32 bits is ignored and the
  // delay stays 0.
  if (std::optional<long long> d = Number(v["mode\ndelayms"]); d && *d >= 0 && *d <= 0xFFFFFFFFLL)
    b.delayMs = static_cast<DWORD>(*d);
  // An immediate code of zero (S_OK) counts as unset, so "Login=0" does not cut the call short.
  if (std::optional<HRESULT> hr = Hresult(v, "immediate\n" + m); hr && *hr != S_OK) b.immediate = hr;
  b.result = Hresult(v, "result\n" + m);
  return b;
}

}  // namespace cloud
