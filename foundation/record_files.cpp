#include "foundation/record_files.h"

#include <atomic>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "foundation/field_splitter.h"
#include "faxapi/kdw_env.h"
#include "foundation/settings.h"
#include "foundation/internal.h"
#include "platform/win/error.h"
#include "platform/win/file.h"
#include "platform/win/handle.h"
#include "platform/win/time.h"

using namespace foundation_detail;

namespace {

constexpr int kEntryGrowBy = 16;
constexpr int kIndexLineBuffer = 1024;
constexpr int kEventMessageBuffer = 512;
constexpr char kEventLogName[] = "KDWCRV.LOG";

// Appends to the index since its last flush, and a folder entry of a new index
// not yet flushed either.
std::atomic<bool> g_indexUnflushed{false};
std::atomic<bool> g_indexFolderOwed{false};

// ---- writing -------------------------------------------------------------

char CleanByte(char c) {
  auto b = static_cast<unsigned char>(c);
  return (b < 0x20 && b != '\t' && b != 0x1B) ? ' ' : c;
}

// Builds one record line in a fixed buffer. Values are written with their quotes
// doubled and their control bytes as blanks, so that a record stays one line and
// reads back unchanged.
class LineBuilder {
 public:
  LineBuilder(char* buffer, int capacity) : buf_(buffer), cap_(capacity) {}

  void Raw(const char* text) {
    while (*text && len_ < cap_ - 1) buf_[len_++] = *text++;
  }

  // Stops before a character that would leave fewer than reserve bytes, so that a
  // cut never splits a two-byte character or a doubled quote.
  void Value(const char* text, int reserve) {
    for (const char* p = text; p && *p;) {
      char out[2];
      int outLen = 1;
      int take = 1;
      if (IsLeadByte(*p)) {
        if (p[1]) {
          out[0] = *p;
          out[1] = CleanByte(p[1]);
          outLen = take = 2;
        } else {
          out[0] = ' ';  // a lead byte without its trail byte would swallow the closing quote
        }
      } else if (*p == '"') {
        out[0] = out[1] = '"';
        outLen = 2;
      } else {
        out[0] = CleanByte(*p);
      }
      if (len_ + outLen + reserve > cap_ - 1) break;
      std::memcpy(buf_ + len_, out, static_cast<size_t>(outLen));
      len_ += outLen;
      p += take;
    }
  }

  int Finish() {
    buf_[len_] = '\0';
    return len_;
  }

