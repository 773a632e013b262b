// Names and character-strings read by the reply cursor: compression, and
// every way a hostile reply can break it.
#include <gtest/gtest.h>

#include <functional>

#include "dns/DnsErrors.h"
#include "dns/DnsNames.h"
#include "dns/DnsReader.h"
#include "tests/unit/dns_TestBytes.h"

using dnstest::Bytes;

namespace {

struct DecodeCase {
  const char* what;
  std::string reply;
  size_t start;
  std::string name;   // expected name, or
  std::string error;  // the expected error text
  size_t after;       // expected position after the name
};

void RunCases(const std::vector<DecodeCase>& cases) {
  for (const DecodeCase& c : cases) {
    dns::DnsReader reader(c.reply, c.start, 0);
    try {
      const std::string name = reader.Name();
      EXPECT_EQ(c.error, "") << c.what;
      EXPECT_EQ(name, c.name) << c.what;
      EXPECT_EQ(reader.Position(), c.after) << c.what;
    } catch (const dns::EIdDnsResolverError& e) {
      EXPECT_EQ(e.what(), c.error) << c.what;
    }
  }
}

TEST(DnsNames, DecodesPlainAndCompressedNames) {
  // 0: 03 www 07 example 03 com 00   (17 bytes)
  const std::string base = Bytes({3, 'w', 'w', 'w', 7, 'e', 'x', 'a', 'm', 'p', 'l', 'e', 3, 'c', 'o', 'm', 0});
  RunCases({
      {"plain", base, 0, "www.example.com", "", 17},
      {"suffix inside a name", base, 4, "example.com", "", 17},
      {"pointer to the start", base + Bytes({0xC0, 0}), 17, "www.example.com", "", 19},
      {"label then pointer", base + Bytes({4, 'm', 'a', 'i', 'l', 0xC0, 4}), 17, "mail.example.com", "", 24},
      // 17: C0 04 (-> example.com); 19: 01 'a' C0 11 (-> offset 17, then on to 4)
      {"chain of two pointers", base + Bytes({0xC0, 4, 1, 'a', 0xC0, 17}), 19, "a.example.com", "", 23},
      {"root", Bytes({0, 9}), 0, "", "", 1},
      {"root as the last byte", Bytes({9, 0}), 1, "", "", 2},
      {"name ending the reply", Bytes({1, 'a', 0}), 0, "a", "", 3},
  });
}

TEST(DnsNames, HostileNamesFailWithAnError) {
  RunCases({
      {"start past the end", Bytes({1, 'a', 0}), 3, "", "Invalid Packet Size 2", 0},
      {"length byte as the last byte", Bytes({1, 'a', 1}), 2, "", "Invalid Packet Size 2", 0},
      {"no final zero", Bytes({1, 'a', 1, 'b'}), 0, "", "Invalid Packet Size 2", 0},
      {"label past the end", Bytes({5, 'a', 'b'}), 0, "", "Invalid Packet Size 3", 0},
      {"pointer cut in half", Bytes({1, 'a', 0xC0}), 0, "", "Invalid Packet Size 3", 0},
      {"pointer to itself", Bytes({0, 0, 0xC0, 2}), 2, "", "Invalid Name Pointer 2", 0},
      {"pointer forward", Bytes({0xC0, 2, 1, 'a', 0}), 0, "", "Invalid Name Pointer 2", 0},
      {"pointer past the end", Bytes({0xC0, 0x3F}), 0, "", "Invalid Name Pointer 63", 0},
      // 0: 01 'a' C0 04 | 4: C0 00 -- a loop through two pointers, entered at 4.
      {"loop of two pointers", Bytes({1, 'a', 0xC0, 4, 0xC0, 0}), 4, "", "Invalid Name Pointer 4", 0},
      // The pointer at 2 leads back into the labels it belongs to.
      {"pointer into its own labels", Bytes({1, 'a', 0xC0, 0}), 0, "", "Invalid Name Pointer 0", 0},
      {"reserved label type 01", Bytes({0x41, 'a', 0}), 0, "", "Invalid Label Length 65", 0},
      {"reserved label type 10", Bytes({0x80, 'a', 0}), 0, "", "Invalid Label Length 128", 0},
  });
}

TEST(DnsNames, NameLengthIsCapped) {
  // Four labels of 63 octets: 4 * 64 + 1 = 257 octets.
  std::string longName;
  for (int i = 0; i < 4; ++i) longName += static_cast<char>(63) + std::string(63, 'x');
  longName += '\0';
  // Three such labels and one of 61 octets: exactly 255.
  std::string maxName;
  for (int i = 0; i < 3; ++i) maxName += static_cast<char>(63) + std::string(63, 'x');
  maxName += static_cast<char>(61) + std::string(61, 'y') + '\0';
  ASSERT_EQ(maxName.size(), 255u);
  RunCases({
      {"255 octets", maxName, 0,
       std::string(63, 'x') + "." + std::string(63, 'x') + "." + std::string(63, 'x') + "." + std::string(61, 'y'), "",
       255},
      {"257 octets", longName, 0, "", "Invalid Name Length 257", 0},
  });
  // The cap also holds for names built by pointers from short pieces: four
  // pieces of one 63-octet label each, every piece after the first ending in
  // a pointer to the piece before it.
  std::string chained = static_cast<char>(63) + std::string(63, 'x') + '\0';
  size_t previous = 0;
  for (int i = 0; i < 3; ++i) {
    const size_t start = chained.size();
    chained += static_cast<char>(63) + std::string(63, 'x') + Bytes({0xC0, static_cast<int>(previous)});
    previous = start;
  }
  try {
    dns::DnsReader(chained, previous, 0).Name();
    FAIL() << "no error";
  } catch (const dns::EIdDnsResolverError& e) {
    EXPECT_STREQ(e.what(), "Invalid Name Length 257");
  }
}

// 0: 01 'a' 00, then `pointers` pointers, each to the one before it (the
// first to 0); a name read from the last follows all of them.
std::string PointerChain(int pointers) {
  std::string reply = Bytes({1, 'a', 0});
  for (int i = 0; i < pointers; ++i) {
    const size_t target = i == 0 ? 0 : 3 + 2 * (i - 1);
    reply += Bytes({0xC0 | static_cast<int>(target >> 8), static_cast<int>(target & 0xFF)});
  }
  return reply;
}

TEST(DnsNames, PointerChainsEndAtTheCap) {
  const std::string cap = PointerChain(dns::kMaxNamePointers);
  const std::string past = PointerChain(dns::kMaxNamePointers + 1);
  // As many pointers as 14-bit offsets allow: refused after the cap, not
  // followed some 8,000 times for every name that points into it.
  const std::string longest = PointerChain((0x3FFF - 3) / 2 + 1);
  const std::string pastText = "Invalid Name Pointer Count " + std::to_string(dns::kMaxNamePointers + 1);
  RunCases({
      {"at the cap", cap, cap.size() - 2, "a", "", cap.size()},
      {"one past the cap", past, past.size() - 2, "", pastText, 0},
      {"one past the cap, entered one pointer later", past, past.size() - 4, "a", "", past.size() - 2},
      {"the longest chain", longest, longest.size() - 2, "", pastText, 0},
  });
}

TEST(DnsNames, CharacterStrings) {
  const std::string long255(255, 'z');
  // "" , "abc", 64 bytes, 255 bytes
  const std::string data = Bytes({0, 3, 'a', 'b', 'c', 64}) + std::string(64, 'q') + static_cast<char>(255) + long255;
  dns::DnsReader reader(data, 0, 0);
  EXPECT_EQ(reader.CharString(), "");
  EXPECT_EQ(reader.Position(), 1u);
  EXPECT_EQ(reader.CharString(), "abc");
  EXPECT_EQ(reader.CharString(), std::string(64, 'q'));
  EXPECT_EQ(reader.CharString(), long255);
  EXPECT_EQ(reader.Position(), data.size());
  EXPECT_EQ(reader.CharString(), "");  // at the end
  EXPECT_EQ(reader.Position(), data.size());

  try {
    dns::DnsReader(Bytes({10, 'a', 'b'}), 0, 0).CharString();
    FAIL() << "no error";
  } catch (const dns::EIdDnsResolverError& e) {
    EXPECT_STREQ(e.what(), "Invalid Character String Length 10");
  }
}

TEST(DnsNames, ASubReaderEndsWithItsRecord) {
  // 0: 01 'a' 00 | 3: record data of 5 bytes: 02 'x' 'y' C0 00 | 8: 01 'b' 00
  const std::string reply = Bytes({1, 'a', 0, 2, 'x', 'y', 0xC0, 0, 1, 'b', 0});
  dns::DnsReader outer(reply, 3, 6);
  dns::DnsReader data = outer.Sub(5, 6);
  EXPECT_EQ(outer.Position(), 8u);
  EXPECT_EQ(data.Remaining(), 5u);
  EXPECT_EQ(data.Name(), "xy.a");  // the pointer reaches back before the record
  EXPECT_TRUE(data.AtEnd());
  EXPECT_EQ(data.U16OrZero(), 0u);
  EXPECT_EQ(data.CharString(), "");
  // A string or name that would run on into the next record fails.
  struct Case {
    const char* what;
    std::function<void(dns::DnsReader&)> read;
    const char* error;
  };
  const Case cases[] = {
      {"string", [](dns::DnsReader& r) { r.CharString(); }, "Invalid Character String Length 4"},
      {"name", [](dns::DnsReader& r) { r.Name(); }, "Invalid Packet Size 3"},
      {"fixed field", [](dns::DnsReader& r) { r.U32(); }, "Invalid Packet Size 7"},
  };
  // 0: record data of 3 bytes: 04 'a' 'b' | 3: 'c' 'd' 00
  const std::string cut = Bytes({4, 'a', 'b', 'c', 'd', 0});
  for (const Case& c : cases) {
    dns::DnsReader whole(cut, 0, 6);
    dns::DnsReader sub = whole.Sub(3, 7);
    try {
      c.read(sub);
      ADD_FAILURE() << c.what << ": no error";
    } catch (const dns::EIdDnsResolverError& e) {
      EXPECT_STREQ(e.what(), c.error) << c.what;
    }
  }
  // Data longer than what remains.
  dns::DnsReader whole(cut, 0, 6);
  EXPECT_THROW(whole.Sub(7, 6), dns::EIdDnsResolverError);
}

}  // namespace
