// Name decoding: compression, and every way a hostile reply can break it.
#include <gtest/gtest.h>

#include "dns/DnsErrors.h"
#include "dns/DnsNames.h"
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
    size_t pos = c.start;
    try {
      const std::string name = dns::DecodeName(c.reply, pos);
      EXPECT_EQ(c.error, "") << c.what;
      EXPECT_EQ(name, c.name) << c.what;
      EXPECT_EQ(pos, c.after) << c.what;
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
      {"255 octets", maxName, 0, std::string(63, 'x') + "." + std::string(63, 'x') + "." + std::string(63, 'x') + "." +
                                     std::string(61, 'y'),
       "", 255},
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
  size_t pos = previous;
  try {
    dns::DecodeName(chained, pos);
    FAIL() << "no error";
  } catch (const dns::EIdDnsResolverError& e) {
    EXPECT_STREQ(e.what(), "Invalid Name Length 257");
  }
}

TEST(DnsNames, ThousandsOfBackwardPointersEnd) {
  // 0: 01 'a' 00, then pointers each to the one before it, as many as
  // 14-bit offsets allow (about 8,000).
  std::string reply = Bytes({1, 'a', 0});
  for (int i = 0; i < 10000; ++i) {
    const size_t target = i == 0 ? 0 : 3 + 2 * (i - 1);
    if (target > 0x3FFF) break;  // 14-bit offsets
    reply += Bytes({0xC0 | static_cast<int>(target >> 8), static_cast<int>(target & 0xFF)});
  }
  size_t pos = reply.size() - 2;
  EXPECT_EQ(dns::DecodeName(reply, pos), "a");
  EXPECT_EQ(pos, reply.size());
}

TEST(DnsNames, CharacterStrings) {
  const std::string long255(255, 'z');
  // "" , "abc", 64 bytes, 255 bytes
  const std::string data = Bytes({0, 3, 'a', 'b', 'c', 64}) + std::string(64, 'q') + static_cast<char>(255) + long255;
  size_t pos = 0;
  EXPECT_EQ(dns::ReadCharString(data, pos), "");
  EXPECT_EQ(pos, 1u);
  EXPECT_EQ(dns::ReadCharString(data, pos), "abc");
  EXPECT_EQ(dns::ReadCharString(data, pos), std::string(64, 'q'));
  EXPECT_EQ(dns::ReadCharString(data, pos), long255);
  EXPECT_EQ(pos, data.size());
  EXPECT_EQ(dns::ReadCharString(data, pos), "");  // at the end
  EXPECT_EQ(pos, data.size());

  const std::string cut = Bytes({10, 'a', 'b'});
  pos = 0;
  try {
    dns::ReadCharString(cut, pos);
    FAIL() << "no error";
  } catch (const dns::EIdDnsResolverError& e) {
    EXPECT_STREQ(e.what(), "Invalid Character String Length 10");
  }
}

}  // namespace
