#pragma once
// A host process killed while the filter ends a message: a child ends
// messages in two states in turn (every file the filter writes differs
// between them) and is killed at a random moment; afterwards each file must
// hold one state or the other, never a part of one. POSIX only (fork and
// SIGKILL).
#if !defined(_WIN32)

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "engine/Sconce.h"
#include "platform/Files.h"
#include "support/IniFile.h"
#include "tests/testlib/TextFiles.h"

namespace testlib {

struct FilterState {
  int32_t spamProb;
  std::vector<std::string> servers, stats, excluded;
};

// A state of `servers` IP blacklists (with their statistics) and `excluded`
// URL exceptions, all named after tag.
inline FilterState MakeFilterState(const std::string& tag, int servers, int excluded, int32_t spamProb) {
  FilterState s;
  s.spamProb = spamProb;
  for (int i = 0; i < servers; ++i) {
    s.servers.push_back(tag + std::to_string(i) + ".example");
    s.stats.push_back(tag + std::to_string(i) + ".example=" + engine::FormatCount(servers - i));
  }
  for (int i = 0; i < excluded; ++i) s.excluded.push_back(tag + std::to_string(i) + ".excluded.example");
  return s;
}

// Which files of the plugins folder hold one whole state after a kill.
struct KilledRound {
  bool started = false;  // the child wrote both states once before the kill
  bool killed = false;   // it died of the signal, not of an error
  bool iniWhole = false, statsWhole = false, listWhole = false;
  size_t excludedBytes = 0;
  bool Whole() const { return iniWhole && statsWhole && listWhole; }
};

namespace killdetail {

[[noreturn]] inline void EndMessagesForever(const FilterState (&states)[2], int ready) {
  try {
    engine::TRavelin plugin;
    for (long i = 0;; ++i) {
      const FilterState& s = states[i % 2];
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
  } catch (...) {
  }
  _exit(3);
}

}  // namespace killdetail

// One round: fork a filter that ends messages (its library path must point
// into folder), kill it after up to maxDelayMicroseconds, read the files.
inline KilledRound KillDuringMessageDone(const std::string& folder, const FilterState (&states)[2],
                                         unsigned maxDelayMicroseconds, std::mt19937& random) {
  KilledRound round;
  int ready[2];
  if (::pipe(ready) != 0) return round;
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child < 0) {
    ::close(ready[0]);
    ::close(ready[1]);
    return round;
  }
  if (child == 0) {
    ::close(ready[0]);
    killdetail::EndMessagesForever(states, ready[1]);
  }
  ::close(ready[1]);
  char byte = 0;
  round.started = ::read(ready[0], &byte, 1) == 1;
  ::close(ready[0]);
  ::usleep(std::uniform_int_distribution<unsigned>(0, maxDelayMicroseconds)(random));
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  round.killed = WIFSIGNALED(status);

  const auto file = [&](const char* name) { return folder + platform::kPathSeparator + name; };
  const support::TLibIniFile ini(file("Sconce.ini"));
  const std::vector<std::string> servers = ini.ReadSectionLines("MailDNS");
  const int32_t spamProb = ini.ReadInteger("Main", "SpamProb", -1);
  const std::vector<std::string> stats = support::TLibIniFile(file("Sconce.stats")).ReadSectionLines("DNSstats");
  const std::string excluded = ReadText(file("Sconce-exclude.txt"));
  round.excludedBytes = excluded.size();
  for (const FilterState& s : states) {
    std::vector<std::string> numbered;
    for (size_t i = 0; i < s.servers.size(); ++i)
      numbered.push_back("MailDNS" + std::to_string(i) + "=" + s.servers[i]);
    std::string listText;
    for (const auto& l : s.excluded) listText += l + "\r\n";
    round.iniWhole |= servers == numbered && spamProb == s.spamProb;
    round.statsWhole |= stats == s.stats;
    round.listWhole |= excluded == listText;
  }
  return round;
}

// The gtest checks of one round.
inline void ExpectWhole(const KilledRound& r, int round) {
  EXPECT_TRUE(r.started) << "the child wrote both states once (round " << round << ")";
  EXPECT_TRUE(r.killed) << "round " << round;
  EXPECT_TRUE(r.iniWhole) << "round " << round;
  EXPECT_TRUE(r.statsWhole) << "round " << round;
  EXPECT_TRUE(r.listWhole) << "round " << round << ", " << r.excludedBytes << " bytes";
}

}  // namespace testlib

#endif