 private:
  char* buf_;
  int cap_;
  int len_ = 0;
};

// The closing quote and CR LF that every line keeps.
constexpr int kLineEndReserve = 3;

int FormatIndexLine(char (&line)[kIndexLineBuffer], int type, const char* stamp, int action, const char* text) {
  LineBuilder b(line, kIndexLineBuffer);
  char number[16];
  std::snprintf(number, sizeof number, "%1d", type);
  b.Raw("\"");
  b.Raw(number);
  b.Raw("\",\"");
  b.Value(stamp, kLineEndReserve);
  std::snprintf(number, sizeof number, "%d", action);
  b.Raw("\",\"");
  b.Raw(number);
  b.Raw("\",\"");
  b.Value(text, kLineEndReserve);
  b.Raw("\"\r\n");
  return b.Finish();
}

HANDLE OpenWithRetries(const char* path, DWORD access, DWORD share, DWORD disposition) {
  for (int attempt = 1;; ++attempt) {
    HANDLE h = CreateFileA(path, access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) return h;
    // Only another holder of the file goes away by waiting; a folder that cannot
    // be written or is not there stays so for every attempt.
    const DWORD error = GetLastError();
    if (error != ERROR_SHARING_VIOLATION && error != ERROR_LOCK_VIOLATION) return INVALID_HANDLE_VALUE;
    if (attempt >= kRecordFileAttempts) return INVALID_HANDLE_VALUE;
    Sleep(kRecordFileRetryMs);
  }
}

// Reads the whole open file into a new buffer with kTextSlack + extra spare bytes.
// READER_OK, or the ReaderError of the failure.
int ReadWholeFile(HANDLE h, int extra, char** text, int* size) {
  *text = nullptr;
  *size = 0;
  DWORD high = 0;
  DWORD low = GetFileSize(h, &high);
  if (low == INVALID_FILE_SIZE || high != 0 || low > static_cast<DWORD>(INT_MAX - kTextSlack - extra))
    return READER_READ_FAILED;
  auto* buffer = static_cast<char*>(std::malloc(static_cast<size_t>(low) + kTextSlack + static_cast<size_t>(extra)));
  if (!buffer) return READER_NO_MEMORY;
  DWORD got = 0;
  while (got < low) {
    DWORD n = 0;
    if (!ReadFile(h, buffer + got, low - got, &n, nullptr) || n == 0) {
      std::free(buffer);
      return READER_READ_FAILED;
    }
    got += n;
  }
  *text = buffer;
  *size = static_cast<int>(low);
  return READER_OK;
}

bool WriteAll(HANDLE h, const char* data, int size) {
  int done = 0;
  while (done < size) {
    DWORD n = 0;
    if (!WriteFile(h, data + done, static_cast<DWORD>(size - done), &n, nullptr) || n == 0) return false;
    done += static_cast<int>(n);
  }
  return true;
}

// Offset of the first byte of the last 9999 lines when the text has 10000 lines
// or more, else 0. A line starts at the first byte and after every LF that is not
// the trail byte of a two-byte character.
int KeptLinesStart(const char* text, int size) {
  DArray* starts = DArrayCreate(static_cast<int>(sizeof(int)), 0, 64);
  if (!starts) return -1;
  bool ok = true;
  for (int p = 0; ok && p < size;) {
    ok = DArrayInsert(starts, starts->nCount, 1, &p) == 1;
    while (p < size && text[p] != '\n') p += IsLeadByte(text[p]) ? 2 : 1;
    ++p;
  }
  int keep = 0;
  if (ok && starts->nCount >= kRecordFileMaxLines)
    keep = *static_cast<int*>(DArrayGetAt(starts, starts->nCount - (kRecordFileMaxLines - 1)));
  DArrayDestroy(starts);
  return ok ? keep : -1;
}

// The number of fields of a record line (its CR LF, or a lone CR, left out)
// when every field is quoted and closed and they are joined by commas alone,
// as the writers make them; -1 otherwise.
int WholeRecordFields(const char* s, int n) {
  if (n > 0 && s[n - 1] == '\n') --n;
  if (n > 0 && s[n - 1] == '\r') --n;
  int fields = 0;
  for (int i = 0;;) {
    if (i >= n || s[i] != '"') return -1;
    for (++i;; ++i) {
      if (i >= n) return -1;  // the closing quote never came
      if (IsLeadByte(s[i])) {
        ++i;
      } else if (s[i] == '"') {
        if (i + 1 < n && s[i + 1] == '"') {
          ++i;
          continue;
        }
        break;
      }
    }
    ++fields;
    if (++i == n) return fields;
    if (s[i++] != ',') return -1;
  }
}

// Ends the text on a whole line, as an append and a load take it: one final
// 0x1A goes; a last line without its LF is finished (LF after a CR, else
// CR LF) when it is a whole record line of `fields` fields, and left out
// otherwise. Every line written here carries its line end, so only a write
// cut short (a power loss, a disk that filled up) leaves half a line, and
// finished it would read as a record that was never made. The buffer has
// kTextSlack bytes beyond size; a NUL follows the result. Returns the new
// size; *changed (may be null) receives the first offset whose byte differs
// from the old text's.
int EndOnWholeLine(char* text, int size, int fields, int* changed) {
  const int oldSize = size;
  if (size > 0 && text[size - 1] == '\x1A') --size;
  int first = size;
  if (size > 0 && text[size - 1] != '\n') {
    int start = 0;  // of the last line; an LF that is a trail byte ends none
    for (int p = 0; p < size;) {
      if (IsLeadByte(text[p])) {
        p += 2;
      } else if (text[p++] == '\n') {
        start = p;
      }
    }
    if (start < size && fields > 0 && WholeRecordFields(text + start, size - start) == fields) {
      if (text[size - 1] != '\r') text[size++] = '\r';
      text[size++] = '\n';
    } else {
      size = start;
      first = start;
    }
  }
  text[size] = '\0';
  if (changed) *changed = first < oldSize ? first : oldSize;
  return size;
}

// ---- loading -------------------------------------------------------------

enum class RecordKind { ActionIndex, EventLog };

void ReleaseReader(RecordFileReader* r) {
  DArrayDestroy(r->pEntries);
  std::free(r->pText);
  r->pEntries = nullptr;
  r->pText = nullptr;
  r->nSize = 0;
  r->nCount = 0;
}

bool IsPlainFile(const char* path) {
  DWORD a = GetFileAttributesA(path);
  return a != INVALID_FILE_ATTRIBUTES && !(a & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_SYSTEM));
}

