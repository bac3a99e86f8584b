/*
 * Tests for NormalizeTiffResolution and NormalizeTiffForSend, which rewrite a fax TIFF in place.
 * Each test writes a document with the kdwfix fixture and runs the call. It then reads back every
 * page's size and resolution through kdwfix::LoadAll, and byte and inode comparisons show whether
 * the file was replaced. Failure tests check that the document keeps its bytes and that no second
 * file is left in the folder.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "faxserver/page_images.h"
#include "tests/neighbours/faxserver/kdwtif/fax_fixture.h"
#include "tests/support/test_support.h"

namespace {

using kdwfix::Bitmap;
using kdwfix::Coding;
using kdwfix::FaxPage;

// unit 2, the TIFF inch unit, is written when a resolution is given; both resolutions zero write
// unit 0.
FaxPage Page(std::uint32_t w, std::uint32_t h, float x, float y) {
  FaxPage p;
  p.bits = kdwfix::TestPattern(w, h);
  p.xres = x;
  p.yres = y;
  p.unit = x == 0 && y == 0 ? 0 : 2;
  return p;
}

// Width, height and x and y dpi of one loaded page; the defaulted == lets whole vectors be
// compared, and operator<< prints a failing one.
struct PageState {
  DWORD w, h, x, y;
  bool operator==(const PageState&) const = default;
};
std::ostream& operator<<(std::ostream& os, const PageState& s) {
  return os << s.w << "x" << s.h << " at " << s.x << "x" << s.y;
}

// An unloadable file gives an empty vector, which compares unequal to any expected page list.
std::vector<PageState> States(const std::string& path) {
  std::vector<PageState> out;
  auto pages = kdwfix::LoadAll(path);
  if (!pages) return out;
  for (int i = 0; i < pages->count(); ++i) {
    const KdwTifPage& p = (*pages)[i];
    out.push_back({p.width, p.height, p.xdpi, p.ydpi});
  }
  return out;
}

// Gives 0 if stat fails, since st starts zeroed; a changed inode shows the file was replaced even
// when its bytes came out the same.
ino_t Inode(const std::string& path) {
  struct stat st {};
  stat(path.c_str(), &st);
  return st.st_ino;
}

// Counts every entry, so a left-over temporary file would raise it above 1.
std::size_t FileCount(const std::string& dir) {
  return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(dir), {}));
}

TEST(NormalizeTiffResolution, ResolutionsTheFaxServerDoesNotSend) {
  kdwtest::TempDir dir;
  // Pages go to 200 dpi across and 100, 200 or 400 down. 204 x 196 gives 1728*200/204 = 1694
  // columns and 1000*200/196 = 1020.4, rounded to 1020 rows. 150 down becomes 100 with
  // 1000*100/150 = 667 rows, and 330 becomes 400 with 1212. Pages at 200 x 100, 200 x 200, 200 x
  // 400 or with no resolution are not rewritten.
  struct Case {
    float x, y;
    bool rewritten;
    PageState after;
  } cases[] = {
      {200, 200, false, {1728, 1000, 200, 200}},
      {204, 196, true, {1694, 1020, 200, 200}},
      {300, 300, true, {1152, 667, 200, 200}},
      {200, 150, true, {1728, 667, 200, 100}},
      {72, 330, true, {4800, 1212, 200, 400}},
      {0, 0, false, {1728, 1000, 0, 0}},
      {200, 400, false, {1728, 1000, 200, 400}},
      {200, 100, false, {1728, 1000, 200, 100}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "x" << c.y);
    const std::string path = dir / "doc.KDD";
    ASSERT_TRUE(kdwfix::WriteFaxTiff(path, {Page(1728, 1000, c.x, c.y)}, Coding::kG4));
    const std::string before = kdwtest::ReadFileBytes(path);
    const ino_t inode = Inode(path);
    NormalizeTiffResolution(path.c_str());
    EXPECT_EQ(States(path), std::vector<PageState>{c.after});
    // Rewritten means either the bytes changed or the path now names a file with a new inode.
    EXPECT_EQ(kdwtest::ReadFileBytes(path) != before || Inode(path) != inode, c.rewritten);
    EXPECT_EQ(FileCount(dir.path()), 1u) << "no temporary file is left";
  }
}

TEST(NormalizeTiffResolution, MixedDocumentKeepsItsGoodPagesBitForBit) {
  kdwtest::TempDir dir;
  const std::string path = dir / "doc.KDD";
  FaxPage first = Page(1728, 900, 200, 200);
  // The 204 x 98 page becomes 1694 columns and 900*100/98 = 918.4, rounded to 918 rows, at 200 x
  // 100.
  ASSERT_TRUE(kdwfix::WriteFaxTiff(path, {first, Page(1728, 900, 204, 98), Page(1728, 900, 200, 100)}, Coding::kG3_1D));
  NormalizeTiffResolution(path.c_str());
  EXPECT_EQ(States(path), (std::vector<PageState>{{1728, 900, 200, 200}, {1694, 918, 200, 100}, {1728, 900, 200, 100}}));
  auto pages = kdwfix::LoadAll(path);
  ASSERT_TRUE(pages);
  // The first page needed no change and keeps its exact bits.
  EXPECT_TRUE(kdwfix::PageBits((*pages)[0]) == first.bits);
  kdwfix::TiffFields f;
  ASSERT_TRUE(kdwfix::ReadTiffFields(path, 1, &f));
  // Compression code 4 shows the rewritten page is stored in Group 4, though the source used 1D
  // coding.
  EXPECT_EQ(f.compression, 4) << "written as Group 4";
}

// Lets the process write files only up to limit bytes while it lives.
class FileSizeLimit {
 public:
  // SIGXFSZ is ignored so a write past the limit fails with an error instead of ending the
  // process; only the soft limit is lowered, so old_ can be put back.
  explicit FileSizeLimit(rlim_t limit) {
    getrlimit(RLIMIT_FSIZE, &old_);
    oldHandler_ = signal(SIGXFSZ, SIG_IGN);
    rlimit lim = old_;
    lim.rlim_cur = limit;
    setrlimit(RLIMIT_FSIZE, &lim);
  }
  // The limit is restored first, then the previous SIGXFSZ handler.
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &old_);
    signal(SIGXFSZ, oldHandler_);
  }

 private:
  rlimit old_{};
  sighandler_t oldHandler_;
};

TEST(NormalizeTiffResolution, FailedWriteLeavesTheDocument) {
  kdwtest::TempDir dir;
  const std::string path = dir / "doc.KDD";
  ASSERT_TRUE(kdwfix::WriteFaxTiff(path, {Page(1728, 2287, 204, 196), Page(1728, 2287, 204, 196)}, Coding::kG4));
  const std::string before = kdwtest::ReadFileBytes(path);
  ASSERT_GT(before.size(), 1024u);
  {
    FileSizeLimit limit(1024);  // the new document cannot be written whole
    NormalizeTiffResolution(path.c_str());
    // NormalizeTiffForSend with all three flags set is tried under the same limit.
    NormalizeTiffForSend(path.c_str(), 1, 1, 1);
  }
  EXPECT_EQ(kdwtest::ReadFileBytes(path), before);
  EXPECT_EQ(FileCount(dir.path()), 1u);
}

TEST(NormalizeTiffResolution, UnreadableDocumentsAreLeftAlone) {
  kdwtest::TempDir dir;
  const std::string path = dir / "doc.KDD";
  ASSERT_TRUE(kdwfix::WriteFaxTiff(path, {Page(1728, 900, 204, 98), Page(1728, 900, 204, 98)}, Coding::kG4));
  // Page 1 can no longer be decoded, so neither call may change the file.
  ASSERT_TRUE(kdwfix::CorruptStrip(path, 1));
  const std::string before = kdwtest::ReadFileBytes(path);
  NormalizeTiffResolution(path.c_str());
  NormalizeTiffForSend(path.c_str(), 0, 0, 1);
  EXPECT_EQ(kdwtest::ReadFileBytes(path), before);
  // A missing document produces no file.
  NormalizeTiffResolution((dir / "missing.KDD").c_str());
  EXPECT_EQ(FileCount(dir.path()), 1u);
}

TEST(NormalizeTiffForSend, MetricGivesFaxResolutionsAndWidthClasses) {
  kdwtest::TempDir dir;
  // Send normalisation gives 204 across, 98, 196 or 391 down, and widths of 1728, 2048 or 2432.
  // 200 x 200 gives 1000*196/200 = 980 rows; 200 x 330 maps to 391 with 1000*391/330 = 1184.8,
  // rounded to 1185.
  struct Case {
    std::uint32_t w;
    float x, y;
    PageState after;
  } cases[] = {
      {1728, 200, 200, {1728, 980, 204, 196}},  // class 0: 1763 resampled pixels cut to 1728
      {2048, 200, 200, {2048, 980, 204, 196}},  // class 1
      {2432, 200, 200, {2432, 980, 204, 196}},  // class 2
      {1728, 204, 98, {1728, 1000, 204, 98}},    // kept as it is
      {1000, 204, 391, {1728, 1000, 204, 391}},  // padded to A4
      {1728, 200, 100, {1728, 980, 204, 98}},
      {1728, 200, 330, {1728, 1185, 204, 391}},
      {1728, 0, 0, {1728, 1000, 204, 196}},     // unknown: class and rows as for 200, pixels kept
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << " at " << c.x << "x" << c.y);
    const std::string path = dir / "doc.KDD";
    ASSERT_TRUE(kdwfix::WriteFaxTiff(path, {Page(c.w, 1000, c.x, c.y)}, Coding::kG4));
    NormalizeTiffForSend(path.c_str(), 0, 0, 1);
    EXPECT_EQ(States(path), std::vector<PageState>{c.after});
  }
  // A page already at 204 x 98 keeps its pixels.
  const std::string path = dir / "kept.KDD";
  FaxPage page = Page(1728, 1000, 204, 98);
  ASSERT_TRUE(kdwfix::WriteFaxTiff(path, {page}, Coding::kG3_2D));
  NormalizeTiffForSend(path.c_str(), 0, 0, 1);
  auto pages = kdwfix::LoadAll(path);
  ASSERT_TRUE(pages);
  EXPECT_TRUE(kdwfix::PageBits((*pages)[0]) == page.bits);
}

TEST(NormalizeTiffForSend, RotateTurnsPortraitPagesAndFitTakesTheRest) {
  kdwtest::TempDir dir;
  // With rotate set, a portrait page at 200 x 200 is turned when it is short enough: 1000 x 1400
  // becomes 1400 x 1000. Fit scales a page to 1694 columns: 1694/1400 = 1.21 makes 1000 rows 1210,
  // and an unturned 2100-row page becomes 3557. At 204 dpi the page is only resampled:
  // 1000*200/204 = 980 and 1400*200/204 = 1373.
  struct Case {
    int rotate, fit;
    std::uint32_t w, h;
    float dpi;
    PageState after;
  } cases[] = {
      {1, 1, 1000, 1400, 200, {1400, 1000, 200, 200}},  // turned, not fitted
      {1, 1, 1400, 1000, 200, {1694, 1210, 200, 200}},  // landscape: fitted
      {1, 0, 1400, 1000, 200, {1400, 1000, 200, 200}},  // nothing to do, written all the same
      {1, 1, 1000, 2100, 200, {1694, 3557, 200, 200}},  // too tall to turn
      {1, 0, 1000, 1400, 204, {980, 1373, 200, 200}},   // turned only at 200 x 200 dpi
      {0, 1, 1000, 1400, 200, {1694, 2372, 200, 200}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rotate << c.fit << " " << c.w << "x" << c.h << " at " << c.dpi);
    const std::string path = dir / "doc.KDD";
    ASSERT_TRUE(kdwfix::WriteFaxTiff(path, {Page(c.w, c.h, c.dpi, c.dpi)}, Coding::kG4));
    NormalizeTiffForSend(path.c_str(), c.rotate, c.fit, 0);
    EXPECT_EQ(States(path), std::vector<PageState>{c.after});
  }
}

TEST(NormalizeTiffForSend, FailedPageOperationWritesNothing) {
  kdwtest::TempDir dir;
  const std::string path = dir / "doc.KDD";
  // The second page would need 20000 rows at fax resolution.
  ASSERT_TRUE(kdwfix::WriteFaxTiff(path, {Page(1728, 500, 200, 200), Page(1728, 1000, 204, 5)}, Coding::kG4));
  const std::string before = kdwtest::ReadFileBytes(path);
  NormalizeTiffForSend(path.c_str(), 0, 0, 1);
  EXPECT_EQ(kdwtest::ReadFileBytes(path), before);
  EXPECT_EQ(FileCount(dir.path()), 1u);
}

}  // namespace
