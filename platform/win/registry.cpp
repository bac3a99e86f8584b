/*
 * Implements the registry calls over text files, one per hive. Each call loads the hive file into
 * a map of keys indexed by folded path, and nothing is kept between calls, so each query sees the
 * file as it stands. A write goes through Transact, which takes the store's lock, reloads the
 * hive, applies a change and saves it by writing a temporary file and renaming it over the old
 * one. Parse and Serialize convert between the map and the file text, and Escape and Unescape keep
 * CP932 names and strings byte-exact. A handle is either one of the three predefined hive values
 * or a registered KeyObject that records a hive index, a key path and access rights.
 */
#include "platform/win/registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win/codepage.h"
#include "platform/win/error.h"
#include "platform/win/handle.h"
#include "platform/win/lock_internal.h"
#include "platform/win/path.h"

namespace {

// ---------------------------------------------------------------------------
// The hive in memory.

struct Value {
  // When RegSetValueExA overwrites a value it keeps this name, so a later call that spells the
  // name in another case does not change the stored spelling.
  std::string name;  // CP932, original case; empty for the default value
  DWORD type = REG_NONE;
  // Raw bytes as given to RegSetValueExA. A REG_SZ holds its NUL only if the caller counted it,
  // and a value read from a dword: line is four bytes, least significant first.
  std::string data;
};

// A key holds only its own values. Subkeys are separate Hive entries whose paths extend this one,
// so a child is never stored inside its parent.
struct Key {
  std::string path;  // CP932 components joined by "\", original case; "" for the hive's root
  std::vector<Value> values;
};

// Keys by their folded path; the root key "" always exists.
using Hive = std::map<std::string, Key>;

// Indexed by hive number: the predefined handle 0x80000000 + i names kHiveNames[i], and the same
// name gives that hive's file name.
constexpr const char* kHiveNames[] = {"HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE"};
constexpr int kHiveCount = 3;
// Parse refuses any non-empty text whose first line is not exactly this.
constexpr const char* kHeader = "KDW registry 1";
// Longest component, in bytes, that SplitSubKey accepts.
constexpr size_t kMaxComponent = 255;

// ASCII letters to lower case; CP932 trail bytes (which may be letters) stay.
std::string Fold(std::string_view s) {
  std::string out(s);
  for (size_t i = 0; i < out.size(); ++i) {
    // A lead byte and the byte after it are copied unchanged, so a trail byte in 'A'..'Z' is not
    // lowered. The output always has the input's length.
    if (win::IsLeadByte(out[i])) {
      ++i;
    } else if (out[i] >= 'A' && out[i] <= 'Z') {
      out[i] = static_cast<char>(out[i] - 'A' + 'a');
    }
  }
  return out;
}

// Fold never changes the length, so names of different sizes can be rejected before folding either
// one.
bool SameName(std::string_view a, std::string_view b) { return a.size() == b.size() && Fold(a) == Fold(b); }

Hive EmptyHive() {
  Hive h;
  // The root key with path "". Because it is always present, a predefined handle with no subkey
  // always finds its key.
  h[""] = Key{};
  return h;
}

// Linear search that returns the first value whose name matches, ignoring ASCII case.
Value* FindValue(Key& k, std::string_view name) {
  for (Value& v : k.values)
    if (SameName(v.name, name)) return &v;
  return nullptr;
}

// Splits a subkey into components; empty components (a trailing "\") are dropped,
// a leading "\" is refused.
DWORD SplitSubKey(const char* subKey, std::vector<std::string>* parts) {
  // A null or empty subKey leaves parts empty, which callers read as the starting key itself.
  if (!subKey || !*subKey) return ERROR_SUCCESS;
  std::string_view s(subKey);
  if (s[0] == '\\') return ERROR_BAD_PATHNAME;
  std::string cur;
  for (size_t i = 0; i < s.size(); ++i) {
    // A lead byte takes the next byte with it, so a trail byte equal to "\" does not split. A lead
    // byte as the last byte is kept as a plain byte.
    if (win::IsLeadByte(s[i]) && i + 1 < s.size()) {
      cur += s[i];
      cur += s[++i];
    } else if (s[i] == '\\') {
      if (!cur.empty()) parts->push_back(std::move(cur));
      cur.clear();
    } else {
      cur += s[i];
    }
  }
  if (!cur.empty()) parts->push_back(std::move(cur));
  // Length is checked only after splitting. On this error parts still holds the components, but
  // callers stop on the code.
  for (const std::string& p : *parts)
    if (p.size() > kMaxComponent) return ERROR_INVALID_PARAMETER;
  return ERROR_SUCCESS;
}

// Example: base Software with parts Foo and Bar gives Software\Foo\Bar, while base "" gives
// Foo\Bar with no leading separator.
std::string JoinPath(const std::string& base, const std::vector<std::string>& parts) {
  std::string p = base;
  for (const std::string& c : parts) {
    if (!p.empty()) p += '\\';
    p += c;
  }
  return p;
}

// ---------------------------------------------------------------------------
// The hive file: UTF-8 text, so that a person can read it.
//
//   KDW registry 1
//   [CLSID\{...}\InprocServer32]
//   @="/path/lib.so"
//   "ThreadingModel"="Both"
//   "Count"=dword:0000000a
//   "Blob"=hex:01,02,ff
//   "Other"=hex(7):41,00
//
// Names and strings are CP932 in memory. A text whose CP932 bytes survive the
// trip through UTF-8 is written as UTF-8; any other is written with every byte
// above 0x7F escaped, so nothing is altered either way. In key lines "%HH"
// escapes a byte (key names cannot hold "\"); in quoted strings "\xHH", "\\"
// and "\"" do.

bool RoundTrips(std::string_view cp932, std::string* utf8) {
  *utf8 = win::Cp932ToUtf8(cp932);
  // True only when converting back gives the same bytes. Text that would change on the way through
  // UTF-8 is escaped byte by byte instead.
  return win::Utf8ToCp932(*utf8) == cp932;
}

void AppendHex(std::string* out, char lead, unsigned char b) {
  char buf[8];
  // Key lines use %HH and quoted strings use \xHH, both written in upper-case hex. Unescape reads
  // either case.
  std::snprintf(buf, sizeof buf, lead == '\\' ? "\\x%02X" : "%%%02X", b);
  *out += buf;
}

// Escapes text for a key line (lead '%') or a quoted string (lead '\\').
std::string Escape(std::string_view cp932, char lead) {
  std::string utf8;
  bool asUtf8 = RoundTrips(cp932, &utf8);
  std::string_view src = asUtf8 ? std::string_view(utf8) : cp932;
  std::string out;
  for (unsigned char b : src) {
    bool special = b < 0x20 || b == 0x7F || (!asUtf8 && b >= 0x80);
    // In key lines "%" and "]" are escaped so that the escape marker and the closing bracket stay
    // unambiguous. "\" is left alone because it separates components: a]b becomes a%5Db.
    if (lead == '%') special = special || b == '%' || b == ']';
    // In quoted strings a quote becomes \x22, so it can never end the string early when the file
    // is read back.
    if (lead == '\\') special = special || b == '"';
    if (lead == '\\' && b == '\\') {
      out += "\\\\";
    } else if (special) {
      AppendHex(&out, lead, b);
    } else {
      out += static_cast<char>(b);
    }
  }
  return out;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Undoes Escape: runs of plain bytes are UTF-8, escaped bytes are CP932 as they stand.
bool Unescape(std::string_view s, char lead, std::string* out) {
  out->clear();
  std::string run;
  // Plain bytes are collected into a run and converted from UTF-8 as a whole. Escapes are ASCII,
  // so they never fall inside a multibyte sequence.
  auto flush = [&] {
    *out += win::Utf8ToCp932(run);
    run.clear();
  };
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c != lead) {
      run += c;
      continue;
    }
    if (lead == '\\' && i + 1 < s.size() && (s[i + 1] == '\\' || s[i + 1] == '"')) {
      run += s[++i];
      continue;
    }
    // The two hex digits follow "%" directly, or follow "\x" in a quoted string. Any other byte
    // after a backslash makes the text invalid.
    size_t at = (lead == '\\') ? i + 2 : i + 1;
    if (lead == '\\' && (i + 1 >= s.size() || s[i + 1] != 'x')) return false;
    if (at + 2 > s.size()) return false;
    int hi = HexDigit(s[at]), lo = HexDigit(s[at + 1]);
    if (hi < 0 || lo < 0) return false;
    flush();
    *out += static_cast<char>(hi * 16 + lo);
    i = at + 1;
  }
  flush();
  return true;
}

