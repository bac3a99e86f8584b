// Fax page images: a received fax becomes one JPEG file per page for the cloud
// Inbox, and a document is rewritten before it is handed over for sending.
// Everything here runs on the sync cycle's worker thread and goes through the
// fax server's imaging library (kdw_tif.h). Paths are CP932.
#pragma once

#include "faxapi/kdw_tif.h"
#include "platform/win/types.h"

// Error codes of ConvertTiffToJpegPages (0: all went well).
constexpr int kPageErrNoMemory = 10;     // page array, page record or gray image
constexpr int kPageErrFileQuery = 21;    // the file query failed, or the format is 0
constexpr int kPageErrNoPages = 22;
constexpr int kPageErrLoad = 23;
constexpr int kPageErrBilevel = 24;
constexpr int kPageErrResample = 25;
constexpr int kPageErrDpi = 26;          // dpi outside 1..200
constexpr int kPageErrGray = 27;
constexpr int kPageErrOpenJpeg = 28;     // also: the page's name does not fit or is no pattern
constexpr int kPageErrWriteJpeg = 29;

// Longest path a page pattern may give, without the NUL.
constexpr int kPagePathMax = 263;

// Writes page i (from 0) of the image file to the file named by the pattern
// with i: the pattern is a folder, a separator and a file-name pattern with one
// integer conversion ("Image%03d.jpg"). Only the file-name part is a pattern;
// the folder is taken as plain text. Bilevel pages become 8-bit gray reduced to
// dpi (1..200), other pages are resampled to dpi x dpi. Each page's image is
// freed once its file is written, so memory holds the loaded pages and one gray
// page, whatever the page count. Returns 1 when every page was written; else 0
// with the error in err (may be null) and no page file of this call left
// behind. pagesWritten (may be null) receives the number of page files written.
int ConvertTiffToJpegPages(const char* tiffPath, const char* jpegPattern, int dpi, int* err,
                           int* pagesWritten = nullptr);

// Writes one page as a JPEG file with the given kind and quality. 1 on success;
// else 0 with err 28 (not opened) or 29 (not written; nothing is left at path).
int SavePageAsJpeg(const char* path, const KdwTifPage* page, int kind, int quality, int* err);

// Deletes the files named by the pattern (as for ConvertTiffToJpegPages) with
// 0 to n-1; names that cannot be formed are skipped. Returns 1.
int DeletePatternFiles(const char* pattern, int n);

// Area-averaging reduction of a bilevel image to 8-bit gray: destination pixel
// (i, j) is the share of set bits in its box of source pixels times 255, rounded
// down. Source bits are read most significant first; rows in memory order in
// both images. 1 when written; 0 when an argument is out of range (no image,
// empty or larger destination, strides too small) or the work table cannot be had.
int ShrinkBilevelToGray(unsigned char* dst, int dstWidth, int dstHeight, int dstStride, const unsigned char* src,
                        int srcWidth, int srcHeight, int srcStride);

// Replaces a bilevel page's image by its gray reduction to dpi (1..200), from a
// page at 200 x 200 dpi (or unknown): kind 4, size divided by 200 / dpi,
// resolution dpi x dpi. A box of set bits shows the colour of the source's bit
// value 1. The pixels hold their final gray values and the palette is the
// identity, so the JPEG writer takes the rows as they stand. On failure (err 10
// or 27) the page is left as it was.
int MakeGrayPage(KdwTifPage* page, int dpi, int* err);

// Packed-DIB accessors, for a 40-byte BITMAPINFOHEADER or a 12-byte
// BITMAPCOREHEADER.
LONG DibWidth(const void* dib);
LONG DibHeight(const void* dib);
// The header's colours-used count, else 2, 16 or 256 for 1, 4 or 8 bits per
// pixel, else 0.
DWORD DibColorCount(const void* dib);
// Bytes of the palette: 4 a colour (3 for a core header), and 12 bytes of masks
// for 16 and 32 bits per pixel with bit-field compression.
DWORD DibPaletteSize(const void* dib);
// The pixels, after the header and the palette.
BYTE* DibBits(void* dib);
const BYTE* DibBits(const void* dib);

// Rewrites a document whose pages have resolutions the fax server does not send
// as they are (horizontal 200, vertical 100, 200 or 400; 0 and 1 stay). The new
// document is written to a temporary file beside it and renamed over it only
// when it was written whole; on any failure the document stays as it was.
void NormalizeTiffResolution(const char* path);

// Rewrites a document for sending: turns portrait pages (rotate), fits pages to
// the fax width (fitPage), and with metric gives them fax resolutions
// (204 x 98, 196 or 391) and their paper-width class; without metric the rule
// of NormalizeTiffResolution. Written as NormalizeTiffResolution writes.
void NormalizeTiffForSend(const char* path, int rotate, int fitPage, int metric);
