// Cost of a received fax on its way to the Inbox: the whole conversion of a
// standard page, a fine page and a two-page fine document to JPEG files, against
// the floor the libraries set for the same work (libtiff decodes the page, the
// same nearest scaling to 200 dpi, libjpeg encodes those rows into a file); the
// gray reduction alone; and the peak memory of a 20-page fax against a 1-page
// one. After the timings it prints conversion / floor from this run. The
// conversion's waits (412 ms a page) run on the test clock here, so they are not
// counted; times are CPU times.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <tiffio.h>

#include "faxserver/page_images.h"
#include "platform/win/time.h"
#include "tests/neighbours/faxserver/kdwtif/fax_fixture.h"

namespace {

// A page that looks like typed text: lines of glyph-sized marks.
kdwfix::FaxPage TextPage(bool fine) {
  kdwfix::FaxPage page;
  const std::uint32_t h = fine ? 2287 : 1143;
  const std::uint32_t lineStep = fine ? 56 : 28, glyph = fine ? 36 : 18;
  std::mt19937 rng(42);
  std::vector<std::uint32_t> noise(1 << 16);
  for (auto& n : noise) n = rng();
  page.bits = kdwfix::MakeBitmap(1728, h, [&](std::uint32_t x, std::uint32_t y) {
    if (x < 100 || x > 1628 || y < 150 || y > h - 150) return false;
    if (y % lineStep >= glyph) return false;
    const std::uint32_t cell = (x / 3) * 131 + (y * 2 / (fine ? 6 : 3)) * 977;
    return (noise[cell & 0xFFFF] & 3) == 0 && (x / 20) % 6 != 5;
  });
  page.xres = 204;
  page.yres = fine ? 196 : 98;
  return page;
}

enum Doc { kStandard, kFine, kFineTwo, kFineTwenty, kDocs };
const char* const kDocNames[kDocs] = {"standard page", "fine page", "two fine pages", "twenty fine pages"};

struct Fixture {
  std::string dir;
  std::string docs[kDocs];
  Fixture() {
    dir = (std::filesystem::temp_directory_path() / "kdwbench-XXXXXX").string();
    if (!mkdtemp(dir.data())) std::abort();
    const kdwfix::FaxPage standard = TextPage(false), fine = TextPage(true);
    const std::vector<kdwfix::FaxPage> pages[kDocs] = {
        {standard}, {fine}, {fine, fine}, std::vector<kdwfix::FaxPage>(20, fine)};
    for (int d = 0; d < kDocs; ++d) {
      docs[d] = dir + "/doc" + std::to_string(d) + ".tif";
      if (!kdwfix::WriteFaxTiff(docs[d], pages[d], kdwfix::Coding::kG4)) std::abort();
    }
    win::testclock::Enable(1700000000000LL, 1000);
  }
  ~Fixture() {
    win::testclock::Disable();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  std::string Pattern() const { return dir + "/Image%03d.jpg"; }
};

Fixture& Files() {
  static Fixture f;
  return f;
}

void BM_ConvertTiffToJpegPages(benchmark::State& state) {
  const std::string& tif = Files().docs[state.range(0)];
  const std::string pattern = Files().Pattern();
  for (auto _ : state) {
    int err = 0;
    if (!ConvertTiffToJpegPages(tif.c_str(), pattern.c_str(), 200, &err)) state.SkipWithError("conversion failed");
  }
  state.SetLabel(kDocNames[state.range(0)]);
}
BENCHMARK(BM_ConvertTiffToJpegPages)->Arg(kStandard)->Arg(kFine)->Arg(kFineTwo)->Unit(benchmark::kMillisecond);

// ---- the floor

// Source index for each destination index at pixel centres, as the imaging
// library's nearest scaling takes them.
std::vector<std::uint32_t> NearestMap(std::uint32_t from, std::uint32_t to) {
  std::vector<std::uint32_t> map(to);
  for (std::uint32_t i = 0; i < to; ++i) map[i] = static_cast<std::uint32_t>((2ull * i + 1) * from / (2ull * to));
  return map;
}
std::uint32_t To200(std::uint32_t pixels, float dpi) {
  const auto from = static_cast<std::uint32_t>(dpi + 0.5f);
  return static_cast<std::uint32_t>((static_cast<std::uint64_t>(pixels) * 200 + from / 2) / from);
}

// One page of the open TIFF to a gray JPEG file at 200 x 200 dpi: every row
// decoded by libtiff, scaled by the nearest pixel straight to gray, and encoded.
bool FloorPage(TIFF* t, const std::string& jpegPath) {
  std::uint32_t w = 0, h = 0;
  float xres = 0, yres = 0;
  TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
  TIFFGetField(t, TIFFTAG_XRESOLUTION, &xres);
  TIFFGetField(t, TIFFTAG_YRESOLUTION, &yres);
  const std::uint32_t outW = To200(w, xres), outH = To200(h, yres);
  const std::vector<std::uint32_t> cols = NearestMap(w, outW), rows = NearestMap(h, outH);
  std::vector<unsigned char> line(static_cast<std::size_t>(TIFFScanlineSize(t))), gray(outW);
  FILE* f = std::fopen(jpegPath.c_str(), "wb");
  if (!f) return false;
  jpeg_compress_struct cinfo;
  jpeg_error_mgr jerr;
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_compress(&cinfo);
  jpeg_stdio_dest(&cinfo, f);
  cinfo.image_width = outW;
  cinfo.image_height = outH;
  cinfo.input_components = 1;
  cinfo.in_color_space = JCS_GRAYSCALE;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 75, TRUE);
  cinfo.write_JFIF_header = TRUE;
  cinfo.density_unit = 1;
  cinfo.X_density = cinfo.Y_density = 200;
  jpeg_start_compress(&cinfo, TRUE);
  std::int64_t decoded = -1;
  for (std::uint32_t y = 0; y < outH; ++y) {
    if (static_cast<std::int64_t>(rows[y]) != decoded) {
      while (decoded < static_cast<std::int64_t>(rows[y])) TIFFReadScanline(t, line.data(), ++decoded, 0);
      for (std::uint32_t x = 0; x < outW; ++x) gray[x] = (line[cols[x] >> 3] >> (7 - (cols[x] & 7))) & 1 ? 0 : 255;
    }
    JSAMPROW row = gray.data();
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return std::fclose(f) == 0;
}

bool FloorDocument(const std::string& tif, const std::string& dir) {
  TIFF* t = TIFFOpen(tif.c_str(), "r");
  if (!t) return false;
  bool ok = true;
  int page = 0;
  do {
    char name[32];
    std::snprintf(name, sizeof name, "/Floor%03d.jpg", page++);
    ok = FloorPage(t, dir + name) && ok;
  } while (TIFFReadDirectory(t));
  TIFFClose(t);
  return ok;
}

void BM_Floor(benchmark::State& state) {
  const std::string& tif = Files().docs[state.range(0)];
  for (auto _ : state)
    if (!FloorDocument(tif, Files().dir)) state.SkipWithError("floor failed");
  state.SetLabel(kDocNames[state.range(0)]);
}
BENCHMARK(BM_Floor)->Arg(kStandard)->Arg(kFine)->Arg(kFineTwo)->Unit(benchmark::kMillisecond);

// The reduction of the resampled fine page (1694 x 2334) at factor 1 and 2.
void BM_ShrinkBilevelToGray(benchmark::State& state) {
  const int factor = static_cast<int>(state.range(0));
  const int sw = 1694, sh = 2334, dw = sw / factor, dh = sh / factor;
  const int ss = (sw + 31) / 32 * 4, ds = (8 * dw + 31) / 32 * 4;
  kdwfix::Bitmap bits = TextPage(true).bits;
  std::vector<unsigned char> src(static_cast<std::size_t>(ss) * sh), dst(static_cast<std::size_t>(ds) * dh);
  for (int y = 0; y < sh; ++y)
    for (int x = 0; x < sw; ++x)
      if (bits.At(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y % 2287)))
        src[static_cast<std::size_t>(y) * ss + x / 8] |= static_cast<unsigned char>(0x80 >> (x % 8));
  for (auto _ : state) {
    benchmark::DoNotOptimize(ShrinkBilevelToGray(dst.data(), dw, dh, ds, src.data(), sw, sh, ss));
    benchmark::ClobberMemory();
  }
  state.SetLabel(factor == 1 ? "200 dpi" : "100 dpi");
}
BENCHMARK(BM_ShrinkBilevelToGray)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// ---- ratios and memory

// Keeps the CPU time of each benchmark (the median of its repetitions, when
// repeated), by name, beside the usual console output.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      const std::string name = r.run_name.function_name + "/" + r.run_name.args;
      if (r.run_type == Run::RT_Iteration && !cpu_.count(name)) cpu_[name] = r.GetAdjustedCPUTime();
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median") cpu_[name] = r.GetAdjustedCPUTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void PrintRatios() const {
    std::printf("\nconversion / floor (CPU time, medians of this run):\n");
    for (int d = kStandard; d <= kFineTwo; ++d) {
      auto c = cpu_.find("BM_ConvertTiffToJpegPages/" + std::to_string(d));
      auto f = cpu_.find("BM_Floor/" + std::to_string(d));
      if (c == cpu_.end() || f == cpu_.end() || f->second <= 0) continue;
      std::printf("  %-16s %6.2f ms / %6.2f ms = %.2f\n", kDocNames[d], c->second, f->second, c->second / f->second);
    }
  }

 private:
  std::map<std::string, double> cpu_;
};

