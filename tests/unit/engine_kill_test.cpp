// A host killed while the filter ends a message (which writes the settings,
// the list files and the statistics) leaves every file whole: the content of
// one state or of the other, never a part or an empty file.
// POSIX only (fork and SIGKILL); Windows replaces files through the same
// platform interface.
#if !defined(_WIN32)

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "tests/unit/engine_TestSupport.h"

namespace {

using enginetest::EngineTest;
using Lines = std::vector<std::string>;

struct State {
  int32_t spamProb;
  Lines servers;
  Lines stats;
  Lines excluded;
};

State MakeState(const std::string& tag, int servers, int excluded, int32_t spamProb) {
  State s;
  s.spamProb = spamProb;
  for (int i = 0; i < servers; ++i) {
    s.servers.push_back(tag + std::to_string(i) + ".example");
    s.stats.push_back(tag + std::to_string(i) + ".example=" + engine::FormatCount(servers - i));
  }
  for (int i = 0; i < excluded; ++i) s.excluded.push_back(tag + std::to_string(i) + ".excluded.example");
  return s;
}

std::string ListText(const Lines& lines) {
  std::string text;
  for (const auto& l : lines) text += l + "\r\n";
  return text;
}

Lines Numbered(const std::string& key, const Lines& entries) {
  Lines lines;
  for (size_t i = 0; i < entries.size(); ++i) lines.push_back(key + std::to_string(i) + "=" + entries[i]);
  return lines;
}

// Ends messages in the two states in turn until it is killed; says so
// through the pipe once both were written.
[[noreturn]] void RewriteForever(const State (&states)[2], int ready) {
  engine::TRavelin plugin;
  for (long i = 0;; ++i) {
    const State& s = states[i % 2];
    plugin.SpamProb = s.spamProb;
    plugin.IpServers = s.servers;
    plugin.IpStats = s.stats;
    plugin.ExcludeDomains = s.excluded;
    plugin.Busy = true;
    plugin.MessageDone(static_cast<int32_t>(i));
    if (i == 1) {
      const char byte = 1;
      if (::write(ready, &byte, 1) != 1) _exit(2);
    }
  }
}

TEST_F(EngineTest, KilledDuringMessageDoneEveryFileStaysWhole) {
  folder.Write("Sconce.ini", "[Main]\r\nSaveStats=1\r\nAutoPerf=1\r\n");
  const State states[2] = {MakeState("a", 3, 20000, 10), MakeState("bb", 7, 50000, 90)};

  std::mt19937 random(4711);
  for (int round = 0; round < 12; ++round) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(ready[0]);
      try {
        RewriteForever(states, ready[1]);
      } catch (...) {
      }
      _exit(3);
    }
    ::close(ready[1]);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1) << "the child wrote both states once";
    ::close(ready[0]);
    ::usleep(std::uniform_int_distribution<unsigned>(0, 30000)(random));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));

    const support::TLibIniFile ini(folder.File("Sconce.ini"));
    const Lines servers = ini.ReadSectionLines("MailDNS");
    const int32_t spamProb = ini.ReadInteger("Main", "SpamProb", -1);
    const Lines stats = folder.SectionLines("Sconce.stats", "DNSstats");
    const std::string excluded = folder.Read("Sconce-exclude.txt");
    bool iniWhole = false, statsWhole = false, listWhole = false;
    for (const State& s : states) {
      iniWhole |= servers == Numbered("MailDNS", s.servers) && spamProb == s.spamProb;
      statsWhole |= stats == s.stats;
      listWhole |= excluded == ListText(s.excluded);
    }
    EXPECT_TRUE(iniWhole) << "round " << round;
    EXPECT_TRUE(statsWhole) << "round " << round;
    EXPECT_TRUE(listWhole) << "round " << round << ", " << excluded.size() << " bytes";
  }
}

}  // namespace

#endif
