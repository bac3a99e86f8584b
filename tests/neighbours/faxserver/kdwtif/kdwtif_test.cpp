/*
 * Exercises the fax image API from end to end. Fixture helpers write fax TIFF, JPEG and PNG files,
 * and the API loads them into pages whose image is a packed bottom-up DIB: a 40-byte header, then
 * a palette, then the rows. The tests read that memory directly through small offset helpers. The
 * groups cover reading and format detection, unreadable or corrupt input, size and page-count
 * bounds, writing, merging and converting, and the in-place page operations. Many checks confirm
 * that a failure leaves the page record or the output path untouched.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <tuple>

#include "faxapi/kdw_tif.h"
#include "tests/neighbours/faxserver/kdwtif/fax_fixture.h"
#include "tests/support/test_support.h"

namespace {

using kdwfix::Bitmap;
using kdwfix::Coding;
using kdwfix::FaxPage;

// Copies a 4-byte field of the page's DIB header from a byte offset; memcpy avoids an unaligned
// read, and the value is read in host byte order.
std::uint32_t HeaderField(const KdwTifPage& p, int offset) {
  std::uint32_t v;
  std::memcpy(&v, static_cast<const std::uint8_t*>(p.image) + offset, 4);
  return v;
}
// The bit count is the low byte of the two-byte field at offset 14; every depth tested here (1, 8
// and 24) fits in that byte.
int Bpp(const KdwTifPage& p) { return static_cast<const std::uint8_t*>(p.image)[14]; }
// The palette starts right after the 40-byte header; on a 24-bit page, which has no palette, this
// is where the pixel rows begin, and the JPEG test relies on that.
const std::uint8_t* Palette(const KdwTifPage& p) { return static_cast<const std::uint8_t*>(p.image) + 40; }

// Page i of a test document: the test pattern with a band that tells the pages apart.
FaxPage NumberedPage(std::uint32_t i, bool fine) {
  FaxPage p = kdwfix::A4Page(fine);
  // The band covers rows 100 to 299 and 30 columns starting at 300 + 60·i, so page 0 fills columns
  // 300–329, page 1 fills 360–389 and page 2 fills 420–449; no two pages have equal bits.
  for (std::uint32_t y = 100; y < 300; ++y)
    for (std::uint32_t x = 300u + 60u * i; x < 330u + 60u * i; ++x) p.bits.Set(x, y, true);
  return p;
}

// ---- reading fax documents

class FaxDocument : public ::testing::TestWithParam<std::tuple<Coding, bool, int>> {};

// Writes count pages in one coding and resolution, then checks the file queries, the header info
// and every loaded page against what was written.
TEST_P(FaxDocument, ReadsPagesBitForBit) {
  const auto [coding, fine, count] = GetParam();
  kdwtest::TempDir dir;
  const std::string path = dir / "fax.tif";
  std::vector<FaxPage> pages;
  for (int i = 0; i < count; ++i) pages.push_back(NumberedPage(i, fine));
  ASSERT_TRUE(kdwfix::WriteFaxTiff(path, pages, coding));

  EXPECT_EQ(KdwTifGetFileType(path.c_str()), KDWTIF_FORMAT_FAX);
  EXPECT_EQ(KdwTifGetPageCount(path.c_str(), KDWTIF_FORMAT_FAX), count);
  // Asking for the page count in a format the file is not gives 0, not the fax count.
  EXPECT_EQ(KdwTifGetPageCount(path.c_str(), KDWTIF_FORMAT_JPEG), 0);
  KdwTifFileInfo info{};
  ASSERT_TRUE(KdwTifGetFileInfo(path.c_str(), &info, nullptr));
  // Indexed by the numeric value of Coding, so the order here must follow the order of the Coding
  // values.
  const WORD encodings[] = {KDWTIF_ENC_UNCOMPRESSED, KDWTIF_ENC_G3_1D, KDWTIF_ENC_G3_2D, KDWTIF_ENC_G4};
  EXPECT_EQ(info.format, KDWTIF_FORMAT_FAX);
  EXPECT_EQ(info.pageCount, count);
  EXPECT_EQ(info.encoding, encodings[static_cast<int>(coding)]);
  EXPECT_EQ(info.kind, KDWTIF_KIND_BILEVEL);
  // Fax pages report 204 dpi across, and 196 (fine) or 98 (standard) down.
  EXPECT_EQ(info.xdpi, 204u);
  EXPECT_EQ(info.ydpi, fine ? 196u : 98u);

  auto loaded = kdwfix::LoadAll(path);
  ASSERT_TRUE(loaded);
  for (int i = 0; i < count; ++i) {
    const KdwTifPage& p = (*loaded)[i];
    EXPECT_EQ(p.kind, KDWTIF_KIND_BILEVEL);
    EXPECT_EQ(p.width, 1728u);
    EXPECT_EQ(p.height, pages[i].bits.height);
    EXPECT_EQ(p.xdpi, 204u);
    EXPECT_EQ(p.ydpi, fine ? 196u : 98u);
    // Packed bottom-up DIB: 40-byte header, positive height, 1 bit, two entries.
    EXPECT_EQ(HeaderField(p, 0), 40u);
    EXPECT_EQ(HeaderField(p, 8), p.height);
    EXPECT_EQ(Bpp(p), 1);
    // The horizontal resolution is stored in pixels per metre: 204 × 10000 / 254 = 8031 with
    // integer division.
    EXPECT_EQ(HeaderField(p, 24), 204u * 10000 / 254);
    EXPECT_TRUE(kdwfix::PageBits(p) == pages[i].bits) << "page " << i;
    // The top-left block sits in the last row in memory.
    const std::uint8_t* lastRow = Palette(p) + 8 + (p.height - 1) * 216;
    EXPECT_EQ(lastRow[0], 0xFF);  // MinIsWhite: bit 1 is black
  }
}

// Four codings × two resolutions × page counts 1 and 3 give 16 instances.
INSTANTIATE_TEST_SUITE_P(Codings, FaxDocument,
                         ::testing::Combine(::testing::Values(Coding::kNone, Coding::kG3_1D, Coding::kG3_2D,
                                                              Coding::kG4),
                                            ::testing::Bool(), ::testing::Values(1, 3)));

// The same page is written once as MinIsWhite and once as MinIsBlack; the loaded bits must match
// either way, and only the palette tells which bit value is white.
TEST(FaxDocumentPalette, PhotometricTellsWhichBitIsWhite) {
  kdwtest::TempDir dir;
  for (bool minIsBlack : {false, true}) {
    FaxPage page = NumberedPage(0, false);
    page.minIsBlack = minIsBlack;
    const std::string path = dir / (minIsBlack ? "black.tif" : "white.tif");
    ASSERT_TRUE(kdwfix::WriteFaxTiff(path, {page}, Coding::kG4));
    auto loaded = kdwfix::LoadAll(path);
    ASSERT_TRUE(loaded);
    const std::uint8_t* pal = Palette((*loaded)[0]);
    // Palette entries are stored blue, green, red, reserved, so bytes 2 and 6 are the red parts of
    // entries 0 and 1.
    EXPECT_EQ(pal[2], minIsBlack ? 0 : 255) << "red of entry 0";
    EXPECT_EQ(pal[6], minIsBlack ? 255 : 0) << "red of entry 1";
    EXPECT_TRUE(kdwfix::PageBits((*loaded)[0]) == page.bits);
  }
}

TEST(FaxDocumentResolution, InchesCentimetresAndNone) {
  // unit is the TIFF ResolutionUnit written to the file, x and y are the stored resolutions, and
  // xdpi and ydpi are the values the loaded page must report.
  struct Case {
    std::uint16_t unit;
    float x, y;
    DWORD xdpi, ydpi;
  } cases[] = {
      {2, 200, 100, 200, 100},
      {3, 80.315f, 77.165f, 204, 196},  // 8 and 7.7 lines per mm
      {3, 80.315f, 38.5f, 204, 98},
      {1, 204, 196, 0, 0},  // no unit: unknown
      {0, 0, 0, 0, 0},      // no resolution tags at all
  };
  kdwtest::TempDir dir;
  // Centimetre values are converted and rounded: 80.315 × 2.54 = 204.0, 77.165 × 2.54 = 196.0, and
  // 38.5 × 2.54 = 97.79 gives 98, not 97; unit 1 and a file without the tags both report 0.
  for (const Case& c : cases) {
    FaxPage page;
    page.bits = kdwfix::TestPattern(64, 32);
    page.unit = c.unit;
    page.xres = c.x;
    page.yres = c.y;
    // Every case rewrites the same file name.
    const std::string path = dir / "res.tif";
    ASSERT_TRUE(kdwfix::WriteFaxTiff(path, {page}, Coding::kG3_1D));
    auto loaded = kdwfix::LoadAll(path);
    ASSERT_TRUE(loaded);
    EXPECT_EQ((*loaded)[0].xdpi, c.xdpi) << c.unit << " " << c.x;
    EXPECT_EQ((*loaded)[0].ydpi, c.ydpi) << c.unit << " " << c.y;
  }
}

// ---- JPEG and PNG

kdwfix::Rgb HalfBlueHalfYellow(std::uint32_t x, std::uint32_t w) {
  // Dark blue on the left half and yellow on the right, two colours far apart in luminance, which
  // the gray and bilevel checks rely on.
  return x < w / 2 ? kdwfix::Rgb{0, 0, 128} : kdwfix::Rgb{255, 255, 0};
}

// A colour JPEG at 150 dpi, a gray JPEG with no density and a PNG must each load as one page with
// the expected depth, resolution and bottom-up rows.
TEST(ImageFiles, JpegAndPngAreSinglePages) {
  kdwtest::TempDir dir;
  const std::string colour = dir / "colour.jpg", gray = dir / "gray.jpg", png = dir / "image.png";
  auto pixel = [](std::uint32_t x, std::uint32_t) { return HalfBlueHalfYellow(x, 300); };
  ASSERT_TRUE(kdwfix::WriteJpeg(colour, 300, 200, 3, pixel, 150));
  ASSERT_TRUE(kdwfix::WriteJpeg(gray, 300, 200, 1, pixel, 0));
  ASSERT_TRUE(kdwfix::WritePng(png, 300, 200, pixel));
  struct Case {
    std::string path;
    WORD format, kind;
    int bpp;
    DWORD dpi;
  } cases[] = {{colour, KDWTIF_FORMAT_JPEG, KDWTIF_KIND_COLOR, 24, 150},
               {gray, KDWTIF_FORMAT_JPEG, KDWTIF_KIND_GRAY, 8, 0},
               {png, KDWTIF_FORMAT_PNG, KDWTIF_KIND_COLOR, 24, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(KdwTifGetFileType(c.path.c_str()), c.format);
    EXPECT_EQ(KdwTifGetPageCount(c.path.c_str(), c.format), 1);
    KdwTifFileInfo info{};
    ASSERT_TRUE(KdwTifGetFileInfo(c.path.c_str(), &info, nullptr));
    EXPECT_EQ(info.kind, c.kind);
    auto loaded = kdwfix::LoadAll(c.path);
    ASSERT_TRUE(loaded);
    const KdwTifPage& p = (*loaded)[0];
    EXPECT_EQ(p.width, 300u);
    EXPECT_EQ(p.height, 200u);
    EXPECT_EQ(p.xdpi, c.dpi);
    EXPECT_EQ(Bpp(p), c.bpp);
    // The rows are bottom-up; left half dark blue, right half yellow.
    const std::uint8_t* bits = Palette(p) + (c.bpp == 8 ? 1024 : 0);
    // Rows are padded to four bytes: 300 × 24 / 8 = 900 and 300 × 8 / 8 = 300 are both already
    // aligned.
    const std::size_t stride = (300 * c.bpp / 8 + 3) / 4 * 4;
    // Row 199 in memory is the top image row, because rows are stored bottom-up.
    const std::uint8_t* top = bits + stride * 199;
    if (c.bpp == 24) {
      // Pixels are stored blue, green, red, so offset 0 of pixel 10 is blue and offset 2 is red; a
      // margin of 6 allows for JPEG loss.
      EXPECT_NEAR(top[3 * 10], 128, 6);   // blue
      EXPECT_NEAR(top[3 * 10 + 2], 0, 6); // red
      EXPECT_NEAR(top[3 * 290 + 2], 255, 6);
    } else {
      // The expected grays follow the usual luma weights: 0.114 × 128 ≈ 15 for the dark blue, and
      // (0.299 + 0.587) × 255 ≈ 226 for the yellow.
      EXPECT_NEAR(kdwfix::PageGray(p, 10, 0), 15, 6);
      EXPECT_NEAR(kdwfix::PageGray(p, 290, 0), 226, 6);
    }
  }
}

// ---- unreadable files

TEST(UnreadableFiles, AreNoImageAndLeaveRecordsAlone) {
  // For each damaged file, the page load and the conversion must fail, the caller's record must
  // stay without an image, and nothing may appear at the output path; only the type query may
  // still succeed.
  kdwtest::TempDir dir;
  const std::string good = dir / "good.tif";
  ASSERT_TRUE(kdwfix::WriteFaxTiff(good, {NumberedPage(0, false), NumberedPage(1, false)}, Coding::kG4));
  const std::string bytes = kdwtest::ReadFileBytes(good);
  const std::string jpeg = dir / "good.jpg";
  ASSERT_TRUE(kdwfix::WriteJpeg(jpeg, 400, 300, 3, [](auto x, auto) { return HalfBlueHalfYellow(x, 400); }, 0));
  const std::string jpegBytes = kdwtest::ReadFileBytes(jpeg);

  // headerReadable is true only where the type query still names a format: half a JPEG keeps it,
  // while its first 200 bytes do not.
  struct Case {
    const char* name;
    std::string content;
    bool headerReadable;  // type known, but the pixels cannot be loaded
  } cases[] = {
      {"empty", "", false},
      {"text", "Not an image at all\r\n", false},
      {"tiff-magic-only", bytes.substr(0, 8), false},
      {"tiff-cut-short", bytes.substr(0, bytes.size() / 2), false},  // directories at the end are gone
      {"jpeg-cut-short", jpegBytes.substr(0, jpegBytes.size() / 2), true},
      {"jpeg-header-only", jpegBytes.substr(0, 200), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir / c.name;
    ASSERT_TRUE(kdwtest::WriteFileBytes(path, c.content));
    EXPECT_EQ(KdwTifGetFileType(path.c_str()) != 0, c.headerReadable);
    KdwTifPage record{};
    // The page array ends with a null entry.
    KdwTifPage* pages[] = {&record, nullptr};
    int status = 0;
    EXPECT_FALSE(KdwTifLoadPages(path.c_str(), pages, 0, 0, 0, &status));
    EXPECT_NE(status, KDWTIF_ST_OK);
    EXPECT_EQ(record.image, nullptr);
    KdwTifFileInfo info{};
    // A fax bilevel target is a valid description, so the conversion fails because of the source.
    info.format = KDWTIF_FORMAT_FAX;
    info.kind = KDWTIF_KIND_BILEVEL;
    const std::string out = dir / "out.tif";
    EXPECT_FALSE(KdwTifConvertFile(path.c_str(), out.c_str(), &info, 0, 1, 0, nullptr));
    EXPECT_TRUE(kdwtest::ReadFileBytes(out).empty());
  }
  // A missing path and a folder both give type 0.
  EXPECT_EQ(KdwTifGetFileType((dir / "missing.tif").c_str()), 0);
  EXPECT_EQ(KdwTifGetFileType(dir.path().c_str()), 0) << "a folder";
}

// Only page 1's coded data is damaged, in each compressed coding; the directories still parse, so
// the type is known, yet the load returns no page at all.
TEST(UnreadableFiles, CorruptCodedDataFailsTheLoadOfTheWholeDocument) {
  kdwtest::TempDir dir;
  for (Coding coding : {Coding::kG3_1D, Coding::kG3_2D, Coding::kG4}) {
    const std::string path = dir / "corrupt.tif";
    ASSERT_TRUE(kdwfix::WriteFaxTiff(path, {NumberedPage(0, true), NumberedPage(1, true)}, coding));
    ASSERT_TRUE(kdwfix::CorruptStrip(path, 1));
    EXPECT_EQ(KdwTifGetFileType(path.c_str()), KDWTIF_FORMAT_FAX);  // the directories are intact
    kdwfix::LoadedPages pages(2);
    EXPECT_FALSE(KdwTifLoadPages(path.c_str(), pages.array(), 0, 0, 0, nullptr));
    EXPECT_EQ(pages[0].image, nullptr) << "the good first page is not kept either";
    EXPECT_EQ(pages[1].image, nullptr);
  }
}

// A two-page file loaded into one or three slots fails, so the array length must equal the page
// count.
TEST(UnreadableFiles, ArrayMustMatchThePageCount) {
  kdwtest::TempDir dir;
  const std::string path = dir / "two.tif";
  ASSERT_TRUE(kdwfix::WriteFaxTiff(path, {NumberedPage(0, false), NumberedPage(1, false)}, Coding::kG4));
  for (int slots : {1, 3}) {
    kdwfix::LoadedPages pages(slots);
    EXPECT_FALSE(KdwTifLoadPages(path.c_str(), pages.array(), 0, 0, 0, nullptr)) << slots;
    EXPECT_EQ(pages[0].image, nullptr);
  }
}

// ---- limits

TEST(Limits, SizeAndPageCountBounds) {
  // Blank fax files are written at and just beyond the side, pixel and page bounds; a file beyond
  // any bound gets type 0 and page count 0, and the info query fails with the limit status.
  kdwtest::TempDir dir;
  struct Case {
    const char* name;
    std::uint32_t w, h;
    int pages;
    bool readable;
  } cases[] = {
      {"widest", KDWTIF_MAX_SIDE, 8, 1, true},
      {"too-wide", KDWTIF_MAX_SIDE + 1, 8, 1, false},
      {"too-tall", 8, KDWTIF_MAX_SIDE + 1, 1, false},
      {"too-many-pixels", KDWTIF_MAX_SIDE, 6104, 1, false},  // 100,007,936 pixels
      {"most-pages", 8, 8, KDWTIF_MAX_PAGES, true},
      {"too-many-pages", 8, 8, KDWTIF_MAX_PAGES + 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir / (std::string(c.name) + ".tif");
    ASSERT_TRUE(kdwfix::WriteBlankFaxTiff(path, c.w, c.h, c.pages));
    EXPECT_EQ(KdwTifGetFileType(path.c_str()), c.readable ? KDWTIF_FORMAT_FAX : 0);
    EXPECT_EQ(KdwTifGetPageCount(path.c_str(), KDWTIF_FORMAT_FAX), c.readable ? c.pages : 0);
    KdwTifFileInfo info{};
    int status = 0;
    EXPECT_EQ(KdwTifGetFileInfo(path.c_str(), &info, &status) != 0, c.readable);
    if (!c.readable) {
      EXPECT_EQ(status, KDWTIF_ST_LIMIT);
    }
  }
}

// The page is 1000 rows at 10 dpi down, so resampling to 200 dpi would need 1000 × 200 / 10 =
// 20000 rows, which is refused with the limit status.
TEST(Limits, OperationsBeyondTheBoundsFailAndKeepThePage) {
  kdwtest::TempDir dir;
  const std::string path = dir / "page.tif";
  FaxPage page;
  page.bits = kdwfix::TestPattern(1728, 1000);
  page.xres = 204;
  page.yres = 10;
  ASSERT_TRUE(kdwfix::WriteFaxTiff(path, {page}, Coding::kG4));
  auto loaded = kdwfix::LoadAll(path);
  ASSERT_TRUE(loaded);
  KdwTifPage& p = (*loaded)[0];
  void* before = p.image;
  int status = 0;
  EXPECT_FALSE(KdwTifResamplePage(&p, 204, 200, &status));  // 20000 rows
  EXPECT_EQ(status, KDWTIF_ST_LIMIT);
  // A negative resolution and 70000 dpi are refused too; after all three failures the page keeps
  // its image pointer, height and resolution.
  EXPECT_FALSE(KdwTifResamplePage(&p, -1, 200, &status));
  EXPECT_FALSE(KdwTifResamplePage(&p, 204, 70000, &status));
  EXPECT_EQ(p.image, before);
  EXPECT_EQ(p.height, 1000u);
  EXPECT_EQ(p.ydpi, 10u);
}

// ---- writing

TEST(Writer, JpegPagesAreGrayOrColourByBitDepth) {
  // A bilevel fax page and a colour JPEG are each written as a one-page JPEG at quality 90; the
  // bilevel page becomes one gray component, and the colour page keeps three.
  kdwtest::TempDir dir;
  const std::string tif = dir / "fax.tif", colour = dir / "colour.jpg";
  ASSERT_TRUE(kdwfix::WriteFaxTiff(tif, {NumberedPage(0, true)}, Coding::kG4));
  ASSERT_TRUE(kdwfix::WriteJpeg(colour, 300, 200, 3, [](auto x, auto) { return HalfBlueHalfYellow(x, 300); }, 72));
  for (const std::string& src : {tif, colour}) {
    auto loaded = kdwfix::LoadAll(src);
    ASSERT_TRUE(loaded);
    KdwTifFileInfo info{};
    info.format = KDWTIF_FORMAT_JPEG;
    info.pageCount = 1;
    info.quality = 90;
    const std::string out = dir / "out.jpg";
    KdwTifWriter w = KdwTifOpenWriter(out.c_str(), &info, 0, 0, nullptr);
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(KdwTifWritePage(w, &(*loaded)[0], nullptr));
    ASSERT_TRUE(KdwTifCloseWriter(w));
    kdwfix::JpegImage jpg;
    ASSERT_TRUE(kdwfix::ReadJpeg(out, &jpg));
    EXPECT_EQ(jpg.width, (*loaded)[0].width);
    EXPECT_EQ(jpg.height, (*loaded)[0].height);
    // Density unit 1 means dots per inch, so each density equals the page's dpi.
    EXPECT_EQ(jpg.densityUnit, 1);
    EXPECT_EQ(jpg.xDensity, static_cast<int>((*loaded)[0].xdpi));
    EXPECT_EQ(jpg.yDensity, static_cast<int>((*loaded)[0].ydpi));
    if (src == tif) {
      EXPECT_EQ(jpg.components, 1);
      // Black reads near 0 and white near 255, with room left for JPEG loss.
      EXPECT_LT(jpg.At(5, 5), 40) << "top-left block is black";
      EXPECT_GT(jpg.At(1700, 2200), 215) << "blank area is white";
    } else {
      EXPECT_EQ(jpg.components, 3);
      // Pixel (10, 10) lies in the dark-blue half, whose only non-zero channel is 128.
      EXPECT_NEAR(jpg.At(10, 10, 2), 128, 8);
    }
  }
}

// Each failure below leaves nothing at the output path: a missing folder, a second page in a JPEG,
// a page without an image, and a writer closed without any page.
TEST(Writer, FailuresLeaveNoFile) {
  kdwtest::TempDir dir;
  const std::string tif = dir / "fax.tif";
  ASSERT_TRUE(kdwfix::WriteFaxTiff(tif, {NumberedPage(0, false)}, Coding::kG4));
  auto loaded = kdwfix::LoadAll(tif);
  ASSERT_TRUE(loaded);
  KdwTifFileInfo info{};
  info.format = KDWTIF_FORMAT_JPEG;
  int status = 0;
  EXPECT_EQ(KdwTifOpenWriter((dir / "no/such/folder/x.jpg").c_str(), &info, 0, 0, &status), nullptr);
  EXPECT_EQ(status, KDWTIF_ST_OPEN);
  // A JPEG file holds one page: a second one fails the file.
  const std::string out = dir / "two.jpg";
  KdwTifWriter w = KdwTifOpenWriter(out.c_str(), &info, 0, 0, nullptr);
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(KdwTifWritePage(w, &(*loaded)[0], nullptr));
  EXPECT_FALSE(KdwTifWritePage(w, &(*loaded)[0], nullptr));
  // After a failed write, closing fails too, and out stays empty.
  EXPECT_FALSE(KdwTifCloseWriter(w));
  EXPECT_TRUE(kdwtest::ReadFileBytes(out).empty());
  // A page without an image, and a writer that got no page.
  info.format = KDWTIF_FORMAT_FAX;
  w = KdwTifOpenWriter(out.c_str(), &info, 0, 0, nullptr);
  // A zeroed record has no image to write.
  KdwTifPage empty{};
  EXPECT_FALSE(KdwTifWritePage(w, &empty, nullptr));
  EXPECT_FALSE(KdwTifCloseWriter(w));
  // A writer that received no page fails when closed.
  w = KdwTifOpenWriter(out.c_str(), &info, 0, 0, nullptr);
  EXPECT_FALSE(KdwTifCloseWriter(w));
  EXPECT_TRUE(kdwtest::ReadFileBytes(out).empty());
  // Unknown formats and encodings are refused.
  info.encoding = 6;
  EXPECT_EQ(KdwTifOpenWriter(out.c_str(), &info, 0, 0, nullptr), nullptr);
  info.encoding = 0;
  info.format = KDWTIF_FORMAT_PNG;
  EXPECT_EQ(KdwTifOpenWriter(out.c_str(), &info, 0, 0, nullptr), nullptr);
}

// A fine page, a MinIsBlack page and a 1001 × 77 page at 300 × 150 dpi, whose width is not a
// multiple of eight, are read from a G3 file and saved again in each encoding.
TEST(Writer, SavedDocumentsKeepPagesAndResolutions) {
  kdwtest::TempDir dir;
  const std::string src = dir / "src.tif";
  FaxPage blackZero = NumberedPage(1, false);
  blackZero.minIsBlack = true;
  FaxPage odd;
  odd.bits = kdwfix::TestPattern(1001, 77);
  odd.xres = 300;
  odd.yres = 150;
  ASSERT_TRUE(kdwfix::WriteFaxTiff(src, {NumberedPage(0, true), blackZero, odd}, Coding::kG3_1D));
  auto loaded = kdwfix::LoadAll(src);
  ASSERT_TRUE(loaded);
  struct Case {
    WORD encoding;
    std::uint16_t compression;
  } cases[] = {{KDWTIF_ENC_G4, 4}, {KDWTIF_ENC_G3_1D, 3}, {KDWTIF_ENC_G3_2D, 3}, {KDWTIF_ENC_UNCOMPRESSED, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.encoding);
    const std::string out = dir / "out.tif";
    KdwTifFileInfo info{};
    info.format = KDWTIF_FORMAT_FAX;
    info.encoding = c.encoding;
    info.kind = KDWTIF_KIND_ASIS;
    ASSERT_TRUE(KdwTifSavePages(out.c_str(), &info, loaded->array(), 0, 2, 0, nullptr));
    ASSERT_EQ(kdwfix::TiffPageCount(out), 3);
    for (int i = 0; i < 3; ++i) {
      kdwfix::TiffFields f;
      ASSERT_TRUE(kdwfix::ReadTiffFields(out, i, &f));
      // 4, 3 and 1 are the TIFF compression codes for Group 4, Group 3 and none; both G3 codings
      // write 3.
      EXPECT_EQ(f.compression, c.compression);
      // Every page is written MinIsWhite, including the one read as MinIsBlack.
      EXPECT_EQ(f.photometric, 0) << "MinIsWhite";
      EXPECT_EQ(f.xres, (*loaded)[i].xdpi);
      EXPECT_EQ(f.yres, (*loaded)[i].ydpi);
      if (c.encoding == KDWTIF_ENC_G3_2D) {
        // Bit 0 of the Group 3 options marks 2D coding.
        EXPECT_EQ(f.group3 & 1, 1u);
      }
    }
    auto again = kdwfix::LoadAll(out);
    ASSERT_TRUE(again);
    // Reloading the saved file must give each page's bits unchanged.
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(kdwfix::PageBits((*again)[i]) == kdwfix::PageBits((*loaded)[i])) << i;
  }
}

// A two-page fax, a JPEG and a PNG are merged into one four-page G4 fax, and the colour images
// must come out thresholded.
TEST(Writer, MergeMakesClientImagesBilevel) {
  kdwtest::TempDir dir;
  const std::string fax = dir / "fax.tif", jpg = dir / "photo.jpg", png = dir / "shot.png";
  ASSERT_TRUE(kdwfix::WriteFaxTiff(fax, {NumberedPage(0, false), NumberedPage(1, false)}, Coding::kG3_2D));
  auto pixel = [](std::uint32_t x, std::uint32_t) { return HalfBlueHalfYellow(x, 640); };
  ASSERT_TRUE(kdwfix::WriteJpeg(jpg, 640, 480, 3, pixel, 96));
  ASSERT_TRUE(kdwfix::WritePng(png, 640, 480, pixel));
  // Entries are separated by NULs and the list ends with an empty entry; building it with
  // std::string keeps the embedded NULs.
  std::string list = fax + '\0' + jpg + '\0' + png + '\0' + '\0';
  KdwTifFileInfo info{};
  info.format = KDWTIF_FORMAT_FAX;
  info.encoding = KDWTIF_ENC_G4;
  info.kind = KDWTIF_KIND_BILEVEL;
  const std::string out = dir / "merged.tif";
  ASSERT_TRUE(KdwTifMergeFiles(list.data(), out.c_str(), &info, 0, 2, 0, nullptr));
  auto merged = kdwfix::LoadAll(out);
  ASSERT_TRUE(merged);
  ASSERT_EQ(merged->count(), 4);
  EXPECT_TRUE(kdwfix::PageBits((*merged)[1]) == NumberedPage(1, false).bits);
  for (int i : {2, 3}) {
    const KdwTifPage& p = (*merged)[i];
    EXPECT_EQ(p.kind, KDWTIF_KIND_BILEVEL);
    // Page 2 takes the JPEG's 96 dpi; the PNG was written without a resolution, so page 3 reports
    // 0.
    EXPECT_EQ(p.xdpi, i == 2 ? 96u : 0u);
    Bitmap bits = kdwfix::PageBits(p);
    // Points in the left half must be black and points in the right half white.
    EXPECT_TRUE(bits.At(10, 10) && bits.At(300, 470)) << "dark blue is black";
    EXPECT_TRUE(!bits.At(340, 10) && !bits.At(630, 470)) << "yellow is white";
  }
  // One unreadable file fails the whole merge and leaves nothing.
  const std::string bad = dir / "bad.jpg";
  ASSERT_TRUE(kdwtest::WriteFileBytes(bad, "garbage"));
  std::string withBad = fax + '\0' + bad + '\0' + '\0';
  const std::string out2 = dir / "merged2.tif";
  // One unreadable entry fails the whole merge, and no output appears.
  EXPECT_FALSE(KdwTifMergeFiles(withBad.data(), out2.c_str(), &info, 0, 2, 0, nullptr));
  EXPECT_TRUE(kdwtest::ReadFileBytes(out2).empty());
  // A list that holds only its end marker is refused.
  EXPECT_FALSE(KdwTifMergeFiles("\0", out2.c_str(), &info, 0, 2, 0, nullptr));
}

// Converting to a description with a resolution resamples every page to it and writes that
// resolution into each page's tags; page 1 is checked.
TEST(Writer, ConvertFileResamplesToTheDescription) {
  kdwtest::TempDir dir;
  const std::string src = dir / "fine.tif", dst = dir / "DOCTEST.TIF";
  ASSERT_TRUE(kdwfix::WriteFaxTiff(src, {NumberedPage(0, true), NumberedPage(1, true)}, Coding::kG3_2D));
  KdwTifFileInfo info{};
  info.format = KDWTIF_FORMAT_FAX;
  info.encoding = KDWTIF_ENC_G4;
  info.kind = KDWTIF_KIND_BILEVEL;
  info.xdpi = info.ydpi = 200;
  ASSERT_TRUE(KdwTifConvertFile(src.c_str(), dst.c_str(), &info, 0, 1, 0, nullptr));
  ASSERT_EQ(kdwfix::TiffPageCount(dst), 2);
  kdwfix::TiffFields f;
  ASSERT_TRUE(kdwfix::ReadTiffFields(dst, 1, &f));
  EXPECT_EQ(f.width, 1694u);   // 1728 * 200 / 204
  EXPECT_EQ(f.height, 2334u);  // 2287 * 200 / 196
  EXPECT_EQ(f.xres, 200);
  EXPECT_EQ(f.yres, 200);
}

// ---- page operations

std::unique_ptr<kdwfix::LoadedPages> OnePage(const kdwtest::TempDir& dir, const Bitmap& bits, float x, float y,
                                             bool minIsBlack = false) {
  FaxPage page;
  page.bits = bits;
  page.xres = x;
  page.yres = y;
  // Unit 2 (inches) is written only when a resolution is given; an x of 0 writes no resolution
  // tags, which load as 0 dpi.
  page.unit = x == 0 ? 0 : 2;
  page.minIsBlack = minIsBlack;
  const std::string path = dir / "one.tif";
  // Returns null if the file cannot be written; every call reuses the same file name.
  if (!kdwfix::WriteFaxTiff(path, {page}, Coding::kG4)) return nullptr;
  return kdwfix::LoadAll(path);
}

// Each axis is scaled by new dpi over old dpi and truncated: 1100 × 200 / 196 = 1122 rows, 1728 ×
// 200 / 300 = 1152 columns and 1100 × 200 / 300 = 733 rows.
TEST(PageOps, ResampleScalesByResolution) {
  kdwtest::TempDir dir;
  const Bitmap bits = kdwfix::TestPattern(1728, 1100);
  struct Case {
    float x, y;
    int nx, ny;
    DWORD w, h;
  } cases[] = {
      {204, 196, 200, 200, 1694, 1122},
      {200, 100, 200, 200, 1728, 2200},
      {300, 300, 200, 200, 1152, 733},
      {200, 200, 200, 200, 1728, 1100},
      {0, 0, 200, 200, 1728, 1100},  // unknown resolution keeps the pixels
      {204, 98, 0, 196, 1728, 2200},
      {150, 50, 200, 200, 2304, 4400},  // wider: columns repeat
  };
  // An unknown resolution keeps the pixel count yet takes the new dpi; an nx of 0 keeps the
  // columns and reports 0 across, while 98 → 196 doubles the rows from 1100 to 2200.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "x" << c.y << " -> " << c.nx << "x" << c.ny);
    auto pages = OnePage(dir, bits, c.x, c.y);
    ASSERT_TRUE(pages);
    KdwTifPage& p = (*pages)[0];
    ASSERT_TRUE(KdwTifResamplePage(&p, c.nx, c.ny, nullptr));
    EXPECT_EQ(p.width, c.w);
    EXPECT_EQ(p.height, c.h);
    EXPECT_EQ(p.xdpi, static_cast<DWORD>(c.nx));
    EXPECT_EQ(p.ydpi, static_cast<DWORD>(c.ny));
    // The width field at offset 4 of the DIB header must follow the new width.
    EXPECT_EQ(HeaderField(p, 4), c.w);
    // Each pixel is the source pixel nearest its centre.
    Bitmap out = kdwfix::PageBits(p);
    // Gives the source index under output index i's centre: with 1694 columns from 1728, i = 0
    // gives 1728 / 3388 = 0 and i = 1693 gives 3387 × 1728 / 3388 = 1727.
    auto from = [](std::uint32_t i, std::uint32_t to, std::uint32_t n) {
      return static_cast<std::uint32_t>((2ull * i + 1) * n / (2ull * to));
    };
    // Every seventh row is checked across all columns.
    for (std::uint32_t y = 0; y < c.h; y += 7)
      for (std::uint32_t x = 0; x < c.w; ++x)
        ASSERT_EQ(out.At(x, y), bits.At(from(x, c.w, 1728), from(y, c.h, 1100))) << x << "," << y;
  }
}

// The dark-blue half must turn black and the yellow half white, and a second call on the now
// bilevel page must leave its bits as they are.
TEST(PageOps, ToBilevelThresholdsLuminance) {
  kdwtest::TempDir dir;
  const std::string jpg = dir / "c.jpg";
  ASSERT_TRUE(kdwfix::WriteJpeg(jpg, 64, 32, 3, [](auto x, auto) { return HalfBlueHalfYellow(x, 64); }, 0));
  auto pages = kdwfix::LoadAll(jpg);
  ASSERT_TRUE(pages);
  KdwTifPage& p = (*pages)[0];
  ASSERT_TRUE(KdwTifConvertPageToBilevel(&p, 1, nullptr));
  EXPECT_EQ(p.kind, KDWTIF_KIND_BILEVEL);
  EXPECT_EQ(Bpp(p), 1);
  Bitmap bits = kdwfix::PageBits(p);
  EXPECT_TRUE(bits.At(3, 3));
  EXPECT_FALSE(bits.At(60, 3));
  EXPECT_TRUE(KdwTifConvertPageToBilevel(&p, 1, nullptr)) << "bilevel stays bilevel";
  EXPECT_TRUE(kdwfix::PageBits(p) == bits);
}

TEST(PageOps, RotateTurnsClockwise) {
  kdwtest::TempDir dir;
  // Column 0 is all black so the turn's direction shows; the other bits follow a diagonal pattern.
  const Bitmap bits = kdwfix::MakeBitmap(37, 21, [](auto x, auto y) { return (x * 7 + y * 3) % 5 == 0 || x == 0; });
  auto pages = OnePage(dir, bits, 204, 98);
  ASSERT_TRUE(pages);
  KdwTifPage& p = (*pages)[0];
  // A clockwise turn makes the 37 × 21 page 21 × 37 and swaps the two resolutions.
  ASSERT_TRUE(KdwTifRotatePage(&p, 0, nullptr));
  EXPECT_EQ(p.width, 21u);
  EXPECT_EQ(p.height, 37u);
  EXPECT_EQ(p.xdpi, 98u);
  EXPECT_EQ(p.ydpi, 204u);
  Bitmap out = kdwfix::PageBits(p);
  for (std::uint32_t y = 0; y < 37; ++y)
    for (std::uint32_t x = 0; x < 21; ++x) ASSERT_EQ(out.At(x, y), bits.At(y, 20 - x)) << x << "," << y;
  // The old left column (all black) is now the top row.
  for (std::uint32_t x = 0; x < 21; ++x) EXPECT_TRUE(out.At(x, 0));
}

// Fit scales the width to the 1728-pixel line at 204 dpi converted to the page's own resolution,
// keeps the aspect ratio, and leaves the dpi alone: 1400 × 1000 at 200 dpi becomes 1694 wide and
// 1000 × 1694 / 1400 = 1210 tall.
TEST(PageOps, FitScalesToTheA4ScanLine) {
  kdwtest::TempDir dir;
  struct Case {
    std::uint32_t w, h;
    float dpi;
    DWORD fw, fh;
  } cases[] = {
      {1400, 1000, 200, 1694, 1210},  // 1728 * 200 / 204
      {3000, 1500, 204, 1728, 864},
      {1000, 500, 0, 1728, 864},  // unknown resolution counts as 204
  };
  for (const Case& c : cases) {
    auto pages = OnePage(dir, kdwfix::TestPattern(c.w, c.h), c.dpi, c.dpi);
    ASSERT_TRUE(pages);
    KdwTifPage& p = (*pages)[0];
    ASSERT_TRUE(KdwTifFitPage(&p, nullptr));
    EXPECT_EQ(p.width, c.fw) << c.w;
    EXPECT_EQ(p.height, c.fh) << c.w;
    EXPECT_EQ(p.xdpi, static_cast<DWORD>(c.dpi));
  }
}

// Classes 0, 1 and 2 set the width to 1728, 2048 and 2432; narrower pages are padded with white on
// the right, wider ones are cropped there, and the rows stay as they were.
TEST(PageOps, WidthClassPadsWithWhiteOrCropsOnTheRight) {
  kdwtest::TempDir dir;
  struct Case {
    std::uint32_t w;
    int cls;
    DWORD width;
    bool minIsBlack;
  } cases[] = {{1000, 0, 1728, false}, {1003, 1, 2048, true}, {2432, 0, 1728, false},
               {1728, 2, 2432, false}, {2500, 1, 2048, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << " class " << c.cls);
    const Bitmap bits = kdwfix::MakeBitmap(c.w, 40, [](auto x, auto y) { return (x + y) % 3 == 0; });
    auto pages = OnePage(dir, bits, 204, 98, c.minIsBlack);
    ASSERT_TRUE(pages);
    KdwTifPage& p = (*pages)[0];
    ASSERT_TRUE(KdwTifSetPageWidthClass(&p, c.cls, nullptr));
    EXPECT_EQ(p.width, c.width);
    EXPECT_EQ(p.height, 40u);
    Bitmap out = kdwfix::PageBits(p);
    for (std::uint32_t y = 0; y < 40; ++y)
      for (std::uint32_t x = 0; x < c.width; ++x)
        ASSERT_EQ(out.At(x, y), x < c.w && bits.At(x, y)) << x << "," << y;
  }
  // Classes outside 0 to 2 are refused, and the width stays 100.
  auto pages = OnePage(dir, kdwfix::TestPattern(100, 10), 204, 98);
  EXPECT_FALSE(KdwTifSetPageWidthClass(&(*pages)[0], 3, nullptr));
  EXPECT_FALSE(KdwTifSetPageWidthClass(&(*pages)[0], -1, nullptr));
  EXPECT_EQ((*pages)[0].width, 100u);
}

// For a zeroed record, and for a null pointer, freeing returns 0, and every page operation fails.
TEST(PageOps, PagesWithoutImageAreRefusedAndFreeingThemDoesNothing) {
  KdwTifPage p{};
  EXPECT_EQ(KdwTifFreePage(&p), 0);
  EXPECT_EQ(KdwTifFreePage(nullptr), 0);
  EXPECT_FALSE(KdwTifResamplePage(&p, 200, 200, nullptr));
  EXPECT_FALSE(KdwTifRotatePage(&p, 0, nullptr));
  EXPECT_FALSE(KdwTifFitPage(&p, nullptr));
  EXPECT_FALSE(KdwTifConvertPageToBilevel(&p, 1, nullptr));
  EXPECT_FALSE(KdwTifSetPageWidthClass(&p, 0, nullptr));
}

// The folder is created through its native name; the API is then given the CP932 form with
// backslash separators and must find the file inside.
TEST(Paths, Cp932FoldersAreConverted) {
  kdwtest::TempDir dir;
  const std::string folder = std::string("ソ表");  // both end in 0x5C trail bytes
  ASSERT_EQ(mkdir((dir / "\xE3\x82\xBD\xE8\xA1\xA8").c_str(), 0755), 0);
  ASSERT_TRUE(kdwfix::WriteFaxTiff(dir / "\xE3\x82\xBD\xE8\xA1\xA8/fax.tif", {NumberedPage(0, false)}, Coding::kG4));
  const std::string path = dir.path() + "\\" + folder + "\\fax.tif";
  EXPECT_EQ(KdwTifGetFileType(path.c_str()), KDWTIF_FORMAT_FAX);
}

}  // namespace
