// Reading images: TIFF (fax documents and others libtiff reads as RGBA),
// JPEG and PNG, all from the file's bytes in memory. Every decoder error, and
// every libjpeg warning about corrupt data, makes the image unreadable.
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>

#include "neighbours/faxserver/kdwtif/image.h"
#include "platform/win/error.h"
#include "platform/win/file.h"
#include "platform/win/handle.h"
#include "platform/win/path.h"

namespace kdwtif {

// Replaces bytes with the file's content; an empty path gives KDWTIF_ST_ARGUMENT, a file that
// cannot be opened or sized gives KDWTIF_ST_OPEN, and one above kMaxFileBytes or of 4 GiB and more
// gives KDWTIF_ST_LIMIT.
int ReadWholeFile(const char* path, std::string* bytes) {
  if (!path || !*path) return KDWTIF_ST_ARGUMENT;
  // Opened as the platform opens files, shared with readers only: a file that
  // another program holds (a virus scanner, a writer not done) does not open.
  // Anything but a regular file is never opened (no FIFO can hang the reader).
  HANDLE h = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return KDWTIF_ST_OPEN;
  DWORD high = 0;
  const DWORD size = GetFileSize(h, &high);
  // INVALID_FILE_SIZE is also a real low size word, so only a set last error marks a failure.
  if (size == INVALID_FILE_SIZE && GetLastError() != ERROR_SUCCESS) {
    CloseHandle(h);
    return KDWTIF_ST_OPEN;
  }
  if (high != 0 || size > kMaxFileBytes) {
    CloseHandle(h);
    return KDWTIF_ST_LIMIT;
  }
  bytes->assign(size, '\0');
  DWORD done = 0;
  // A read that fails or returns 0 ends the loop early, and the status stays OK.
  while (done < size) {
    DWORD n = 0;
    if (!ReadFile(h, bytes->data() + done, size - done, &n, nullptr) || n == 0) break;
    done += n;
  }
  CloseHandle(h);
  bytes->resize(done);  // a file that shrank meanwhile is read as it now is
  return KDWTIF_ST_OK;
}

namespace {

enum class Kind { kNone, kTiff, kJpeg, kPng };

// Looks only at the leading bytes: "II" or "MM" with 42 (classic TIFF) or 43 (BigTIFF) in that
// byte order, the JPEG start-of-image marker followed by a marker byte, or the eight-byte PNG
// signature.
Kind Sniff(const std::string& b) {
  auto at = [&](std::size_t i) { return static_cast<unsigned char>(b[i]); };
  if (b.size() >= 4 && ((at(0) == 'I' && at(1) == 'I' && (at(2) == 42 || at(2) == 43) && at(3) == 0) ||
                        (at(0) == 'M' && at(1) == 'M' && at(2) == 0 && (at(3) == 42 || at(3) == 43))))
    return Kind::kTiff;
  if (b.size() >= 3 && at(0) == 0xFF && at(1) == 0xD8 && at(2) == 0xFF) return Kind::kJpeg;
  if (b.size() >= 8 && std::memcmp(b.data(), "\x89PNG\r\n\x1a\n", 8) == 0) return Kind::kPng;
  return Kind::kNone;
}

// Converts a resolution to dots per inch, rounded: 80 per centimetre is 203.2, so 203. Values that
// are not finite, zero or less, or 100000 and above become 0, meaning unknown.
DWORD ToDpi(double v, bool centimetres) {
  if (!std::isfinite(v) || v <= 0) return 0;
  double d = centimetres ? v * 2.54 : v;
  if (d >= 100000) return 0;
  return static_cast<DWORD>(std::lround(d));
}

// ---- TIFF

struct MemFile {
  // The caller's bytes and the read position; libtiff reads the document from memory through this.
  const std::string* data;
  std::uint64_t pos;
};

// Copies at most what is left after pos; with size 0 or less, or at or past the end, it returns 0.
tmsize_t MemRead(thandle_t h, void* buf, tmsize_t size) {
  auto* f = static_cast<MemFile*>(h);
  if (size <= 0 || f->pos >= f->data->size()) return 0;
  std::uint64_t n = std::min<std::uint64_t>(static_cast<std::uint64_t>(size), f->data->size() - f->pos);
  std::memcpy(buf, f->data->data() + f->pos, static_cast<std::size_t>(n));
  f->pos += n;
  return static_cast<tmsize_t>(n);
}
// The document is read-only: writes fail, no mapping is offered, and closing does nothing because
// the bytes belong to the caller.
tmsize_t MemWrite(thandle_t, void*, tmsize_t) { return -1; }
toff_t MemSeek(thandle_t h, toff_t off, int whence) {
  auto* f = static_cast<MemFile*>(h);
  std::uint64_t base = whence == SEEK_CUR ? f->pos : whence == SEEK_END ? f->data->size() : 0;
  // Offsets come from the file: a sum that wraps is refused, not followed.
  if (off > UINT64_MAX - base) return static_cast<toff_t>(-1);
  // A position past the end is accepted; MemRead then returns 0.
  f->pos = base + off;
  return f->pos;
}
int MemClose(thandle_t) { return 0; }
toff_t MemSize(thandle_t h) { return static_cast<MemFile*>(h)->data->size(); }
int MemMap(thandle_t, void**, toff_t*) { return 0; }
void MemUnmap(thandle_t, void*, toff_t) {}

struct TiffErrors {
  int count = 0;
};
// Counts each libtiff error into the TiffErrors given at open, and callers check the count after
// each step; warnings are dropped.
int OnTiffError(TIFF*, void* user, const char*, const char*, va_list) {
  if (user) ++static_cast<TiffErrors*>(user)->count;
  return 1;
}
int OnTiffWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct TiffClose {
  void operator()(TIFF* t) const { TIFFClose(t); }
};
using TiffPtr = std::unique_ptr<TIFF, TiffClose>;

TiffPtr OpenTiff(MemFile* file, TiffErrors* errors) {
  // Mode "rm" reads without memory mapping, and single allocations above 512 MiB are refused; a
  // header that cannot be read gives null.
  TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
  if (!opts) return nullptr;
  TIFFOpenOptionsSetMaxSingleMemAlloc(opts, static_cast<tmsize_t>(512) << 20);
  TIFFOpenOptionsSetErrorHandlerExtR(opts, OnTiffError, errors);
  TIFFOpenOptionsSetWarningHandlerExtR(opts, OnTiffWarning, nullptr);
  TIFF* t = TIFFClientOpenExt("image", "rm", file, MemRead, MemWrite, MemSeek, MemClose, MemSize, MemMap,
                              MemUnmap, opts);
  TIFFOpenOptionsFree(opts);
  return TiffPtr(t);
}

struct TiffPage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool bilevel = false;
  bool whiteIsZero = true;
  WORD encoding = KDWTIF_ENC_OTHER;
  DWORD xdpi = 0;
  DWORD ydpi = 0;
};

// Fills p from the current directory. A page is bilevel with one 1-bit sample in strips and white-
// or black-is-zero; any other page must name its photometric and pass TIFFRGBAImageOK, else
// KDWTIF_ST_FORMAT.
int ReadTiffPage(TIFF* t, TiffPage* p) {
  std::uint32_t w = 0, h = 0;
  if (!TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w) || !TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h))
    return KDWTIF_ST_FORMAT;
  if (w == 0 || h == 0) return KDWTIF_ST_FORMAT;
  if (int st = CheckSize(w, h)) return st;
  std::uint16_t bps = 1, spp = 1, photometric = PHOTOMETRIC_MINISWHITE, compression = COMPRESSION_NONE;
  TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &bps);
  TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &spp);
  TIFFGetFieldDefaulted(t, TIFFTAG_COMPRESSION, &compression);
  bool hasPhotometric = TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photometric) != 0;
  p->width = w;
  p->height = h;
  p->bilevel = bps == 1 && spp == 1 && !TIFFIsTiled(t) &&
               (photometric == PHOTOMETRIC_MINISWHITE || photometric == PHOTOMETRIC_MINISBLACK);
  p->whiteIsZero = photometric == PHOTOMETRIC_MINISWHITE;
  if (!p->bilevel) {
    char message[1024];
    if (!hasPhotometric || !TIFFRGBAImageOK(t, message)) return KDWTIF_ST_FORMAT;
  }
  // Group 3 counts as 2D only when its options carry the 2D bit; other compressions are
  // KDWTIF_ENC_OTHER.
  switch (compression) {
    case COMPRESSION_NONE: p->encoding = KDWTIF_ENC_UNCOMPRESSED; break;
    case COMPRESSION_CCITTFAX3: {
      std::uint32_t options = 0;
      TIFFGetFieldDefaulted(t, TIFFTAG_GROUP3OPTIONS, &options);
      p->encoding = (options & GROUP3OPT_2DENCODING) ? KDWTIF_ENC_G3_2D : KDWTIF_ENC_G3_1D;
      break;
    }
    case COMPRESSION_CCITTFAX4: p->encoding = KDWTIF_ENC_G4; break;
    default: p->encoding = KDWTIF_ENC_OTHER; break;
  }
  float xres = 0, yres = 0;
  std::uint16_t unit = RESUNIT_INCH;
  TIFFGetFieldDefaulted(t, TIFFTAG_RESOLUTIONUNIT, &unit);
  // With no resolution unit, or a missing resolution tag, the value stays 0.
  if (unit == RESUNIT_INCH || unit == RESUNIT_CENTIMETER) {
    if (TIFFGetField(t, TIFFTAG_XRESOLUTION, &xres)) p->xdpi = ToDpi(xres, unit == RESUNIT_CENTIMETER);
    if (TIFFGetField(t, TIFFTAG_YRESOLUTION, &yres)) p->ydpi = ToDpi(yres, unit == RESUNIT_CENTIMETER);
  }
  return KDWTIF_ST_OK;
}

