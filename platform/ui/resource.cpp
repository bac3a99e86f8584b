/*
 * Keeps a process-wide list of embedded resource files and looks up strings, icons and bitmaps by
 * numeric id. Registering a file only appends it and drops the indexes; the next lookup rebuilds
 * them, sorting each file by its path and recording malformed lines and repeated ids as problem
 * texts. Every function that reads or changes the registry holds its mutex meanwhile. The
 * platform-shaped functions at the end serve bitmaps and strings from the same indexes.
 */
#include "platform/ui/resource.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "platform/win/codepage.h"

namespace ui {
namespace {

// A BMP file split at its 14-byte file header; file points at the owning record.
struct Bitmap {
  const ResourceFile* file;
  const unsigned char* dib;  // past the file header
  std::size_t dibSize;
};

struct Registry {
  std::mutex mutex;
  // Records are heap-held so pointers kept by the indexes and callers survive the vector growing.
  std::vector<std::unique_ptr<ResourceFile>> files;
  // Built on first lookup, after every bundle has registered.
  bool indexed = false;
  std::map<UINT, std::string> strings;
  std::map<UINT, const ResourceFile*> icons;
  std::map<UINT, Bitmap> bitmaps;
  std::vector<std::string> problems;
};

Registry& TheRegistry() {
  static Registry r;
  return r;
}

bool EndsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// "icons/142.xpm" under prefix "icons/" -> 142.
bool IdFromPath(const std::string& path, std::string_view prefix, UINT* id) {
  // The prefix must be a whole directory name: "a/icons/7.bmp" matches "icons/" but
  // "myicons/7.bmp" does not. The id is the digits before the first dot, so "7.x.bmp" gives 7 and
  // "7a.bmp" fails.
  size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  if (!EndsWith(dir, prefix) || (dir.size() > prefix.size() && dir[dir.size() - prefix.size() - 1] != '/'))
    return false;
  std::string name = path.substr(slash + 1);
  size_t dot = name.find('.');
  std::string digits = name.substr(0, dot);
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) return false;
  *id = static_cast<UINT>(std::strtoul(digits.c_str(), nullptr, 10));
  return true;
}

// One line of a string table: <id> "text". Returns false with a reason.
bool ParseStringLine(const std::string& line, UINT* id, std::string* utf8, std::string* why) {
  // Example: 12 "a\"b" gives id 12 and the text a"b; only spaces, tabs and carriage returns may
  // follow the closing quote.
  size_t i = 0;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  size_t start = i;
  while (i < line.size() && line[i] >= '0' && line[i] <= '9') ++i;
  if (i == start) {
    *why = "no id";
    return false;
  }
  *id = static_cast<UINT>(std::strtoul(line.substr(start, i - start).c_str(), nullptr, 10));
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  if (i >= line.size() || line[i] != '"') {
    *why = "no quoted text";
    return false;
  }
  ++i;
  utf8->clear();
  for (;;) {
    if (i >= line.size()) {
      *why = "unterminated text";
      return false;
    }
    char c = line[i++];
    if (c == '"') break;
    if (c != '\\') {
      *utf8 += c;
      continue;
    }
    if (i >= line.size()) {
      *why = "unterminated escape";
      return false;
    }
    char e = line[i++];
    switch (e) {
      case 'n': *utf8 += '\n'; break;
      case 'r': *utf8 += '\r'; break;
      case 't': *utf8 += '\t'; break;
      case '"': *utf8 += '"'; break;
      case '\\': *utf8 += '\\'; break;
      default:
        *why = std::string("unknown escape \\") + e;
        return false;
    }
  }
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
  if (i != line.size()) {
    *why = "text after the closing quote";
    return false;
  }
  return true;
}

void IndexStrings(Registry& r, const ResourceFile& f) {
  std::string text(reinterpret_cast<const char*>(f.data), f.size);
  size_t pos = 0;
  int lineNo = 0;
  // Using <= also visits any text after the last newline; blank and # lines are skipped but still
  // counted for line numbers.
  while (pos <= text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    ++lineNo;
    size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos || line[first] == '#') continue;
    UINT id = 0;
    std::string utf8, why;
    std::string where = f.path + ":" + std::to_string(lineNo) + ": ";
    if (!ParseStringLine(line, &id, &utf8, &why)) {
      r.problems.push_back(where + why);
      continue;
    }
    std::string cp932 = win::Utf8ToCp932(utf8);
    // Text CP932 cannot hold is still stored in its converted form; the round trip only reports
    // it.
    if (win::Cp932ToUtf8(cp932) != utf8) r.problems.push_back(where + "text that CP932 cannot hold");
    // For a repeated id the earlier line stays; the later one is only reported.
    if (!r.strings.emplace(id, cp932).second) r.problems.push_back(where + "string " + std::to_string(id) + " given twice");
  }
}

// Needs the file header, a 40-byte info header and the BM signature; the stored size excludes the
// 14-byte file header.
void IndexBitmap(Registry& r, const ResourceFile& f, UINT id) {
  // A BMP file: 14-byte file header, then the DIB.
  if (f.size < 14 + 40 || f.data[0] != 'B' || f.data[1] != 'M') {
    r.problems.push_back(f.path + ": not a BMP file");
    return;
  }
  if (!r.bitmaps.emplace(id, Bitmap{&f, f.data + 14, f.size - 14}).second)
    r.problems.push_back(f.path + ": bitmap " + std::to_string(id) + " given twice");
}

