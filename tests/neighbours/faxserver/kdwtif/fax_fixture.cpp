/*
 * Makes image files for the imaging tests with libtiff, libjpeg and libpng, and turns pages loaded
 * by the fax library back into pixels. Bitmaps from MakeBitmap or TestPattern become FaxPages, and
 * WriteFaxTiff codes them one directory and one strip per page. LoadAll asks KdwTifGetFileInfo for
 * the page count, then fills a LoadedPages, which owns the page records and the null-terminated
 * pointer array handed to KdwTifLoadPages. PageBits and PageGray decode a loaded page's image: a
 * header giving width, height, bit depth and palette size, then a palette, then bottom-up rows
 * padded to 4 bytes.
 */
#include "tests/neighbours/faxserver/kdwtif/fax_fixture.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>

namespace kdwfix {

// The predicate is called once per pixel, row by row; w * h is computed in size_t so large pages
// do not overflow 32 bits.
Bitmap MakeBitmap(std::uint32_t w, std::uint32_t h, const std::function<bool(std::uint32_t, std::uint32_t)>& black) {
  Bitmap b;
  b.width = w;
  b.height = h;
  b.black.resize(static_cast<std::size_t>(w) * h);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) b.Set(x, y, black(x, y));
  return b;
}

// Example: (100, 10) is outside the 96 x 40 block, but 100/32 + 10/32 = 3, which is divisible by
// 3, so it is black. (40, 40) gives 1 + 1 = 2 and is white.
Bitmap TestPattern(std::uint32_t w, std::uint32_t h) {
  return MakeBitmap(w, h, [](std::uint32_t x, std::uint32_t y) {
    return (x < 96 && y < 40) || ((x / 32 + y / 32) % 3 == 0);
  });
}

FaxPage A4Page(bool fine) {
  FaxPage p;
  // A fine page has 2287 rows against 1143, matching the doubled vertical resolution.
  p.bits = TestPattern(1728, fine ? 2287 : 1143);
  p.xres = 204;
  p.yres = fine ? 196 : 98;
  return p;
}

// Each page gets one strip (ROWSPERSTRIP = height), so CorruptStrip's first strip covers the whole
// page. Writing stops at the first failed scanline or directory.
bool WriteFaxTiff(const std::string& path, const std::vector<FaxPage>& pages, Coding coding) {
  TIFF* t = TIFFOpen(path.c_str(), "w");
  if (!t) return false;
  bool ok = true;
  for (std::size_t i = 0; i < pages.size() && ok; ++i) {
    const FaxPage& p = pages[i];
    TIFFSetField(t, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, p.bits.width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, p.bits.height);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, p.minIsBlack ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_MINISWHITE);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, p.bits.height);
    switch (coding) {
      case Coding::kNone: TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_NONE); break;
      case Coding::kG3_1D:
        TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX3);
        TIFFSetField(t, TIFFTAG_GROUP3OPTIONS, 0);
        break;
      case Coding::kG3_2D:
        TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX3);
        TIFFSetField(t, TIFFTAG_GROUP3OPTIONS, GROUP3OPT_2DENCODING);
        break;
      case Coding::kG4: TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4); break;
    }
    // A unit of 0 leaves out all three resolution tags.
    if (p.unit != 0) {
      TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, p.unit);
      TIFFSetField(t, TIFFTAG_XRESOLUTION, p.xres);
      TIFFSetField(t, TIFFTAG_YRESOLUTION, p.yres);
    }
    // The page number is zero-based, paired with the total page count.
    TIFFSetField(t, TIFFTAG_PAGENUMBER, static_cast<std::uint16_t>(i), static_cast<std::uint16_t>(pages.size()));
    // Rows are packed at 1 bit per pixel, most significant bit first; for example, 1728 pixels
    // take 216 bytes.
    std::vector<std::uint8_t> row((p.bits.width + 7) / 8);
    for (std::uint32_t y = 0; y < p.bits.height && ok; ++y) {
      std::fill(row.begin(), row.end(), 0);
      for (std::uint32_t x = 0; x < p.bits.width; ++x)
        if (p.bits.At(x, y) != p.minIsBlack) row[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
      ok = TIFFWriteScanline(t, row.data(), y, 0) >= 0;
    }
    ok = ok && TIFFWriteDirectory(t);
  }
  // The file is closed on every path, including after a failed page.
  TIFFClose(t);
  return ok;
}

