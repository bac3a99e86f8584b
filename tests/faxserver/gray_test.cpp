/*
 * Tests the reduction of 1-bit fax images to 8-bit gray and the DIB header readers.
 * ShrinkBilevelToGray is checked on hand-built rows and against Reference, a slow per-bit version
 * of the same integer box rule. MakeGrayPage is checked on pages written as G4 TIFF by the fixture
 * and loaded back: at 100 dpi it halves a 200 dpi page, and at 200 dpi it keeps the size. The Dib
 * accessors are checked on hand-built info and core headers.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "faxserver/page_images.h"
#include "tests/neighbours/faxserver/kdwtif/fax_fixture.h"
#include "tests/support/test_support.h"

namespace {

// Bytes per row of a 1-bit image padded to a multiple of 4: w=10 gives 41/32=1 word, so 4 bytes;
// w=40 gives 8 bytes.
int Stride1(int w) { return (w + 31) / 32 * 4; }

// The leftmost pixel is the byte's top bit, so x=9 reads byte 1 shifted right by 6.
bool Bit(const std::vector<unsigned char>& img, int stride, int x, int y) {
  return (img[static_cast<std::size_t>(y) * stride + x / 8] >> (7 - x % 8)) & 1;
}

// The reduction done the slow way, one bit at a time.
std::vector<unsigned char> Reference(const std::vector<unsigned char>& src, int sw, int sh, int dw, int dh) {
  std::vector<unsigned char> out(static_cast<std::size_t>(dw) * dh);
  for (int j = 0; j < dh; ++j)
    for (int i = 0; i < dw; ++i) {
      // Box edges are floors of sw*i/dw, with a 64-bit product against overflow; for sw=5 and
      // dw=2, box 0 covers columns [0,2) and box 1 covers [2,5).
      const int x0 = static_cast<int>(1LL * sw * i / dw), x1 = static_cast<int>(1LL * sw * (i + 1) / dw);
      const int y0 = static_cast<int>(1LL * sh * j / dh), y1 = static_cast<int>(1LL * sh * (j + 1) / dh);
      long long n = 0;
      for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) n += Bit(src, Stride1(sw), x, y);
      // Truncating division: one set bit in a 2 x 2 box gives 255/4 = 63.
      out[static_cast<std::size_t>(j) * dw + i] = static_cast<unsigned char>(n * 255 / ((x1 - x0) * (y1 - y0)));
    }
  return out;
}

TEST(ShrinkBilevelToGray, FactorTwoGivesTheShareOfSetBits) {
  // Boxes of 2 x 2 with 0, 1, 2, 3 and 4 set bits.
  std::vector<unsigned char> src = {0x2F, 0xC0, 0, 0, 0x02, 0xC0, 0, 0};
  unsigned char dst[8];
  // Arguments are destination (5 x 1, stride 8) and then source (10 x 2, stride 4); 1 means
  // success. Column pairs 2-3 hold one set bit (top row), 4-5 hold two, 6-7 hold three and 8-9
  // hold four.
  ASSERT_EQ(ShrinkBilevelToGray(dst, 5, 1, 8, src.data(), 10, 2, 4), 1);
  // The set-bit counts 0 to 4 map to n*255/4, truncated.
  const unsigned char expected[] = {0, 63, 127, 191, 255};
  EXPECT_EQ(std::memcmp(dst, expected, 5), 0);
}

TEST(ShrinkBilevelToGray, FactorOneIsBlackOrWhite) {
  std::vector<unsigned char> src = {0xA5, 0x3C, 0, 0, 0xFF, 0x01, 0, 0};
  std::vector<unsigned char> dst(16 * 2);
  // At equal sizes each box is one pixel, so only 0 or 255 can appear.
  ASSERT_EQ(ShrinkBilevelToGray(dst.data(), 16, 2, 16, src.data(), 16, 2, 4), 1);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 16; ++x) EXPECT_EQ(dst[y * 16 + x], Bit(src, 4, x, y) ? 255 : 0) << x << "," << y;
}

TEST(ShrinkBilevelToGray, UnevenBoxesMatchTheIntegerRule) {
  struct Case {
    int sw, sh, dw, dh;
  } cases[] = {{5, 3, 2, 2}, {37, 9, 5, 4}, {100, 7, 33, 7}, {1728, 20, 864, 10}, {17, 17, 1, 1}, {9, 1, 9, 1},
               {1694, 12, 847, 6}, {64, 8, 3, 3}, {16, 64, 8, 2}, {16, 66, 8, 2}, {11, 5, 5, 2}, {15, 4, 7, 2},
               {3, 3, 1, 1}, {40, 3, 40, 3}};
  // Fixed seed, so a failing case repeats with the same bits.
  std::mt19937 rng(7);
  for (const Case& c : cases) {
    std::vector<unsigned char> src(static_cast<std::size_t>(Stride1(c.sw)) * c.sh);
    for (auto& b : src) b = static_cast<unsigned char>(rng());
    // Gray rows are padded to 4 bytes too: dw=5 gives a stride of 8.
    const int dstStride = (8 * c.dw + 31) / 32 * 4;
    // Pre-filled so that an unwritten pixel shows as 0xEE, not a plausible 0.
    std::vector<unsigned char> dst(static_cast<std::size_t>(dstStride) * c.dh, 0xEE);
    ASSERT_EQ(ShrinkBilevelToGray(dst.data(), c.dw, c.dh, dstStride, src.data(), c.sw, c.sh, Stride1(c.sw)), 1);
    std::vector<unsigned char> ref = Reference(src, c.sw, c.sh, c.dw, c.dh);
    for (int j = 0; j < c.dh; ++j)
      for (int i = 0; i < c.dw; ++i)
        ASSERT_EQ(dst[static_cast<std::size_t>(j) * dstStride + i], ref[static_cast<std::size_t>(j) * c.dw + i])
            << c.sw << "x" << c.sh << " -> " << c.dw << "x" << c.dh << " at " << i << "," << j;
  }
}

// Each case breaks one rule: a null buffer, a zero or negative width or height, a destination
// larger than the source, a destination stride below its width, or a source stride too small for
// 40 pixels.
TEST(ShrinkBilevelToGray, RefusesArgumentsOutOfRange) {
  unsigned char src[64] = {}, dst[64];
  struct Case {
    unsigned char* d;
    int dw, dh, ds;
    const unsigned char* s;
    int sw, sh, ss;
  } cases[] = {
      {nullptr, 4, 4, 4, src, 8, 8, 4}, {dst, 4, 4, 4, nullptr, 8, 8, 4}, {dst, 0, 4, 4, src, 8, 8, 4},
      {dst, 4, 0, 4, src, 8, 8, 4},     {dst, 9, 4, 12, src, 8, 8, 4},    {dst, 4, 9, 4, src, 8, 8, 4},
      {dst, 4, 4, 3, src, 8, 8, 4},     {dst, 4, 4, 4, src, 40, 8, 4},    {dst, -1, 4, 4, src, 8, 8, 4},
  };
  for (const Case& c : cases) EXPECT_EQ(ShrinkBilevelToGray(c.d, c.dw, c.dh, c.ds, c.s, c.sw, c.sh, c.ss), 0);
}

// ---- the gray page

std::uint32_t Field(const void* dib, int offset) {
  std::uint32_t v;
  // memcpy reads a 32-bit header field in native order without an unaligned access.
  std::memcpy(&v, static_cast<const unsigned char*>(dib) + offset, 4);
  return v;
}

std::unique_ptr<kdwfix::LoadedPages> LoadPage(const kdwtest::TempDir& dir, const kdwfix::FaxPage& page) {
  const std::string path = dir / "page.tif";
  // nullptr when the TIFF cannot be written, which the callers' ASSERT_TRUE catches.
  if (!kdwfix::WriteFaxTiff(path, {page}, kdwfix::Coding::kG4)) return nullptr;
  return kdwfix::LoadAll(path);
}

TEST(GrayPage, HundredDpiHalvesThePageWithExactValues) {
  kdwtest::TempDir dir;
  std::mt19937 rng(3);
  kdwfix::FaxPage page;
  // Roughly one pixel in three is set, at random.
  page.bits = kdwfix::MakeBitmap(1728, 2200, [&](auto, auto) { return rng() % 3 == 0; });
  page.xres = page.yres = 200;
  for (bool minIsBlack : {false, true}) {
    SCOPED_TRACE(minIsBlack ? "bit 0 black" : "bit 0 white");
    page.minIsBlack = minIsBlack;
    auto pages = LoadPage(dir, page);
    ASSERT_TRUE(pages);
    KdwTifPage& p = (*pages)[0];
    int err = 0;
    ASSERT_EQ(MakeGrayPage(&p, 100, &err), 1);
    EXPECT_EQ(p.kind, KDWTIF_KIND_GRAY);
    EXPECT_EQ(p.width, 864u);
    EXPECT_EQ(p.height, 1100u);
    EXPECT_EQ(p.xdpi, 100u);
    EXPECT_EQ(p.ydpi, 100u);
    // Offset 0 is the 40-byte header size; offsets 4 and 8 are the width and height.
    EXPECT_EQ(Field(p.image, 0), 40u);
    EXPECT_EQ(Field(p.image, 4), 864u);
    EXPECT_EQ(Field(p.image, 8), 1100u);
    EXPECT_EQ(Field(p.image, 12), 1u | (8u << 16));  // planes, bits per pixel
    EXPECT_EQ(Field(p.image, 16), 0u);
    // The image size has no padding because 864 is a multiple of 4.
    EXPECT_EQ(Field(p.image, 20), 864u * 1100u);
    // Pixels per metre: 100 dpi / 0.0254 m rounds to 3937.
    EXPECT_EQ(Field(p.image, 24), 3937u);
    EXPECT_EQ(Field(p.image, 28), 3937u);
    // A colour count of 0 at offset 32 means the full 256-entry palette for 8 bits, as the next
    // line confirms.
    EXPECT_EQ(Field(p.image, 32), 0u);
    EXPECT_EQ(DibColorCount(p.image), 256u);
    // Whatever bit is black in the source, a box of black shows black.
    for (std::uint32_t j = 0; j < 1100; j += 7)
      for (std::uint32_t i = 0; i < 864; i += 5) {
        // Counts the fixture bits that are set in the source 2 x 2 box, sampled every 7th row and
        // 5th column.
        int black = page.bits.At(2 * i, 2 * j) + page.bits.At(2 * i + 1, 2 * j) + page.bits.At(2 * i, 2 * j + 1) +
                    page.bits.At(2 * i + 1, 2 * j + 1);
        const int set = minIsBlack ? 4 - black : black;  // set bits are the box's count
        const int value = set * 255 / 4;
        // Truncation falls differently per polarity: a box with one black pixel gives 255-63 = 192
        // when bit 0 is white, and 3*255/4 = 191 when bit 0 is black.
        ASSERT_EQ(kdwfix::PageGray(p, i, j), minIsBlack ? value : 255 - value) << i << "," << j;
      }
  }
}

TEST(GrayPage, TwoHundredDpiKeepsTheSize) {
  kdwtest::TempDir dir;
  kdwfix::FaxPage page;
  page.bits = kdwfix::TestPattern(1728, 300);
  page.xres = page.yres = 200;
  auto pages = LoadPage(dir, page);
  ASSERT_TRUE(pages);
  KdwTifPage& p = (*pages)[0];
  // A null error pointer is accepted here.
  ASSERT_EQ(MakeGrayPage(&p, 200, nullptr), 1);
  EXPECT_EQ(p.width, 1728u);
  EXPECT_EQ(p.height, 300u);
  // 200 dpi / 0.0254 m gives 7874.
  EXPECT_EQ(Field(p.image, 24), 7874u);
  for (std::uint32_t y = 0; y < 300; y += 3)
    for (std::uint32_t x = 0; x < 1728; x += 7)
      ASSERT_EQ(kdwfix::PageGray(p, x, y), page.bits.At(x, y) ? 0 : 255) << x << "," << y;
}

TEST(GrayPage, RefusesPagesItCannotReduce) {
  // A zeroed page has no image to reduce.
  KdwTifPage none{};
  int err = 0;
  EXPECT_EQ(MakeGrayPage(&none, 200, &err), 0);
  EXPECT_EQ(err, kPageErrGray);
  kdwtest::TempDir dir;
  kdwfix::FaxPage page;
  page.bits = kdwfix::TestPattern(100, 1);  // one row: nothing left at factor 2
  auto pages = LoadPage(dir, page);
  ASSERT_TRUE(pages);
  // After a refusal the page keeps its own image pointer.
  void* before = (*pages)[0].image;
  EXPECT_EQ(MakeGrayPage(&(*pages)[0], 100, &err), 0);
  EXPECT_EQ(err, kPageErrGray);
  EXPECT_EQ((*pages)[0].image, before);
}

// ---- DIB accessors

std::vector<unsigned char> InfoHeader(int w, int h, int bpp, int compression, int used) {
  // A 40-byte info header, room for 256 four-byte palette entries, and 16 spare bytes.
  std::vector<unsigned char> d(40 + 1024 + 16, 0);
  auto put32 = [&](int off, std::uint32_t v) { std::memcpy(&d[off], &v, 4); };
  put32(0, 40);
  put32(4, static_cast<std::uint32_t>(w));
  put32(8, static_cast<std::uint32_t>(h));
  // The low bytes of planes (offset 12) and bits per pixel (offset 14).
  d[12] = 1;
  d[14] = static_cast<unsigned char>(bpp);
  put32(16, static_cast<std::uint32_t>(compression));
  put32(32, static_cast<std::uint32_t>(used));
  return d;
}

TEST(DibAccessors, ColourCountsAndPaletteSizes) {
  struct Case {
    int bpp, compression, used;
    DWORD colors, palette;
  } cases[] = {{1, 0, 0, 2, 8},      {4, 0, 0, 16, 64},   {8, 0, 0, 256, 1024}, {8, 0, 17, 17, 68},
               {24, 0, 0, 0, 0},     {16, 3, 0, 0, 12},   {32, 3, 0, 0, 12},    {32, 0, 0, 0, 0},
               {16, 0, 0, 0, 0}};
  for (const Case& c : cases) {
    auto d = InfoHeader(1728, -50, c.bpp, c.compression, c.used);
    EXPECT_EQ(DibWidth(d.data()), 1728);
    // A negative height comes back signed, not made positive.
    EXPECT_EQ(DibHeight(d.data()), -50);
    EXPECT_EQ(DibColorCount(d.data()), c.colors) << c.bpp;
    EXPECT_EQ(DibPaletteSize(d.data()), c.palette) << c.bpp;
    // The pixel bits start straight after the header and the palette.
    EXPECT_EQ(DibBits(d.data()), d.data() + 40 + c.palette);
  }
  // A core header: 16-bit sizes, 3 bytes a colour.
  std::vector<unsigned char> core(12 + 768, 0);
  core[0] = 12;
  core[4] = 0x10, core[5] = 0x02;  // 528
  core[6] = 0x20;                  // 32
  core[8] = 1;
  core[10] = 8;
  EXPECT_EQ(DibWidth(core.data()), 528);
  EXPECT_EQ(DibHeight(core.data()), 32);
  EXPECT_EQ(DibColorCount(core.data()), 256u);
  // A core palette holds 3 bytes per colour: 256 x 3 = 768.
  EXPECT_EQ(DibPaletteSize(core.data()), 768u);
  EXPECT_EQ(DibBits(static_cast<const void*>(core.data())), core.data() + 12 + 768);
}

}  // namespace
