// The fax server's imaging library: multi-page fax documents, JPEG files, pages
// as packed bottom-up DIBs, and the page operations used before sending.
// Paths are CP932. Every operation with a trailing status argument writes a
// status code there when it is not null (0 success, else a KDWTIF_ST_ code);
// no caller needs to read it.
#pragma once

#include "platform/win/types.h"

extern "C" {

// File formats.
constexpr WORD KDWTIF_FORMAT_NONE = 0;  // no readable image
constexpr WORD KDWTIF_FORMAT_FAX = 2;   // multi-page TIFF
constexpr WORD KDWTIF_FORMAT_JPEG = 7;
constexpr WORD KDWTIF_FORMAT_PNG = 9;   // read only

// Encodings of a fax document's pages.
constexpr WORD KDWTIF_ENC_OTHER = 0;         // JPEG, PNG, or a TIFF compression not listed
constexpr WORD KDWTIF_ENC_UNCOMPRESSED = 1;
constexpr WORD KDWTIF_ENC_G3_1D = 3;         // CCITT Group 3, one-dimensional
constexpr WORD KDWTIF_ENC_G3_2D = 4;         // CCITT Group 3, two-dimensional
constexpr WORD KDWTIF_ENC_G4 = 5;            // CCITT Group 4

// Image kinds of a page; a file description also takes 8 (gray JPEG) and
// KDWTIF_KIND_ASIS (write every page as it is).
constexpr WORD KDWTIF_KIND_BILEVEL = 1;  // 1 bit per pixel, two palette entries
constexpr WORD KDWTIF_KIND_GRAY = 4;     // 8 bits per pixel, 256 palette entries
constexpr WORD KDWTIF_KIND_GRAY_JPEG = 8;
constexpr WORD KDWTIF_KIND_COLOR = 24;   // 24 bits per pixel, blue-green-red, no palette
constexpr WORD KDWTIF_KIND_ASIS = 0xFFFF;

// Status codes.
constexpr int KDWTIF_ST_OK = 0;
constexpr int KDWTIF_ST_ARGUMENT = 1;  // null or out-of-range argument
constexpr int KDWTIF_ST_OPEN = 2;      // the file could not be opened or created
constexpr int KDWTIF_ST_FORMAT = 3;    // not an image this library reads
constexpr int KDWTIF_ST_LIMIT = 4;     // beyond the size or page-count bounds below
constexpr int KDWTIF_ST_MEMORY = 5;
constexpr int KDWTIF_ST_DECODE = 6;    // the image data is truncated or corrupt
constexpr int KDWTIF_ST_WRITE = 7;

// Bounds on what the library takes from a file or makes of a page; anything
// beyond them fails cleanly with KDWTIF_ST_LIMIT.
constexpr DWORD KDWTIF_MAX_SIDE = 16384;              // pixels on either side
constexpr unsigned long long KDWTIF_MAX_PIXELS = 100000000ull;  // width x height
constexpr int KDWTIF_MAX_PAGES = 1000;                // pages of one document
constexpr unsigned long long KDWTIF_MAX_LOAD_BYTES = 1ull << 30;  // page images of one load

// A file description; zeroed by the caller before each use.
struct KdwTifFileInfo {
  WORD format;        // KDWTIF_FORMAT_
  WORD reserved0;
  WORD encoding;      // KDWTIF_ENC_
  WORD kind;          // KDWTIF_KIND_
  WORD pageCount;
  WORD reserved1[5];
  DWORD xdpi;         // 0: keep each page's own resolution
  DWORD ydpi;
  BYTE reserved2[16];
  WORD quality;       // JPEG quality 1..100 (0: 75)
  WORD reserved3;
};
static_assert(sizeof(KdwTifFileInfo) == 48);

// One page, owned by the caller. image is a block of my_malloc (KDWUTL32)
// holding a packed DIB: a 40-byte BITMAPINFOHEADER, the palette (2 entries for
// 1 bit per pixel, 256 for 8, none for 24) and the rows, bottom row first, each
// padded to a multiple of 4 bytes. On a bilevel page the palette tells which bit
// value is white. KdwTifFreePage releases the image; null means no image.
struct KdwTifPage {
  void* image;
  WORD kind;   // KDWTIF_KIND_BILEVEL, _GRAY or _COLOR
  WORD reserved;
  DWORD width;
  DWORD height;
  DWORD xdpi;  // 0 or 1: unknown
  DWORD ydpi;
};

// A writer for one output file; see KdwTifOpenWriter.
typedef struct KdwTifWriterObject* KdwTifWriter;

// The file's format (KDWTIF_FORMAT_); 0 when it is no image this library reads
// (missing, empty, truncated header, unsupported kind of pixels, beyond bounds).
WORD KdwTifGetFileType(const char* path);

// Number of pages; 0 when the file is not of the given type or unreadable.
WORD KdwTifGetPageCount(const char* path, int type);

// Fills info with the format, the page count, and the encoding, kind and
// resolution of the first page. Non-zero on success; info is then never of
// format 0. The pixels are not decoded here: that is KdwTifLoadPages' job.
int KdwTifGetFileInfo(const char* path, KdwTifFileInfo* info, int* status);

// Creates path for writing pages described by info: format 2 (any number of
// bilevel pages, coded by info->encoding: 1, 3, 4 or 5; 0 gives 5) or format 7
// (exactly one page at info->quality, gray for 1 and 8 bits per pixel, colour
// for 24). Null on failure. reserved1 and reserved2 are 0.
KdwTifWriter KdwTifOpenWriter(const char* path, const KdwTifFileInfo* info, int reserved1, int reserved2,
                              int* status);
// Adds one page with its own resolution; pages that are not bilevel are made
// bilevel for format 2. Non-zero on success.
int KdwTifWritePage(KdwTifWriter writer, const KdwTifPage* page, int* status);
// Completes and closes the file. When no page was written or any write failed,
// the incomplete file is removed and the result is 0; else non-zero.
int KdwTifCloseWriter(KdwTifWriter writer);

// Releases the page's image and clears page->image; 1 when there was one. A page
// without an image (or a null page) is left alone. The record stays the caller's.
int KdwTifFreePage(KdwTifPage* page);

// Loads every page of the file. pages is an array of pointers to caller-owned
// records, exactly one per page, ended by a null pointer (a file with more or
// fewer pages fails). All or nothing: on success each record is overwritten
// with its page; on failure no record is touched. Non-zero on success.
// reserved1..3 are 0.
int KdwTifLoadPages(const char* path, KdwTifPage** pages, int reserved1, int reserved2, int reserved3,
                    int* status);

// Writes the pages (array ended by a null pointer) to a new file at path as
// described by info. mode is 0 or 2; both write the same document. Non-zero
// on success; on failure nothing is left at path.
int KdwTifSavePages(const char* path, const KdwTifFileInfo* info, KdwTifPage** pages, int reserved1, int mode,
                    int reserved2, int* status);

// Reads every page of src and writes them to dst as info describes: kind 1 makes
// them bilevel, a non-zero resolution resamples them to it. Non-zero when dst was
// written; on failure nothing is left at dst. method is 1.
int KdwTifConvertFile(const char* src, const char* dst, const KdwTifFileInfo* info, int reserved1, int method,
                      int reserved2, int* status);

// One document at dst from the listed files (JPEG, PNG or TIFF; every page of
// each) in their order, treated as KdwTifConvertFile does. list is a run of
// NUL-terminated paths ended by an empty one. mode is 0 or 2, as for
// KdwTifSavePages. Non-zero on success; on failure nothing is left at dst.
int KdwTifMergeFiles(const char* list, const char* dst, const KdwTifFileInfo* info, int reserved1, int mode,
                     int reserved2, int* status);

// Page operations. Each replaces the page's image and updates its kind, size and
// resolution; on failure the page is left as it was. Non-zero on success.

// Makes the page bilevel: a pixel is black when its luminance is below 128.
// Bit value 1 is black on the result. A bilevel page is left as it is. method is 1.
int KdwTifConvertPageToBilevel(KdwTifPage* page, int method, int* status);

// Resamples the page to xdpi x ydpi (0..KDWTIF_MAX_SIDE): each side is scaled by
// new / old resolution, rounded, nearest pixel. A side whose current or new
// resolution is 0 or 1 (unknown) keeps its pixels. The page takes the new
// resolution in either case.
int KdwTifResamplePage(KdwTifPage* page, int xdpi, int ydpi, int* status);

// Fits the page to the fax width: scales it by one factor on both sides so that
// it is exactly as wide as the A4 scan line (1728 pixels at 204 dpi, 215 mm) at
// its own horizontal resolution, that is 1728 x xdpi / 204 pixels, rounded (an
// unknown resolution counts as 204). The resolution stays.
int KdwTifFitPage(KdwTifPage* page, int* status);

// Turns the page by 90 degrees clockwise; width, height and the two resolutions
// trade places. direction is 0.
int KdwTifRotatePage(KdwTifPage* page, int direction, int* status);

// Sets the paper-width class: 0 A4 (1728 pixels), 1 B4 (2048), 2 A3 (2432). The
// page keeps its left edge: a narrower page is padded with white on the right,
// a wider one cut on the right. Height and resolution stay.
int KdwTifSetPageWidthClass(KdwTifPage* page, int widthClass, int* status);

}
