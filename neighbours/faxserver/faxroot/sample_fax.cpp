/*
 * Draws a fixed test page in memory and writes it as a one-page, single-strip CCITT G4 TIFF. Draw
 * builds a Page bitmap with one byte per pixel, holding a frame, two block-letter lines and bars
 * standing for text. WriteSampleFax sets the fax tags on a temporary file and packs each row into
 * bits with Row. It writes the rows from top to bottom and renames the temporary file over path
 * only when every scanline was written.
 */
#include "neighbours/faxserver/faxroot/sample_fax.h"

#include <tiffio.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace kdwstandin {

namespace {

// One row of this width packs into 1728 / 8 = 216 bytes, so Row never has a partial last byte.
constexpr int kWidth = 1728;
constexpr int kHeight = 2292;

// 5 x 7 block letters, a row per byte (bit 4 the left column).
struct Glyph {
  // Characters with no entry here, such as the space, draw nothing but still advance the pen in
  // Text.
  char c;
  unsigned char rows[7];
};
constexpr Glyph kGlyphs[] = {
    {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}}, {'C', {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}},
    {'D', {0x1E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1E}}, {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}},
    {'F', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10}}, {'I', {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'K', {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11}}, {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}},
    {'M', {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}}, {'O', {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},
    {'P', {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}}, {'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}},
    {'S', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}}, {'V', {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}},
    {'X', {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11}},
};

class Page {
 public:
  // All pixels start at 0, which is white.
  Page() : bits_(static_cast<size_t>(kWidth) * kHeight, 0) {}
  // Clipping happens only at the right and bottom edges, so callers must pass x and y of at least
  // 0.
  void Fill(int x, int y, int w, int h) {
    for (int yy = y; yy < y + h && yy < kHeight; ++yy)
      for (int xx = x; xx < x + w && xx < kWidth; ++xx) bits_[static_cast<size_t>(yy) * kWidth + xx] = 1;
  }
  // The text in block letters of scale pixels a dot, centred on the page at top.
  void Text(const char* text, int top, int scale) {
    // A cell is five glyph columns plus one blank column, each scale pixels wide.
    const int advance = 6 * scale;
    // The run is n * advance - scale wide, because the last cell has no trailing gap; adding scale
    // centres that run. For example, "SAMPLE FAX" at scale 24 gives x = (1728 - 1440 + 24) / 2 =
    // 156, and the last glyph ends at 1572, which leaves 156 pixels on the right.
    int x = (kWidth - static_cast<int>(std::strlen(text)) * advance + scale) / 2;
    for (const char* p = text; *p; ++p, x += advance)
      for (const Glyph& g : kGlyphs)
        if (g.c == *p)
          for (int row = 0; row < 7; ++row)
            for (int col = 0; col < 5; ++col)
              if (g.rows[row] & (0x10 >> col)) Fill(x + col * scale, top + row * scale, scale, scale);
  }
  // One row packed eight pixels a byte, the leftmost in the high bit.
  void Row(int y, std::vector<unsigned char>* out) const {
    // Assigning clears the whole buffer, so bits from the previous row never carry over.
    out->assign((kWidth + 7) / 8, 0);
    for (int x = 0; x < kWidth; ++x)
      if (bits_[static_cast<size_t>(y) * kWidth + x]) (*out)[static_cast<size_t>(x / 8)] |= 0x80 >> (x % 8);
  }

 private:
  // Row-major order: pixel (x, y) is at index y * kWidth + x.
  std::vector<unsigned char> bits_;  // 1: black
};

Page Draw() {
  Page page;
  // A frame, the title, the sender, and lines standing for a letter's text.
  page.Fill(60, 60, kWidth - 120, 8);
  // Four 8-pixel bars, 60 pixels in from each edge, form the frame.
  page.Fill(60, kHeight - 68, kWidth - 120, 8);
  page.Fill(60, 60, 8, kHeight - 120);
  page.Fill(kWidth - 68, 60, 8, kHeight - 120);
  page.Text("SAMPLE FAX", 200, 24);
  page.Text("KELDORA CIRROVA", 480, 10);
  // The bars are 70 pixels apart and 14 pixels high, with widths varied by (i * 137) % 230. For
  // example, i = 1 gives 1237 and i = 2 gives 1100 + 44 = 1144. The last bar starts at y = 2030,
  // inside the bottom frame at 2224.
  for (int i = 0; i < 20; ++i) page.Fill(200, 700 + i * 70, 1100 + (i * 137) % 230, 14);
  return page;
}

}  // namespace

bool WriteSampleFax(const std::string& path, std::string* error) {
  // The page is written beside the target, so path is either unchanged or complete, never half
  // written.
  const std::string temp = path + ".tmp";
  // Warnings are silenced only around the open and restored right after it.
  TIFFErrorHandler quiet = TIFFSetWarningHandler(nullptr);
  TIFF* t = TIFFOpen(temp.c_str(), "w");
  TIFFSetWarningHandler(quiet);
  if (!t) {
    *error = "cannot write " + temp;
    return false;
  }
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, kWidth);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, kHeight);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
  // With MINISWHITE, bit 1 is black, which matches the Page bits without any inversion.
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
  TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
  TIFFSetField(t, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
  TIFFSetField(t, TIFFTAG_XRESOLUTION, 204.0f);
  TIFFSetField(t, TIFFTAG_YRESOLUTION, 196.0f);
  TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  // The whole page is one strip, so scanlines must be written in increasing y, as the loop below
  // does.
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, kHeight);
  const Page page = Draw();
  std::vector<unsigned char> row;
  bool ok = true;
  for (int y = 0; y < kHeight && ok; ++y) {
    page.Row(y, &row);
    // The loop stops at the first scanline that fails, and the file is still closed below.
    ok = TIFFWriteScanline(t, row.data(), static_cast<uint32_t>(y), 0) == 1;
  }
  TIFFClose(t);
  // A failed write or rename removes the temporary file, so no partial file is left behind.
  if (!ok || std::rename(temp.c_str(), path.c_str()) != 0) {
    std::remove(temp.c_str());
    *error = "cannot write " + path;
    return false;
  }
  return true;
}

}  // namespace kdwstandin
