// The imaging library's file and page operations.
#include <unistd.h>

#include <cstring>
#include <vector>

#include "neighbours/faxserver/kdwtif/image.h"
#include "platform/win/path.h"

using namespace kdwtif;

namespace {

// Implements the exported C entry points on top of the decoder, writer and page operations. The
// file queries read a whole file and probe it. Loading decodes every page into records the caller
// supplies. Saving, converting and merging feed pages to a writer, which CloseWriter keeps only
// when every step succeeded. The page operations check the record's image with ViewDib, build a
// new image and swap it in with Replace. Entry points that take a status pointer store a code
// there and return 1 only on success.
void SetStatus(int* status, int v) {
  if (status) *status = v;
}

// Read failures are passed through unchanged, so callers see ReadWholeFile's codes.
int ProbePath(const char* path, Summary* out) {
  std::string bytes;
  if (int st = ReadWholeFile(path, &bytes)) return st;
  return Probe(bytes, out);
}

// Gives the page a new image, with the kind and size of that image.
void Replace(KdwTifPage* page, Block image, DWORD xdpi, DWORD ydpi) {
  // The kind and size are read back from the new image's own header, so they cannot disagree with
  // its pixels. The result of ViewDib is not checked.
  Dib d;
  ViewDib(image.get(), &d);
  my_free(page->image);
  page->image = image.release();
  page->kind = KindOf(d.bpp);
  page->width = d.width;
  page->height = d.height;
  page->xdpi = xdpi;
  page->ydpi = ydpi;
}

// The record is cleared first, so fields that Page lacks are zero. The image moves into the record
// and leaves page.image empty, so the record must later be released with KdwTifFreePage.
void Fill(KdwTifPage* record, Page& page) {
  std::memset(record, 0, sizeof *record);
  record->image = page.image.release();
  record->kind = page.kind;
  record->width = page.width;
  record->height = page.height;
  record->xdpi = page.xdpi;
  record->ydpi = page.ydpi;
}

// A resolution of 0 or 1 counts as unknown. This also keeps Rescaled from dividing by zero.
bool Unknown(DWORD dpi) { return dpi <= 1; }

// New length of one side for a change of resolution, rounded; unknown stays.
std::uint64_t Rescaled(DWORD pixels, DWORD from, DWORD to) {
  // The result rounds to the nearest pixel. For example, 1728 pixels going from 204 to 200 dpi
  // give (345600+102)/204 = 1694, and a result of 0 is raised to 1.
  if (Unknown(from) || Unknown(to)) return pixels;
  std::uint64_t n = (static_cast<std::uint64_t>(pixels) * to + from / 2) / from;
  return n == 0 ? 1 : n;
}

int Resample(KdwTifPage* page, const Dib& d, DWORD xdpi, DWORD ydpi) {
  std::uint64_t w = Rescaled(d.width, page->xdpi, xdpi);
  std::uint64_t h = Rescaled(d.height, page->ydpi, ydpi);
  // CheckSize runs on the 64-bit sizes before the cast to DWORD, so an oversized result is
  // reported as a limit rather than truncated.
  if (int st = CheckSize(w, h)) return st;
  Block img;
  if (int st = Scale(d, static_cast<DWORD>(w), static_cast<DWORD>(h), xdpi, ydpi, &img)) return st;
  Replace(page, std::move(img), xdpi, ydpi);
  return KDWTIF_ST_OK;
}

// What KdwTifConvertFile and KdwTifMergeFiles do to every page before writing.
int Prepare(KdwTifPage* page, const KdwTifFileInfo* info) {
  // Bilevel conversion comes before resampling, so the scaling works on the 1-bit image. A zero
  // resolution on one axis counts as unknown, so that side keeps its length.
  int st = KDWTIF_ST_OK;
  if (info->kind == KDWTIF_KIND_BILEVEL && !KdwTifConvertPageToBilevel(page, 1, &st)) return st;
  if ((info->xdpi || info->ydpi) &&
      !KdwTifResamplePage(page, static_cast<int>(info->xdpi), static_cast<int>(info->ydpi), &st))
    return st;
  return KDWTIF_ST_OK;
}

// Decodes a file's bytes and writes each of its pages, one at a time, so that
// only one page is in memory.
int WriteAll(const std::string& bytes, KdwTifWriter writer, const KdwTifFileInfo* info, int* pagesSoFar) {
  // pagesSoFar is shared across calls, so the page limit covers a whole merge and not just one
  // file. Each record is freed whether or not the write worked.
  return Decode(bytes, [&](Page& p) {
    if (++*pagesSoFar > KDWTIF_MAX_PAGES) return KDWTIF_ST_LIMIT;
    KdwTifPage record;
    Fill(&record, p);
    int st = Prepare(&record, info);
    // A write that fails without setting a status is reported as KDWTIF_ST_WRITE.
    if (st == KDWTIF_ST_OK && !KdwTifWritePage(writer, &record, &st) && st == KDWTIF_ST_OK) st = KDWTIF_ST_WRITE;
    KdwTifFreePage(&record);
    return st;
  });
}

// Only fax and JPEG outputs are accepted, and resolutions above KDWTIF_MAX_SIDE are refused.
bool IsOutputInfo(const KdwTifFileInfo* info) {
  return info && (info->format == KDWTIF_FORMAT_FAX || info->format == KDWTIF_FORMAT_JPEG) &&
         info->xdpi <= KDWTIF_MAX_SIDE && info->ydpi <= KDWTIF_MAX_SIDE;
}

bool PageImage(KdwTifPage* page, Dib* d, int* status) {
  // A null page and an image that is not a valid DIB both report an argument error.
  if (!page || !ViewDib(page->image, d)) {
    SetStatus(status, KDWTIF_ST_ARGUMENT);
    return false;
  }
  return true;
}

int Done(int* status, int st) {
  SetStatus(status, st);
  return st == KDWTIF_ST_OK ? 1 : 0;
}

}  // namespace

