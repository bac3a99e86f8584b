// Reading the terms of use: as the file stands, bounded, whole characters only.
#include <gtest/gtest.h>

#include "dialogs/logic/terms_file.h"
#include "platform/win/path.h"
#include "tests/support/test_support.h"

namespace {

std::string Read(const kdwtest::TempDir& dir, const std::string& bytes, bool write = true) {
  std::string path = dir / "CRVLicense.txt";
  if (write) {
    EXPECT_TRUE(kdwtest::WriteFileBytes(path, bytes));
  }
  return ReadTermsText(win::FromNativePath(path));
}

TEST(TermsFile, TheTextComesAsItStandsUpToANulOrItsCap) {
  kdwtest::TempDir dir;
  EXPECT_EQ(Read(dir, "", false), "");  // missing
  EXPECT_EQ(Read(dir, ""), "");
  const std::string text = "第1条（適用）\r\n本規約は…\r\n";
  EXPECT_EQ(Read(dir, text), text);
  EXPECT_EQ(Read(dir, std::string("前\0後", 5)), "前");
  EXPECT_EQ(Read(dir, std::string("条") + '\x88'), "条");  // a lead byte without its trail byte
  std::string big(kMaxTermsBytes - 1, 'a');
  big += "条文";
  std::string shown = Read(dir, big);
  EXPECT_EQ(shown.size(), kMaxTermsBytes - 1);  // the character across the cap left out
  EXPECT_EQ(shown.back(), 'a');
}

}  // namespace
