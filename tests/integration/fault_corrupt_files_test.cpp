// Corrupted, truncated, empty and binary files in the plugins folder:
// Sconce.ini, the three list files, Sconce.stats and the update file
// Sconce.inu, also a folder where a file should be. The plug-in loads
// (defaults for what it cannot read), answers messages, and a folder in
// place of a file is never replaced. The real library is also started on
// each through `ravelin check` (natively), which applies the update file at
// its start.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "support/IniUpdate.h"
#include "tests/integration/fault_Support.h"

namespace {

namespace fs = std::filesystem;
using faulttest::Lines;
using faulttest::Verdict;

const char* const kGoodIni =
    "[Settings]\r\nlogging=0\r\n[Main]\r\nUseMailDNS=1\r\nUseDomainDNS=1\r\nLogging=0\r\nSaveStats=1\r\n"
    "DisableTime=15\r\nTimeoutInterval=3000\r\nSpamProb=70\r\nCacheInterval=5\r\n"
    "[MailDNS]\r\nMailDNS0=bl.ravelin.test\r\n[DomainDNS]\r\nDomainDNS0=dbl.ravelin.test\r\n";
const char* const kGoodStats =
    "[DNSstats]\r\nbl.ravelin.test=0000000004\r\n[Domainstats]\r\ndbl.ravelin.test=0000000002\r\n";
const char* const kGoodUpdate = "[Main]\r\nCacheBlacklistQueries=0\r\n[update.Main]\r\nSpamProb=70\r\n";

enum class Damage { Empty, Truncated, Binary, Nuls, LongLine, Folder };

struct DamageCase {
  Damage damage;
  const char* name;
};
const DamageCase kDamages[] = {{Damage::Empty, "empty"},        {Damage::Truncated, "truncated"},
                               {Damage::Binary, "binary"},      {Damage::Nuls, "NUL bytes"},
                               {Damage::LongLine, "1 MB line"}, {Damage::Folder, "a folder"}};
const char* const kFiles[] = {"Sconce.ini",   "Sconce-include.txt", "Sconce-exclude.txt", "Sconce-IP-exclude.txt",
                              "Sconce.stats", "Sconce.inu"};

std::string Good(const std::string& file) {
  if (file == "Sconce.ini") return kGoodIni;
  if (file == "Sconce.stats") return kGoodStats;
  if (file == "Sconce.inu") return kGoodUpdate;
  if (file == "Sconce-IP-exclude.txt") return "10.\r\n172.16.\r\n";
  return "example.org\r\nexample.net\r\n";
}

std::string Damaged(const std::string& good, Damage damage, std::mt19937& random) {
  switch (damage) {
    case Damage::Empty: return std::string();
    case Damage::Truncated: return good.substr(0, std::uniform_int_distribution<size_t>(1, good.size() - 1)(random));
    case Damage::Binary: {
      std::string bytes(4096, '\0');
      for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
      return bytes;
    }
    case Damage::Nuls: return std::string(2048, '\0');
    case Damage::LongLine: return std::string(1 << 20, '[') + "=" + std::string(1000, 'x');
    case Damage::Folder: return std::string();
  }
  return std::string();
}

class CorruptFiles : public faulttest::PluginHome {
 protected:
  void WriteGoodHome(const std::string& dns) {
    for (const char* file : kFiles) {
      std::string text = Good(file);
      if (std::string(file) == "Sconce.ini") text += "[Main]\r\nPrimaryDNS=" + dns + "\r\n";
      Write(file, text);
    }
  }
  void Damage(const std::string& file, const DamageCase& c, std::mt19937& random) {
    std::string text = Good(file);
    fs::remove(File(file));
    if (c.damage == Damage::Folder) {
      fs::create_directory(File(file));
    } else {
      Write(file, Damaged(text, c.damage, random));
    }
  }
};

TEST_F(CorruptFiles, EveryDamageOfEveryFileLoadsWithDefaultsAndAnswers) {
  const std::string dns = testlib::TestDnsServer();
  if (dns.empty()) GTEST_SKIP() << "needs the rbldnsd of tests/testlib/with-rbldnsd.sh";
  std::mt19937 random(7);
  int32_t id = 1;
  for (const char* file : kFiles) {
    for (const DamageCase& c : kDamages) {
      const std::string what = std::string(file) + " " + c.name;
      WriteGoodHome(dns);
      Damage(file, c, random);
      const std::string name = file;

      // The update file as the library start applies it.
      if (name == "Sconce.inu") {
        support::TLibIniFile settings(File("Sconce.ini"));
        support::TAutoIniUpdate update(settings);
        EXPECT_NO_THROW(update.ApplyPendingUpdates()) << what;
      }
      engine::TRavelin* filter = nullptr;
      ASSERT_NO_THROW(filter = &Create()) << what;
      // Settings: what cannot be read takes its default; a damaged
      // Sconce.ini leaves the servers it no longer names.
      if (name == "Sconce.ini") {
        if (c.damage != Damage::Truncated) {
          EXPECT_TRUE(filter->UseMailDNS && filter->UseDomainDNS && !filter->SaveStats) << what;
          EXPECT_EQ(filter->DisableTime, 60) << what;
          EXPECT_EQ(filter->TimeoutInterval, 5000) << what;
          EXPECT_EQ(filter->SpamProb, 100) << what;
          EXPECT_EQ(filter->CacheInterval, 24) << what;
          EXPECT_TRUE(filter->IpServers.empty()) << what;
        } else {
          EXPECT_TRUE(filter->SpamProb == 70 || filter->SpamProb == 100) << what;
          EXPECT_TRUE(filter->DisableTime == 15 || filter->DisableTime == 60) << what;
        }
      } else {
        EXPECT_EQ(filter->SpamProb, 70) << what;
        EXPECT_EQ(filter->IpServers, Lines{"bl.ravelin.test"}) << what;
      }
      if (name == "Sconce-exclude.txt" && (c.damage == Damage::Empty || c.damage == Damage::Folder)) {
        EXPECT_TRUE(filter->ExcludeDomains.empty()) << what;
      }

      // Messages are answered; with the servers still named, rightly.
      // (A truncated Sconce.ini may have lost the DNS server or the lists.)
      const Verdict listed = faulttest::CheckListedRelay(id++);
      const Verdict clean = faulttest::CheckCleanRelay(id++);
      EXPECT_EQ(clean, Verdict::Clean) << what;
      if (name != "Sconce.ini" && name != "Sconce-IP-exclude.txt") {
        // With the statistics file a folder, the header check's write
        // fails; the verdict stands.
        EXPECT_EQ(std::string(faulttest::VerdictName(listed)), faulttest::VerdictName(Verdict::HeaderSpam)) << what;
      }
      if (name == "Sconce.stats" && c.damage != Damage::Folder) {
        EXPECT_EQ(Section("Sconce.stats", "DNSstats").size(), 1u) << what << ": the statistics start again whole";
      }

      // A folder in place of a file stays a folder.
      if (c.damage == Damage::Folder) {
        EXPECT_TRUE(fs::is_directory(File(file))) << what;
      }
      Release();
      fs::remove_all(File(file));
    }
  }
}

// The real library started on each damaged file by the command-line
// checker: it exits normally and judges the message, or says that the
// damaged settings leave nothing to ask.
TEST_F(CorruptFiles, TheLibraryStartsOnEveryDamagedFile) {
  const std::string tool = (fs::path(RAVELIN_BINARY_DIR) / "ravelin").string();
  const std::string library = (fs::path(RAVELIN_BINARY_DIR) / "plugins" / "Sconce.so").string();
  if (!fs::exists(tool) || !fs::exists(library)) GTEST_SKIP() << "native build only";
  const std::string dns = testlib::TestDnsServer();
  if (dns.empty()) GTEST_SKIP() << "needs the rbldnsd of tests/testlib/with-rbldnsd.sh";
  fs::copy_file(library, File("Sconce.so"));
  const std::string message = dir_.File("listed.eml");
  faulttest::WriteRaw(message, "Received: from a.example ([192.0.2.7]) by mx.example.org\nSubject: x\n\nhello\n");
  std::mt19937 random(11);
  for (const char* file : kFiles) {
    for (const DamageCase& c : kDamages) {
      const std::string what = std::string(file) + " " + c.name;
      WriteGoodHome(dns);
      Damage(file, c, random);
      const std::string out = dir_.File("out.txt"), err = dir_.File("err.txt");
      const int raw = std::system(
          ("'" + tool + "' check --home '" + dir_.path() + "' '" + message + "' > '" + out + "' 2> '" + err + "'")
              .c_str());
      const int status = raw >> 8;
      const std::string output = faulttest::ReadRaw(out);
      const std::string diagnostics = faulttest::ReadRaw(err);
      // 69: the plug-in named a file it could not read or write; 78: the
      // damaged settings leave no blacklist to ask, so nothing is checked.
      const bool settings = std::string(file) == "Sconce.ini";
      EXPECT_TRUE(status == 0 || status == 69 || (settings && status == 78)) << what << ": " << status << diagnostics;
      if (status == 78) {
        EXPECT_NE(diagnostics.find("Sconce.ini: error: "), std::string::npos) << what << ": " << diagnostics;
      } else if (!settings && std::string(file) != "Sconce-IP-exclude.txt") {
        EXPECT_EQ(output.rfind("spam\t", 0), 0u) << what << ": " << output << diagnostics;
      } else {
        EXPECT_TRUE(output.rfind("spam\t", 0) == 0 || output.rfind("clean\t", 0) == 0 ||
                    output.rfind("unchecked\t", 0) == 0)
            << what << ": " << output << diagnostics;
      }
      fs::remove_all(File(file));
    }
  }
}

}  // namespace
