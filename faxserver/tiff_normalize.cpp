// Rewriting a document before it is handed to the fax server for sending.
#include <cstring>

#include "faxapi/kdw_utl.h"
#include "faxserver/page_images.h"
#include "faxserver/page_set.h"
#include "platform/win/file.h"

namespace {

constexpr int kModeKeep = 2;
constexpr int kModeMetric = 0;

// Resolutions the fax server sends as they are.
bool SendableX(DWORD x) { return x == 0 || x == 1 || x == 200; }
bool SendableY(DWORD y) { return y == 0 || y == 1 || y == 100 || y == 200 || y == 400; }

// The resolution rule of NormalizeTiffResolution for one page; false when a
// resample failed.
bool NormalizeResolution(KdwTifPage* page, bool* changed) {
  const DWORD x = page->xdpi, y = page->ydpi;
  if (SendableX(x) && SendableY(y)) return true;
  const DWORD nx = SendableX(x) ? x : 200;
  const DWORD ny = SendableY(y) ? y : y < 160 ? 100 : y < 320 ? 200 : 400;
  int st = 0;
  if (!KdwTifResamplePage(page, static_cast<int>(nx), static_cast<int>(ny), &st)) return false;
  *changed = true;
  return true;
}

// Fax resolutions and the paper-width class, for a metric document.
bool NormalizeMetric(KdwTifPage* page) {
  const DWORD x = page->xdpi <= 1 ? 200 : page->xdpi;
  const DWORD y = page->ydpi <= 1 ? 200 : page->ydpi;
  const unsigned long long span = static_cast<unsigned long long>(page->width) * 200 / x;
  const int widthClass = span <= 1729 ? 0 : span <= 2049 ? 1 : 2;  // A4 and B4 scan lines
  const bool faxY = y == 98 || y == 196 || y == 391;
  int st = 0;
  if (!(x == 204 && faxY)) {
    const DWORD ny = faxY ? y : y < 160 ? 98 : y < 320 ? 196 : 391;
    if (!KdwTifResamplePage(page, 204, static_cast<int>(ny), &st)) return false;
  }
  return KdwTifSetPageWidthClass(page, widthClass, &st) != 0;
}

// Writes the pages to a new file beside path and puts it in path's place. The
// document is never removed before its successor is written whole.
bool Rewrite(const char* path, PageSet& pages, int mode) {
  char folder[MAX_PATH + 1];
  int nameAt = 0;
  if (!SplitFolder(path, folder, sizeof folder, &nameAt)) return false;
  char temp[MAX_PATH + 1] = ".TMP";
  if (!_get_uniq_file(folder, temp)) return false;
  KdwTifFileInfo info{};
  info.format = KDWTIF_FORMAT_FAX;
  info.encoding = KDWTIF_ENC_G4;
  info.kind = KDWTIF_KIND_ASIS;
  int st = 0;
  if (KdwTifSavePages(temp, &info, pages.array(), 0, mode, 0, &st) &&
      MoveFileExA(temp, path, MOVEFILE_REPLACE_EXISTING))
    return true;
  DeleteFileA(temp);
  return false;
}

bool Load(const char* path, PageSet* pages) {
  KdwTifFileInfo info{};
  int st = 0;
  if (!path || !KdwTifGetFileInfo(path, &info, &st) || info.pageCount == 0) return false;
  if (!pages->Allocate(info.pageCount)) return false;
  return KdwTifLoadPages(path, pages->array(), 0, 0, 0, &st) != 0;
}

}  // namespace

void NormalizeTiffResolution(const char* path) {
  PageSet pages;
  if (!Load(path, &pages)) return;
  bool changed = false;
  for (int i = 0; i < pages.count(); ++i)
    if (!NormalizeResolution(pages[i], &changed)) return;
  if (changed) Rewrite(path, pages, kModeKeep);
}

void NormalizeTiffForSend(const char* path, int rotate, int fitPage, int metric) {
  PageSet pages;
  if (!Load(path, &pages)) return;
  bool changed = false;
  for (int i = 0; i < pages.count(); ++i) {
    KdwTifPage* page = pages[i];
    int st = 0;
    if (rotate && page->xdpi == 200 && page->ydpi == 200 && page->height <= 2048 && page->height > page->width) {
      if (!KdwTifRotatePage(page, 0, &st)) return;
    } else if (fitPage) {
      if (!KdwTifFitPage(page, &st)) return;
    }
    if (metric ? !NormalizeMetric(page) : !NormalizeResolution(page, &changed)) return;
  }
  Rewrite(path, pages, metric ? kModeMetric : kModeKeep);
}