// TIFFNumberOfDirectories walks the whole chain. Errors met on the way give KDWTIF_ST_DECODE, no
// directory gives KDWTIF_ST_FORMAT, and more than KDWTIF_MAX_PAGES gives KDWTIF_ST_LIMIT.
int CountTiffPages(TIFF* t, const TiffErrors& errors, int* pages) {
  auto n = TIFFNumberOfDirectories(t);
  // A chain of directories that leads past the end is a truncated document.
  if (errors.count > 0) return KDWTIF_ST_DECODE;
  if (n == 0) return KDWTIF_ST_FORMAT;
  if (n > static_cast<decltype(n)>(KDWTIF_MAX_PAGES)) return KDWTIF_ST_LIMIT;
  *pages = static_cast<int>(n);
  return KDWTIF_ST_OK;
}

// Walks the document's pages in order, each page's directory current when
// visit(t, info, errors) runs; the first status that is not OK ends the walk.
template <typename Visit>
int ForEachTiffPage(const std::string& bytes, Visit visit) {
  MemFile file{&bytes, 0};
  TiffErrors errors;
  TiffPtr t = OpenTiff(&file, &errors);
  if (!t) return KDWTIF_ST_FORMAT;
  int pages = 0;
  if (int st = CountTiffPages(t.get(), errors, &pages)) return st;
  if (!TIFFSetDirectory(t.get(), 0)) return KDWTIF_ST_FORMAT;
  for (int i = 0; i < pages; ++i) {
    // Each later page is reached by reading the next directory; a chain that breaks here gives
    // KDWTIF_ST_FORMAT.
    if (i > 0 && !TIFFReadDirectory(t.get())) return KDWTIF_ST_FORMAT;
    TiffPage info;
    if (int st = ReadTiffPage(t.get(), &info)) return st;
    if (int st = visit(t.get(), info, &errors)) return st;
  }
  return KDWTIF_ST_OK;
}