// Stores the fields of one split line as an entry. False when memory ran out.
bool AddEntry(RecordFileReader* r, RecordKind kind, FieldSplitter* s, int fields) {
  char* values[4] = {};
  for (int i = 0; i < fields; ++i) {
    char* text = nullptr;
    int length = 0;
    FieldSplitterGet(s, i, &text, &length);
    if (!text || length == 0) continue;
    text[length] = '\0';
    CsvUnquoteInPlace(text);
    values[i] = text;
  }
  bool added;
  if (kind == RecordKind::ActionIndex) {
    ActionIndexEntry e{values[0] ? ParseDecimal(values[0]) : 0, values[1], values[2] ? ParseDecimal(values[2]) : 0,
                       values[3]};
    added = DArrayInsert(r->pEntries, r->pEntries->nCount, 1, &e) == 1;
  } else {
    EventLogEntry e{values[0], values[1], values[2]};
    added = DArrayInsert(r->pEntries, r->pEntries->nCount, 1, &e) == 1;
  }
  if (added) r->nCount = r->pEntries->nCount;
  return added;
}

int ParseRecords(RecordFileReader* r, RecordKind kind, int* error, const ProgressCallback* progress) {
  const int maxFields = kind == RecordKind::ActionIndex ? 4 : 3;
  FieldSplitter splitter{};
  if (FieldSplitterInit(&splitter) != 0) {
    *error = READER_NO_MEMORY;
    return 0;
  }
  ReportProgress(progress, 0);
  char* text = r->pText;
  const int size = r->nSize;
  int lineNumber = 0;
  bool tooManyFields = false;
  auto line = [&](int start, int end, int lfOffset) {
    ++lineNumber;
    if (lfOffset > 0 && lineNumber % 100 == 0) ReportProgress(progress, PercentAt(lfOffset, size));
    int fields = FieldSplitterSplitCsv(&splitter, text + start, end - start);
    if (fields < 0) {
      *error = READER_NO_MEMORY;
      return false;
    }
    if (fields == 0) return true;
    // Lets a progress display repaint during long loads.
    if ((lineNumber - 1) % 128 == 0) Sleep(1);
    if (fields > maxFields) {
      *error = READER_TOO_MANY_FIELDS;
      tooManyFields = true;
      return true;
    }
    if (tooManyFields) return true;
    if (!AddEntry(r, kind, &splitter, fields)) {
      *error = READER_NO_MEMORY;
      return false;
    }
    return true;
  };
  bool ok = true;
  int lineStart = 0;
  for (int p = 0; ok && p < size;) {
    char c = text[p];
    if (IsLeadByte(c)) {
      p += 2;
    } else if (c == '\n') {
      ok = line(lineStart, p + 1, p);
      lineStart = ++p;
    } else if (!IsAllowedByte(c)) {
      *error = READER_BAD_BYTE;
      ok = false;
    } else {
      ++p;
    }
  }
  // Only a lead byte that took the last LF leaves a line pending; it is still read.
  if (ok && lineStart < size) ok = line(lineStart, size, -1);
  if (ok && tooManyFields) ok = false;
  ReportProgress(progress, 100);
  FieldSplitterFree(&splitter);
  return ok ? 1 : 0;
}

