// A send request's Contents.tsv: reading it strictly, reading what can be read
// of one that is no request, writing it back (with what it held kept aside),
// and the keys that tell one request from another.
#include <algorithm>
#include <cstring>

#include "app/engine/app_core.h"
#include "app/engine/cloud_files.h"
#include "app/engine/send_requests.h"
#include "foundation/record_files.h"
#include "foundation/tsv_table.h"
#include "platform/win/codepage.h"
#include "platform/win/file.h"
#include "platform/win/handle.h"
#include "platform/win/time.h"

namespace {

std::string Column(const TsvRow* row, int c) {
  return row->pColumns[c] ? std::string(row->pColumns[c], static_cast<size_t>(row->nLengths[c])) : std::string();
}

std::string OutboxFolder() {
  CAppCore* core = GetAppCore();
  return core ? core->m_szOutboxFolder : "";
}

// An absent or empty column reads 0; one that is there is a
// number: blanks, a sign and decimal digits.
bool IsNumberOrAbsent(const char* text) {
  if (!text) return true;
  const char* p = text;
  while (*p == ' ' || *p == '\t') ++p;
  if (*p == '+' || *p == '-') ++p;
  const char* digits = p;
  while (*p >= '0' && *p <= '9') ++p;
  const bool any = p != digits;
  while (*p == ' ' || *p == '\t') ++p;
  return *p == '\0' && (any || p == text);
}

// Where the first line of the text ends as the table reader bounds it: at
// the first LF outside quotes (a quote in UTF-8 and in CP932 alike is the byte
// itself, and no byte of another character), or at the end.
size_t FirstLineEnd(std::string_view text) {
  bool quoted = false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '"') quoted = !quoted;
    else if (text[i] == '\n' && !quoted) return i;
  }
  return text.size();
}

// The text of a UTF-16 file as UTF-8, by its byte-order mark; NUL bytes of a
// file without one are dropped (what is left of an ASCII text is the text).
std::string FromUtf16(const std::string& bytes) {
  const bool le = bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
                  static_cast<unsigned char>(bytes[1]) == 0xFE;
  const bool be = bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFE &&
                  static_cast<unsigned char>(bytes[1]) == 0xFF;
  if (!le && !be) {
    std::string out = bytes;
    std::erase(out, '\0');
    return out;
  }
  std::u16string text;
  for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
    const auto a = static_cast<unsigned char>(bytes[i]), b = static_cast<unsigned char>(bytes[i + 1]);
    text += static_cast<char16_t>(le ? (a | (b << 8)) : ((a << 8) | b));
  }
  return win::Utf16ToUtf8(text);
}

bool LooksUtf16(const std::string_view bytes) {
  if (bytes.size() >= 2 && ((static_cast<unsigned char>(bytes[0]) == 0xFF && static_cast<unsigned char>(bytes[1]) == 0xFE) ||
                            (static_cast<unsigned char>(bytes[0]) == 0xFE && static_cast<unsigned char>(bytes[1]) == 0xFF)))
    return true;
  return bytes.find('\0') != std::string_view::npos;
}

// The number a field gives without the blanks and one pair of quotes around it.
int UnquotedNumber(std::string field) {
  const size_t first = field.find_first_not_of(' ');
  field = first == std::string::npos ? std::string() : field.substr(first, field.find_last_not_of(' ') + 1 - first);
  if (field.size() >= 2 && field.front() == '"' && field.back() == '"') field = field.substr(1, field.size() - 2);
  return ParseClampedInt(field.c_str());
}

std::string NamePart(const std::string& path) {
  const size_t at = path.find_last_of("\\/");
  return at == std::string::npos ? path : path.substr(at + 1);
}