// Every page's directory passes ReadTiffPage, so a bad later page fails the probe, but encoding,
// kind and resolution come from the first page only. Any TIFF is reported as KDWTIF_FORMAT_FAX.
int ProbeTiff(const std::string& bytes, Summary* out) {
  int pages = 0;
  int st = ForEachTiffPage(bytes, [&](TIFF*, const TiffPage& page, TiffErrors*) {
    if (pages++ == 0) {
      out->encoding = page.encoding;
      out->kind = page.bilevel ? KDWTIF_KIND_BILEVEL : KDWTIF_KIND_COLOR;
      out->xdpi = page.xdpi;
      out->ydpi = page.ydpi;
    }
    return KDWTIF_ST_OK;
  });
  if (st) return st;
  out->format = KDWTIF_FORMAT_FAX;
  out->pages = pages;
  return KDWTIF_ST_OK;
}

int DecodeBilevel(TIFF* t, const TiffPage& info, TiffErrors* errors, Page* page) {
  Block img;
  // Every row is written whole below.
  if (int st = NewDib(info.width, info.height, 1, info.xdpi, info.ydpi, nullptr, &img, false)) return st;
  Dib d;
  ViewDib(img.get(), &d);
  if (!info.whiteIsZero) {  // bit value 0 is black: swap the two entries
    BYTE* pal = d.palette;
    std::memset(pal, 0, 4);
    std::memset(pal + 4, 255, 3);
  }
  tmsize_t lineSize = TIFFScanlineSize(t);
  // rowBytes is the packed width; a decoder scanline shorter than that rejects the page.
  std::size_t rowBytes = (info.width + 7) / 8;
  if (lineSize < static_cast<tmsize_t>(rowBytes)) return KDWTIF_ST_DECODE;
  // Rows are decoded in place when the decoder's line fits in one.
  const bool inPlace = static_cast<std::size_t>(lineSize) <= d.stride;
  std::vector<BYTE> line(inPlace ? 0 : static_cast<std::size_t>(lineSize));
  // Width 1725 gives rowBytes 216, spare 3 and lastMask 0xF8, which keeps the 5 real pixels of the
  // last byte; a width divisible by 8 gives spare 0 and mask 0xFF.
  const int spare = static_cast<int>(rowBytes * 8 - info.width);
  const BYTE lastMask = static_cast<BYTE>(0xFF << spare);
  for (std::uint32_t y = 0; y < info.height; ++y) {
    BYTE* row = d.Line(y);
    // A failed read, or any error counted during it, ends the page with KDWTIF_ST_DECODE.
    if (TIFFReadScanline(t, inPlace ? row : line.data(), y, 0) < 0 || errors->count > 0) return KDWTIF_ST_DECODE;
    if (!inPlace) std::memcpy(row, line.data(), rowBytes);
    row[rowBytes - 1] &= lastMask;  // bits past the width are no pixels
    // The stride padding after the row is zeroed.
    std::memset(row + rowBytes, 0, d.stride - rowBytes);
  }
  page->image = std::move(img);
  page->kind = KDWTIF_KIND_BILEVEL;
  return KDWTIF_ST_OK;
}