namespace {
// pub must stay the first member: libjpeg hands back a pointer to it, and OnError casts that
// pointer to the whole struct to reach jump.
struct JpegFail {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};
// The jump replaces libjpeg's default error exit, so a coding error returns to the setjmp in the
// caller instead of ending the process.
[[noreturn]] void OnError(j_common_ptr c) { std::longjmp(reinterpret_cast<JpegFail*>(c->err)->jump, 1); }
}  // namespace

bool WriteJpeg(const std::string& path, std::uint32_t w, std::uint32_t h, int components,
               const std::function<Rgb(std::uint32_t, std::uint32_t)>& pixel, int dpi) {
  std::vector<std::uint8_t> image(static_cast<std::size_t>(w) * h * components);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      Rgb c = pixel(x, y);
      std::uint8_t* p = &image[(static_cast<std::size_t>(y) * w + x) * components];
      // Gray uses weights of 299, 587 and 114 per thousand; for example, pure red (255, 0, 0)
      // becomes 76250 / 1000 = 76.
      if (components == 1) p[0] = static_cast<std::uint8_t>((299 * c.r + 587 * c.g + 114 * c.b) / 1000);
      else p[0] = c.r, p[1] = c.g, p[2] = c.b;
    }
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  jpeg_compress_struct cinfo;
  JpegFail err;
  cinfo.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = OnError;
  // The jump target is set after the error manager is installed and before any libjpeg call that
  // can fail; on failure the compressor is destroyed and the file closed.
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&cinfo);
    std::fclose(f);
    return false;
  }
  jpeg_create_compress(&cinfo);
  jpeg_stdio_dest(&cinfo, f);
  cinfo.image_width = w;
  cinfo.image_height = h;
  cinfo.input_components = components;
  cinfo.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 95, TRUE);
  if (dpi > 0) {
    // A density unit of 1 means dots per inch; with dpi 0 or less, libjpeg's defaults stay.
    cinfo.density_unit = 1;
    cinfo.X_density = cinfo.Y_density = static_cast<UINT16>(dpi);
  }
  jpeg_start_compress(&cinfo, TRUE);
  for (std::uint32_t y = 0; y < h; ++y) {
    JSAMPROW row = &image[static_cast<std::size_t>(y) * w * components];
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  // The fclose result counts, so a failed flush is reported as a failure.
  return std::fclose(f) == 0;
}

bool WritePng(const std::string& path, std::uint32_t w, std::uint32_t h,
              const std::function<Rgb(std::uint32_t, std::uint32_t)>& pixel) {
  std::vector<std::uint8_t> image(static_cast<std::size_t>(w) * h * 3);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      Rgb c = pixel(x, y);
      std::uint8_t* p = &image[(static_cast<std::size_t>(y) * w + x) * 3];
      p[0] = c.r, p[1] = c.g, p[2] = c.b;
    }
  png_image png;
  // png_image must start zeroed apart from version and size; the simplified API expects its
  // internal pointer to be null.
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  png.width = w;
  png.height = h;
  png.format = PNG_FORMAT_RGB;
  // A row stride of 0 means tightly packed rows of width * 3 bytes, and no colour map is passed.
  bool ok = png_image_write_to_file(&png, path.c_str(), 0, image.data(), 0, nullptr) != 0;
  png_image_free(&png);
  return ok;
}

