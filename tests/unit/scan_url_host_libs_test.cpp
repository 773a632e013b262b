// The host reduction compared with libpsl (the registered domain by the
// same list file) and libidn2 (UTS 46 non-transitional A-labels): on names
// made from every rule of the list, on generated international names and on
// every host of the SpamAssassin corpus when it has been fetched. Native
// only: the libraries are test dependencies, never the plug-in's.
#if __has_include(<libpsl.h>) && __has_include(<idn2.h>)
#include <gtest/gtest.h>
#include <idn2.h>
#include <libpsl.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "platform/Ascii.h"
#include "scan/IdnaLabels.h"
#include "scan/PublicSuffix.h"
#include "scan/UrlHost.h"
#include "tests/unit/scan_TestSupport.h"

namespace {

using scantest::Shown;

struct PslFree {
  void operator()(psl_ctx_t* psl) const { psl_free(psl); }
};

const psl_ctx_t* Psl() {
  static const std::unique_ptr<psl_ctx_t, PslFree> psl(psl_load_file(RAVELIN_PUBLIC_SUFFIX_LIST));
  return psl.get();
}

// libpsl's registered domain, empty for a public suffix.
std::string LibpslDomain(const std::string& name) {
  const char* domain = psl_registrable_domain(Psl(), name.c_str());
  return domain ? domain : "";
}

// libidn2's A-labels (TR46 non-transitional), empty when it refuses.
std::string Libidn2ALabels(const std::string& name) {
  char* out = nullptr;
  if (idn2_to_ascii_8z(name.c_str(), &out, IDN2_NONTRANSITIONAL | IDN2_NFC_INPUT) != IDN2_OK) return "";
  std::string result(out);
  idn2_free(out);
  return result;
}

std::vector<std::string> Rules() {
  std::ifstream in(RAVELIN_PUBLIC_SUFFIX_LIST);
  std::vector<std::string> rules;
  for (std::string line; std::getline(in, line);) {
    const std::string rule = line.substr(0, line.find_first_of(" \t\r"));
    if (!rule.empty() && rule.rfind("//", 0) != 0) rules.push_back(rule);
  }
  return rules;
}

// Every rule, as it stands (a wildcard's star filled in, an exception's "!"
// dropped) and with one and two labels before it; international rules
// through their A-labels.
TEST(UrlHostLibs, RegisteredDomainAgreesWithLibpslOnEveryRule) {
  ASSERT_NE(Psl(), nullptr) << RAVELIN_PUBLIC_SUFFIX_LIST;
  const std::vector<std::string> rules = Rules();
  ASSERT_GT(rules.size(), 5000u);
  size_t compared = 0;
  for (std::string rule : rules) {
    if (rule[0] == '!') rule.erase(0, 1);
    if (rule.rfind("*.", 0) == 0) rule = "star" + rule.substr(1);
    const std::string ascii = Libidn2ALabels(rule);
    if (ascii.empty()) continue;
    for (const std::string& name : {ascii, "a." + ascii, "b.a." + ascii, "www." + ascii}) {
      ASSERT_EQ(std::string(scan::RegisteredDomain(name)), LibpslDomain(name)) << name;
      ++compared;
    }
  }
  EXPECT_GT(compared, 4 * 5000u);
}

// Names of random labels of letters of several scripts (capitals too),
// combining marks, Hangul jamo, digits and hyphens inside, before random
// rules' suffixes.
TEST(UrlHostLibs, InternationalNamesAgreeWithLibidn2) {
  const std::vector<std::string> letters{
      "a", "b", "z", "0", "7", "\xC3\xA9", "\xC3\xBC", "\xC3\x9C", "\xC3\x9F", "\xC3\xB8", "\xC3\xA5", "\xC3\xB1",
      "\xD0\xB4", "\xD0\x94", "\xD1\x8F", "\xCE\xB1", "\xCE\xA9", "\xCF\x82", "\xE4\xB8\x80", "\xE5\x85\xAC",
      "\xE3\x81\x82", "\xEA\xB0\x80", "\xE0\xA4\x95", "\xE0\xB8\x81",
      // Combining marks (composed or kept in canonical order) and a pair of
      // Hangul jamo (composed to a syllable; jamo on their own are valid
      // here, as UTS 46 has them, and not in libidn2's IDNA 2008).
      "\xCC\x88", "\xCC\x81", "\xCC\xA3", "\xE1\x84\x80\xE1\x85\xA1"};
  const std::vector<std::string> suffixes{"example", "com", "co.uk", "xn--55qx5d.cn", "org.tw", "de"};
  std::mt19937 rng(2027);
  size_t converted = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string name;
    for (size_t labels = 1 + rng() % 3; labels > 0; --labels) {
      const size_t length = 1 + rng() % 8;
      for (size_t i = 0; i < length; ++i) {
        if (i > 0 && i + 1 < length && rng() % 10 == 0) name += "-";
        name += letters[rng() % letters.size()];
      }
      name += ".";
    }
    name += suffixes[rng() % suffixes.size()];
    const std::string expected = Libidn2ALabels(name);
    const std::optional<std::string> ours = scan::ToALabels(name);
    ASSERT_EQ(ours.value_or(""), expected) << Shown(name);
    if (ours) ++converted;
  }
  EXPECT_GT(converted, 15000u);
}