// Reads a quoted string at s[pos] ('"'); pos moves past the closing quote.
bool ReadQuoted(std::string_view s, size_t* pos, std::string* out) {
  if (*pos >= s.size() || s[*pos] != '"') return false;
  // The scan skips the byte after each backslash, so an escaped quote does not end the string. A
  // backslash as the last byte steps past the end, and the missing closing quote then fails.
  size_t i = *pos + 1;
  while (i < s.size() && s[i] != '"') i += (s[i] == '\\') ? 2 : 1;
  if (i >= s.size()) return false;
  if (!Unescape(s.substr(*pos + 1, i - *pos - 1), '\\', out)) return false;
  *pos = i + 1;
  return true;
}

std::string HexBytes(std::string_view data) {
  std::string out;
  char buf[4];
  for (size_t i = 0; i < data.size(); ++i) {
    // Example: bytes 01 02 ff give 01,02,ff in lower case, and empty data gives an empty string.
    std::snprintf(buf, sizeof buf, i ? ",%02x" : "%02x", static_cast<unsigned char>(data[i]));
    out += buf;
  }
  return out;
}

bool ParseHexBytes(std::string_view s, std::string* out) {
  out->clear();
  if (s.empty()) return true;
  // Expects pairs of hex digits separated by single commas, with no trailing comma. For 01,02 the
  // pairs are read at offsets 0 and 3, and parsing ends when a pair reaches the end exactly.
  for (size_t i = 0;; i += 3) {
    if (i + 2 > s.size()) return false;
    int hi = HexDigit(s[i]), lo = HexDigit(s[i + 1]);
    if (hi < 0 || lo < 0) return false;
    *out += static_cast<char>(hi * 16 + lo);
    if (i + 2 == s.size()) return true;
    if (s[i + 2] != ',') return false;
  }
}

