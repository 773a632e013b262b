// The name a URL blacklist is asked for each kind of host: the registered
// domain by the Public Suffix List, address hosts in every form a browser
// reads, international names as A-labels, and the hosts that are not asked.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scan/IdnaLabels.h"
#include "scan/PublicSuffix.h"
#include "scan/UrlHost.h"
#include "tests/unit/scan_TestSupport.h"

namespace {

using scan::HostKind;
using scantest::Shown;

struct HostCase {
  const char* host;  // as UrlHostPart gives it
  HostKind kind;
  const char* name;  // the name asked (Domain, Ipv4) or logged
};

void ExpectReduced(const std::vector<HostCase>& cases) {
  for (const HostCase& c : cases) {
    const scan::AskedHost asked = scan::ReduceUrlHost(c.host);
    EXPECT_EQ(static_cast<int>(asked.kind), static_cast<int>(c.kind)) << Shown(c.host);
    EXPECT_EQ(asked.name, c.name) << Shown(c.host);
  }
}

TEST(UrlHost, HyphensUnderscoresAndLetterCase) {
  ExpectReduced({
      {"cheap-pills.example", HostKind::Domain, "cheap-pills.example"},
      {"www.my-site.co.uk", HostKind::Domain, "my-site.co.uk"},
      {"a_b.example.com", HostKind::Domain, "example.com"},
      {"WEB.EXAMPLE.CO.UK", HostKind::Domain, "example.co.uk"},
      {"Mail.Example.COM", HostKind::Domain, "example.com"},
  });
}

TEST(UrlHost, CountryZonesAndTheOldMarkers) {
  ExpectReduced({
      {"www.cl.cam.ac.uk", HostKind::Domain, "cam.ac.uk"},
      {"www.charity.org.uk", HostKind::Domain, "charity.org.uk"},
      {"a.b.org.tw", HostKind::Domain, "b.org.tw"},
      {"web.shop.example.com.au", HostKind::Domain, "example.com.au"},
      {"example.co.uk", HostKind::Domain, "example.co.uk"},
      // A label starting with "st", and ".com." or ".co." inside the name.
      {"www.static.example.com", HostKind::Domain, "example.com"},
      {"web.store.example.com", HostKind::Domain, "example.com"},
      {"web.example.st", HostKind::Domain, "example.st"},
      {"paypal.com.login-verify.net", HostKind::Domain, "login-verify.net"},
      {"bank.co.secure-login.example", HostKind::Domain, "secure-login.example"},
      // A top-level domain the list does not know is a suffix of its own.
      {"a.b.example.unknowntld", HostKind::Domain, "example.unknowntld"},
  });
}

TEST(UrlHost, WildcardExceptionAndPrivateRules) {
  ExpectReduced({
      // *.ck with !www.ck
      {"b.foo.ck", HostKind::Domain, "b.foo.ck"},
      {"foo.ck", HostKind::PublicSuffix, "foo.ck"},
      {"www.ck", HostKind::Domain, "www.ck"},
      {"a.www.ck", HostKind::Domain, "www.ck"},
      // *.kawasaki.jp with !city.kawasaki.jp; the wildcard's parent is a
      // suffix too, as libpsl reads it.
      {"a.x.kawasaki.jp", HostKind::Domain, "a.x.kawasaki.jp"},
      {"x.kawasaki.jp", HostKind::PublicSuffix, "x.kawasaki.jp"},
      {"kawasaki.jp", HostKind::PublicSuffix, "kawasaki.jp"},
      {"a.city.kawasaki.jp", HostKind::Domain, "city.kawasaki.jp"},
      // The private section.
      {"foo.github.io", HostKind::Domain, "foo.github.io"},
      {"a.b.blogspot.com", HostKind::Domain, "b.blogspot.com"},
      {"a.b.s3.amazonaws.com", HostKind::Domain, "b.s3.amazonaws.com"},
  });
}

TEST(UrlHost, HostsThatAreNotAsked) {
  ExpectReduced({
      {"co.uk", HostKind::PublicSuffix, "co.uk"},
      {"github.io", HostKind::PublicSuffix, "github.io"},
      {"COM", HostKind::NoDot, "com"},
      {"localhost", HostKind::NoDot, "localhost"},
      {"[2001:db8::1]", HostKind::Ipv6, "[2001:db8::1]"},
      {"[::ffff:192.0.2.1]", HostKind::Ipv6, "[::ffff:192.0.2.1]"},
      {".example.com", HostKind::EmptyLabel, ".example.com"},
      {"a..example.com", HostKind::EmptyLabel, "a..example.com"},
      {"example.com.", HostKind::EmptyLabel, "example.com."},
  });
}

TEST(UrlHost, AddressForms) {
  ExpectReduced({
      {"216.239.39.100", HostKind::Ipv4, "216.239.39.100"},
      {"3639551844", HostKind::Ipv4, "216.239.39.100"},
      {"0xd8.0xef.0x27.0x64", HostKind::Ipv4, "216.239.39.100"},
      {"0XD8.0Xef.39.100", HostKind::Ipv4, "216.239.39.100"},
      {"0330.0357.047.0144", HostKind::Ipv4, "216.239.39.100"},
      {"216.15673188", HostKind::Ipv4, "216.239.39.100"},
      {"216.239.10084", HostKind::Ipv4, "216.239.39.100"},
      {"0xd8ef2764", HostKind::Ipv4, "216.239.39.100"},
      {"216.239.39.100.", HostKind::Ipv4, "216.239.39.100"},
      {"0x", HostKind::Ipv4, "0.0.0.0"},
      {"010.0.0.1", HostKind::Ipv4, "8.0.0.1"},
      {"256.1.1.1", HostKind::BadIpv4, "256.1.1.1"},
      {"1.2.3.256", HostKind::BadIpv4, "1.2.3.256"},
      {"1.2.3.4.5", HostKind::BadIpv4, "1.2.3.4.5"},
      {"4294967296", HostKind::BadIpv4, "4294967296"},
      {"99999999999999999999999", HostKind::BadIpv4, "99999999999999999999999"},
      {"09.1.1.1", HostKind::BadIpv4, "09.1.1.1"},
      {"example.123", HostKind::BadIpv4, "example.123"},
      {"1.2.3.0x1g", HostKind::Domain, "3.0x1g"},
  });
}

TEST(UrlHost, InternationalNames) {
  ExpectReduced({
      {"b\xC3\xBC" "cher.example", HostKind::Domain, "xn--bcher-kva.example"},
      {"B\xC3\x9C" "CHER.example", HostKind::Domain, "xn--bcher-kva.example"},
      {"www.\xC3\xA9t\xC3\xA9.example.fr", HostKind::Domain, "example.fr"},
      {"\xE4\xBE\x8B\xE5\xAD\x90.\xE5\x85\xAC\xE5\x8F\xB8.cn", HostKind::Domain, "xn--fsqu00a.xn--55qx5d.cn"},
      // Full stops of other scripts and fullwidth letters map to ASCII.
      {"www\xE3\x80\x82" "example\xEF\xBC\x8E" "com", HostKind::Domain, "example.com"},
      {"\xEF\xBD\x85xample.com", HostKind::Domain, "example.com"},
      // Non-transitional: the sharp s stays.
      {"stra\xC3\x9F" "e.example", HostKind::Domain, "xn--strae-oqa.example"},
      // Fullwidth digits make an address.
      {"\xEF\xBC\x91\xEF\xBC\x92\xEF\xBC\x97.0.0.1", HostKind::Ipv4, "127.0.0.1"},
      // A decomposed letter is composed (NFC), Hangul jamo too.
      {"u\xCC\x88" "ber.example", HostKind::Domain, "xn--ber-goa.example"},
      {"\xE1\x84\x80\xE1\x85\xA1.example", HostKind::Domain, "xn--o39a.example"},
      // Not UTF-8; a disallowed code point; a leading combining mark; a
      // joiner out of place.
      {"\xC4\xD6.example.org", HostKind::NotConvertible, "\xC4\xD6.example.org"},
      {"a\xE2\x80\xAE" "b.example", HostKind::NotConvertible, "a\xE2\x80\xAE" "b.example"},
      {"\xCC\x81" "a.example", HostKind::NotConvertible, "\xCC\x81" "a.example"},
      {"a\xE2\x80\x8D" "b.example", HostKind::NotConvertible, "a\xE2\x80\x8D" "b.example"},
  });
}

TEST(UrlHost, HostPartOfAnAddress) {
  struct Case {
    const char* text;
    const char* host;
  };
  const Case cases[] = {
      {"web.example.com/path", "web.example.com"},
      {"web.example.com:8080/x", "web.example.com"},
      {"user:pass@web.example.com/", "web.example.com"},
      {"a@b@web.example.com", "web.example.com"},
      {"web.example.com/a@b.example", "web.example.com"},
      {"web.example.com?x=a@b.example", "web.example.com"},
      {"web.example.com#a@b.example", "web.example.com"},
      {"web.example.com\\evil.example", "web.example.com"},
      {"web.example.com).", "web.example.com"},
      {"web.example.com.,", "web.example.com"},
      {"[2001:db8::1]:443/", "[2001:db8::1]"},
      {"[2001:db8::1", "[2001:db8::1"},
      {"b\xC3\xBC" "cher.example/", "b\xC3\xBC" "cher.example"},
      // Text in another encoding, a fullwidth comma or a disallowed code
      // point after the name ends it; a full stop of another script does not.
      {"www.e-dowell.com\xC4\xE3\xBA\xC3", "www.e-dowell.com"},
      {"example.com\xEF\xBC\x8C\xE8\xAF\xB7", "example.com"},
      {"example.com\xE2\x80\xAEx", "example.com"},
      {"example\xE3\x80\x82" "com", "example\xE3\x80\x82" "com"},
      {"/x", ""},
      {":80/", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(scan::UrlHostPart(c.text), c.host) << Shown(c.text);
}

TEST(UrlHost, DottedAndReversedAddresses) {
  EXPECT_EQ(scan::ReversedIpv4(0xD8EF2764u), "100.39.239.216");
  EXPECT_EQ(scan::UrlBlacklistItem("216.239.39.100"), "100.39.239.216");
  EXPECT_EQ(scan::UrlBlacklistItem("example.com"), "example.com");
  EXPECT_EQ(scan::UrlDomainOfItem("100.39.239.216"), "216.239.39.100");
  EXPECT_EQ(scan::UrlDomainOfItem("example.com"), "example.com");
  EXPECT_EQ(scan::UrlBlacklistItem("xn--bcher-kva.example"), "xn--bcher-kva.example");
  EXPECT_EQ(scan::DottedIpv4(0xD8EF2764u), "216.239.39.100");
  for (const char* yes : {"0.0.0.0", "216.239.39.100", "255.255.255.255"}) EXPECT_TRUE(scan::IsDottedIpv4(yes)) << yes;
  for (const char* no : {"", "1.2.3", "1.2.3.4.", "01.2.3.4", "256.1.1.1", "a.b.c.d", "1.2.3.4.5", "example.com"})
    EXPECT_FALSE(scan::IsDottedIpv4(no)) << no;
}

TEST(Punycode, SamplesOfTheRfc) {
  // RFC 3492, section 7.1: (A) Arabic, (L) Japanese, (S) -> $1.00 <-.
  const std::u32string arabic = U"\u0644\u064A\u0647\u0645\u0627\u0628\u062A\u0643\u0644\u0645\u0648\u0634\u0639"
                                U"\u0631\u0628\u064A\u061F";
  EXPECT_EQ(scan::PunycodeEncode(arabic), "egbpdaj6bu4bxfgehfvwxn");
  EXPECT_EQ(scan::PunycodeDecode("egbpdaj6bu4bxfgehfvwxn"), arabic);
  const std::u32string japanese = U"3\u5E74B\u7D44\u91D1\u516B\u5148\u751F";
  EXPECT_EQ(scan::PunycodeEncode(japanese), "3B-ww4c5e180e575a65lsy2b");
  EXPECT_EQ(scan::PunycodeDecode("3B-ww4c5e180e575a65lsy2b"), japanese);
  EXPECT_EQ(scan::PunycodeEncode(U"-> $1.00 <-"), "-> $1.00 <--");
  EXPECT_EQ(scan::PunycodeDecode("-> $1.00 <--"), U"-> $1.00 <-");
  for (const char* bad : {"a!", "99999999999", "zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz", "\xC3\xA9-a"})
    EXPECT_FALSE(scan::PunycodeDecode(bad)) << Shown(bad);
}

TEST(Idna, PunycodeLabelsAreCheckedAndKept) {
  EXPECT_EQ(scan::ToALabels("XN--BCHER-KVA.\xC3\xA9"), "xn--bcher-kva.xn--9ca");
  EXPECT_FALSE(scan::ToALabels("xn--a-ecp.\xC3\xA9"));  // decodes to a disallowed code point
  EXPECT_FALSE(scan::ToALabels("xn--zz!.\xC3\xA9"));    // not Punycode
}

TEST(Idna, RightToLeftLabels) {
  // Hebrew and Arabic names pass; a label that starts with a digit in a
  // name with a right-to-left label does not.
  EXPECT_EQ(scan::ToALabels("\xD7\x90\xD7\x91.example"), "xn--4dbc.example");
  EXPECT_EQ(scan::ToALabels("\xD9\x85\xD8\xAB\xD8\xA7\xD9\x84.example"), "xn--mgbh0fb.example");
  EXPECT_FALSE(scan::ToALabels("1a.\xD7\x90\xD7\x91"));
  EXPECT_FALSE(scan::ToALabels("\xD7\x90" "a.example"));
}

TEST(PublicSuffix, VersionIsKnown) {
  EXPECT_STRNE(scan::PublicSuffixListVersion(), "");
  EXPECT_STRNE(scan::IdnaTableVersion(), "unknown");
}

}  // namespace
