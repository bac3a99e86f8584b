/*
 * Tests the CString class and the CUIntArray container. The CString cases check that searching,
 * case folding, replacing, removing, trimming and reversing treat a two-byte character as one
 * unit, so a trail byte that equals an ASCII letter or a backslash is never matched or changed.
 * Other cases check that extracting pieces clamps positions that fall outside the text, that
 * Format grows for long output, and that ReleaseBuffer takes the length from the terminator or
 * from an explicit count. The array case checks that indexes out of range are ignored, except by
 * SetAtGrow.
 */
#include <gtest/gtest.h>

#include "platform/ui/collections.h"
#include "platform/ui/cstring.h"

namespace {

// "ア" is 0x83 0x41 (its trail byte is 'A'); "ヂ" is 0x83 0x61 ('a');
// "ソ" is 0x83 0x5C (its trail byte is '\').
const char* const kA = "ア";
const char* const kDi = "ヂ";
const char* const kSo = "ソ";

TEST(CString, TrailBytesAreNeverMatchedOrFolded) {
  ASSERT_EQ(static_cast<unsigned char>(kA[1]), 0x41);
  ASSERT_EQ(static_cast<unsigned char>(kDi[1]), 0x61);
  CString so = CString(kSo) + "\\x";
  // The bytes are kSo's two bytes, then '\\', then 'x', so the real backslash is at index 2 and
  // the trail byte at index 1 is skipped.
  EXPECT_EQ(so.Find('\\'), 2);
  EXPECT_EQ(so.ReverseFind('\\'), 2);
  EXPECT_EQ(so.FindOneOf("\\"), 2);
  EXPECT_EQ(CString(kA).Find('A'), -1);
  EXPECT_EQ(CString(kA).Find("A"), -1);
  // A naive fold would make these equal.
  EXPECT_NE(CString(kA).CompareNoCase(kDi), 0);
  // Only the single-byte 'x'/'X' and 'Y'/'y' fold; the two-byte character in the middle compares
  // byte for byte.
  EXPECT_EQ(CString(std::string("x") + kA + "Y").CompareNoCase((std::string("X") + kA + "y").c_str()), 0);
  CString upper(kDi);
  upper.MakeUpper();
  // Folding the trail 'a' would turn kDi into kA, so the string must stay unchanged.
  EXPECT_EQ(upper, kDi);
  CString lower = CString(kA) + "ABC";
  lower.MakeLower();
  EXPECT_EQ(lower, CString(kA) + "abc");
  CString rep = CString(kSo) + "\\" + kSo;
  EXPECT_EQ(rep.Replace('\\', '/'), 1);
  EXPECT_EQ(rep, CString(kSo) + "/" + kSo);
  CString rm = CString(kSo) + "\\";
  EXPECT_EQ(rm.Remove('\\'), 1);
  EXPECT_EQ(rm, kSo);
  // Trimming stops at a two-byte character whose trail byte looks like the set.
  CString t = CString(kSo);
  // The backslash here is kSo's trail byte, so nothing is trimmed.
  t.TrimRight('\\');
  EXPECT_EQ(t, kSo);
  CString rev = CString("a") + kSo;
  rev.MakeReverse();
  EXPECT_EQ(rev, CString(kSo) + "a");
}

TEST(CString, SearchesAtCharacterBoundaries) {
  // "%1" after a two-byte character, and a quoted "%1" as a registered command holds it.
  CString cmd = CString("\"C:\\") + kSo + "\\app.exe\" \"%1\" -x";
  // The length is 4 + 2 + 9 + 1 + 4 + 3 = 23, so the quoted "%1" starts at 16.
  EXPECT_EQ(cmd.Find("\"%1\""), cmd.GetLength() - 7);
  EXPECT_EQ(cmd.Find("%1", cmd.Find("%1") + 1), -1);
  EXPECT_EQ(cmd.Find("nothing"), -1);
  // The closing quote after app.exe is at 14: backslash at 6, "app.exe" at 7 to 13.
  EXPECT_EQ(cmd.Find('"', 1), 14);
  CString r = CString(kSo) + "ab" + kSo + "ab";
  EXPECT_EQ(r.Replace("ab", "c"), 2);
  EXPECT_EQ(r, CString(kSo) + "c" + kSo + "c");
  // An empty pattern is found at the start position itself.
  EXPECT_EQ(CString("abc").Find("", 1), 1);
}

TEST(CString, PiecesClampToTheText) {
  struct Case {
    const char* what;
    CString got;
    const char* want;
  } cases[] = {
      {"Left", CString("abcdef").Left(2), "ab"},
      {"Left over", CString("abc").Left(10), "abc"},
      {"Left negative", CString("abc").Left(-1), ""},
      {"Mid", CString("abcdef").Mid(2, 3), "cde"},
      {"Mid to end", CString("abcdef").Mid(4), "ef"},
      {"Mid past end", CString("abc").Mid(5, 2), ""},
      {"Mid negative first", CString("abc").Mid(-3, 2), "ab"},
      {"Right", CString("abcdef").Right(2), "ef"},
      {"Right over", CString("ab").Right(5), "ab"},
      {"SpanIncluding", CString("123abc").SpanIncluding("0123456789"), "123"},
      {"SpanExcluding", CString("key=value").SpanExcluding("="), "key"},
      {"Trim", CString(" \t a b \r\n").Trim(), "a b"},
      {"TrimLeft set", CString("xxyab").TrimLeft("xy"), "ab"},
  };
  for (auto& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
  // Reading past the end yields '\0'.
  EXPECT_EQ(CString("abc").GetAt(7), '\0');
}

TEST(CString, FormatCompareAndConcatenate) {
  CString s;
  s.Format("%s(%05d)[%08X]", "ログイン", 42, 0x8000FFFFu);
  EXPECT_EQ(s, "ログイン(00042)[8000FFFF]");
  std::string longText(1000, 'x');
  s.Format("%s!", longText.c_str());
  EXPECT_EQ(s.GetLength(), 1001);
  s.AppendFormat("%d", 7);
  EXPECT_EQ(s.Right(2), "!7");
  EXPECT_LT(CString("abc").Compare("abd"), 0);
  EXPECT_GT(CString("b").Compare("abc"), 0);
  EXPECT_EQ(CString("ABC").CompareNoCase("abc"), 0);
  EXPECT_LT(CString("ab").CompareNoCase("ABC"), 0);
  EXPECT_TRUE(CString("a") == "a");
  EXPECT_TRUE("b" != CString("a"));
  EXPECT_EQ("x" + CString("y") + 'z' + "w", "xyzw");
  CString d("abcdef");
  // Delete returns the new length: 6 - 2 = 4.
  EXPECT_EQ(d.Delete(1, 2), 4);
  EXPECT_EQ(d, "adef");
  // An index past the end appends, so the length becomes 5.
  EXPECT_EQ(d.Insert(99, "!"), 5);
  EXPECT_EQ(d, "adef!");
}

TEST(CString, BuffersKeepContentAndTakeTheWrittenLength) {
  CString s("abc");
  char* p = s.GetBuffer(10);
  EXPECT_EQ(std::string(p, 3), "abc");
  std::snprintf(p, 11, "%s", "0123456");
  // With no argument, the length is measured up to the terminator that snprintf wrote, which gives
  // 7.
  s.ReleaseBuffer();
  EXPECT_EQ(s, "0123456");
  EXPECT_EQ(s.GetLength(), 7);
  p = s.GetBuffer(4);
  p[2] = '\0';
  s.ReleaseBuffer();
  EXPECT_EQ(s, "01");
  p = s.GetBufferSetLength(3);
  p[2] = 'z';
  // An explicit count keeps all three bytes, whatever terminator is there.
  s.ReleaseBuffer(3);
  EXPECT_EQ(s.GetLength(), 3);
  EXPECT_EQ(s.Right(1), "z");
}

TEST(Collections, UIntArrayIgnoresOutOfRange) {
  CUIntArray a;
  EXPECT_EQ(a.Add(5), 0);
  a.Add(6);
  a.Add(7);
  a.RemoveAt(1);
  ASSERT_EQ(a.GetSize(), 2);
  EXPECT_EQ(a[1], 7u);
  // Both calls fall outside the two elements and change nothing.
  a.RemoveAt(5);
  a.SetAt(9, 1);
  EXPECT_EQ(a.GetAt(9), 0u);
  a.InsertAt(0, 4);
  EXPECT_EQ(a.GetAt(0), 4u);
  // The array holds [4,5,7]; growing it to index 4 fills index 3 with 0.
  a.SetAtGrow(4, 9);
  EXPECT_EQ(a.GetSize(), 5);
  EXPECT_EQ(a.GetAt(3), 0u);
  a.RemoveAll();
  EXPECT_TRUE(a.IsEmpty());
}

}  // namespace