// Keeps the bytes a client app wrote in the manager's own folder before an
// answer replaces them, the newest kMaxRequestsAside files; false when they
// could not be kept.
bool KeepAside(const std::string& folder, const std::string& bytes) {
  CAppCore* core = GetAppCore();
  if (!core || !core->m_szWorkFolder[0]) return false;
  const std::string aside = std::string(core->m_szWorkFolder) + "\\" + kRequestAsideFolder;
  CreateDirectoryA(aside.c_str(), nullptr);
  SYSTEMTIME st;
  GetLocalTime(&st);
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%04d%02d%02d%02d%02d%02d", st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute,
                st.wSecond);
  std::string target;
  for (int n = 1; n < 10000; ++n) {
    target = aside + "\\" + stamp + "_" + std::to_string(n) + ".tsv";
    if (!EntryAttributes(target.c_str(), nullptr)) break;
  }
  // Nothing rests on it but the record of what was there: it need not outlive a power loss.
  if (!win::WriteFileAtomically(target.c_str(), bytes.data(), bytes.size(), 0644, win::Replace::kEventual))
    return false;
  WriteEventLog(EVENTLOG_NOTICE, "FAX送信依頼の元の内容を退避しました。FILE[ %s ]。退避先[ %s ]", folder.c_str(),
                NamePart(target).c_str());
  std::vector<std::string> kept;
  WIN32_FIND_DATAA data;
  HANDLE search = FindFirstFileA((aside + "\\*.tsv").c_str(), &data);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) kept.push_back(data.cFileName);
    } while (FindNextFileA(search, &data));
    FindClose(search);
  }
  // The names sort by the time they were kept.
  std::sort(kept.begin(), kept.end());
  for (size_t i = 0; i + kMaxRequestsAside < kept.size(); ++i) DeleteFileA((aside + "\\" + kept[i]).c_str());
  return true;
}

// Whether the written line says what the text said, the form aside: a
// byte-order mark, NULs after the text, how the line ends, empty columns
// after the last, and names written decomposed (they come back composed).
bool SameLine(const std::string& line, const std::string& text) {
  auto plain = [](std::string t) {
    if (t.compare(0, 3, "\xEF\xBB\xBF") == 0) t.erase(0, 3);
    while (!t.empty() && t.back() == '\0') t.pop_back();
    t = win::ComposeForCp932(t);
    while (!t.empty() && (t.back() == '\n' || t.back() == '\r' || t.back() == '\t')) t.pop_back();
    return t;
  };
  return plain(line) == plain(text);
}

}  // namespace

bool IsMalformedRequest(RequestReadError e) {
  switch (e) {
    case RequestReadError::TooLarge:
    case RequestReadError::Empty:
    case RequestReadError::NotUtf8:
    case RequestReadError::BadTable:
    case RequestReadError::NoRow:
    case RequestReadError::CutLine:
    case RequestReadError::BadCount:
    case RequestReadError::BadStatus: return true;
    case RequestReadError::None:
    case RequestReadError::Missing:
    case RequestReadError::Unreadable: break;
  }
  return false;
}

void SendRequest::ParseFileList(const char* text) {
  arrFiles.clear();
  if (!text) return;
  const char* start = nullptr;  // the open name's first byte
  for (const char* p = text; *p; ++p) {
    if (win::IsLeadByte(*p) && p[1]) {
      ++p;
      continue;
    }
    if (*p != '"') continue;
    if (!start) {
      if (p[1]) start = p + 1;
      continue;
    }
    if (p == start) {  // two quotes in a row
      start = p + 1;
      continue;
    }
    arrFiles.emplace_back(start, static_cast<size_t>(p - start));
    start = nullptr;
  }
}

