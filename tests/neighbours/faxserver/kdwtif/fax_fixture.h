// Image fixtures for the imaging tests and benchmarks, made with libtiff,
// libjpeg and libpng themselves: fax pages with known patterns, JPEG and PNG
// files, and readers that turn a page or a JPEG file back into pixels.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "faxapi/kdw_tif.h"

namespace kdwfix {

// A top-down bilevel picture: true is black.
struct Bitmap {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> black;  // width * height
  bool At(std::uint32_t x, std::uint32_t y) const { return black[static_cast<std::size_t>(y) * width + x] != 0; }
  void Set(std::uint32_t x, std::uint32_t y, bool b) { black[static_cast<std::size_t>(y) * width + x] = b; }
  bool operator==(const Bitmap&) const = default;
};

Bitmap MakeBitmap(std::uint32_t w, std::uint32_t h, const std::function<bool(std::uint32_t, std::uint32_t)>& black);
// Checks of 32 pixels in thirds, with a solid block at the top left, so that
// flips and turns show.
Bitmap TestPattern(std::uint32_t w, std::uint32_t h);

enum class Coding { kNone, kG3_1D, kG3_2D, kG4 };

struct FaxPage {
  Bitmap bits;
  float xres = 204;
  float yres = 196;
  std::uint16_t unit = 2;       // RESUNIT_INCH; 3 centimetres; 0 writes no resolution
  bool minIsBlack = false;      // photometric: bit value 0 is black
};

// A multi-page TIFF at the on-disk (UTF-8) path.
bool WriteFaxTiff(const std::string& path, const std::vector<FaxPage>& pages, Coding coding);
// Standard (204 x 98) or fine (204 x 196) A4 fax page of 1728 pixels.
FaxPage A4Page(bool fine);

// A JPEG file: 1 (gray) or 3 (colour) components; pixel gives red, green, blue.
struct Rgb {
  std::uint8_t r, g, b;
};
bool WriteJpeg(const std::string& path, std::uint32_t w, std::uint32_t h, int components,
               const std::function<Rgb(std::uint32_t, std::uint32_t)>& pixel, int dpi);
bool WritePng(const std::string& path, std::uint32_t w, std::uint32_t h,
              const std::function<Rgb(std::uint32_t, std::uint32_t)>& pixel);

// A decoded JPEG file, top-down, components per pixel.
struct JpegImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int components = 0;
  int densityUnit = 0;
  int xDensity = 0;
  int yDensity = 0;
  std::vector<std::uint8_t> pixels;
  int At(std::uint32_t x, std::uint32_t y, int c = 0) const {
    return pixels[(static_cast<std::size_t>(y) * width + x) * components + c];
  }
};
bool ReadJpeg(const std::string& path, JpegImage* out);

// The page's pixels as black and white, top-down; black is the darker palette
// entry. Only for bilevel pages.
Bitmap PageBits(const KdwTifPage& page);
// Gray value (0..255, through the palette) of a page pixel, top-down; 8-bit pages.
int PageGray(const KdwTifPage& page, std::uint32_t x, std::uint32_t y);

// The TIFF fields of page index, read with libtiff.
struct TiffFields {
  std::uint32_t width = 0, height = 0;
  std::uint16_t compression = 0, photometric = 0, unit = 0;
  std::uint32_t group3 = 0;
  float xres = 0, yres = 0;
};
bool ReadTiffFields(const std::string& path, int index, TiffFields* out);
int TiffPageCount(const std::string& path);

}  // namespace kdwfix

namespace kdwfix {

// A document of blank (white) pages written row by row, for sizes too large to
// hold as a Bitmap.
bool WriteBlankFaxTiff(const std::string& path, std::uint32_t w, std::uint32_t h, int pages);
// Overwrites the coded data of page index with zero bytes (header intact).
bool CorruptStrip(const std::string& path, int index);

// The pages of a document, loaded through the library and freed with the object.
class LoadedPages {
 public:
  explicit LoadedPages(int count);
  ~LoadedPages();
  LoadedPages(const LoadedPages&) = delete;
  LoadedPages& operator=(const LoadedPages&) = delete;
  KdwTifPage** array() { return pointers_.data(); }
  KdwTifPage& operator[](int i) { return records_[i]; }
  int count() const { return static_cast<int>(records_.size()); }

 private:
  std::vector<KdwTifPage> records_;
  std::vector<KdwTifPage*> pointers_;
};

// Every page of the file (path in CP932, here ASCII), or null when it cannot be loaded.
std::unique_ptr<LoadedPages> LoadAll(const std::string& path);

}  // namespace kdwfix