bool IsPlainString(const Value& v) {
  if (v.type != REG_SZ && v.type != REG_EXPAND_SZ) return false;
  // Only a REG_SZ or REG_EXPAND_SZ whose single NUL is its last byte can be written as a quoted
  // string. Any other value, such as one stored without its NUL or with an embedded NUL, falls to
  // hex(N), so its bytes come back unchanged.
  if (v.data.empty() || v.data.back() != '\0') return false;
  return v.data.find('\0') == v.data.size() - 1;
}

std::string Serialize(const Hive& hive) {
  std::string out = std::string(kHeader) + "\n";
  // Keys are written in folded-path order, which puts a parent before its children because a
  // prefix sorts first. The root key is written as [].
  for (const auto& [folded, key] : hive) {
    out += "[" + Escape(key.path, '%') + "]\n";
    for (const Value& v : key.values) {
      out += v.name.empty() ? std::string("@") : "\"" + Escape(v.name, '\\') + "\"";
      out += '=';
      if (IsPlainString(v)) {
        if (v.type == REG_EXPAND_SZ) out += "expand:";
        // The stored NUL is dropped here, and ParseValueLine adds it back.
        out += "\"" + Escape(std::string_view(v.data).substr(0, v.data.size() - 1), '\\') + "\"";
      } else if (v.type == REG_DWORD && v.data.size() == 4) {
        DWORD d = 0;
        // The four bytes are read least significant first: 0a 00 00 00 gives dword:0000000a. A
        // REG_DWORD of any other size falls to hex(4).
        for (int i = 3; i >= 0; --i) d = (d << 8) | static_cast<unsigned char>(v.data[i]);
        char buf[16];
        std::snprintf(buf, sizeof buf, "dword:%08x", d);
        out += buf;
      } else if (v.type == REG_BINARY) {
        out += "hex:" + HexBytes(v.data);
      } else {
        // The type is written in decimal, for example hex(7): for type 7.
        out += "hex(" + std::to_string(v.type) + "):" + HexBytes(v.data);
      }
      out += '\n';
    }
  }
  return out;
}

