// Inside the imaging library: page images as packed DIBs, the decoders and the
// page operations. Nothing outside the library includes this.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "faxapi/kdw_tif.h"
#include "faxapi/kdw_utl.h"

namespace kdwtif {

constexpr std::size_t kHeaderSize = 40;
constexpr std::uint64_t kMaxFileBytes = 256ull << 20;

struct BlockFree {
  void operator()(BYTE* p) const { my_free(p); }
};
// A page image: a my_malloc block holding a packed DIB.
using Block = std::unique_ptr<BYTE, BlockFree>;

// A checked view of one of the library's DIBs.
struct Dib {
  BYTE* base = nullptr;
  DWORD width = 0;
  DWORD height = 0;
  int bpp = 0;  // 1, 8 or 24
  std::size_t stride = 0;
  BYTE* palette = nullptr;  // blue, green, red, 0 per entry
  int paletteCount = 0;
  BYTE* bits = nullptr;

  // Row y counted from the top of the image (rows are stored bottom first).
  BYTE* Line(DWORD y) const { return bits + stride * (height - 1 - y); }
  int Gray(int index) const;  // luminance of a palette entry, 0..255
};

// Reads the header of an image block; false when it is not a DIB of the
// library's layout (40-byte header, bottom-up, 1/8/24 bits, sizes in bounds).
bool ViewDib(const void* image, Dib* out);

// KDWTIF_ST_OK when a w x h image is within the bounds.
int CheckSize(std::uint64_t w, std::uint64_t h);
std::size_t Stride(DWORD w, int bpp);
WORD KindOf(int bpp);
// Luminance of a colour, 0..255.
inline int Luma(int r, int g, int b) { return (299 * r + 587 * g + 114 * b) / 1000; }

// A new image, its pixels zeroed unless the caller writes every byte of every
// row itself (zeroed false). The palette is copied from paletteFrom when given
// (same depth), else bilevel: 0 white, 1 black; gray: entry k is gray k.
int NewDib(DWORD w, DWORD h, int bpp, DWORD xdpi, DWORD ydpi, const Dib* paletteFrom, Block* out,
           bool zeroed = true);
// Bit value (0 or 1) that is white on a bilevel image: the brighter entry.
int WhiteBit(const Dib& d);

// A decoded page.
struct Page {
  Block image;
  WORD kind = 0;
  DWORD width = 0;
  DWORD height = 0;
  DWORD xdpi = 0;
  DWORD ydpi = 0;
};

// What a file holds, without decoding its pixels.
struct Summary {
  WORD format = KDWTIF_FORMAT_NONE;
  WORD encoding = KDWTIF_ENC_OTHER;
  WORD kind = 0;
  int pages = 0;
  DWORD xdpi = 0;
  DWORD ydpi = 0;
};

// The whole of a file named by a CP932 path: only regular files up to
// kMaxFileBytes, opened shared with readers only (a file another program
// holds does not open, as on the platform).
int ReadWholeFile(const char* path, std::string* bytes);

int Probe(const std::string& bytes, Summary* out);
// Decodes every page in order, handing each to sink; stops at the first
// failure (of the decoder or of sink, whose status is returned).
using PageSink = std::function<int(Page&)>;
int Decode(const std::string& bytes, const PageSink& sink);

// Closes a writer; keep false (or any failed write) removes the file. 1 when
// the file was completed and kept.
int CloseWriter(KdwTifWriter writer, bool keep);

// Page operations on images; each makes a new image.
int MakeBilevel(const Dib& src, DWORD xdpi, DWORD ydpi, Block* out);
int Scale(const Dib& src, DWORD w, DWORD h, DWORD xdpi, DWORD ydpi, Block* out);
int RotateClockwise(const Dib& src, DWORD xdpi, DWORD ydpi, Block* out);
int SetWidth(const Dib& src, DWORD w, DWORD xdpi, DWORD ydpi, Block* out);

}  // namespace kdwtif
