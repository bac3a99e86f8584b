/*
 * Checks the fixed byte layout of FaxJobRecord: setters write little-endian values and texts at
 * set offsets, text reads stop at the field's span, long texts are cut at a character boundary,
 * and bytes a setter does not own stay unchanged. It also checks that SendResultDocument keeps its
 * row-list pointer in the eight bytes ending at 283.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "faxapi/fax_job_record.h"
#include "faxapi/kdw_ssio.h"

namespace {

TEST(FaxJobRecord, FieldsSitAtTheirOffsetsLittleEndian) {
  FaxJobRecord r = FaxJobRecord::Zeroed();
  // The size word is stored little-endian as 00 0C, i.e. 0x0C00 = 3072.
  r.SetRecordSize(FaxJobRecord::kSizeWord);
  r.SetJobOptions(FaxJobRecord::kJobOptionsBuilt);
  r.SetFlags(0x80000001u);
  r.SetInfoWord(0x1234);
  r.SetKindCode('9');
  r.SetTime(CompactDate{2024, 1, 2, 2, 3, 4, 5});
  r.SetJobId("240102030405123001");
  r.SetDocumentPath("\\spool\\A.KDD");

  EXPECT_EQ(r.bytes[0], 0x00);
  EXPECT_EQ(r.bytes[1], 0x0C);
  // The unaligned 32-bit value at 175.
  EXPECT_EQ(r.bytes[175], 0x00);
  EXPECT_EQ(r.bytes[176], 0x00);
  // Job options 0x00010000 start at the odd offset 175, so its bytes there are 00 00 01 00.
  EXPECT_EQ(r.bytes[177], 0x01);
  EXPECT_EQ(r.bytes[178], 0x00);
  EXPECT_EQ(r.bytes[1204], 0x01);
  EXPECT_EQ(r.bytes[1207], 0x80);
  EXPECT_EQ(r.bytes[1228], 0x34);
  EXPECT_EQ(r.bytes[1229], 0x12);
  EXPECT_EQ(r.bytes[137], '9');
  // The year 2024 = 0x07E8 is stored as E8 07, followed by the six remaining one-byte values.
  const unsigned char date[8] = {0xE8, 0x07, 1, 2, 2, 3, 4, 5};
  EXPECT_EQ(std::memcmp(r.bytes + 1172, date, 8), 0);
  EXPECT_EQ(std::memcmp(r.bytes + 156, "240102030405123001", 19), 0);
  EXPECT_EQ(std::memcmp(r.bytes + 179, "\\spool\\A.KDD", 13), 0);

  EXPECT_TRUE(r.HasValidSize());
  EXPECT_TRUE(r.IsReception());
  EXPECT_EQ(r.JobOptions(), 0x00010000u);
  EXPECT_EQ(r.Time(), (CompactDate{2024, 1, 2, 2, 3, 4, 5}));
}

// The job id's 19-byte span runs from 156 to 174, so the 'X' bytes at 175 are never read; with no
// NUL, the line name ends at 137, which holds '9'.
TEST(FaxJobRecord, TextWithoutNulIsReadOnlyWithinItsSpan) {
  FaxJobRecord r = FaxJobRecord::Zeroed();
  // A record from outside whose job id fills its span and runs into the next field.
  std::memset(r.bytes + 156, 'J', 19);
  std::memset(r.bytes + 175, 'X', 4);
  EXPECT_EQ(r.JobId(), std::string(19, 'J'));
  std::memset(r.bytes + 6, 'L', 131);
  r.bytes[137] = '9';
  EXPECT_EQ(r.LineName(), std::string(131, 'L'));
  char small[8];
  r.GetText(FaxJobRecord::kJobId, small, sizeof small);
  // An 8-byte buffer receives 7 characters and the NUL.
  EXPECT_STREQ(small, "JJJJJJJ");
}

// "A" plus nine two-byte characters is 19 bytes; the job id holds 18, but byte 18 would split the
// ninth character, so 17 bytes are kept and byte 173 is zeroed.
TEST(FaxJobRecord, LongTextIsCutAtACharacterBoundaryAndLeavesTheNextFieldAlone) {
  FaxJobRecord r = FaxJobRecord::Zeroed();
  r.bytes[175] = 0xAA;
  // 9 two-byte characters and one ASCII: 19 bytes do not fit the 18 of the job id.
  std::string text = "A";
  for (int i = 0; i < 9; ++i) text += "表";
  EXPECT_FALSE(r.SetJobId(text.c_str()));
  EXPECT_EQ(r.JobId(), text.substr(0, 17));  // "A" and eight whole characters
  EXPECT_EQ(r.bytes[156 + 17], 0);
  EXPECT_EQ(r.bytes[175], 0xAA);
  EXPECT_TRUE(r.SetJobId("short"));
  EXPECT_EQ(r.JobId(), "short");
}

TEST(FaxJobRecord, UnlistedBytesAreCarriedUnchanged) {
  FaxJobRecord r = FaxJobRecord::Zeroed();
  // Writing i*7 gives every byte a known value, so any byte a setter touches shows up.
  for (std::size_t i = 0; i < FaxJobRecord::kSize; ++i) r.bytes[i] = static_cast<unsigned char>(i * 7);
  FaxJobRecord before = r;
  r.SetSenderName(r.SenderName().c_str());
  r.SetFlags(r.Flags());
  for (std::size_t i = 0; i < FaxJobRecord::kSize; ++i) {
    // Bytes 439 to 886 are the sender span, which is zero-filled after the text.
    if (i >= 439 && i < 887) continue;  // the sender span is cleared after its text
    ASSERT_EQ(r.bytes[i], before.bytes[i]) << i;
  }
}

TEST(SendResultDocument, RowListPointerSitsAtByte276) {
  SendResultDocument doc{};
  // The fake pointer's eight bytes are all different, so their order in the document can be
  // checked.
  auto* fake = reinterpret_cast<DArray*>(static_cast<std::uintptr_t>(0x1122334455667788ull));
  doc.SetRows(fake);
  // The pointer is stored little-endian at bytes 276 to 283, which makes the document 284 bytes
  // long.
  EXPECT_EQ(doc.bytes[276], 0x88);
  EXPECT_EQ(doc.bytes[283], 0x11);
  EXPECT_EQ(doc.Rows(), fake);
  static_assert(sizeof(SendResultDocument) == 284);
}

}  // namespace