long StatusKb(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string k;
  long v = -1;
  while (in >> k) {
    if (k == key) {
      in >> v;
      return v;
    }
    in.ignore(1 << 12, '\n');
  }
  return -1;
}

std::string Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Whether the floor did the same work: its pages equal the conversion's.
bool SameOutput() {
  int err = 0;
  const std::string& dir = Files().dir;
  if (!ConvertTiffToJpegPages(Files().docs[kFineTwo].c_str(), Files().Pattern().c_str(), 200, &err) ||
      !FloorDocument(Files().docs[kFineTwo], dir))
    return false;
  for (const char* n : {"000", "001"}) {
    const std::string page = Bytes(dir + "/Image" + n + ".jpg");
    if (page.empty() || page != Bytes(dir + "/Floor" + n + ".jpg")) return false;
  }
  return true;
}

// Run as "--peak-of TIFF OUTPATTERN" in a fresh process: prints the peak
// resident memory (KiB) of one conversion above what the process held before.
int MeasurePeak(const char* tif, const char* pattern) {
  win::testclock::Enable(1700000000000LL, 1000);
  const long before = StatusKb("VmRSS:");
  int err = 0;
  if (!ConvertTiffToJpegPages(tif, pattern, 200, &err)) return 1;
  std::printf("%ld\n", StatusKb("VmHWM:") - before);
  return 0;
}

