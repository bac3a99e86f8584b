// Page images: the packed-DIB layout and its checks.
#include <cstdlib>
#include <cstring>

#include "neighbours/faxserver/kdwtif/image.h"

namespace kdwtif {
namespace {

// Builds and checks page images held as packed DIBs: a 40-byte little-endian header, a palette of
// four-byte entries, then rows stored bottom first and padded to four bytes. ViewDib parses an
// existing block into a Dib view that points into it, rejecting anything outside the library's
// layout. NewDib allocates a fresh block, writes the header fields that ViewDib reads, and fills
// in the palette. Both use CheckSize, Stride and FullPalette, so their size rules match.
std::uint32_t Get32(const BYTE* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
std::uint16_t Get16(const BYTE* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
void Put32(BYTE* p, std::uint32_t v) {
  p[0] = static_cast<BYTE>(v);
  p[1] = static_cast<BYTE>(v >> 8);
  p[2] = static_cast<BYTE>(v >> 16);
  p[3] = static_cast<BYTE>(v >> 24);
}
void Put16(BYTE* p, std::uint16_t v) {
  p[0] = static_cast<BYTE>(v);
  p[1] = static_cast<BYTE>(v >> 8);
}

// Number of palette entries for a depth: 2 for 1 bit, 256 for 8 bits, and none for 24-bit colour,
// which stores its pixels directly.
int FullPalette(int bpp) { return bpp == 1 ? 2 : bpp == 8 ? 256 : 0; }

void SetEntry(BYTE* e, int v) {
  e[0] = e[1] = e[2] = static_cast<BYTE>(v);
  e[3] = 0;
}

}  // namespace

// Entries are stored blue, green, red, so e[2] is red. The index is not range-checked, so the
// caller must keep it below paletteCount.
int Dib::Gray(int index) const {
  const BYTE* e = palette + 4 * index;
  return Luma(e[2], e[1], e[0]);
}

// A zero side is an argument error, not a limit. The product is reached only after both sides are
// within KDWTIF_MAX_SIDE.
int CheckSize(std::uint64_t w, std::uint64_t h) {
  if (w == 0 || h == 0) return KDWTIF_ST_ARGUMENT;
  if (w > KDWTIF_MAX_SIDE || h > KDWTIF_MAX_SIDE || w * h > KDWTIF_MAX_PIXELS) return KDWTIF_ST_LIMIT;
  return KDWTIF_ST_OK;
}

// Bytes per row, rounded up to a multiple of four. For example, 1728 pixels at 1 bit give
// (1728+31)/32*4 = 216 bytes, and 100 pixels at 24 bits give (2400+31)/32*4 = 300 bytes.
std::size_t Stride(DWORD w, int bpp) {
  return static_cast<std::size_t>((static_cast<std::uint64_t>(w) * bpp + 31) / 32 * 4);
}

WORD KindOf(int bpp) {
  return bpp == 1 ? KDWTIF_KIND_BILEVEL : bpp == 8 ? KDWTIF_KIND_GRAY : KDWTIF_KIND_COLOR;
}

// Header fields are read by offset: size at 0, width at 4, height at 8, planes at 12, bit count at
// 14, compression at 16, colours used at 32. A negative height, meaning top-down rows, is rejected
// along with the other nonpositive sizes, so Line can assume bottom-up storage. The view does not
// own the block, and only the header is read.
bool ViewDib(const void* image, Dib* out) {
  if (!image) return false;
  BYTE* p = static_cast<BYTE*>(const_cast<void*>(image));
  if (Get32(p) != kHeaderSize) return false;
  std::int32_t w = static_cast<std::int32_t>(Get32(p + 4));
  std::int32_t h = static_cast<std::int32_t>(Get32(p + 8));
  int bpp = Get16(p + 14);
  if (w <= 0 || h <= 0 || CheckSize(static_cast<std::uint64_t>(w), static_cast<std::uint64_t>(h)) != 0)
    return false;
  if (Get16(p + 12) != 1 || Get32(p + 16) != 0) return false;
  if (bpp != 1 && bpp != 8 && bpp != 24) return false;
  std::uint32_t used = Get32(p + 32);
  int count = FullPalette(bpp);
  // Colours used may be 0, meaning a full palette, or exactly the full count. A shorter palette is
  // rejected because bits is placed after a full one.
  if (used != 0 && used != static_cast<std::uint32_t>(count)) return false;
  Dib d;
  d.base = p;
  d.width = static_cast<DWORD>(w);
  d.height = static_cast<DWORD>(h);
  d.bpp = bpp;
  d.stride = Stride(d.width, bpp);
  d.palette = p + kHeaderSize;
  d.paletteCount = count;
  // Pixels start at offset 48 for 1 bit, 1064 for 8 bits and 40 for 24 bits.
  d.bits = d.palette + 4 * count;
  *out = d;
  return true;
}

int NewDib(DWORD w, DWORD h, int bpp, DWORD xdpi, DWORD ydpi, const Dib* paletteFrom, Block* out, bool zeroed) {
  if (int st = CheckSize(w, h)) return st;
  int count = FullPalette(bpp);
  std::uint64_t total = kHeaderSize + 4ull * count + static_cast<std::uint64_t>(Stride(w, bpp)) * h;
  // The size is capped at 2^31-1 because it is passed to my_malloc as an int.
  if (total > 0x7FFFFFFFull) return KDWTIF_ST_LIMIT;
  // my_malloc zeroes; a block that is about to be written whole need not be.
  // Both come from the C heap, so my_free releases either.
  BYTE* p = static_cast<BYTE*>(zeroed ? my_malloc(static_cast<int>(total)) : std::malloc(total));
  if (!p) return KDWTIF_ST_MEMORY;
  // Only the header is cleared here, so compression and colours used read back as 0.
  std::memset(p, 0, kHeaderSize);
  Put32(p, kHeaderSize);
  Put32(p + 4, w);
  Put32(p + 8, h);
  Put16(p + 12, 1);
  Put16(p + 14, static_cast<std::uint16_t>(bpp));
  Put32(p + 20, static_cast<std::uint32_t>(Stride(w, bpp) * h));
  // Resolution is stored in pixels per metre: 204 dpi gives 204*10000/254 = 8031.
  Put32(p + 24, static_cast<std::uint32_t>(static_cast<std::uint64_t>(xdpi) * 10000 / 254));
  Put32(p + 28, static_cast<std::uint32_t>(static_cast<std::uint64_t>(ydpi) * 10000 / 254));
  BYTE* pal = p + kHeaderSize;
  // A palette is copied only from an image of the same depth. A 24-bit image has no palette, so
  // nothing is written for it.
  if (paletteFrom && paletteFrom->bpp == bpp && count > 0) {
    std::memcpy(pal, paletteFrom->palette, 4u * count);
  } else if (bpp == 1) {
    SetEntry(pal, 255);
    SetEntry(pal + 4, 0);
  } else {
    for (int k = 0; k < count; ++k) SetEntry(pal + 4 * k, k);
  }
  // Ownership passes to out, and reset frees any block out held before.
  out->reset(p);
  return KDWTIF_ST_OK;
}

// Compares the brightness of the two entries instead of assuming entry 0 is white, so a copied
// palette with black first gives 1.
int WhiteBit(const Dib& d) { return d.Gray(1) > d.Gray(0) ? 1 : 0; }

}  // namespace kdwtif