std::filesystem::path CorpusFolder() {
  const char* dir = std::getenv("RAVELIN_CORPUS");
  if (dir && *dir) return dir;
  return std::filesystem::path(RAVELIN_BINARY_DIR) / ".." / "corpus" / "package" / "data";
}

// The hosts of every address in the corpus's raw text.
std::set<std::string> CorpusHosts(const std::filesystem::path& folder) {
  std::set<std::string> hosts;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (size_t at = text.find("://"); at != std::string::npos; at = text.find("://", at + 1)) {
      const std::string before = platform::LowerAscii(text.substr(at < 5 ? 0 : at - 5, at < 5 ? at : 5));
      if (!(before.ends_with("http") || before.ends_with("https") || before.ends_with("ftp") ||
            before.ends_with("ftps")))
        continue;
      const std::string_view host = scan::UrlHostPart(std::string_view(text).substr(at + 3, 300));
      if (!host.empty()) hosts.emplace(host);
    }
  }
  return hosts;
}

TEST(UrlHostLibs, EveryHostOfTheCorpusAgrees) {
  const std::filesystem::path folder = CorpusFolder();
  if (!std::filesystem::is_directory(folder)) GTEST_SKIP() << "no corpus at " << folder << " (RAVELIN_CORPUS)";
  const std::set<std::string> hosts = CorpusHosts(folder);
  ASSERT_GT(hosts.size(), 1000u);
  size_t domains = 0;
  for (const std::string& host : hosts) {
    const scan::AskedHost asked = scan::ReduceUrlHost(host);
    if (asked.kind == scan::HostKind::Ipv4 || asked.kind == scan::HostKind::BadIpv4 ||
        asked.kind == scan::HostKind::EmptyLabel || asked.kind == scan::HostKind::Ipv6)
      continue;
    std::string ascii = platform::LowerAscii(host);
    for (char c : host) {
      if (static_cast<unsigned char>(c) >= 128) {
        ascii = Libidn2ALabels(host);
        break;
      }
    }
    if (ascii.empty()) {
      EXPECT_EQ(static_cast<int>(asked.kind), static_cast<int>(scan::HostKind::NotConvertible)) << Shown(host);
      continue;
    }
    const std::string expected = LibpslDomain(ascii);
    switch (asked.kind) {
      case scan::HostKind::Domain:
        EXPECT_EQ(asked.name, expected) << Shown(host);
        ++domains;
        break;
      case scan::HostKind::PublicSuffix:
      case scan::HostKind::NoDot:
        EXPECT_EQ(expected, "") << Shown(host);
        break;
      default:
        ADD_FAILURE() << Shown(host) << " does not convert here, libidn2 gives " << ascii;
    }
  }
  EXPECT_GT(domains, 1000u);
}

}  // namespace
#endif