int LoadRecordFile(RecordFileReader* reader, const char* path, int* error, const ProgressCallback* progress,
                   RecordKind kind) {
  int localError = 0;
  if (!error) error = &localError;
  *error = READER_OK;
  if (!reader) {
    *error = READER_NO_MEMORY;
    return 0;
  }
  std::memset(reader, 0, sizeof *reader);
  if (path && std::strlen(path) >= sizeof reader->szPath) {
    *error = READER_LOCKED;  // a cut path would name another file: it is never opened
    return 0;
  }
  if (path) std::strcpy(reader->szPath, path);
  const int elemSize =
      kind == RecordKind::ActionIndex ? static_cast<int>(sizeof(ActionIndexEntry)) : static_cast<int>(sizeof(EventLogEntry));
  reader->pEntries = DArrayCreate(elemSize, 0, kEntryGrowBy);
  if (!reader->pEntries) {
    *error = READER_NO_MEMORY;
    return 0;
  }
  if (!path || !*path || !IsPlainFile(path)) return 1;

  HANDLE h = OpenWithRetries(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  if (h == INVALID_HANDLE_VALUE) {
    ReleaseReader(reader);
    *error = READER_LOCKED;
    return 0;
  }
  char* text = nullptr;
  int size = 0;
  int readError = ReadWholeFile(h, 0, &text, &size);
  CloseHandle(h);
  if (readError != READER_OK) {
    ReleaseReader(reader);
    *error = readError;
    return 0;
  }
  reader->pText = text;
  reader->nSize = EndOnWholeLine(text, size, kind == RecordKind::ActionIndex ? 4 : 3, nullptr);
  if (reader->nSize == 0) return 1;
  if (!ParseRecords(reader, kind, error, progress)) {
    ReleaseReader(reader);
    return 0;
  }
  return 1;
}

}  // namespace

