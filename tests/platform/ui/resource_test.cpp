/*
 * Checks the resource layer. String resources are loaded by id through CString and LoadStringA,
 * with escapes decoded and text cut to the buffer. Bitmaps are found by integer id or a "#number"
 * name and read as a DIB, and the test bundle's self-check must report no problems.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/ui/cstring.h"
#include "platform/ui/resource.h"

namespace {

TEST(ResourceStrings, LoadByIdAsCp932WithEscapes) {
  CString s;
  ASSERT_TRUE(s.LoadString(9001));
  EXPECT_EQ(s, "一行目\n二行目\t\"引用\"\\");
  EXPECT_FALSE(s.LoadString(1));
  // A failed load keeps the previous text.
  EXPECT_EQ(s, "一行目\n二行目\t\"引用\"\\");  // unchanged on failure
  char buf[8];
  // Cut to the buffer: 7 bytes and a NUL ("UIテスト" is 2 + 4 x 2 bytes).
  EXPECT_EQ(LoadStringA(AfxGetInstanceHandle(), 9000, buf, sizeof buf), 7);
  EXPECT_EQ(std::string(buf), std::string("UIテスト").substr(0, 7));
  // A missing id returns 0 and leaves an empty string in the buffer.
  EXPECT_EQ(LoadStringA(AfxGetInstanceHandle(), 12345, buf, sizeof buf), 0);
  EXPECT_EQ(buf[0], '\0');
}

TEST(ResourceBitmaps, FoundAsTheirDibByIntegerOrHashName) {
  HRSRC r = FindResourceA(nullptr, MAKEINTRESOURCEA(9100), RT_BITMAP);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(FindResourceA(nullptr, "#9100", RT_BITMAP), r);
  auto* dib = static_cast<const unsigned char*>(LockResource(LoadResource(nullptr, r)));
  ASSERT_NE(dib, nullptr);
  // BITMAPINFOHEADER: its size (40) first, the bit count at offset 14.
  EXPECT_EQ(dib[0], 40);
  // The bit count is read as a little-endian 16-bit value and must be 8.
  EXPECT_EQ(dib[14] | (dib[15] << 8), 8);
  EXPECT_GT(SizeofResource(nullptr, r), 40u);
  EXPECT_EQ(FindResourceA(nullptr, MAKEINTRESOURCEA(4242), RT_BITMAP), nullptr);
  EXPECT_EQ(FindResourceA(nullptr, "#x", RT_BITMAP), nullptr);
}

TEST(Resources, TheTestBundleHasNoProblems) {
  EXPECT_TRUE(ui::ResourceProblems().empty());
  EXPECT_NE(ui::FindIconFile(9200), nullptr);
  EXPECT_FALSE(ui::ResourceFilesEndingWith(".xrc").empty());
}

}  // namespace
