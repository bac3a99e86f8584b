// Writing: fax documents (multi-page bilevel TIFF) and single-page JPEG files.
#include <fcntl.h>
#include <unistd.h>

#include <csetjmp>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <tiffio.h>

#include "neighbours/faxserver/kdwtif/image.h"
#include "platform/win/path.h"

// Holds the state behind one KdwTifWriter handle. format decides whether tif or file is the open
// target. pages counts the pages written so far and supplies the next TIFF page number. Once
// failed is set, every later write fails and closing deletes the file. tiffErrors counts the
// messages that libtiff sends to OnWriteError.
struct KdwTifWriterObject {
  WORD format = 0;
  WORD encoding = 0;
  int quality = 75;
  std::string native;
  TIFF* tif = nullptr;
  FILE* file = nullptr;
  int pages = 0;
  bool failed = false;
  int tiffErrors = 0;
};

namespace kdwtif {
namespace {

void SetStatus(int* status, int v) {
  if (status) *status = v;
}

// This is registered per file with the writer object as user data. It only counts errors, and
// WriteTiffPage and CloseWriter read that count after their libtiff calls.
int OnWriteError(TIFF*, void* user, const char*, const char*, va_list) {
  ++static_cast<KdwTifWriterObject*>(user)->tiffErrors;
  return 1;
}
// libtiff warnings are discarded.
int OnWriteWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// Appends the page to the open TIFF as a new directory. A page that is not bilevel goes through
// MakeBilevel into a local block, which lives until return, and d then views that block. Each row
// is copied into a buffer first, so inverting it never touches the caller's image.
int WriteTiffPage(KdwTifWriterObject* w, const Dib& page, DWORD xdpi, DWORD ydpi) {
  Block bilevel;
  Dib d = page;
  if (d.bpp != 1) {
    if (int st = MakeBilevel(page, xdpi, ydpi, &bilevel)) return st;
    ViewDib(bilevel.get(), &d);
  }
  // Fax documents say 0 is white; a page whose palette says otherwise is inverted.
  const bool invert = WhiteBit(d) != 0;
  TIFF* t = w->tif;
  // G4 is the default. UNCOMPRESSED maps to no compression, and both G3 encodings map to CCITT fax
  // 3. KdwTifOpenWriter has already rejected any other encoding.
  std::uint16_t compression = COMPRESSION_CCITTFAX4;
  if (w->encoding == KDWTIF_ENC_UNCOMPRESSED) compression = COMPRESSION_NONE;
  if (w->encoding == KDWTIF_ENC_G3_1D || w->encoding == KDWTIF_ENC_G3_2D) compression = COMPRESSION_CCITTFAX3;
  TIFFSetField(t, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, d.width);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, d.height);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
  TIFFSetField(t, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  // The whole page is one strip.
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, d.height);
  TIFFSetField(t, TIFFTAG_COMPRESSION, compression);
  if (compression == COMPRESSION_CCITTFAX3)
    TIFFSetField(t, TIFFTAG_GROUP3OPTIONS, w->encoding == KDWTIF_ENC_G3_2D ? GROUP3OPT_2DENCODING : 0);
  // Resolution tags are written only for non-zero values. The unit is set when either value is
  // given, so 200 by 0 dpi writes the unit and XRESOLUTION only.
  if (xdpi || ydpi) TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  if (xdpi) TIFFSetField(t, TIFFTAG_XRESOLUTION, static_cast<float>(xdpi));
  if (ydpi) TIFFSetField(t, TIFFTAG_YRESOLUTION, static_cast<float>(ydpi));
  // The page number is zero-based, taken from the count of pages already written, and the total is
  // left at 0.
  TIFFSetField(t, TIFFTAG_PAGENUMBER, static_cast<std::uint16_t>(w->pages), static_cast<std::uint16_t>(0));
  std::vector<BYTE> row(d.stride);
  for (DWORD y = 0; y < d.height; ++y) {
    std::memcpy(row.data(), d.Line(y), d.stride);
    if (invert)
      for (BYTE& b : row) b = static_cast<BYTE>(~b);
    if (TIFFWriteScanline(t, row.data(), y, 0) < 0) return KDWTIF_ST_WRITE;
  }
  // The directory ends the page. It also fails if libtiff has reported any error since the file
  // was opened, because tiffErrors is never reset.
  if (!TIFFWriteDirectory(t) || w->tiffErrors > 0) return KDWTIF_ST_WRITE;
  return KDWTIF_ST_OK;
}

// pub must stay the first member, because libjpeg hands back c->err, which points at pub, and
// OnJpegError casts it to JpegError to reach jump.
struct JpegError {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};
// This replaces libjpeg's default error exit by jumping back to the setjmp in EncodeJpeg.
[[noreturn]] void OnJpegError(j_common_ptr c) { std::longjmp(reinterpret_cast<JpegError*>(c->err)->jump, 1); }
// libjpeg's messages are dropped.
void OnJpegOutput(j_common_ptr) {}

// How a page's rows reach libjpeg: as they stand (colour, and gray pages whose
// palette is the identity), or through the palette into a row buffer.
struct JpegRows {
  // When direct is true, rows are handed straight from the page and row stays empty. Otherwise
  // each row is translated into row.
  const Dib* page;
  bool direct;
  BYTE gray[256];          // palette index to gray value
  std::uint64_t eight[256];  // a bilevel byte to its eight gray bytes, in memory order
  std::vector<BYTE> row;
};

// Entries of gray past paletteCount stay 0. An 8-bit page counts as identity only if all 256
// entries map k to k. For bilevel pages, eight[v] lists the gray bytes of v's pixels with the most
// significant bit first; for example, 0x80 gives gray[1] followed by seven gray[0].
void PrepareRows(const Dib& d, JpegRows* r) {
  r->page = &d;
  std::memset(r->gray, 0, sizeof r->gray);
  for (int k = 0; k < d.paletteCount; ++k) r->gray[k] = static_cast<BYTE>(d.Gray(k));
  bool identity = d.bpp == 8;
  for (int k = 0; identity && k < 256; ++k) identity = r->gray[k] == k;
  r->direct = d.bpp == 24 || identity;
  if (d.bpp == 1) {
    for (int v = 0; v < 256; ++v) {
      BYTE bytes[8];
      for (int b = 0; b < 8; ++b) bytes[b] = r->gray[(v >> (7 - b)) & 1];
      std::memcpy(&r->eight[v], bytes, 8);
    }
  }
  // The 8 extra bytes let the bilevel path write whole groups of 8. For example, width 10 writes
  // bytes 0 to 15 into an 18-byte buffer.
  if (!r->direct) r->row.resize(static_cast<std::size_t>(d.width) + 8);
}

// Row y (from the top) as libjpeg takes it. Kept out of the function that calls
// setjmp, whose locals the compiler may not hold in registers.
[[gnu::noinline]] const BYTE* RowFor(JpegRows* r, DWORD y) {
  const Dib& d = *r->page;
  const BYTE* s = d.Line(y);
  // Colour rows and identity gray rows are passed as the page's own memory.
  if (r->direct) return s;
  BYTE* out = r->row.data();
  if (d.bpp == 8) {
    for (DWORD x = 0; x < d.width; ++x) out[x] = r->gray[s[x]];
  } else {
    // Whole bytes eight pixels at a time; the buffer has room for the last one.
    for (DWORD x = 0; x < d.width; x += 8) std::memcpy(out + x, &r->eight[s[x >> 3]], 8);
  }
  return out;
}

// One page into an open file. Plain locals only (longjmp).
int EncodeJpeg(FILE* f, const Dib& d, int quality, DWORD xdpi, DWORD ydpi, JpegRows* rows) {
  jpeg_compress_struct cinfo;
  std::memset(&cinfo, 0, sizeof cinfo);
  JpegError jerr;
  cinfo.err = jpeg_std_error(&jerr.pub);
  jerr.pub.error_exit = OnJpegError;
  jerr.pub.output_message = OnJpegOutput;
  // setjmp returns non-zero only when OnJpegError jumps back here. The caller then marks the
  // writer failed, and CloseWriter deletes the partial file.
  if (setjmp(jerr.jump)) {
    jpeg_destroy_compress(&cinfo);
    return KDWTIF_ST_WRITE;
  }
  jpeg_create_compress(&cinfo);
  jpeg_stdio_dest(&cinfo, f);
  cinfo.image_width = d.width;
  cinfo.image_height = d.height;
  cinfo.input_components = d.bpp == 24 ? 3 : 1;
  // 24-bit rows are stored blue, green, red, the same order MakeBilevel reads them in.
  cinfo.in_color_space = d.bpp == 24 ? JCS_EXT_BGR : JCS_GRAYSCALE;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  // The JFIF density is set only when both values are between 1 and 65535; unit 1 means dots per
  // inch. For example, 200 by 100 dpi is written as given, while 70000 leaves libjpeg's defaults.
  if (xdpi > 0 && ydpi > 0 && xdpi <= 65535 && ydpi <= 65535) {
    cinfo.write_JFIF_header = TRUE;
    cinfo.density_unit = 1;
    cinfo.X_density = static_cast<UINT16>(xdpi);
    cinfo.Y_density = static_cast<UINT16>(ydpi);
  }
  jpeg_start_compress(&cinfo, TRUE);
  // Rows are fed one at a time, and next_scanline counts the rows libjpeg has accepted.
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW out = const_cast<BYTE*>(RowFor(rows, cinfo.next_scanline));
    jpeg_write_scanlines(&cinfo, &out, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return KDWTIF_ST_OK;
}

int WriteJpegPage(KdwTifWriterObject* w, const Dib& d, DWORD xdpi, DWORD ydpi) {
  // A second page is refused with KDWTIF_ST_ARGUMENT, and KdwTifWritePage then marks the writer
  // failed.
  if (w->pages > 0) return KDWTIF_ST_ARGUMENT;  // a JPEG file holds one page
  auto rows = std::make_unique<JpegRows>();
  PrepareRows(d, rows.get());
  if (int st = EncodeJpeg(w->file, d, w->quality, xdpi, ydpi, rows.get())) return st;
  // Flushing brings out errors that are still held in the stdio buffer.
  if (std::fflush(w->file) != 0 || std::ferror(w->file)) return KDWTIF_ST_WRITE;
  return KDWTIF_ST_OK;
}

}  // namespace
}  // namespace kdwtif