int DecodeRgba(TIFF* t, const TiffPage& info, TiffErrors* errors, Page* page) {
  Block img;
  if (int st = NewDib(info.width, info.height, 24, info.xdpi, info.ydpi, nullptr, &img)) return st;
  Dib d;
  ViewDib(img.get(), &d);
  char message[1024];
  TIFFRGBAImage rgba;
  // Stops on error, and asks for raster row 0 to be the top row, so band rows map straight onto
  // DIB lines.
  if (!TIFFRGBAImageBegin(&rgba, t, 1, message)) return KDWTIF_ST_FORMAT;
  rgba.req_orientation = ORIENTATION_TOPLEFT;
  // In bands, so the RGBA buffer stays small whatever the page size.
  const std::uint32_t band = std::max<std::uint32_t>(1, std::min<std::uint32_t>(info.height, (1u << 22) / info.width));
  // Width 2000 gives 2097 rows per band, about 4M pixels or 16 MiB; a page wider than 4M pixels
  // still gets one row per band.
  std::vector<std::uint32_t> raster(static_cast<std::size_t>(info.width) * band);
  int st = KDWTIF_ST_OK;
  for (std::uint32_t y = 0; y < info.height && st == KDWTIF_ST_OK; y += band) {
    std::uint32_t rows = std::min(band, info.height - y);
    rgba.row_offset = static_cast<int>(y);
    rgba.col_offset = 0;
    if (!TIFFRGBAImageGet(&rgba, raster.data(), info.width, rows) || errors->count > 0) {
      st = KDWTIF_ST_DECODE;
      break;
    }
    for (std::uint32_t r = 0; r < rows; ++r) {
      const std::uint32_t* src = raster.data() + static_cast<std::size_t>(r) * info.width;
      BYTE* dst = d.Line(y + r);
      for (std::uint32_t x = 0; x < info.width; ++x) {
        // The DIB stores blue, green, red, so each pixel is written in that order and alpha is
        // dropped.
        dst[3 * x] = static_cast<BYTE>(TIFFGetB(src[x]));
        dst[3 * x + 1] = static_cast<BYTE>(TIFFGetG(src[x]));
        dst[3 * x + 2] = static_cast<BYTE>(TIFFGetR(src[x]));
      }
    }
  }
  // Runs on both paths, so the RGBA state is released even after a failed band.
  TIFFRGBAImageEnd(&rgba);
  if (st != KDWTIF_ST_OK) return st;
  page->image = std::move(img);
  page->kind = KDWTIF_KIND_COLOR;
  return KDWTIF_ST_OK;
}