// The peak of a conversion in a process of its own, so that no memory an
// earlier run left behind is reused; -1 when it cannot be measured.
long PeakKb(const std::string& tif) {
  const std::string cmd = "'" + std::filesystem::read_symlink("/proc/self/exe").string() + "' --peak-of '" + tif +
                          "' '" + Files().Pattern() + "'";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return -1;
  long kb = -1;
  if (std::fscanf(p, "%ld", &kb) != 1) kb = -1;
  return pclose(p) == 0 ? kb : -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--peak-of") return MeasurePeak(argv[2], argv[3]);
  // Repetitions in random order, so that a busy moment of the machine does not
  // fall on one side of a ratio; flags given on the command line come after and win.
  std::vector<char*> args(argv, argv + argc);
  std::string defaults[] = {"--benchmark_repetitions=7", "--benchmark_enable_random_interleaving=true",
                            "--benchmark_display_aggregates_only=true"};
  args.insert(args.begin() + 1, {defaults[0].data(), defaults[1].data(), defaults[2].data()});
  int n = static_cast<int>(args.size());
  args.push_back(nullptr);
  benchmark::Initialize(&n, args.data());
  if (benchmark::ReportUnrecognizedArguments(n, args.data())) return 1;
  Files();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  std::printf("  the floor writes the same bytes as the conversion: %s\n", SameOutput() ? "yes" : "NO");
  const long one = PeakKb(Files().docs[kFine]), twenty = PeakKb(Files().docs[kFineTwenty]);
  std::printf("\npeak memory of a conversion (above the start):\n  1 fine page    %7.1f MB\n"
              "  20 fine pages  %7.1f MB\n",
              one / 1024.0, twenty / 1024.0);
  benchmark::Shutdown();
  return 0;
}
