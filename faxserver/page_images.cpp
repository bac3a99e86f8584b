// Received faxes to JPEG pages.
#include <charconv>
#include <cstring>
#include <string>

#include "faxserver/page_images.h"
#include "faxserver/page_set.h"
#include "platform/win/codepage.h"
#include "platform/win/file.h"
#include "platform/win/time.h"

namespace {

constexpr int kJpegQuality = 75;
constexpr DWORD kResampleWait = 10;

// Offset of the file name in a CP932 path (after its last separator).
std::size_t NameOffset(const char* path) {
  std::size_t start = 0;
  const std::size_t n = std::strlen(path);
  for (std::size_t i = 0; i < n; ++i) {
    if (win::IsLeadByte(path[i]) && i + 1 < n) ++i;
    else if (path[i] == '\\' || path[i] == '/') start = i + 1;
  }
  return start;
}

// The path for page index: the folder as it stands, then the file-name pattern
// formatted here by hand. The pattern may hold "%%" and one integer conversion
// "%[0|-][width]d" (width up to 3 digits) and nothing else that printf would
// read, so no text from outside is ever a format.
bool FormatPagePath(const char* pattern, int index, std::string* out) {
  if (!pattern) return false;
  const std::size_t nameAt = NameOffset(pattern);
  std::string path(pattern, nameAt);
  int conversions = 0;
  for (const char* p = pattern + nameAt; *p; ++p) {
    if (*p != '%') {
      path += *p;
      continue;
    }
    ++p;
    if (*p == '%') {
      path += '%';
      continue;
    }
    bool zero = false, left = false;
    for (; *p == '0' || *p == '-'; ++p) (*p == '0' ? zero : left) = true;
    int width = 0, digits = 0;
    for (; *p >= '0' && *p <= '9'; ++p, ++digits) width = width * 10 + (*p - '0');
    if (digits > 3 || (*p != 'd' && *p != 'i') || ++conversions > 1) return false;
    char num[16];
    auto res = std::to_chars(num, num + sizeof num, index);
    std::string text(num, res.ptr);
    if (static_cast<int>(text.size()) < width) {
      const std::size_t pad = width - text.size();
      if (left) text.append(pad, ' ');
      else if (zero) text.insert(text[0] == '-' ? 1 : 0, pad, '0');
      else text.insert(0, pad, ' ');
    }
    path += text;
  }
  if (conversions != 1 || path.size() > static_cast<std::size_t>(kPagePathMax)) return false;
  *out = std::move(path);
  return true;
}

bool Is(const KdwTifPage& p, DWORD x, DWORD y) { return p.xdpi == x && p.ydpi == y; }

// One page to its JPEG file; 0 or an error code.
int ConvertPage(KdwTifPage* page, const std::string& name, int dpi) {
  int st = 0, err = 0;
  if (page->kind == KDWTIF_KIND_BILEVEL) {
    if (!Is(*page, 200, 200) && !Is(*page, 0, 0)) {
      Sleep(kResampleWait);
      if (!KdwTifResamplePage(page, 200, 200, &st)) return kPageErrResample;
    }
    if (page->kind != KDWTIF_KIND_BILEVEL && !KdwTifConvertPageToBilevel(page, 1, &st)) return kPageErrBilevel;
    if (!MakeGrayPage(page, dpi, &err)) return err;
    if (!SavePageAsJpeg(name.c_str(), page, KDWTIF_KIND_GRAY_JPEG, kJpegQuality, &err)) return err;
    return 0;
  }
  if (page->xdpi != static_cast<DWORD>(dpi) || page->ydpi != static_cast<DWORD>(dpi)) {
    Sleep(kResampleWait);
    if (!KdwTifResamplePage(page, dpi, dpi, &st)) return kPageErrResample;
  }
  if (!SavePageAsJpeg(name.c_str(), page, page->kind, kJpegQuality, &err)) return err;
  return 0;
}

}  // namespace

int SavePageAsJpeg(const char* path, const KdwTifPage* page, int kind, int quality, int* err) {
  auto fail = [&](int code) {
    if (err) *err = code;
    return 0;
  };
  KdwTifFileInfo info{};
  info.format = KDWTIF_FORMAT_JPEG;
  info.kind = static_cast<WORD>(kind);
  info.pageCount = 1;
  info.quality = static_cast<WORD>(quality);
  int st = 0;
  Sleep(1);
  KdwTifWriter writer = KdwTifOpenWriter(path, &info, 0, 0, &st);
  if (!writer) return fail(kPageErrOpenJpeg);
  Sleep(1);
  if (!KdwTifWritePage(writer, page, &st)) {
    Sleep(1);
    KdwTifCloseWriter(writer);
    return fail(kPageErrWriteJpeg);
  }
  const DWORD pause = page->width > 640 && page->height > 640 ? 200 : 10;
  Sleep(pause);
  // The file is complete only once it is closed: a failed close is a failed write.
  const int closed = KdwTifCloseWriter(writer);
  Sleep(pause);
  if (!closed) return fail(kPageErrWriteJpeg);
  if (err) *err = 0;
  return 1;
}

int DeletePatternFiles(const char* pattern, int n) {
  for (int i = 0; i < n; ++i) {
    std::string name;
    if (FormatPagePath(pattern, i, &name)) DeleteFileA(name.c_str());
  }
  return 1;
}

int ConvertTiffToJpegPages(const char* tiffPath, const char* jpegPattern, int dpi, int* err, int* pagesWritten) {
  int localErr = 0;
  int& e = err ? *err : localErr;
  e = 0;
  if (pagesWritten) *pagesWritten = 0;
  if (dpi < 1 || dpi > 200) {
    e = kPageErrDpi;
    return 0;
  }
  KdwTifFileInfo info{};
  int st = 0;
  if (!tiffPath || !KdwTifGetFileInfo(tiffPath, &info, &st) || info.format == KDWTIF_FORMAT_NONE) {
    e = kPageErrFileQuery;
    return 0;
  }
  const int count = info.pageCount;
  if (count == 0) {
    e = kPageErrNoPages;
    return 0;
  }
  PageSet pages;
  if (!pages.Allocate(count)) {
    e = kPageErrNoMemory;
    return 0;
  }
  if (!KdwTifLoadPages(tiffPath, pages.array(), 0, 0, 0, &st)) {
    e = kPageErrLoad;
    return 0;
  }
  int attempted = 0;
  for (int i = 0; i < count && e == 0; ++i) {
    attempted = i + 1;
    std::string name;
    e = FormatPagePath(jpegPattern, i, &name) ? ConvertPage(pages[i], name, dpi) : kPageErrOpenJpeg;
    // A written page is done with: peak memory stays one gray page above the load.
    KdwTifFreePage(pages[i]);
  }
  if (e != 0) {
    // No partial set of pages: the caller must be able to tell a delivered fax.
    DeletePatternFiles(jpegPattern, attempted);
    return 0;
  }
  if (pagesWritten) *pagesWritten = count;
  return 1;
}