// Each page is decoded either bilevel at 1 bpp or through RGBA at 24 bpp, then handed to sink; a
// non-OK status from sink stops the walk before the next page.
int DecodeTiff(const std::string& bytes, const PageSink& sink) {
  return ForEachTiffPage(bytes, [&](TIFF* t, const TiffPage& info, TiffErrors* errors) {
    errors->count = 0;  // directory warnings before the pixels do not count
    Page page;
    int st = info.bilevel ? DecodeBilevel(t, info, errors, &page) : DecodeRgba(t, info, errors, &page);
    if (st) return st;
    page.width = info.width;
    page.height = info.height;
    page.xdpi = info.xdpi;
    page.ydpi = info.ydpi;
    return sink(page);
  });
}

// ---- JPEG

constexpr int kMaxJpegScans = 500;

// pub must stay first, because the handlers cast the jpeg_error_mgr pointer that libjpeg passes
// them to JpegError to reach jump.
struct JpegError {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};

[[noreturn]] void OnJpegError(j_common_ptr c) { std::longjmp(reinterpret_cast<JpegError*>(c->err)->jump, 1); }
// Messages of level 0 and above only trace and are ignored.
void OnJpegMessage(j_common_ptr c, int level) {
  if (level < 0) std::longjmp(reinterpret_cast<JpegError*>(c->err)->jump, 1);  // corrupt data
}
// Nothing is ever printed.
void OnJpegOutput(j_common_ptr) {}
void OnJpegProgress(j_common_ptr c) {
  // A progressive file with endless scans would take forever to decode.
  auto* d = reinterpret_cast<j_decompress_ptr>(c);
  if (d->input_scan_number > kMaxJpegScans) std::longjmp(reinterpret_cast<JpegError*>(c->err)->jump, 1);
}

struct JpegHeader {
  DWORD width = 0;
  DWORD height = 0;
  bool gray = false;
  DWORD xdpi = 0;
  DWORD ydpi = 0;
};