bool ReadJpeg(const std::string& path, JpegImage* out) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  jpeg_decompress_struct cinfo;
  JpegFail err;
  cinfo.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = OnError;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    std::fclose(f);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_stdio_src(&cinfo, f);
  jpeg_read_header(&cinfo, TRUE);
  jpeg_start_decompress(&cinfo);
  out->width = cinfo.output_width;
  out->height = cinfo.output_height;
  out->components = cinfo.output_components;
  // Without a JFIF marker the unit is set to -1, so callers can tell that the density values carry
  // no meaning.
  out->densityUnit = cinfo.saw_JFIF_marker ? cinfo.density_unit : -1;
  out->xDensity = cinfo.X_density;
  out->yDensity = cinfo.Y_density;
  out->pixels.resize(static_cast<std::size_t>(out->width) * out->height * out->components);
  while (cinfo.output_scanline < cinfo.output_height) {
    // Each scanline is read straight into its own place in pixels, indexed by libjpeg's current
    // output line.
    JSAMPROW row = &out->pixels[static_cast<std::size_t>(cinfo.output_scanline) * out->width * out->components];
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  std::fclose(f);
  return true;
}

namespace {
struct View {
  const std::uint8_t* palette;
  const std::uint8_t* bits;
  std::uint32_t width, height;
  std::size_t stride;
  int bpp;
};
// Reads a little-endian 32-bit value; the top byte is widened to uint32 first so the shift by 24
// is done unsigned.
std::uint32_t Get32(const std::uint8_t* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
View Parse(const KdwTifPage& page) {
  const auto* p = static_cast<const std::uint8_t*>(page.image);
  View v;
  v.width = Get32(p + 4);
  v.height = Get32(p + 8);
  v.bpp = p[14];
  std::uint32_t used = Get32(p + 32);
  // A used-colour count of 0 means the full palette: 2 entries at 1 bit, 256 at 8 bits, and none
  // at other depths.
  int colors = used ? static_cast<int>(used) : v.bpp == 1 ? 2 : v.bpp == 8 ? 256 : 0;
  // The palette starts right after the header, whose size is its first 32-bit value.
  v.palette = p + Get32(p);
  v.bits = v.palette + 4 * colors;
  // Rows are padded to 4 bytes: width 1728 at 1 bit gives (1728 + 31) / 32 * 4 = 216, and width 10
  // gives 4.
  v.stride = (static_cast<std::size_t>(v.width) * v.bpp + 31) / 32 * 4;
  return v;
}
int EntryGray(const View& v, int k) {
  const std::uint8_t* e = v.palette + 4 * k;
  // Palette entries store blue, green and red in that order, so e[2] is red.
  return (299 * e[2] + 587 * e[1] + 114 * e[0]) / 1000;
}
}  // namespace

Bitmap PageBits(const KdwTifPage& page) {
  View v = Parse(page);
  // The darker entry is taken as black; if both entries are equally bright, bit value 0 counts as
  // black.
  const int blackBit = EntryGray(v, 1) < EntryGray(v, 0) ? 1 : 0;
  return MakeBitmap(v.width, v.height, [&](std::uint32_t x, std::uint32_t y) {
    // Rows are stored bottom-up, so top-down row y is found at height - 1 - y.
    const std::uint8_t* row = v.bits + v.stride * (v.height - 1 - y);
    return ((row[x / 8] >> (7 - x % 8)) & 1) == blackBit;
  });
}

int PageGray(const KdwTifPage& page, std::uint32_t x, std::uint32_t y) {
  View v = Parse(page);
  // On an 8-bit page each byte is a palette index, which is looked up and turned to gray.
  return EntryGray(v, v.bits[v.stride * (v.height - 1 - y) + x]);
}

bool ReadTiffFields(const std::string& path, int index, TiffFields* out) {
  TIFF* t = TIFFOpen(path.c_str(), "r");
  if (!t) return false;
  // Directory index is zero-based; an index past the last page fails and leaves out untouched.
  bool ok = TIFFSetDirectory(t, static_cast<tdir_t>(index)) != 0;
  if (ok) {
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &out->width);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &out->height);
    // Compression and unit fall back to libtiff's defaults when the tag is absent; the other
    // fields keep their earlier values, so group3 stays 0 on pages not coded as G3.
    TIFFGetFieldDefaulted(t, TIFFTAG_COMPRESSION, &out->compression);
    TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &out->photometric);
    TIFFGetFieldDefaulted(t, TIFFTAG_RESOLUTIONUNIT, &out->unit);
    TIFFGetField(t, TIFFTAG_GROUP3OPTIONS, &out->group3);
    TIFFGetField(t, TIFFTAG_XRESOLUTION, &out->xres);
    TIFFGetField(t, TIFFTAG_YRESOLUTION, &out->yres);
  }
  TIFFClose(t);
  return ok;
}