extern "C" {

WORD KdwTifGetFileType(const char* path) {
  Summary s;
  // Any probe failure, including an unreadable file, yields KDWTIF_FORMAT_NONE.
  return ProbePath(path, &s) == KDWTIF_ST_OK ? s.format : KDWTIF_FORMAT_NONE;
}

WORD KdwTifGetPageCount(const char* path, int type) {
  Summary s;
  // Returns 0 both on failure and when the file is not of the requested type.
  if (ProbePath(path, &s) != KDWTIF_ST_OK || s.format != type) return 0;
  return static_cast<WORD>(s.pages);
}

int KdwTifGetFileInfo(const char* path, KdwTifFileInfo* info, int* status) {
  if (!info) return Done(status, KDWTIF_ST_ARGUMENT);
  Summary s;
  if (int st = ProbePath(path, &s)) return Done(status, st);
  info->format = s.format;
  info->encoding = s.encoding;
  info->kind = s.kind;
  info->pageCount = static_cast<WORD>(s.pages);
  info->xdpi = s.xdpi;
  info->ydpi = s.ydpi;
  return Done(status, KDWTIF_ST_OK);
}

int KdwTifFreePage(KdwTifPage* page) {
  // Clearing the pointer makes a second call return 0 instead of freeing twice.
  if (!page || !page->image) return 0;
  my_free(page->image);
  page->image = nullptr;
  return 1;
}

int KdwTifLoadPages(const char* path, KdwTifPage** pages, int, int, int, int* status) {
  if (!pages) return Done(status, KDWTIF_ST_ARGUMENT);
  int slots = 0;
  while (slots <= KDWTIF_MAX_PAGES && pages[slots]) ++slots;
  std::string bytes;
  if (int st = ReadWholeFile(path, &bytes)) return Done(status, st);
  std::vector<Page> loaded;
  std::uint64_t total = 0;
  // Decoded pages stay in loaded until every page has succeeded. On any failure the vector frees
  // them and the records are left untouched. The running total applies the NewDib size formula to
  // each page, within KDWTIF_MAX_LOAD_BYTES.
  int st = Decode(bytes, [&](Page& p) {
    if (static_cast<int>(loaded.size()) >= slots) return KDWTIF_ST_ARGUMENT;
    Dib d;
    ViewDib(p.image.get(), &d);
    total += kHeaderSize + 4ull * d.paletteCount + static_cast<std::uint64_t>(d.stride) * d.height;
    if (total > KDWTIF_MAX_LOAD_BYTES) return KDWTIF_ST_LIMIT;
    loaded.push_back(std::move(p));
    return KDWTIF_ST_OK;
  });
  // The file must have exactly as many pages as there are records, so fewer pages is also an
  // argument error.
  if (st == KDWTIF_ST_OK && static_cast<int>(loaded.size()) != slots) st = KDWTIF_ST_ARGUMENT;
  if (st != KDWTIF_ST_OK) return Done(status, st);
  for (int i = 0; i < slots; ++i) Fill(pages[i], loaded[i]);
  return Done(status, KDWTIF_ST_OK);
}

int KdwTifSavePages(const char* path, const KdwTifFileInfo* info, KdwTifPage** pages, int, int mode, int,
                    int* status) {
  // Only modes 0 and 2 are accepted. The pages are a null-terminated array, written in order.
  if (!pages || !IsOutputInfo(info) || (mode != 0 && mode != 2)) return Done(status, KDWTIF_ST_ARGUMENT);
  int st = KDWTIF_ST_OK;
  KdwTifWriter w = KdwTifOpenWriter(path, info, 0, 0, &st);
  if (!w) return Done(status, st);
  for (int i = 0; pages[i] && st == KDWTIF_ST_OK; ++i) {
    // The limit is checked before the write, so a longer list stops with KDWTIF_ST_LIMIT and the
    // file is removed.
    if (i >= KDWTIF_MAX_PAGES) st = KDWTIF_ST_LIMIT;
    else KdwTifWritePage(w, pages[i], &st);
  }
  // A failed close turns success into KDWTIF_ST_WRITE but keeps any earlier error code.
  if (!CloseWriter(w, st == KDWTIF_ST_OK) && st == KDWTIF_ST_OK) st = KDWTIF_ST_WRITE;
  return Done(status, st);
}

int KdwTifConvertFile(const char* src, const char* dst, const KdwTifFileInfo* info, int, int, int, int* status) {
  if (!src || !IsOutputInfo(info)) return Done(status, KDWTIF_ST_ARGUMENT);
  // The whole source is read before dst is created, so src may be dst.
  std::string bytes;
  if (int st = ReadWholeFile(src, &bytes)) return Done(status, st);
  int st = KDWTIF_ST_OK;
  KdwTifWriter w = KdwTifOpenWriter(dst, info, 0, 0, &st);
  if (!w) return Done(status, st);
  int pages = 0;
  st = WriteAll(bytes, w, info, &pages);
  if (!CloseWriter(w, st == KDWTIF_ST_OK) && st == KDWTIF_ST_OK) st = KDWTIF_ST_WRITE;
  return Done(status, st);
}

int KdwTifMergeFiles(const char* list, const char* dst, const KdwTifFileInfo* info, int, int mode, int,
                     int* status) {
  // The list is a run of NUL-terminated paths, ended by an empty one.
  if (!list || !*list || !IsOutputInfo(info) || (mode != 0 && mode != 2)) return Done(status, KDWTIF_ST_ARGUMENT);
  int st = KDWTIF_ST_OK;
  KdwTifWriter w = KdwTifOpenWriter(dst, info, 0, 0, &st);
  if (!w) return Done(status, st);
  int pages = 0;
  // The loop stops at the first file that fails to read or write, and the whole output is then
  // removed.
  for (const char* p = list; *p && st == KDWTIF_ST_OK; p += std::strlen(p) + 1) {
    std::string bytes;
    st = ReadWholeFile(p, &bytes);
    if (st == KDWTIF_ST_OK) st = WriteAll(bytes, w, info, &pages);
  }
  if (!CloseWriter(w, st == KDWTIF_ST_OK) && st == KDWTIF_ST_OK) st = KDWTIF_ST_WRITE;
  return Done(status, st);
}

int KdwTifConvertPageToBilevel(KdwTifPage* page, int, int* status) {
  Dib d;
  if (!PageImage(page, &d, status)) return 0;
  // A 1-bit image is kept as it is, and only its kind is set.
  if (d.bpp == 1) {
    page->kind = KDWTIF_KIND_BILEVEL;
    return Done(status, KDWTIF_ST_OK);
  }
  Block img;
  if (int st = MakeBilevel(d, page->xdpi, page->ydpi, &img)) return Done(status, st);
  Replace(page, std::move(img), page->xdpi, page->ydpi);
  return Done(status, KDWTIF_ST_OK);
}

int KdwTifResamplePage(KdwTifPage* page, int xdpi, int ydpi, int* status) {
  Dib d;
  if (!PageImage(page, &d, status)) return 0;
  if (xdpi < 0 || ydpi < 0 || static_cast<DWORD>(xdpi) > KDWTIF_MAX_SIDE || static_cast<DWORD>(ydpi) > KDWTIF_MAX_SIDE)
    return Done(status, KDWTIF_ST_ARGUMENT);
  return Done(status, Resample(page, d, static_cast<DWORD>(xdpi), static_cast<DWORD>(ydpi)));
}

int KdwTifFitPage(KdwTifPage* page, int* status) {
  Dib d;
  if (!PageImage(page, &d, status)) return 0;
  // Scales the page to fax width, 1728 pixels at 204 dpi, adjusted to the page's resolution,
  // keeping the aspect ratio. For example, at 408 dpi the width is (705024+102)/204 = 3456. A 1700
  // by 2200 page at 204 dpi becomes 1728 wide and (3801600+850)/1700 = 2236 high.
  const DWORD xdpi = Unknown(page->xdpi) ? 204 : page->xdpi;
  std::uint64_t w = (1728ull * xdpi + 102) / 204;
  std::uint64_t h = (static_cast<std::uint64_t>(d.height) * w + d.width / 2) / d.width;
  if (w == 0) w = 1;
  if (h == 0) h = 1;
  if (int st = CheckSize(w, h)) return Done(status, st);
  Block img;
  if (int st = Scale(d, static_cast<DWORD>(w), static_cast<DWORD>(h), page->xdpi, page->ydpi, &img))
    return Done(status, st);
  Replace(page, std::move(img), page->xdpi, page->ydpi);
  return Done(status, KDWTIF_ST_OK);
}

int KdwTifRotatePage(KdwTifPage* page, int, int* status) {
  Dib d;
  if (!PageImage(page, &d, status)) return 0;
  Block img;
  // The x and y resolutions swap because the axes swap.
  if (int st = RotateClockwise(d, page->ydpi, page->xdpi, &img)) return Done(status, st);
  Replace(page, std::move(img), page->ydpi, page->xdpi);
  return Done(status, KDWTIF_ST_OK);
}

int KdwTifSetPageWidthClass(KdwTifPage* page, int widthClass, int* status) {
  // Width classes 0, 1 and 2 give 1728, 2048 and 2432 pixels.
  static constexpr DWORD kWidths[] = {1728, 2048, 2432};
  Dib d;
  if (!PageImage(page, &d, status)) return 0;
  if (widthClass < 0 || widthClass > 2) return Done(status, KDWTIF_ST_ARGUMENT);
  Block img;
  if (int st = SetWidth(d, kWidths[widthClass], page->xdpi, page->ydpi, &img)) return Done(status, st);
  Replace(page, std::move(img), page->xdpi, page->ydpi);
  return Done(status, KDWTIF_ST_OK);
}

}
