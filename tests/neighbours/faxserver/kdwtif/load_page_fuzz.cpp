// Loading pages from arbitrary bytes: the file query, the page load and the page
// operations must fail cleanly or give pages within the bounds, never crash.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "faxapi/kdw_tif.h"
#include "tests/support/fuzz_temp.h"

namespace {

const std::string& InputPath() {
  // Built once per process; every input overwrites this same file.
  static const std::string path = kdwtest::FuzzTempDir() + "/in";
  return path;
}

void Check(bool ok) {
  // Traps so that the fuzzer records any broken rule as a crash.
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& path = InputPath();
  // O_TRUNC drops the previous input's bytes.
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) return 0;
  bool written = write(fd, data, size) == static_cast<ssize_t>(size);
  close(fd);
  if (!written) return 0;

  KdwTifFileInfo info{};
  // Inputs that are not a readable image stop here.
  if (!KdwTifGetFileInfo(path.c_str(), &info, nullptr)) return 0;
  Check(info.format != KDWTIF_FORMAT_NONE && info.pageCount > 0 && info.pageCount <= KDWTIF_MAX_PAGES);
  // The type query must agree with the info query.
  Check(KdwTifGetFileType(path.c_str()) == info.format);
  // At most 8 pages are loaded, to keep each run short.
  if (info.pageCount > 8) return 0;

  std::vector<KdwTifPage> records(info.pageCount);
  // One extra slot stays null and ends the array.
  std::vector<KdwTifPage*> pages(records.size() + 1, nullptr);
  for (std::size_t i = 0; i < records.size(); ++i) pages[i] = &records[i];
  if (!KdwTifLoadPages(path.c_str(), pages.data(), 0, 0, 0, nullptr)) {
    // A failed load must leave every record without an image.
    for (const KdwTifPage& r : records) Check(r.image == nullptr);
    return 0;
  }
  for (KdwTifPage& p : records) {
    Check(p.image != nullptr && p.width > 0 && p.height > 0 && p.width <= KDWTIF_MAX_SIDE &&
          p.height <= KDWTIF_MAX_SIDE);
    // The page operations run only on pages of at most 2^18 = 262144 pixels; they may fail, but
    // the page must keep an image.
    if (static_cast<std::uint64_t>(p.width) * p.height <= (1u << 18)) {
      KdwTifConvertPageToBilevel(&p, 1, nullptr);
      KdwTifRotatePage(&p, 0, nullptr);
      KdwTifResamplePage(&p, static_cast<int>(p.xdpi / 2), static_cast<int>(p.ydpi), nullptr);
      // size % 3 picks width class 0, 1 or 2.
      KdwTifSetPageWidthClass(&p, static_cast<int>(size % 3), nullptr);
      Check(p.image != nullptr);
    }
    KdwTifFreePage(&p);
    // Freeing must clear the image pointer.
    Check(p.image == nullptr);
  }
  return 0;
}