// Reads the header and, when into is given, the pixels into that image (made
// for this header). Only plain locals here: libjpeg leaves by longjmp.
int ReadJpeg(const std::string& bytes, JpegHeader* header, const Dib* into) {
  jpeg_decompress_struct cinfo;
  std::memset(&cinfo, 0, sizeof cinfo);
  JpegError jerr;
  jpeg_progress_mgr progress;
  std::memset(&progress, 0, sizeof progress);
  cinfo.err = jpeg_std_error(&jerr.pub);
  jerr.pub.error_exit = OnJpegError;
  jerr.pub.emit_message = OnJpegMessage;
  jerr.pub.output_message = OnJpegOutput;
  // Every libjpeg error, corrupt-data warning, scan limit or mismatch below comes back here by
  // longjmp; the decompressor is destroyed and KDWTIF_ST_DECODE returned.
  if (setjmp(jerr.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return KDWTIF_ST_DECODE;
  }
  jpeg_create_decompress(&cinfo);
  // libjpeg may use at most 512 MiB.
  cinfo.mem->max_memory_to_use = 512L << 20;
  progress.progress_monitor = OnJpegProgress;
  cinfo.progress = &progress;
  jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&cinfo, TRUE);
  // Size limits and the component count are checked before header is written; 1 component is gray,
  // 3 is colour, and any other count is KDWTIF_ST_FORMAT.
  int st = CheckSize(cinfo.image_width, cinfo.image_height);
  if (st == KDWTIF_ST_OK && cinfo.num_components != 1 && cinfo.num_components != 3) st = KDWTIF_ST_FORMAT;
  if (st == KDWTIF_ST_OK) {
    header->width = cinfo.image_width;
    header->height = cinfo.image_height;
    header->gray = cinfo.num_components == 1;
    // Resolution comes only from a JFIF header with unit 1 (inch) or 2 (centimetre); otherwise it
    // stays 0.
    if (cinfo.saw_JFIF_marker && (cinfo.density_unit == 1 || cinfo.density_unit == 2)) {
      header->xdpi = ToDpi(cinfo.X_density, cinfo.density_unit == 2);
      header->ydpi = ToDpi(cinfo.Y_density, cinfo.density_unit == 2);
    }
  }
  if (st == KDWTIF_ST_OK && into) {
    // into must be the image made for this header; a size or depth mismatch is handled as a
    // decoder error.
    if (into->width != header->width || into->height != header->height || into->bpp != (header->gray ? 8 : 24))
      OnJpegError(reinterpret_cast<j_common_ptr>(&cinfo));
    // JCS_EXT_BGR matches the byte order of a 24-bit DIB, so scanlines go straight into its lines.
    cinfo.out_color_space = header->gray ? JCS_GRAYSCALE : JCS_EXT_BGR;
    jpeg_start_decompress(&cinfo);
    if (cinfo.output_width != into->width || cinfo.output_height != into->height ||
        cinfo.output_components != (header->gray ? 1 : 3))
      OnJpegError(reinterpret_cast<j_common_ptr>(&cinfo));
    while (cinfo.output_scanline < cinfo.output_height) {
      JSAMPROW row = into->Line(cinfo.output_scanline);
      if (jpeg_read_scanlines(&cinfo, &row, 1) != 1) OnJpegError(reinterpret_cast<j_common_ptr>(&cinfo));
    }
    jpeg_finish_decompress(&cinfo);
  }
  jpeg_destroy_decompress(&cinfo);
  return st;
}

// Reads the header once to size the image, then again to decode into it; when summary is given,
// only the first read happens and page is untouched.
int DecodeJpeg(const std::string& bytes, Summary* summary, Page* page) {
  JpegHeader h;
  if (int st = ReadJpeg(bytes, &h, nullptr)) return st;
  if (summary) {
    summary->format = KDWTIF_FORMAT_JPEG;
    summary->encoding = KDWTIF_ENC_OTHER;
    summary->kind = h.gray ? KDWTIF_KIND_GRAY : KDWTIF_KIND_COLOR;
    summary->pages = 1;
    summary->xdpi = h.xdpi;
    summary->ydpi = h.ydpi;
    return KDWTIF_ST_OK;
  }
  Block img;
  if (int st = NewDib(h.width, h.height, h.gray ? 8 : 24, h.xdpi, h.ydpi, nullptr, &img)) return st;
  Dib d;
  ViewDib(img.get(), &d);
  if (int st = ReadJpeg(bytes, &h, &d)) return st;
  page->image = std::move(img);
  page->kind = h.gray ? KDWTIF_KIND_GRAY : KDWTIF_KIND_COLOR;
  page->width = h.width;
  page->height = h.height;
  page->xdpi = h.xdpi;
  page->ydpi = h.ydpi;
  return KDWTIF_ST_OK;
}

// ---- PNG

std::uint32_t Be32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
         static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

// The resolution of the pHYs chunk, when it is in metres.
void PngResolution(const std::string& b, DWORD* xdpi, DWORD* ydpi) {
  // Walks the chunks after the 8-byte signature; each one is length, type, data and CRC, 12 + len
  // bytes. pHYs must come before IDAT, so reaching IDAT ends the search.
  const auto* p = reinterpret_cast<const unsigned char*>(b.data());
  std::size_t pos = 8;
  while (pos + 8 <= b.size()) {
    std::uint64_t len = Be32(p + pos);
    if (std::memcmp(p + pos + 4, "IDAT", 4) == 0) return;
    if (std::memcmp(p + pos + 4, "pHYs", 4) == 0 && len == 9 && pos + 17 <= b.size()) {
      // Unit 1 is pixels per metre: 8000 per metre times 0.0254 is 203.2, so 203 dpi; any other
      // unit leaves 0.
      if (p[pos + 16] == 1) {
        *xdpi = ToDpi(Be32(p + pos + 8) * 0.0254, false);
        *ydpi = ToDpi(Be32(p + pos + 12) * 0.0254, false);
      }
      return;
    }
    pos += 12 + len;
  }
}