bool ParseValueLine(std::string_view line, Value* v) {
  size_t pos = 0;
  // pos is left on the "=" so that the default form and a quoted name both reach the same check
  // below.
  if (line.substr(0, 2) == "@=") {
    v->name.clear();
    pos = 1;
  } else {
    // A quoted empty name is refused, because the default value is only ever written as @.
    if (!ReadQuoted(line, &pos, &v->name) || v->name.empty()) return false;
  }
  if (pos >= line.size() || line[pos] != '=') return false;
  std::string_view rest = line.substr(pos + 1);
  // A string value must end exactly at its closing quote. Its data gets back the NUL that
  // Serialize removed.
  if (rest.substr(0, 7) == "expand:" || (!rest.empty() && rest[0] == '"')) {
    bool expand = rest[0] != '"';
    size_t p = expand ? 7 : 0;
    std::string text;
    if (!ReadQuoted(rest, &p, &text) || p != rest.size()) return false;
    v->type = expand ? REG_EXPAND_SZ : REG_SZ;
    v->data = text + '\0';
    return true;
  }
  if (rest.substr(0, 6) == "dword:") {
    std::string_view digits = rest.substr(6);
    if (digits.size() != 8) return false;
    DWORD d = 0;
    for (char c : digits) {
      int h = HexDigit(c);
      if (h < 0) return false;
      d = d * 16 + static_cast<DWORD>(h);
    }
    v->type = REG_DWORD;
    v->data.assign(4, '\0');
    // The value is stored least significant byte first, the inverse of Serialize.
    for (int i = 0; i < 4; ++i) v->data[i] = static_cast<char>((d >> (8 * i)) & 0xFF);
    return true;
  }
  if (rest.substr(0, 4) == "hex:") {
    v->type = REG_BINARY;
    return ParseHexBytes(rest.substr(4), &v->data);
  }
  if (rest.substr(0, 4) == "hex(") {
    size_t close = rest.find("):");
    if (close == std::string_view::npos || close == 4) return false;
    // The type must be a decimal number of at least one digit. The check before each multiply
    // keeps t in range for any number of digits, and the check after the loop refuses values above
    // 0xFFFFFFFF.
    unsigned long long t = 0;
    for (char c : rest.substr(4, close - 4)) {
      if (c < '0' || c > '9' || t > 0xFFFFFFFFull / 10) return false;
      t = t * 10 + static_cast<unsigned>(c - '0');
    }
    if (t > 0xFFFFFFFFull) return false;
    v->type = static_cast<DWORD>(t);
    return ParseHexBytes(rest.substr(close + 2), &v->data);
  }
  return false;
}

// Starts from a hive holding only the root, so an empty file and a file with only the header both
// give that hive.
bool Parse(std::string_view text, Hive* hive) {
  *hive = EmptyHive();
  size_t pos = 0;
  bool first = true;
  Key* current = nullptr;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) return false;  // every line ends with LF
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    if (first) {
      if (line != kHeader) return false;
      first = false;
      continue;
    }
    if (line.empty()) continue;
    if (line[0] == '[') {
      if (line.back() != ']') return false;
      std::string path;
      // A section path is unescaped, must hold no NUL, and is split with the subkey rules. So a
      // doubled or trailing separator is normalized, while a leading "\" or a component over 255
      // bytes makes the whole file unreadable.
      if (!Unescape(line.substr(1, line.size() - 2), '%', &path)) return false;
      if (path.find('\0') != std::string::npos) return false;
      std::vector<std::string> parts;
      if (!path.empty() && SplitSubKey(path.c_str(), &parts) != ERROR_SUCCESS) return false;
      std::string joined = JoinPath("", parts);
      // Parents exist whenever a child does, even in a file edited by hand.
      std::string prefix;
      for (const std::string& c : parts) {
        prefix = prefix.empty() ? c : prefix + "\\" + c;
        Key& k = (*hive)[Fold(prefix)];
        // A key first created here as a parent of a later section still gets a path. The spelling
        // of the first section that mentions a key is the one kept.
        if (k.path.empty()) k.path = prefix;
      }
      current = &(*hive)[Fold(joined)];
      continue;
    }
    // A value line before any section has no key to belong to, so the file is refused.
    if (!current) return false;
    Value v;
    // A value whose name repeats an earlier one, ignoring case, replaces it, name included.
    if (!ParseValueLine(line, &v)) return false;
    if (Value* old = FindValue(*current, v.name)) *old = std::move(v);
    else current->values.push_back(std::move(v));
  }
  // An empty text is an empty hive. A non-empty text gets here only after passing the header
  // check.
  return !first || text.empty();
}