int AppendRecordLine(const char* path, const char* line, int length) {
  if (!path || !*path || !line || length < 0) return 0;
  DWORD attributes = GetFileAttributesA(path);
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return 0;
  HANDLE h = OpenWithRetries(path, GENERIC_READ | GENERIC_WRITE, 0, OPEN_ALWAYS);
  if (h == INVALID_HANDLE_VALUE) return 0;

  // The new line goes into the same buffer, after the old text.
  char* text = nullptr;
  int oldSize = 0;
  if (length > INT_MAX / 2 || ReadWholeFile(h, length, &text, &oldSize) != READER_OK) {
    CloseHandle(h);
    return 0;
  }
  // The old bytes from where the first change will be, to put back after a failure.
  int changed = 0;
  {
    std::string probe(text, static_cast<size_t>(oldSize));
    probe.resize(probe.size() + kTextSlack);
    EndOnWholeLine(probe.data(), oldSize, WholeRecordFields(line, length), &changed);
  }
  const std::string oldTail(text + changed, static_cast<size_t>(oldSize - changed));
  int size = EndOnWholeLine(text, oldSize, WholeRecordFields(line, length), nullptr);
  int keep = KeptLinesStart(text, size);
  bool ok = keep >= 0;
  if (ok) {
    std::memcpy(text + size, line, static_cast<size_t>(length));
    if (keep > 0) {
      // Cutting back moves every kept byte: the file is replaced whole, while it is
      // still held, so a failure leaves the old file as it was.
      ok = win::WriteFileAtomically(path, text + keep, static_cast<size_t>(size - keep + length));
    } else {
      // Everything before the first changed byte is already in the file.
      ok = SetFilePointer(h, changed, nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER &&
           WriteAll(h, text + changed, size - changed + length) && SetEndOfFile(h);
      if (!ok) {
        // What the failed write left goes again and the old end comes back: the
        // file keeps its old length, and no half line is finished by a later append.
        const DWORD error = GetLastError();
        if (SetFilePointer(h, changed, nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER && SetEndOfFile(h))
          WriteAll(h, oldTail.data(), static_cast<int>(oldTail.size()));
        SetLastError(error);
      }
    }
  }
  std::free(text);
  CloseHandle(h);
  return ok ? 1 : 0;
}

int AppendActionRecord(int type, const SYSTEMTIME* time, int action, const char* text) {
  if (!time) return 0;
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%04d%02d%02d%02d%02d", time->wYear, time->wMonth, time->wDay, time->wHour,
                time->wMinute);
  char line[kIndexLineBuffer];
  int length = FormatIndexLine(line, type, stamp, action, text);
  const char* path = InitActionIndexPath();
  // A new index's folder entry reaches the disk with the next flush too.
  const bool created = *path && GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES;
  if (!AppendRecordLine(path, line, length)) return 0;
  if (created) g_indexFolderOwed = true;
  g_indexUnflushed = true;
  return 1;
}

int FlushActionIndex() {
  if (!g_indexUnflushed.exchange(false)) return 1;
  const char* path = InitActionIndexPath();
  bool ok = win::FlushFile(path);
  if (ok && g_indexFolderOwed.exchange(false)) {
    std::string folder = path;
    const size_t slash = folder.find_last_of("\\/");
    ok = slash == std::string::npos || win::FlushFolder(folder.substr(0, slash).c_str());
    if (!ok) g_indexFolderOwed = true;
  }
  if (!ok) g_indexUnflushed = true;
  return ok ? 1 : 0;
}

int RewriteActionIndex(std::span<const ActionRecord* const> records) {
  DArray* buffer = DArrayCreate(1, 0, 2048);
  if (!buffer) return 0;
  bool ok = true;
  for (const ActionRecord* r : records) {
    if (!r) continue;
    // A record without a full date and time keeps an empty stamp, which loads back
    // as empty date and time.
    char stamp[13] = "";
    if (strnlen(r->szDate, sizeof r->szDate) >= 10 && strnlen(r->szTime, sizeof r->szTime) >= 5) {
      const char* d = r->szDate;
      const char* t = r->szTime;
      const char chars[12] = {d[0], d[1], d[2], d[3], d[5], d[6], d[8], d[9], t[0], t[1], t[3], t[4]};
      std::memcpy(stamp, chars, sizeof chars);
    }
    char line[kIndexLineBuffer];
    int length = FormatIndexLine(line, r->nType, stamp, r->nAction, r->strText.c_str());
    if (DArrayInsert(buffer, buffer->nCount, length, line) != length) {
      ok = false;
      break;
    }
  }
  const char* path = InitActionIndexPath();
  if (ok && !*path) ok = false;
  HANDLE lock = INVALID_HANDLE_VALUE;
  if (ok) {
    lock = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
    ok = lock != INVALID_HANDLE_VALUE;
  }
  if (ok) ok = win::WriteFileAtomically(path, buffer->pData, static_cast<size_t>(buffer->nCount));
  if (lock != INVALID_HANDLE_VALUE) CloseHandle(lock);
  DArrayDestroy(buffer);
  return ok ? 1 : 0;
}

int LoadActionIndex(RecordFileReader* reader, const char* path, int* error, const ProgressCallback* progress) {
  return LoadRecordFile(reader, path, error, progress, RecordKind::ActionIndex);
}

int FreeActionIndex(RecordFileReader* reader, int* error, const ProgressCallback* progress) {
  ReportProgress(progress, 100);
  if (reader) ReleaseReader(reader);
  if (error) *error = READER_OK;
  return 1;
}

int WriteEventLog(int level, const char* format, ...) {
  char message[kEventMessageBuffer] = "";
  if (format) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
  }
  // A cut at the buffer's end must not leave half a two-byte character.
  for (int i = 0; message[i];) {
    if (IsLeadByte(message[i]) && !message[i + 1]) {
      message[i] = '\0';
      break;
    }
    i += IsLeadByte(message[i]) ? 2 : 1;
  }
  SYSTEMTIME now;
  GetLocalTime(&now);
  char head[64];
  std::snprintf(head, sizeof head, "\"%1d\",\"%04d%02d%02d%02d%02d%02d%03d\",\"", level, now.wYear, now.wMonth,
                now.wDay, now.wHour, now.wMinute, now.wSecond, now.wMilliseconds);
  char line[sizeof head + 2 * kEventMessageBuffer + kLineEndReserve];
  LineBuilder b(line, sizeof line);
  b.Raw(head);
  b.Value(message, kLineEndReserve);
  b.Raw("\"\r\n");
  int length = b.Finish();
  return AppendRecordLine(InitEventLogPath(), line, length);
}

int GetEventLogPath(char* buffer, int size) {
  return BuildFolderPath(buffer, size, KdwEnvGetDataFolder, {kEventLogName});
}

int LoadEventLog(RecordFileReader* reader, const char* path, int* error, const ProgressCallback* progress) {
  return LoadRecordFile(reader, path, error, progress, RecordKind::EventLog);
}

int FreeEventLog(RecordFileReader* reader, int* error) {
  if (reader) ReleaseReader(reader);
  if (error) *error = READER_OK;
  return 1;
}

const char* InitActionIndexPath() {
  static char path[MAX_PATH + 1];
  static std::once_flag once;
  std::call_once(once, [] { GetActionIndexPath(path, sizeof path); });
  return path;
}

const char* InitEventLogPath() {
  static char path[MAX_PATH + 1];
  static std::once_flag once;
  std::call_once(once, [] { GetEventLogPath(path, sizeof path); });
  return path;
}