// png_image_free runs on every path after the header is read; a summary needs only the header, so
// pixels are read only when summary is null.
int DecodePng(const std::string& bytes, Summary* summary, Page* page) {
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&png, bytes.data(), bytes.size())) {
    png_image_free(&png);
    return KDWTIF_ST_FORMAT;
  }
  int st = CheckSize(png.width, png.height);
  if (st != KDWTIF_ST_OK) {
    png_image_free(&png);
    return st;
  }
  const bool color = (png.format & PNG_FORMAT_FLAG_COLOR) != 0;
  DWORD xdpi = 0, ydpi = 0;
  PngResolution(bytes, &xdpi, &ydpi);
  if (summary) {
    png_image_free(&png);
    summary->format = KDWTIF_FORMAT_PNG;
    summary->encoding = KDWTIF_ENC_OTHER;
    summary->kind = color ? KDWTIF_KIND_COLOR : KDWTIF_KIND_GRAY;
    summary->pages = 1;
    summary->xdpi = xdpi;
    summary->ydpi = ydpi;
    return KDWTIF_ST_OK;
  }
  // Alpha is blended onto the white background given below, leaving 3 or 1 bytes per pixel to
  // match the 24- or 8-bit DIB.
  png.format = color ? PNG_FORMAT_BGR : PNG_FORMAT_GRAY;
  Block img;
  st = NewDib(png.width, png.height, color ? 24 : 8, xdpi, ydpi, nullptr, &img);
  if (st != KDWTIF_ST_OK) {
    png_image_free(&png);
    return st;
  }
  Dib d;
  ViewDib(img.get(), &d);
  png_color white{255, 255, 255};  // transparent parts go on white paper
  // A negative stride stores the top row last: bottom-up, as the DIB wants.
  int ok = png_image_finish_read(&png, &white, d.bits, -static_cast<png_int_32>(d.stride), nullptr);
  png_image_free(&png);
  if (!ok) return KDWTIF_ST_DECODE;
  page->image = std::move(img);
  page->kind = color ? KDWTIF_KIND_COLOR : KDWTIF_KIND_GRAY;
  page->width = d.width;
  page->height = d.height;
  page->xdpi = xdpi;
  page->ydpi = ydpi;
  return KDWTIF_ST_OK;
}

}  // namespace

// out is cleared first and again on any failure, so a caller never sees a partial summary; bytes
// of no known kind give KDWTIF_ST_FORMAT.
int Probe(const std::string& bytes, Summary* out) {
  *out = Summary{};
  int st = KDWTIF_ST_FORMAT;
  switch (Sniff(bytes)) {
    case Kind::kTiff: st = ProbeTiff(bytes, out); break;
    case Kind::kJpeg: st = DecodeJpeg(bytes, out, nullptr); break;
    case Kind::kPng: st = DecodePng(bytes, out, nullptr); break;
    case Kind::kNone: break;
  }
  if (st != KDWTIF_ST_OK) *out = Summary{};
  return st;
}

// A JPEG or PNG is one page, handed to sink once, and sink's status is returned; TIFF pages go to
// sink one by one.
int Decode(const std::string& bytes, const PageSink& sink) {
  switch (Sniff(bytes)) {
    case Kind::kTiff: return DecodeTiff(bytes, sink);
    case Kind::kJpeg:
    case Kind::kPng: {
      Page page;
      int st = Sniff(bytes) == Kind::kJpeg ? DecodeJpeg(bytes, nullptr, &page) : DecodePng(bytes, nullptr, &page);
      return st ? st : sink(page);
    }
    case Kind::kNone: break;
  }
  return KDWTIF_ST_FORMAT;
}

}  // namespace kdwtif