// ---------------------------------------------------------------------------
// Files and locking.

std::string StoreFolder() { return win::RootFolder() + "/registry"; }
// Example: hive 1 maps to registry/HKEY_CURRENT_USER.reg under the root folder.
std::string HiveFile(int hive) { return StoreFolder() + "/" + kHiveNames[hive] + ".reg"; }

// Reads to end of file, retrying on EINTR. A read error makes the whole read fail.
bool ReadWhole(int fd, std::string* out) {
  out->clear();
  char buf[65536];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    out->append(buf, static_cast<size_t>(n));
  }
}

// ERROR_SUCCESS with the hive (empty when its file does not exist yet).
DWORD LoadHive(int hive, Hive* out) {
  // No lock is taken here. SaveHive replaces the file by rename, so this open sees either the old
  // file or the new one, each whole.
  int fd = open(HiveFile(hive).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    // A missing file reads as a hive with only the root, so reading never has to create anything.
    if (errno == ENOENT) {
      *out = EmptyHive();
      return ERROR_SUCCESS;
    }
    return ERROR_CANTREAD;
  }
  std::string text;
  bool ok = ReadWhole(fd, &text);
  close(fd);
  if (!ok) return ERROR_CANTREAD;
  // Text that does not parse gives ERROR_BADDB rather than a partial hive.
  return Parse(text, out) ? ERROR_SUCCESS : ERROR_BADDB;
}