std::unique_ptr<SendRequest> ParseSendRequest(const char* bytes, size_t size, const std::string& folder,
                                              RequestReadError* error) {
  RequestReadError local;
  RequestReadError& e = error ? *error : local;
  e = RequestReadError::None;
  // Other writers put a byte-order mark in front; it is no part of the number.
  if (bytes && size >= 3 && std::memcmp(bytes, "\xEF\xBB\xBF", 3) == 0) {
    bytes += 3;
    size -= 3;
  }
  // A writer's string terminator after the text is no part of it.
  while (bytes && size > 0 && bytes[size - 1] == '\0') --size;
  if (!bytes || size == 0) {
    e = RequestReadError::Empty;
    return nullptr;
  }
  if (size > kMaxRequestFileBytes) {
    e = RequestReadError::TooLarge;
    return nullptr;
  }
  // The conversion would stop at a NUL inside and leave a shorter request.
  if (LooksUtf16(std::string_view(bytes, size))) {
    e = RequestReadError::NotUtf8;
    return nullptr;
  }
  std::vector<char> buffer(2 * size + 1, '\0');
  std::memcpy(buffer.data(), bytes, size);
  const int length = Utf8ToAnsiInPlace(buffer.data(), static_cast<int>(size + 1));
  if (length == 0) {
    e = RequestReadError::Empty;
    return nullptr;
  }
  TsvTable table{};
  int tableError = 0;
  if (!TsvTableRead(&table, buffer.data(), length, &tableError, nullptr)) {
    e = RequestReadError::BadTable;
    return nullptr;
  }
  std::unique_ptr<SendRequest> request;
  if (const auto* row = static_cast<const TsvRow*>(DArrayGetAt(table.pRows, 0))) {
    // The row ends at the first line break inside quotes; what stood after it is lost.
    const std::string_view text(buffer.data(), static_cast<size_t>(length));
    std::string_view first;
    for (size_t at = 0; at < text.size();) {
      // A blank line gives no row: the row is the next line's.
      const size_t end = at + FirstLineEnd(text.substr(at));
      first = text.substr(at, end - at);
      at = end + 1;
      if (first.find_first_not_of('\r') != std::string_view::npos) break;
    }
    // Line breaks the text ends with (inside a quote never closed) cut nothing.
    while (!first.empty() && (first.back() == '\r' || first.back() == '\n')) first.remove_suffix(1);
    if (first.find_first_of("\r\n") != std::string_view::npos) e = RequestReadError::CutLine;
    else if (!IsNumberOrAbsent(row->pColumns[2])) e = RequestReadError::BadCount;
    else if (!IsNumberOrAbsent(row->pColumns[4])) e = RequestReadError::BadStatus;
    if (e == RequestReadError::None) {
      request = std::make_unique<SendRequest>();
      request->strFolder = folder;
      request->strFaxNumber = Column(row, 0);
      request->strName = Column(row, 1);
      request->nFileCount = ParseClampedInt(row->pColumns[2]);
      request->nStatus = ParseClampedInt(row->pColumns[4]);
      request->nResultCode = ParseClampedInt(row->pColumns[5]);
      request->strDateTime = Column(row, 6);
      if (row->pColumns[3]) request->ParseFileList(Column(row, 3).c_str());
    }
  } else {
    e = RequestReadError::NoRow;
  }
  TsvTableFree(&table);
  return request;
}

std::unique_ptr<SendRequest> ReadSendRequest(const char* path, const std::string& folder, RequestReadError* error) {
  RequestReadError local;
  RequestReadError& e = error ? *error : local;
  std::string bytes;
  switch (ReadWholeFile(path, kMaxRequestFileBytes, &bytes)) {
    case ReadResult::Ok: return ParseSendRequest(bytes.data(), bytes.size(), folder, &e);
    case ReadResult::Missing: e = RequestReadError::Missing; break;
    case ReadResult::TooLarge: e = RequestReadError::TooLarge; break;
    case ReadResult::Failed: e = RequestReadError::Unreadable; break;
  }
  return nullptr;
}

std::unique_ptr<SendRequest> ParseLenientRequest(const std::string& raw, const std::string& folder) {
  std::string bytes = raw;
  while (!bytes.empty() && bytes.back() == '\0') bytes.pop_back();
  if (LooksUtf16(bytes)) bytes = FromUtf16(bytes);
  if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) bytes.erase(0, 3);
  // An empty file gives an empty request: the answer is what the phone reads.
  const size_t start = bytes.find_first_not_of("\r\n");
  bytes = start == std::string::npos ? std::string() : bytes.substr(start);
  bytes = bytes.substr(0, FirstLineEnd(bytes));
  std::vector<char> buffer(2 * bytes.size() + 1, '\0');
  std::memcpy(buffer.data(), bytes.data(), bytes.size());
  Utf8ToAnsiInPlace(buffer.data(), static_cast<int>(bytes.size() + 1));
  std::vector<std::string> f;
  std::string line = buffer.data();
  for (size_t at = 0;;) {
    const size_t tab = line.find('\t', at);
    f.push_back(ControlBytesToBlanks(line.substr(at, tab == std::string::npos ? std::string::npos : tab - at)));
    if (tab == std::string::npos) break;
    at = tab + 1;
  }
  f.resize(std::max<size_t>(f.size(), 7));
  auto request = std::make_unique<SendRequest>();
  request->strFolder = folder;
  // Cut so that the answer itself is a request the next scan reads.
  request->strFaxNumber = CutAtCharacter(f[0], 256);
  request->strName = CutAtCharacter(f[1], 256);
  request->nFileCount = ParseClampedInt(f[2].c_str());
  if (f[3].size() <= kMaxRequestFileBytes / 2) request->ParseFileList(f[3].c_str());
  request->nStatus = UnquotedNumber(f[4]);
  return request;
}