int TiffPageCount(const std::string& path) {
  TIFF* t = TIFFOpen(path.c_str(), "r");
  // -1 means the file could not be opened, as opposed to a count of pages.
  if (!t) return -1;
  int n = static_cast<int>(TIFFNumberOfDirectories(t));
  TIFFClose(t);
  return n;
}

}  // namespace kdwfix

namespace kdwfix {

bool WriteBlankFaxTiff(const std::string& path, std::uint32_t w, std::uint32_t h, int pages) {
  TIFF* t = TIFFOpen(path.c_str(), "w");
  if (!t) return false;
  bool ok = true;
  // An all-zero row is white under MINISWHITE; one row buffer serves every row of every page, and
  // no resolution or page-number tags are written.
  std::vector<std::uint8_t> row((w + 7) / 8, 0);
  for (int i = 0; i < pages && ok; ++i) {
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, h);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    for (std::uint32_t y = 0; y < h && ok; ++y) ok = TIFFWriteScanline(t, row.data(), y, 0) >= 0;
    ok = ok && TIFFWriteDirectory(t);
  }
  TIFFClose(t);
  return ok;
}

bool CorruptStrip(const std::string& path, int index) {
  TIFF* t = TIFFOpen(path.c_str(), "r");
  if (!t) return false;
  std::uint64_t* offsets = nullptr;
  std::uint64_t* counts = nullptr;
  // The strip arrays belong to the TIFF handle, so the first strip's offset and length are copied
  // out before TIFFClose.
  bool ok = TIFFSetDirectory(t, static_cast<tdir_t>(index)) && TIFFGetField(t, TIFFTAG_STRIPOFFSETS, &offsets) &&
            TIFFGetField(t, TIFFTAG_STRIPBYTECOUNTS, &counts);
  std::uint64_t offset = ok ? offsets[0] : 0, count = ok ? counts[0] : 0;
  TIFFClose(t);
  if (!ok) return false;
  FILE* f = std::fopen(path.c_str(), "r+b");
  if (!f) return false;
  std::vector<char> zeros(static_cast<std::size_t>(count), 0);
  // Only the coded bytes are zeroed; the directory and tags stay as they were.
  ok = std::fseek(f, static_cast<long>(offset), SEEK_SET) == 0 && std::fwrite(zeros.data(), 1, zeros.size(), f) == zeros.size();
  return std::fclose(f) == 0 && ok;
}

// records_ is declared first and so is built first, so its size is valid here. pointers_ has one
// extra slot left null, ending the array, and records_ is never resized, so the stored addresses
// stay valid.
LoadedPages::LoadedPages(int count) : records_(static_cast<std::size_t>(count)), pointers_(records_.size() + 1) {
  for (std::size_t i = 0; i < records_.size(); ++i) pointers_[i] = &records_[i];
}

LoadedPages::~LoadedPages() {
  // Every record is freed, including ones the library never filled, which remain
  // value-initialized.
  for (KdwTifPage& r : records_) KdwTifFreePage(&r);
}

std::unique_ptr<LoadedPages> LoadAll(const std::string& path) {
  KdwTifFileInfo info{};
  // A file that cannot be read, or that has no pages, gives null.
  if (!KdwTifGetFileInfo(path.c_str(), &info, nullptr) || info.pageCount == 0) return nullptr;
  auto pages = std::make_unique<LoadedPages>(info.pageCount);
  // If loading fails, pages is destroyed on return and its destructor frees whatever was loaded.
  if (!KdwTifLoadPages(path.c_str(), pages->array(), 0, 0, 0, nullptr)) return nullptr;
  return pages;
}

}  // namespace kdwfix