bool MakeFolders(const std::string& dir) {
  std::string cur;
  size_t pos = 0;
  // Creates each prefix of dir in turn: for /a/b it tries /a and then /a/b, skipping the empty
  // prefix before the leading slash. EEXIST is accepted at every step.
  while (pos <= dir.size()) {
    size_t next = dir.find('/', pos);
    if (next == std::string::npos) next = dir.size();
    cur = dir.substr(0, next);
    if (!cur.empty() && mkdir(cur.c_str(), 0700) != 0 && errno != EEXIST) return false;
    pos = next + 1;
  }
  struct stat st;
  // EEXIST is also returned when the path names a file, so the final stat checks that dir is a
  // folder.
  return stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Loops over partial writes and EINTR. A write of zero bytes counts as failure, so the loop cannot
// spin.
bool WriteAll(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Replaces the hive file: a temporary file, flushed, renamed over the old one.
DWORD SaveHive(int hive, const Hive& h) {
  std::string final = HiveFile(hive);
  std::string tmp = final + ".tmp";  // only the lock holder writes it
  // O_TRUNC discards anything left in the temporary file by a writer that stopped partway.
  int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return ERROR_CANTWRITE;
  // The data is flushed before the rename, so the name never points at a file whose contents were
  // not yet written.
  bool ok = WriteAll(fd, Serialize(h)) && fsync(fd) == 0;
  // The result of close is checked too, because a write error may only be reported then. On any
  // failure the temporary file is removed.
  ok = (close(fd) == 0) && ok;
  if (!ok || rename(tmp.c_str(), final.c_str()) != 0) {
    unlink(tmp.c_str());
    return ERROR_CANTWRITE;
  }
  // Syncing the folder records the rename itself. If the folder cannot be opened or synced, the
  // save still counts as done.
  int dfd = open(StoreFolder().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    fsync(dfd);
    close(dfd);
  }
  return ERROR_SUCCESS;
}

// Runs change on the current hive under the store's exclusive lock and saves the
// hive when change says it altered it (by setting *changed).
DWORD Transact(int hive, const std::function<DWORD(Hive&, bool* changed)>& change) {
  std::string folder = StoreFolder();
  // Only writes create the store folder. The one lock file inside it covers all three hives.
  if (!MakeFolders(folder)) return ERROR_CANTWRITE;
  int lock = open((folder + "/registry.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock < 0) return ERROR_CANTWRITE;
  if (win::detail::FlockRetry(lock, LOCK_EX) != 0) {
    close(lock);
    return ERROR_CANTWRITE;
  }
  Hive h;
  // The hive is loaded after the lock is held, so changes another process saved in the meantime
  // are kept. If the file cannot be read or parsed, change never runs and the file is left as it
  // is.
  DWORD rc = LoadHive(hive, &h);
  bool changed = false;
  if (rc == ERROR_SUCCESS) rc = change(h, &changed);
  // Nothing is written when change fails or leaves *changed false.
  if (rc == ERROR_SUCCESS && changed) rc = SaveHive(hive, h);
  flock(lock, LOCK_UN);
  close(lock);
  return rc;
}

// ---------------------------------------------------------------------------
// Key handles.

struct KeyObject : win::KernelObject {
  int hive = 0;
  std::string path;  // original case
  // The rights requested when the handle was opened. The value calls check them; opening a key
  // does not.
  REGSAM access = 0;
};

struct Resolved {
  int hive;
  std::string path;
  REGSAM access;
};

bool Resolve(HKEY key, Resolved* out) {
  auto v = reinterpret_cast<std::uintptr_t>(key);
  // Values 0x80000000 to 0x80000002 are the predefined hives. They map to hive index 0 to 2, the
  // root path and full access, without a handle-table lookup.
  if (v >= 0x80000000u && v < 0x80000000u + kHiveCount) {
    *out = Resolved{static_cast<int>(v - 0x80000000u), "", KEY_ALL_ACCESS};
    return true;
  }
  // A handle of any other kind yields null and is refused. The fields are copied, so the result
  // does not depend on the handle staying open.
  auto obj = win::LookupHandleAs<KeyObject>(reinterpret_cast<HANDLE>(key));
  if (!obj) return false;
  *out = Resolved{obj->hive, obj->path, obj->access};
  return true;
}

HKEY NewHandle(int hive, const std::string& path, REGSAM access) {
  auto obj = std::make_shared<KeyObject>();
  obj->hive = hive;
  obj->path = path;
  obj->access = access;
  return reinterpret_cast<HKEY>(win::RegisterHandle(std::move(obj)));
}

// The key a handle names, read from its hive; ERROR_KEY_DELETED when it has gone.
DWORD LoadKey(const Resolved& r, Hive* hive, Key** key) {
  // The hive is read afresh on each call. *key points into *hive and stays valid only while the
  // caller keeps that hive.
  if (DWORD rc = LoadHive(r.hive, hive); rc != ERROR_SUCCESS) return rc;
  auto it = hive->find(Fold(r.path));
  // A handle names its key only by path, so a path the file no longer holds counts as a deleted
  // key.
  if (it == hive->end()) return ERROR_KEY_DELETED;
  *key = &it->second;
  return ERROR_SUCCESS;
}

LSTATUS CopyOut(const Value& v, DWORD* type, BYTE* data, DWORD* size) {
  if (type) *type = v.type;
  // Only a string value stored without a trailing NUL gets one added, and only when the buffer has
  // a byte to spare beyond the data.
  bool addNul = (v.type == REG_SZ || v.type == REG_EXPAND_SZ) && (v.data.empty() || v.data.back() != '\0');
  DWORD need = static_cast<DWORD>(v.data.size());
  // With data null the call only reports the size, and it succeeds even when size is also null.
  if (!data) {
    if (size) *size = need;
    return ERROR_SUCCESS;
  }
  if (!size) return ERROR_INVALID_PARAMETER;
  if (*size < need) {
    *size = need;
    return ERROR_MORE_DATA;
  }
  if (need) std::memcpy(data, v.data.data(), need);
  // *size is the stored length and never counts the added NUL. A 3-byte value abc copied into a
  // 4-byte buffer becomes abc plus NUL with *size 3; into a 3-byte buffer it is copied as abc
  // alone.
  if (addNul && *size > need) data[need] = 0;
  *size = need;
  return ERROR_SUCCESS;
}

// key\subKey: the key it starts from, the components below it and the full path.
struct SubKey {
  Resolved base;
  std::vector<std::string> parts;
  std::string path;
};

DWORD ResolveSubKey(HKEY key, const char* subKey, SubKey* out) {
  if (!Resolve(key, &out->base)) return ERROR_INVALID_HANDLE;
  if (DWORD rc = SplitSubKey(subKey, &out->parts); rc != ERROR_SUCCESS) return rc;
  // Example: a handle on Software with subKey Foo\Bar gives the path Software\Foo\Bar.
  out->path = JoinPath(out->base.path, out->parts);
  return ERROR_SUCCESS;
}

// A handle on the key when it exists (with the case it was created with);
// ERROR_FILE_NOT_FOUND when it does not.
DWORD OpenExisting(const SubKey& s, REGSAM access, PHKEY result) {
  Hive h;
  if (DWORD rc = LoadHive(s.base.hive, &h); rc != ERROR_SUCCESS) return rc;
  auto it = h.find(Fold(s.path));
  if (it == h.end()) return ERROR_FILE_NOT_FOUND;
  *result = NewHandle(s.base.hive, it->second.path, access);
  return ERROR_SUCCESS;
}

}  // namespace

LSTATUS RegOpenKeyExA(HKEY key, const char* subKey, DWORD, REGSAM access, PHKEY result) {
  // result must be non-null. It is set to null first, so it is null on every failure.
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  SubKey s;
  // A null or empty subKey gives a new handle on the starting key itself, with the requested
  // access.
  if (DWORD rc = ResolveSubKey(key, subKey, &s); rc != ERROR_SUCCESS) return static_cast<LSTATUS>(rc);
  return static_cast<LSTATUS>(OpenExisting(s, access, result));
}

LSTATUS RegCreateKeyExA(HKEY key, const char* subKey, DWORD, char*, DWORD, REGSAM access, void*, PHKEY result,
                        DWORD* disposition) {
  // Only a null subKey is refused. An empty one opens the starting key, or recreates it if the
  // file no longer holds it.
  if (!result || !subKey) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  SubKey s;
  if (DWORD rc = ResolveSubKey(key, subKey, &s); rc != ERROR_SUCCESS) return static_cast<LSTATUS>(rc);
  const Resolved& r = s.base;

  // An existing key is opened without touching the file.
  if (DWORD rc = OpenExisting(s, access, result); rc != ERROR_FILE_NOT_FOUND) {
    if (rc == ERROR_SUCCESS && disposition) *disposition = REG_OPENED_EXISTING_KEY;
    return static_cast<LSTATUS>(rc);
  }

  bool created = false;
  std::string stored;
  // The existence check above ran without the lock, so the walk below repeats it under the lock.
  // If another process created the key in between, created stays false and the disposition reports
  // an existing key.
  DWORD rc = Transact(r.hive, [&](Hive& hive, bool* changed) -> DWORD {
    // The starting key must still be in the file: a key that has been removed cannot gain
    // children.
    if (hive.find(Fold(r.path)) == hive.end()) return ERROR_KEY_DELETED;
    std::string prefix = r.path;
    for (const std::string& c : s.parts) {
      // Each missing prefix is created in turn, so parents exist before their children. Example:
      // with Software stored, creating SOFTWARE\Foo finds Software and creates Software\Foo.
      prefix = prefix.empty() ? c : prefix + "\\" + c;
      auto it = hive.find(Fold(prefix));
      if (it == hive.end()) {
        hive[Fold(prefix)] = Key{prefix, {}};
        created = true;
        *changed = true;
      } else {
        prefix = it->second.path;  // keep the case the key was created with
      }
    }
    stored = prefix;
    return ERROR_SUCCESS;
  });
  if (rc != ERROR_SUCCESS) return static_cast<LSTATUS>(rc);
  if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  *result = NewHandle(r.hive, stored, access);
  return ERROR_SUCCESS;
}

LSTATUS RegQueryValueExA(HKEY key, const char* name, DWORD* reserved, DWORD* type, BYTE* data, DWORD* size) {
  // reserved must be null. data without size is refused, because there would be nowhere to report
  // the length.
  if (reserved) return ERROR_INVALID_PARAMETER;
  if (data && !size) return ERROR_INVALID_PARAMETER;
  Resolved r;
  if (!Resolve(key, &r)) return ERROR_INVALID_HANDLE;
  // A predefined hive handle has full access. An opened handle has only the rights it was opened
  // with.
  if (!(r.access & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
  Hive h;
  Key* k = nullptr;
  if (DWORD rc = LoadKey(r, &h, &k); rc != ERROR_SUCCESS) return static_cast<LSTATUS>(rc);
  // A null name and an empty name both mean the default value.
  const Value* v = FindValue(*k, name ? name : "");
  if (!v) return ERROR_FILE_NOT_FOUND;
  return CopyOut(*v, type, data, size);
}

LSTATUS RegQueryValueA(HKEY key, const char* subKey, char* data, LONG* size) {
  if (data && !size) return ERROR_INVALID_PARAMETER;
  HKEY sub = key;
  bool opened = false;
  // A subkey is opened just for this query and closed afterwards. Without one, key itself is read.
  if (subKey && *subKey) {
    if (LSTATUS rc = RegOpenKeyExA(key, subKey, 0, KEY_QUERY_VALUE, &sub); rc != ERROR_SUCCESS) return rc;
    opened = true;
  }
  DWORD type = REG_NONE;
  // A negative *size counts as no room at all.
  DWORD n = size ? static_cast<DWORD>(*size < 0 ? 0 : *size) : 0;
  LSTATUS rc = RegQueryValueExA(sub, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(data), size ? &n : nullptr);
  // ERROR_FILE_NOT_FOUND can only mean the key exists without a default value, because a missing
  // key gives ERROR_KEY_DELETED.
  if (rc == ERROR_FILE_NOT_FOUND) {
    // A key without a default value reads as an empty text.
    rc = ERROR_SUCCESS;
    type = REG_SZ;
    if (data && n >= 1) data[0] = 0;
    // The empty text needs one byte. With data and a buffer of zero bytes the call gives
    // ERROR_MORE_DATA and *size 1.
    if (data && n < 1) rc = ERROR_MORE_DATA;
    n = 1;
  } else if ((rc == ERROR_SUCCESS || rc == ERROR_MORE_DATA) && type != REG_SZ && type != REG_EXPAND_SZ) {
    // A non-text value is refused, but *size below still reports its stored length.
    rc = ERROR_INVALID_DATA;
  }
  if (size) *size = static_cast<LONG>(n);
  if (opened) RegCloseKey(sub);
  return rc;
}

LSTATUS RegSetValueExA(HKEY key, const char* name, DWORD, DWORD type, const BYTE* data, DWORD size) {
  if (!data && size) return ERROR_INVALID_PARAMETER;
  Resolved r;
  if (!Resolve(key, &r)) return ERROR_INVALID_HANDLE;
  if (!(r.access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
  std::string valueName = name ? name : "";
  // The bytes are copied before the lock is taken. With data null the stored value is empty.
  std::string bytes(reinterpret_cast<const char*>(data), reinterpret_cast<const char*>(data) + (data ? size : 0));
  // The hive is saved even when the value already holds the same type and bytes.
  return static_cast<LSTATUS>(Transact(r.hive, [&](Hive& hive, bool* changed) -> DWORD {
    auto it = hive.find(Fold(r.path));
    if (it == hive.end()) return ERROR_KEY_DELETED;
    Value* v = FindValue(it->second, valueName);
    if (!v) {
      it->second.values.push_back(Value{valueName, type, bytes});
    } else {
      // An existing value keeps its stored name spelling; only its type and data change.
      v->type = type;
      v->data = bytes;
    }
    *changed = true;
    return ERROR_SUCCESS;
  }));
}

LSTATUS RegDeleteValueA(HKEY key, const char* name) {
  Resolved r;
  if (!Resolve(key, &r)) return ERROR_INVALID_HANDLE;
  if (!(r.access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
  std::string valueName = name ? name : "";
  return static_cast<LSTATUS>(Transact(r.hive, [&](Hive& hive, bool* changed) -> DWORD {
    auto it = hive.find(Fold(r.path));
    if (it == hive.end()) return ERROR_KEY_DELETED;
    auto& values = it->second.values;
    for (auto v = values.begin(); v != values.end(); ++v) {
      if (SameName(v->name, valueName)) {
        values.erase(v);
        *changed = true;
        return ERROR_SUCCESS;
      }
    }
    // Returning without setting *changed leaves the file untouched.
    return ERROR_FILE_NOT_FOUND;
  }));
}

LSTATUS RegCloseKey(HKEY key) {
  auto v = reinterpret_cast<std::uintptr_t>(key);
  // Closing a predefined hive succeeds without touching the handle table.
  if (v >= 0x80000000u && v < 0x80000000u + kHiveCount) return ERROR_SUCCESS;
  // Only a key handle can be closed here. A handle of another kind is refused and stays
  // registered.
  if (!win::LookupHandleAs<KeyObject>(reinterpret_cast<HANDLE>(key))) return ERROR_INVALID_HANDLE;
  return win::UnregisterHandle(reinterpret_cast<HANDLE>(key)) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}