std::unique_ptr<SendRequest> ReadRequestToAnswer(const std::string& folder, RequestReadError* error) {
  RequestReadError local;
  RequestReadError& e = error ? *error : local;
  const std::string path = OutboxFolder() + "\\" + folder + "\\" + kContentsFileName;
  auto request = ReadSendRequest(path.c_str(), folder, &e);
  if (request || !IsMalformedRequest(e)) return request;
  std::string bytes;
  if (ReadFileHead(path.c_str(), kMaxRequestFileBytes, &bytes) != ReadResult::Ok) return nullptr;
  return ParseLenientRequest(bytes, folder);
}

// --- Writing back -------------------------------------------------------------------------

std::string RequestLine(const SendRequest& r) {
  return r.strFaxNumber + "\t" + r.strName + "\t" + std::to_string(r.nFileCount) + "\t" +
         RequestFileList(r.arrFiles, r.nFileCount) + "\t" + std::to_string(r.nStatus) + "\t" +
         std::to_string(r.nResultCode) + "\t" + r.strDateTime + "\r\n";
}

bool WriteSendRequest(const SendRequest& r) {
  const std::string folder = OutboxFolder() + "\\" + r.strFolder;
  if (!IsSafeComponent(r.strFolder, kMaxFolderNameBytes) || !IsPlainFolder(folder)) return false;
  const std::string path = folder + "\\" + kContentsFileName;
  // What the manager would not write back the same is the client app's own.
  std::string before;
  if (ReadFileHead(path.c_str(), 16 * kMaxRequestFileBytes, &before) == ReadResult::Ok && !before.empty()) {
    auto as = ParseSendRequest(before.data(), before.size(), r.strFolder, nullptr);
    const bool same = as && SameLine(AnsiToUtf8(RequestLine(*as)), before);
    if (!same && !KeepAside(r.strFolder, before)) return false;
  }
  return WriteContentsFile(path.c_str(), RequestLine(r));
}

// --- Keys --------------------------------------------------------------------------------

std::string RequestKeyOf(const SendRequest& r) {
  std::string text = r.strFaxNumber + '\t' + r.strName + '\t' + std::to_string(r.nFileCount);
  for (const std::string& f : r.arrFiles) text += '\t' + f;
  return KeyOf(text);
}

bool FileKeyOf(const std::string& path, std::string* key) {
  if (!IsPlainFile(path)) return false;
  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                         nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  KeyBuilder k;
  std::vector<char> buffer(1 << 16);
  bool ok = true;
  for (;;) {
    DWORD read = 0;
    if (!ReadFile(h, buffer.data(), static_cast<DWORD>(buffer.size()), &read, nullptr)) {
      ok = false;
      break;
    }
    if (read == 0) break;
    k.Add(std::string_view(buffer.data(), read));
  }
  CloseHandle(h);
  if (ok) *key = k.Text();
  return ok;
}

bool IsHandedOverAs(const SendRequest& r, const HandOver& mark) {
  if (mark.folder != r.strFolder || mark.requestKey != RequestKeyOf(r)) return false;
  // The names are those sent (the key says so): each image still there must be the one sent.
  const std::string folder = OutboxFolder() + "\\" + r.strFolder;
  for (size_t i = 0; i < mark.imageKeys.size() && i < r.arrFiles.size(); ++i) {
    std::string key;
    if (FileKeyOf(folder + "\\" + r.arrFiles[i], &key) && key != mark.imageKeys[i]) return false;
  }
  return true;
}
