// The information record as the host reads it: byte offsets, text fields
// cut to 79 characters with zeros after the NUL, the callback slots of the
// normal and the scanned mode, and the record without a plug-in object.
#include <gtest/gtest.h>

#include <cstring>

#include "frame_TestSupport.h"
#include "platform/Files.h"
#include "tests/testlib/PluginSeams.h"

namespace {

using frametest::FrameTest;

// Offsets of the contract; the callback slots are pointer-wide on a 64-bit
// build and 4 bytes on 32-bit Windows, where these are the literal offsets.
constexpr size_t kNameAt = 8, kAuthorAt = 88, kDescAt = 168, kSlotsAt = 248;

// Viewed as unsigned char, so a byte of 0x80 or more isn't sign-extended when WordAt widens it.
const unsigned char* Bytes(const torvane::PluginInfo& info) { return reinterpret_cast<const unsigned char*>(&info); }

// Puts the word together low byte first, whatever the byte order of the build: bytes 03 02 01 00
// give 0x010203. The top byte is cast before its shift because it could otherwise reach the sign
// bit of an int.
uint32_t WordAt(const torvane::PluginInfo& info, size_t at) {
  const unsigned char* b = Bytes(info) + at;
  return b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24;
}

// The index counts pointers, not bytes: slot 4 lies at 248 + 4 * 4 = 264 on a 32-bit build and at
// 248 + 4 * 8 = 280 on a 64-bit one. Copying the bytes out avoids reading a function pointer
// through a void* lvalue.
const void* SlotAt(const torvane::PluginInfo& info, size_t index) {
  const void* p = nullptr;
  std::memcpy(&p, Bytes(info) + kSlotsAt + index * sizeof(void*), sizeof p);
  return p;
}

// Reads up to the first NUL and knows nothing of the field's end, so a field without a NUL would
// show the next field's text too. Bytes left behind the NUL go unseen here; ZeroAfterText finds
// those.
std::string TextAt(const torvane::PluginInfo& info, size_t at) {
  return std::string(reinterpret_cast<const char*>(Bytes(info) + at));
}

// Every byte of the 80-byte field after the text's NUL is zero.
bool ZeroAfterText(const torvane::PluginInfo& info, size_t at) {
  const unsigned char* field = Bytes(info) + at;
  size_t n = 0;
  while (n < 80 && field[n]) ++n;
  // No NUL in all 80 bytes: the text is unterminated, which fails the field just as leftover bytes
  // do.
  if (n == 80) return false;
  for (size_t i = n; i < 80; ++i)
    if (field[i]) return false;
  return true;
}

TEST(FrameRecords, ThirtyTwoBitSizesAreTheContract) {
  if (sizeof(void*) != 4) GTEST_SKIP() << "pointers are 8 bytes on this build; the 32-bit layout is the contract";
  // 248 bytes up to the slots plus 7 slots of 4 bytes.
  EXPECT_EQ(sizeof(torvane::PluginInfo), 276u);
  EXPECT_EQ(sizeof(torvane::ServiceRecord), 20u);
  EXPECT_EQ(sizeof(torvane::HeaderRecord), 16u);
  EXPECT_EQ(sizeof(torvane::TranslateStringBlock), 16u);
  EXPECT_EQ(sizeof(torvane::GetPlainTextBlock), 20u);
  EXPECT_EQ(sizeof(torvane::MimeDecodeBlock), 20u);
}

TEST_F(FrameTest, RecordCarriesIdentityAtTheContractOffsets) {
  plugin.Name = "Ravelin";
  plugin.Author = "The author";
  plugin.Desc = "A description";
  plugin.Version = torvane::MakeVersion(1, 2, 3);
  plugin.HostVersion = torvane::MakeVersion(0, 9, 8);
  const torvane::PluginInfo& info = Info();
  // One byte for each part of the version: 1, 2, 3 becomes 0x010203, and 0, 9, 8 below becomes
  // 0x000908.
  EXPECT_EQ(WordAt(info, 0), 0x010203u);
  EXPECT_EQ(WordAt(info, 4), 0x000908u);
  EXPECT_EQ(TextAt(info, kNameAt), "Ravelin");
  EXPECT_EQ(TextAt(info, kAuthorAt), "The author");
  EXPECT_EQ(TextAt(info, kDescAt), "A description");
  for (size_t at : {kNameAt, kAuthorAt, kDescAt}) EXPECT_TRUE(ZeroAfterText(info, at)) << "field at " << at;
  for (size_t slot = 0; slot < 7; ++slot) EXPECT_NE(SlotAt(info, slot), nullptr) << "slot " << slot;
  EXPECT_TRUE(log.Has(4, "GetSpamCheckPluginInfo()"));
}

TEST_F(FrameTest, LongNameIsCutTo79CharactersAndNeighboursStayIntact) {
  plugin.Name = std::string(100, 'N');
  // The longest text that fits uncut: 79 characters and the NUL fill the 80 bytes exactly.
  plugin.Author = std::string(79, 'A');
  plugin.Desc = "desc";
  const torvane::PluginInfo& info = Info();
  EXPECT_EQ(TextAt(info, kNameAt), std::string(79, 'N'));
  // The last byte of the name field, 8 + 79. Were it not zero, the name would run on into the
  // author at 88.
  EXPECT_EQ(Bytes(info)[87], 0);
  EXPECT_EQ(TextAt(info, kAuthorAt), std::string(79, 'A'));
  EXPECT_EQ(TextAt(info, kDescAt), "desc");
}

TEST_F(FrameTest, RefilledRecordLeavesNoBytesOfTheOldTexts) {
  plugin.Name = std::string(60, 'x');
  // Called only to fill the record with the long name; the second call must then clear what
  // "short" doesn't cover.
  Info();
  plugin.Name = "short";
  const torvane::PluginInfo& info = Info();
  EXPECT_EQ(TextAt(info, kNameAt), "short");
  EXPECT_TRUE(ZeroAfterText(info, kNameAt));
}

TEST_F(FrameTest, ScannedModeOffersOnlyTheScannedCallback) {
  // A copy, not a reference, so that the slots of the normal mode are still there to compare after
  // the next Info() call.
  const torvane::PluginInfo normal = Info();
  plugin.ScannedMode = true;
  const torvane::PluginInfo& scanned = Info();
  EXPECT_EQ(SlotAt(scanned, 4), nullptr);  // offset 264
  EXPECT_EQ(SlotAt(scanned, 5), nullptr);  // offset 268
  // Asserted, since the test goes on to call through the record and a null slot would crash it.
  ASSERT_NE(SlotAt(scanned, 6), nullptr);  // offset 272
  EXPECT_NE(SlotAt(scanned, 6), SlotAt(normal, 6)) << "IsSpamFunc must not be offered in scanned mode";
  for (size_t slot = 0; slot < 4; ++slot) EXPECT_EQ(SlotAt(scanned, slot), SlotAt(normal, slot));

  // The slot reaches CheckScanned: the whole message goes in, the body is
  // what the plain check sees.
  std::string checked;
  // Keeps the text the check is given; its false comes back to the host as the 0 expected below.
  plugin.checkText = [&](int32_t, const std::string& text, double&, std::string&) {
    checked = text;
    return false;
  };
  double prob = 0;
  EXPECT_EQ(scanned.IsSpamFunc(3, "Subject: x\r\n\r\nbody line\r\n", &prob), 0);
  // The header and the blank line that ends it are gone, while the body keeps its own line break.
  EXPECT_EQ(checked, "body line\r\n");
  EXPECT_TRUE(log.Has(4, "IsSpamFunc_Scanned(id=3)"));
}

TEST_F(FrameTest, WithoutPluginObjectTheRecordNamesTheLibrary) {
  frame::SpamPlugin = nullptr;
  // A directory is put in front so that the test shows the name field takes the file name alone.
  testlib::SetLibraryPath(std::string("plugins") + platform::kPathSeparator + "Sconce.dll");
  const torvane::PluginInfo& info = Info();
  EXPECT_EQ(TextAt(info, kNameAt), "Sconce.dll");
  // At 67 characters the hint fits the field uncut.
  EXPECT_EQ(TextAt(info, kDescAt), "You must assign an instance of your class to PluginBase.SpamPlugin!");
  EXPECT_EQ(TextAt(info, kAuthorAt), "");
  EXPECT_EQ(WordAt(info, 0), 0u);
  EXPECT_EQ(WordAt(info, 4), 0u);
  // Unlike the scanned mode, which leaves slots 4 and 5 null, this record fills all seven, so each
  // can be called below.
  for (size_t slot = 0; slot < 7; ++slot) EXPECT_NE(SlotAt(info, slot), nullptr) << "slot " << slot;
  // Every check answers "not spam", InitFunc 0.
  double prob = 0;
  // The header callback takes the address of a record pointer; here that pointer is itself null,
  // so there are no headers to read.
  const torvane::HeaderRecord* none = nullptr;
  EXPECT_EQ(info.IsSpamFunc_HDR(1, &none, &prob), 0);
  EXPECT_EQ(info.IsSpamFunc(1, "text", &prob), 0);
  EXPECT_EQ(info.IsSpamFunc_NOHTML(1, "text", &prob), 0);
  EXPECT_EQ(info.HtmlFunc(1, "text", &prob), 0);
  EXPECT_EQ(info.InitFunc(), 0);
  // These two calls have no result checked: the test passes if they return without a plug-in
  // object.
  info.ConfigFunc(0);
  info.FreeFunc();
}

TEST(FrameRecords, ServiceNames) {
  const struct {
    int32_t code;
    const char* name;
  } cases[] = {
      {torvane::SERV_INIT, "SERV_INIT"},
      {torvane::SERV_LANGUAGECHANGED, "SERV_LANGUAGECHANGED"},
      {torvane::SERV_TRAININGAREACONTROL, "SERV_TRAININGAREACONTROL"},
      {torvane::SERV_GETTORVANEVER, "SERV_GETTORVANEVER"},
      {torvane::SERV_GETCONFIGVALUE, "SERV_GETCONFIGVALUE"},
      {torvane::SERV_LEARNFROMMESSAGE, "SERV_LEARNFROMMESSAGE"},
      {torvane::SERV_NOTRAINING, "SERV_NOTRAINING"},
      {torvane::SERV_USER, "SERV_USER"},
      {10, "0000000A"},
      {0x1000000A, "1000000A"},  // the gap between 0x10000009 and 0x10000010
      {-1, "FFFFFFFF"},
  };
  // A code without a name comes back as eight upper-case hex digits, padded with zeros: 10 gives
  // 0000000A, and -1 gives its 32-bit pattern FFFFFFFF.
  for (const auto& c : cases) EXPECT_EQ(torvane::ServiceName(c.code), c.name) << c.code;
}

}  // namespace