// Callers must hold the registry mutex. Files are visited in registration order, so for a repeated
// id the first registered wins; files matching no pattern stay out of every index.
Registry& Indexed() {
  Registry& r = TheRegistry();
  if (r.indexed) return r;
  r.indexed = true;
  for (const auto& f : r.files) {
    UINT id = 0;
    if (EndsWith(f->path, ".strings")) {
      IndexStrings(r, *f);
    } else if (IdFromPath(f->path, "icons/", &id)) {
      if (!r.icons.emplace(id, f.get()).second) r.problems.push_back(f->path + ": icon " + std::to_string(id) + " given twice");
    } else if (IdFromPath(f->path, "bitmaps/", &id)) {
      IndexBitmap(r, *f, id);
    }
  }
  return r;
}

}  // namespace

void RegisterResourceFile(const char* path, const unsigned char* data, std::size_t size) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.files.push_back(std::make_unique<ResourceFile>(ResourceFile{path, data, size}));
  // The next lookup then rebuilds every index with the new file; problems reappear on that
  // rebuild.
  r.indexed = false;
  r.strings.clear();
  r.icons.clear();
  r.bitmaps.clear();
  r.problems.clear();
}

std::vector<ResourceFile> ResourceFilesEndingWith(std::string_view suffix) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  std::vector<ResourceFile> out;
  // Reads the raw list, so it neither needs nor triggers indexing.
  for (const auto& f : r.files)
    if (EndsWith(f->path, suffix)) out.push_back(*f);
  return out;
}

const ResourceFile* FindIconFile(UINT id) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  auto& idx = Indexed().icons;
  auto it = idx.find(id);
  return it == idx.end() ? nullptr : it->second;
}

const ResourceFile* FindBitmapFile(UINT id) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  auto& idx = Indexed().bitmaps;
  auto it = idx.find(id);
  return it == idx.end() ? nullptr : it->second.file;
}

bool LoadResourceString(UINT id, std::string* cp932) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  auto& idx = Indexed().strings;
  auto it = idx.find(id);
  if (it == idx.end()) return false;
  *cp932 = it->second;
  return true;
}

std::vector<std::string> ResourceProblems() {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  // Indexes first, so the list covers every file registered so far.
  return Indexed().problems;
}

}  // namespace ui

namespace {

// The found bitmap stands behind both HRSRC and HGLOBAL.
struct BitmapHandle {
  const unsigned char* dib;
  std::size_t size;
};

// Takes an integer id or a string like "#142"; "#" alone or "#14x" is rejected.
bool ParseResourceName(LPCSTR name, UINT* id) {
  if (!name) return false;
  if (IS_INTRESOURCE(name)) {
    *id = static_cast<UINT>(reinterpret_cast<std::uintptr_t>(name));
    return true;
  }
  if (name[0] != '#' || name[1] == '\0') return false;
  char* end = nullptr;
  unsigned long v = std::strtoul(name + 1, &end, 10);
  if (*end != '\0') return false;
  *id = static_cast<UINT>(v);
  return true;
}

}  // namespace

HINSTANCE AfxGetInstanceHandle() {
  // A static's address gives a stable, non-null handle.
  static int module;
  return reinterpret_cast<HINSTANCE>(&module);
}

HINSTANCE AfxGetResourceHandle() { return AfxGetInstanceHandle(); }

HRSRC FindResourceA(HMODULE, LPCSTR name, LPCSTR type) {
  UINT id = 0;
  // Only bitmaps are served; other types are never found.
  if (type != RT_BITMAP || !ParseResourceName(name, &id)) return nullptr;
  ui::Registry& r = ui::TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  auto& idx = ui::Indexed().bitmaps;
  auto it = idx.find(id);
  if (it == idx.end()) return nullptr;
  // One handle per bitmap, alive for the program: resources are never unloaded.
  static std::map<UINT, BitmapHandle> handles;
  // Map nodes never move, so the pointer handed out stays valid; the map is only touched under the
  // registry mutex, and each call refreshes the entry from the current index.
  BitmapHandle& h = handles[id];
  h = BitmapHandle{it->second.dib, it->second.dibSize};
  return reinterpret_cast<HRSRC>(&h);
}

HGLOBAL LoadResource(HMODULE, HRSRC res) { return res; }

void* LockResource(HGLOBAL data) {
  if (!data) return nullptr;
  // Yields the DIB after the BMP file header, not the whole file.
  return const_cast<unsigned char*>(static_cast<BitmapHandle*>(data)->dib);
}

DWORD SizeofResource(HMODULE, HRSRC res) {
  if (!res) return 0;
  return static_cast<DWORD>(reinterpret_cast<BitmapHandle*>(res)->size);
}

BOOL FreeResource(HGLOBAL) { return FALSE; }

int LoadStringA(HINSTANCE, UINT id, char* buffer, int size) {
  // A null buffer or non-positive size returns 0 without writing; an unknown id leaves an empty
  // string.
  if (!buffer || size <= 0) return 0;
  std::string text;
  if (!ui::LoadResourceString(id, &text)) {
    buffer[0] = '\0';
    return 0;
  }
  // Keeps size - 1 bytes for the terminator: size 5 with hello! copies four bytes and returns 4.
  size_t n = text.size() < static_cast<size_t>(size - 1) ? text.size() : static_cast<size_t>(size - 1);
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
  return static_cast<int>(n);
}
