/*
 * Tests for ConvertTiffToJpegPages, SavePageAsJpeg and DeletePatternFiles, run on fax TIFFs and
 * JPEGs that the kdwfix fixture builds in a temporary directory. Each conversion test checks the
 * returned flag, the error and written counts, and the numbered files that appear. It then reads
 * each JPEG back to check its size, density and chosen pixels. Under TestClockScope the tick count
 * is compared exactly against the waits the code makes. Failure cases check that no numbered page
 * file is left behind, and a death test caps address space to show that pages are freed one at a
 * time.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "faxserver/page_images.h"
#include "platform/win/time.h"
#include "tests/neighbours/faxserver/kdwtif/fax_fixture.h"
#include "tests/support/test_support.h"

namespace {

using kdwfix::Coding;
using kdwfix::FaxPage;

// Builds an A4 page, fine or standard as the flag says, with a black band 30 columns wide over
// rows 100 to 299 that moves 60 columns per page, so each page can be told apart: page 1 fills
// columns 360 to 389.
FaxPage Numbered(std::uint32_t i, bool fine) {
  FaxPage p = kdwfix::A4Page(fine);
  for (std::uint32_t y = 100; y < 300; ++y)
    for (std::uint32_t x = 300u + 60u * i; x < 330u + 60u * i; ++x) p.bits.Set(x, y, true);
  return p;
}

// Lists the names directly in dir, not recursively, as a sorted set so comparisons ignore the
// order of the listing.
std::set<std::string> Files(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

// The pattern as the Inbox export builds it: folder, backslash, file-name pattern.
std::string Pattern(const std::string& folder) { return folder + "\\Image%03d.jpg"; }

TEST(ConvertTiffToJpegPages, FineFaxBecomesOneGrayJpegPerPage) {
  kdwtest::TestClockScope clock;
  kdwtest::TempDir dir;
  const std::string tif = dir / "fax.tif";
  ASSERT_TRUE(kdwfix::WriteFaxTiff(tif, {Numbered(0, true), Numbered(1, true), Numbered(2, true)}, Coding::kG3_2D));
  ASSERT_EQ(mkdir((dir / "inbox").c_str(), 0755), 0);
  int err = -1, written = -1;
  // Read before the call so the difference covers only the conversion's waits.
  const DWORD start = GetTickCount();
  ASSERT_EQ(ConvertTiffToJpegPages(tif.c_str(), Pattern(dir / "inbox").c_str(), 200, &err, &written), 1);
  EXPECT_EQ(err, 0);
  EXPECT_EQ(written, 3);
  // Per page: 10 ms before the resample, 1 + 1 around the writer, 200 + 200 around the close.
  EXPECT_EQ(GetTickCount() - start, 3u * 412u);
  // The %03d in the pattern turns page indexes 0, 1 and 2 into three zero-padded digits.
  EXPECT_EQ(Files(dir / "inbox"), (std::set<std::string>{"Image000.jpg", "Image001.jpg", "Image002.jpg"}));
  for (int i = 0; i < 3; ++i) {
    kdwfix::JpegImage jpg;
    ASSERT_TRUE(kdwfix::ReadJpeg(dir / ("inbox/Image00" + std::to_string(i) + ".jpg"), &jpg));
    EXPECT_EQ(jpg.width, 1694u);   // resampled to 200 dpi: 1728 * 200 / 204
    EXPECT_EQ(jpg.height, 2334u);  // 2287 * 200 / 196
    EXPECT_EQ(jpg.components, 1);
    EXPECT_EQ(jpg.densityUnit, 1);
    EXPECT_EQ(jpg.xDensity, 200);
    EXPECT_EQ(jpg.yDensity, 200);
    EXPECT_LT(jpg.At(40, 20), 40) << "the black block";
    EXPECT_GT(jpg.At(1650, 2300), 215) << "paper";
    // Each page has its own band; elsewhere the common pattern shows.
    const kdwfix::Bitmap base = kdwfix::TestPattern(1728, 2287);
    for (std::uint32_t band = 0; band < 3; ++band) {
      // x is the middle column of the band's 30-column run and y = 206 lies inside its rows, so
      // for band 1 the point is (375, 206).
      const std::uint32_t x = 315 + 60 * band, y = 206;
      const bool black = band == static_cast<std::uint32_t>(i) || base.At(x, y);
      // The point is mapped into the 200 dpi JPEG with truncating ratios, so band 1 lands at
      // 375*200/204 = 367 and 206*200/196 = 210.
      const int value = jpg.At(x * 200 / 204, y * 200 / 196);
      // Thresholds below 40 and above 215, rather than exact values, leave room for values that
      // JPEG coding does not keep exact.
      if (black) EXPECT_LT(value, 40) << "page " << i << " band " << band;
      else EXPECT_GT(value, 215) << "page " << i << " band " << band;
    }
  }
}

TEST(ConvertTiffToJpegPages, SizesFollowResolutionAndDpi) {
  kdwtest::TestClockScope clock;
  kdwtest::TempDir dir;
  // The sizes show rounding and a whole-number reduction. At 98 dpi, 1143 rows become 1143*200/98
  // = 2332.7, rounded to 2333, then halved to 1166 at 100 dpi. With no resolution the page is only
  // halved, as if already at 200. At 67 dpi, 200/67 truncates to 2, so the page is halved while
  // xDensity still reports 67.
  struct Case {
    const char* name;
    float x, y;
    std::uint16_t unit;
    std::uint32_t h;
    int dpi;
    std::uint32_t jw, jh;
  } cases[] = {
      {"standard-at-100", 204, 98, 2, 1143, 100, 847, 1166},  // to 1694 x 2333, then halved
      {"unknown-not-resampled", 0, 0, 0, 2200, 100, 864, 1100},
      {"200x100-resampled", 200, 100, 2, 1100, 200, 1728, 2200},
      {"200x200-at-67", 200, 200, 2, 2200, 67, 864, 1100},  // factor 200 / 67 = 2
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FaxPage page;
    page.bits = kdwfix::TestPattern(1728, c.h);
    page.xres = c.x;
    page.yres = c.y;
    page.unit = c.unit;
    const std::string tif = dir / "in.tif";
    ASSERT_TRUE(kdwfix::WriteFaxTiff(tif, {page}, Coding::kG4));
    int err = -1;
    ASSERT_EQ(ConvertTiffToJpegPages(tif.c_str(), Pattern(dir.path()).c_str(), c.dpi, &err), 1);
    kdwfix::JpegImage jpg;
    ASSERT_TRUE(kdwfix::ReadJpeg(dir / "Image000.jpg", &jpg));
    EXPECT_EQ(jpg.width, c.jw);
    EXPECT_EQ(jpg.height, c.jh);
    EXPECT_EQ(jpg.xDensity, c.dpi);
  }
}

TEST(ConvertTiffToJpegPages, ColourImagesAreResampledToDpi) {
  kdwtest::TestClockScope clock;
  kdwtest::TempDir dir;
  const std::string jpg = dir / "photo.jpg";
  // A 300 x 200 three-channel JPEG of one colour; converted at 200 dpi it comes out doubled both
  // ways and keeps its three components instead of being made gray.
  ASSERT_TRUE(kdwfix::WriteJpeg(jpg, 300, 200, 3, [](auto, auto) { return kdwfix::Rgb{200, 30, 30}; }, 100));
  ASSERT_EQ(ConvertTiffToJpegPages(jpg.c_str(), Pattern(dir.path()).c_str(), 200, nullptr), 1);
  kdwfix::JpegImage out;
  ASSERT_TRUE(kdwfix::ReadJpeg(dir / "Image000.jpg", &out));
  EXPECT_EQ(out.width, 600u);
  EXPECT_EQ(out.height, 400u);
  EXPECT_EQ(out.components, 3);
  // Channel 0 of the middle pixel may drift from 200 under JPEG coding, hence the tolerance of 8.
  EXPECT_NEAR(out.At(300, 200, 0), 200, 8);
}

TEST(ConvertTiffToJpegPages, FailedSecondPageLeavesNothingBehind) {
  kdwtest::TestClockScope clock;
  kdwtest::TempDir dir;
  FaxPage bad;
  bad.bits = kdwfix::TestPattern(1728, 1000);
  bad.xres = 204;
  bad.yres = 10;  // to 200 dpi it would be 20000 rows: beyond the bounds
  const std::string tif = dir / "fax.tif";
  ASSERT_TRUE(kdwfix::WriteFaxTiff(tif, {Numbered(0, true), bad, Numbered(2, true)}, Coding::kG4));
  ASSERT_TRUE(kdwtest::WriteFileBytes(dir / "keep.txt", "x"));
  // err starts at 0 and written at -1, so the checks show that both were set by the call.
  int err = 0, written = -1;
  EXPECT_EQ(ConvertTiffToJpegPages(tif.c_str(), Pattern(dir.path()).c_str(), 200, &err, &written), 0);
  EXPECT_EQ(err, kPageErrResample);
  EXPECT_EQ(written, 0);
  // No Image file from the good first page remains, and keep.txt, which does not match the
  // pattern, is untouched.
  EXPECT_EQ(Files(dir.path()), (std::set<std::string>{"fax.tif", "keep.txt"}));
}

TEST(ConvertTiffToJpegPages, ErrorsAreReportedAndLeaveNoPages) {
  kdwtest::TestClockScope clock;
  kdwtest::TempDir dir;
  const std::string good = dir / "good.tif", corrupt = dir / "corrupt.tif", text = dir / "text.tif";
  // good and corrupt start identical; CorruptStrip damages page 1's data, so only loading that
  // page can fail.
  ASSERT_TRUE(kdwfix::WriteFaxTiff(good, {Numbered(0, false), Numbered(1, false)}, Coding::kG4));
  ASSERT_TRUE(kdwfix::WriteFaxTiff(corrupt, {Numbered(0, false), Numbered(1, false)}, Coding::kG4));
  ASSERT_TRUE(kdwfix::CorruptStrip(corrupt, 1));
  ASSERT_TRUE(kdwtest::WriteFileBytes(text, "hello"));
  ASSERT_EQ(mkdir((dir / "out").c_str(), 0755), 0);
  const std::string out = dir / "out";
  // dpi must lie between 1 and 200: 0, 201 and -200 fail. A file that is not an image fails like a
  // missing one. A missing folder, a 250-character name, or a pattern with no integer conversion,
  // a %s, or two %d all fail with kPageErrOpenJpeg.
  struct Case {
    const char* name;
    std::string tif, pattern;
    int dpi, err;
  } cases[] = {
      {"missing", dir / "missing.tif", Pattern(out), 200, kPageErrFileQuery},
      {"not an image", text, Pattern(out), 200, kPageErrFileQuery},
      {"corrupt page", corrupt, Pattern(out), 200, kPageErrLoad},
      {"dpi 0", good, Pattern(out), 0, kPageErrDpi},
      {"dpi 201", good, Pattern(out), 201, kPageErrDpi},
      {"dpi negative", good, Pattern(out), -200, kPageErrDpi},
      {"no such folder", good, Pattern(dir / "nowhere"), 200, kPageErrOpenJpeg},
      {"name too long", good, out + "\\" + std::string(250, 'n') + "%03d.jpg", 200, kPageErrOpenJpeg},
      {"no integer", good, out + "\\Image.jpg", 200, kPageErrOpenJpeg},
      {"string conversion", good, out + "\\Image%s.jpg", 200, kPageErrOpenJpeg},
      {"two conversions", good, out + "\\Image%d-%d.jpg", 200, kPageErrOpenJpeg},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int err = 0, written = -1;
    EXPECT_EQ(ConvertTiffToJpegPages(c.tif.c_str(), c.pattern.c_str(), c.dpi, &err, &written), 0);
    EXPECT_EQ(err, c.err);
    EXPECT_EQ(written, 0);
    EXPECT_TRUE(Files(out).empty());
  }
  // dpi 300 is refused as well, and a null err pointer is accepted.
  EXPECT_EQ(ConvertTiffToJpegPages(good.c_str(), Pattern(out).c_str(), 300, nullptr), 0) << "err may be null";
}

TEST(ConvertTiffToJpegPages, TheFolderIsPlainText) {
  kdwtest::TestClockScope clock;
  kdwtest::TempDir dir;
  const std::string tif = dir / "fax.tif";
  ASSERT_TRUE(kdwfix::WriteFaxTiff(tif, {Numbered(0, false), Numbered(1, false)}, Coding::kG3_1D));
  // A folder with printf conversions in its name, and one ending in 0x5C trail bytes.
  const std::string percent = "a%s%n%x%d";
  ASSERT_EQ(mkdir((dir / percent).c_str(), 0755), 0);
  ASSERT_EQ(mkdir((dir / "\xE3\x82\xBD\xE8\xA1\xA8").c_str(), 0755), 0);
  // Only the file-name part of a pattern is formatted, so the folder's %s, %n, %x and %d stay
  // literal. In the third case %% gives one percent and %-4d left-justifies the index in four
  // places, so page 0 becomes "Page%0   .jpg".
  struct Case {
    std::string pattern, onDisk;
  } cases[] = {{dir.path() + "\\" + percent + "\\Image%03d.jpg", dir / percent},
               {dir.path() + "\\" + "ソ表" + "\\Image%03d.jpg", dir / "\xE3\x82\xBD\xE8\xA1\xA8"},
               {dir.path() + "/" + percent + "/Page%%%-4d.jpg", dir / percent}};
  for (const Case& c : cases) {
    int err = -1;
    ASSERT_EQ(ConvertTiffToJpegPages(tif.c_str(), c.pattern.c_str(), 200, &err), 1) << c.pattern;
    EXPECT_EQ(err, 0);
  }
  EXPECT_EQ(Files(dir / percent), (std::set<std::string>{"Image000.jpg", "Image001.jpg", "Page%0   .jpg",
                                                        "Page%1   .jpg"}));
  EXPECT_EQ(Files(dir / "\xE3\x82\xBD\xE8\xA1\xA8"), (std::set<std::string>{"Image000.jpg", "Image001.jpg"}));
  // A count of 1 removes only index 0, Image000.jpg; the folder's conversions are again taken
  // literally.
  DeletePatternFiles((dir.path() + "\\" + percent + "\\Image%03d.jpg").c_str(), 1);
  EXPECT_EQ(Files(dir / percent), (std::set<std::string>{"Image001.jpg", "Page%0   .jpg", "Page%1   .jpg"}));
}

TEST(SavePageAsJpeg, WaitsAndFailures) {
  kdwtest::TestClockScope clock;
  kdwtest::TempDir dir;
  FaxPage small;
  small.bits = kdwfix::TestPattern(640, 900);
  const std::string tif = dir / "small.tif";
  ASSERT_TRUE(kdwfix::WriteFaxTiff(tif, {small}, Coding::kG4));
  // The pages are loaded directly so SavePageAsJpeg can be called without the conversion around
  // it.
  auto pages = kdwfix::LoadAll(tif);
  ASSERT_TRUE(pages);
  const DWORD start = GetTickCount();
  int err = -1;
  ASSERT_EQ(SavePageAsJpeg((dir / "p.jpg").c_str(), &(*pages)[0], KDWTIF_KIND_BILEVEL, 75, &err), 1);
  EXPECT_EQ(err, 0);
  EXPECT_EQ(GetTickCount() - start, 22u) << "a page not above 640 pixels both ways waits 10 ms";
  // A missing folder fails when the JPEG is opened.
  EXPECT_EQ(SavePageAsJpeg((dir / "none/p.jpg").c_str(), &(*pages)[0], 1, 75, &err), 0);
  EXPECT_EQ(err, kPageErrOpenJpeg);
  // A zero-initialised page with no pixels fails in the writer rather than at open, and no e.jpg
  // is left.
  KdwTifPage empty{};
  EXPECT_EQ(SavePageAsJpeg((dir / "e.jpg").c_str(), &empty, 1, 75, &err), 0);
  EXPECT_EQ(err, kPageErrWriteJpeg);
  EXPECT_FALSE(std::filesystem::exists(dir / "e.jpg"));
}

TEST(DeletePatternFiles, DeletesExactlyTheNumberedFiles) {
  kdwtest::TempDir dir;
  for (const char* n : {"Image000.jpg", "Image001.jpg", "Image002.jpg", "Image003.jpg", "other.jpg"})
    ASSERT_TRUE(kdwtest::WriteFileBytes(dir / n, "x"));
  // A count of 3 deletes indices 0 to 2 only; Image003.jpg and the name outside the pattern stay.
  EXPECT_EQ(DeletePatternFiles(Pattern(dir.path()).c_str(), 3), 1);
  EXPECT_EQ(Files(dir.path()), (std::set<std::string>{"Image003.jpg", "other.jpg"}));
  // A pattern with %s instead of an integer conversion deletes nothing, yet the call still returns
  // 1.
  EXPECT_EQ(DeletePatternFiles((dir.path() + "\\%s").c_str(), 3), 1);
  EXPECT_EQ(Files(dir.path()).size(), 2u);
}

// Address space the process has now, in bytes.
std::uint64_t AddressSpace() {
  // Skips each line, up to 4096 characters, until the VmSize key, then reads its value in kB; if
  // the key is never found kb stays 0.
  std::ifstream in("/proc/self/status");
  std::string key;
  std::uint64_t kb = 0;
  while (in >> key && key != "VmSize:") in.ignore(1 << 12, '\n');
  in >> kb;
  return kb * 1024;
}

// Converts with the address space capped at what the process has plus room;
// exits 0 when every page was written, else 10 + the error code.
[[noreturn]] void ConvertWithin(const std::string& tif, const std::string& pattern, std::uint64_t room) {
  // Only the soft limit is set, counted from the current size so that what the process has already
  // mapped does not use up the room.
  const rlimit cap{AddressSpace() + room, RLIM_INFINITY};
  // Exit code 2 marks that the limit could not be set.
  if (setrlimit(RLIMIT_AS, &cap) != 0) std::_Exit(2);
  int err = 0;
  const int ok = ConvertTiffToJpegPages(tif.c_str(), pattern.c_str(), 200, &err);
  // std::_Exit ends the process at once without atexit handlers or static destructors; 0 means
  // success and 10 plus err names the failing error.
  std::_Exit(ok ? 0 : 10 + err);
}

// Each page's images are freed once its JPEG file is written, so a long fax
// needs room for its loaded pages and one gray page, not a gray page for each.
TEST(ConvertTiffToJpegPagesDeathTest, LongFaxFitsWhereItsGrayPagesWouldNot) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers reserve address space of their own";
#endif
  kdwtest::TestClockScope clock;
  kdwtest::TempDir dir;
  // 40 pages: 20 MB loaded, 160 MB as gray pages.
  const std::string tif = dir / "long.tif";
  ASSERT_TRUE(kdwfix::WriteBlankFaxTiff(tif, 1728, 2292, 40));
  // EXPECT_EXIT runs ConvertWithin in a child process, so the cap stays there. 96 << 20 bytes is
  // 96 MB of room, below the 160 MB that 40 gray pages would take.
  EXPECT_EXIT(ConvertWithin(tif, Pattern(dir.path()), 96u << 20), ::testing::ExitedWithCode(0), "");
}

}  // namespace