using namespace kdwtif;

extern "C" {

// An encoding of 0 means G4, and the encoding is checked only for fax files. A quality outside 1
// to 100 becomes 75, and the two unnamed ints are ignored. On every failure w is freed and null is
// returned with the status set.
KdwTifWriter KdwTifOpenWriter(const char* path, const KdwTifFileInfo* info, int, int, int* status) {
  if (!path || !*path || !info || (info->format != KDWTIF_FORMAT_FAX && info->format != KDWTIF_FORMAT_JPEG)) {
    SetStatus(status, KDWTIF_ST_ARGUMENT);
    return nullptr;
  }
  WORD encoding = info->encoding == 0 ? KDWTIF_ENC_G4 : info->encoding;
  if (info->format == KDWTIF_FORMAT_FAX && encoding != KDWTIF_ENC_UNCOMPRESSED && encoding != KDWTIF_ENC_G3_1D &&
      encoding != KDWTIF_ENC_G3_2D && encoding != KDWTIF_ENC_G4) {
    SetStatus(status, KDWTIF_ST_ARGUMENT);
    return nullptr;
  }
  auto w = std::make_unique<KdwTifWriterObject>();
  w->format = info->format;
  w->encoding = encoding;
  w->quality = info->quality >= 1 && info->quality <= 100 ? info->quality : 75;
  w->native = win::ToNativePath(path);
  if (w->format == KDWTIF_FORMAT_FAX) {
    TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
    if (!opts) {
      SetStatus(status, KDWTIF_ST_MEMORY);
      return nullptr;
    }
    // The error handler gets w as its user data, so w must outlive the TIFF. CloseWriter ensures
    // this by calling TIFFClose before w is destroyed.
    TIFFOpenOptionsSetErrorHandlerExtR(opts, OnWriteError, w.get());
    TIFFOpenOptionsSetWarningHandlerExtR(opts, OnWriteWarning, nullptr);
    w->tif = TIFFOpenExt(w->native.c_str(), "w", opts);
    TIFFOpenOptionsFree(opts);
  } else {
    // If fdopen fails, the descriptor is closed here, since no FILE owns it.
    int fd = open(w->native.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd >= 0) {
      w->file = fdopen(fd, "wb");
      if (!w->file) close(fd);
    }
  }
  if (!w->tif && !w->file) {
    SetStatus(status, KDWTIF_ST_OPEN);
    return nullptr;
  }
  SetStatus(status, KDWTIF_ST_OK);
  return w.release();
}

// Returns 1 on success and 0 on failure, with the status set. Bad arguments also mark the writer
// failed, so a single bad call spoils the whole file. pages grows only when a page is written.
int KdwTifWritePage(KdwTifWriter writer, const KdwTifPage* page, int* status) {
  Dib d;
  if (!writer || !page || !ViewDib(page->image, &d)) {
    if (writer) writer->failed = true;
    SetStatus(status, KDWTIF_ST_ARGUMENT);
    return 0;
  }
  int st = writer->failed ? KDWTIF_ST_WRITE
           : writer->format == KDWTIF_FORMAT_FAX ? WriteTiffPage(writer, d, page->xdpi, page->ydpi)
                                                 : WriteJpegPage(writer, d, page->xdpi, page->ydpi);
  if (st != KDWTIF_ST_OK) {
    writer->failed = true;
    SetStatus(status, st);
    return 0;
  }
  ++writer->pages;
  SetStatus(status, KDWTIF_ST_OK);
  return 1;
}

// The public close keeps the file when everything has succeeded.
int KdwTifCloseWriter(KdwTifWriter writer) { return kdwtif::CloseWriter(writer, true); }

}

namespace kdwtif {

// Takes ownership and deletes the writer object. The file is kept only if keep is set, no write
// failed, at least one page was written, libtiff reported no errors (TIFFClose included) and
// fclose succeeded; otherwise it is unlinked. Returns 1 only when the file is kept.
int CloseWriter(KdwTifWriter writer, bool keep) {
  if (!writer) return 0;
  std::unique_ptr<KdwTifWriterObject> w(writer);
  bool ok = keep && !w->failed && w->pages > 0;
  if (w->tif) {
    TIFFClose(w->tif);
    if (w->tiffErrors > 0) ok = false;
  }
  if (w->file && std::fclose(w->file) != 0) ok = false;
  if (!ok) unlink(w->native.c_str());
  return ok ? 1 : 0;
}

}  // namespace kdwtif
