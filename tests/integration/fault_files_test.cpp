// Faults of the file system under a running plug-in (POSIX only: the child
// processes, file-size limits and users these tests need; Windows replaces
// files through the same platform interface):
// - the disk refuses writes (a file-size limit of 0 in a child process, so
//   every write that would grow a file fails as on a full disk; and a full
//   tmpfs, mounted in a namespace of the test's own);
// - the process is killed at random instants while it ends messages, a
//   thousand times;
// - the plugins folder is read-only.
// Each shows that Sconce.ini, the list files and Sconce.stats stay whole and
// that the plug-in answers.
#if !defined(_WIN32)

#include <gtest/gtest.h>
#include <signal.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "support/FaultCounters.h"
#include "tests/integration/fault_Support.h"
#include "tests/testlib/ChildProcess.h"
#include "tests/testlib/KilledMessageDone.h"
#include "tests/testlib/TextFiles.h"

namespace {

using faulttest::Lines;
using faulttest::Verdict;

using testlib::InChild;

class FileFaults : public faulttest::PluginHome {
 protected:
  // The files of a run with logging, statistics and lists, all written by
  // one message first so that they are the plug-in's own.
  void WriteHome(const std::string& dns, bool logging) {
    Write("Sconce.ini",
          std::string("[Settings]\r\nlogging=0\r\n[Main]\r\nLogging=") + (logging ? "1" : "0") +
              "\r\nSaveStats=1\r\nSpamProb=80\r\nTimeoutInterval=3000\r\nPrimaryDNS=" + dns +
              "\r\n[MailDNS]\r\nMailDNS0=bl.ravelin.test\r\n[DomainDNS]\r\nDomainDNS0=dbl.ravelin.test\r\n");
    std::string excluded;
    for (int i = 0; i < 200; ++i) excluded += "excluded" + std::to_string(i) + ".example\r\n";
    Write("Sconce-exclude.txt", excluded);
    Write("Sconce-include.txt", "included.example\r\n");
    Write("Sconce-IP-exclude.txt", "10.\r\n");
    Write("Sconce.stats",
          "[DNSstats]\r\nbl.ravelin.test=0000000005\r\n[Domainstats]\r\ndbl.ravelin.test=0000000003\r\n");
  }
  struct Snapshot {
    std::string ini, stats, include, exclude, excludeIps;
    Lines names;
    bool operator==(const Snapshot&) const = default;
  };
  Snapshot Take() const {
    return {Read("Sconce.ini"),         Read("Sconce.stats"),          Read("Sconce-include.txt"),
            Read("Sconce-exclude.txt"), Read("Sconce-IP-exclude.txt"), FolderNames()};
  }
};

void SetFileSizeLimit(rlim_t soft) {
  struct rlimit limit;
  ::getrlimit(RLIMIT_FSIZE, &limit);
  limit.rlim_cur = soft;
  ::setrlimit(RLIMIT_FSIZE, &limit);
}

// The verdicts of a listed relay and a listed link while the disk refuses
// writes: they stand, with their probabilities and reasons, and the failed
// writes are counted for the host. Once a failing write of the log or the
// statistics made the check fail and answer "not spam".
void ExpectVerdictsStand(Lines& f, faulttest::RecordingHost& host, bool logging, int32_t firstId) {
  const uint64_t statsFailures = support::ReadFault(support::Fault::StatisticsWrite).count;
  const uint64_t logFailures = support::ReadFault(support::Fault::LogWrite).count;
  host.reasons.clear();
  double prob = 0;
  const Verdict relay = faulttest::CheckListedRelay(firstId, &prob);
  CHILD_EXPECT(f, relay == Verdict::HeaderSpam, std::string("listed relay: ") + faulttest::VerdictName(relay));
  CHILD_EXPECT(f, prob == 0.8, "the relay's probability is SpamProb: " + std::to_string(prob));
  const Verdict link = faulttest::CheckListedLink(firstId + 1, &prob);
  CHILD_EXPECT(f, link == Verdict::BodySpam, std::string("listed link: ") + faulttest::VerdictName(link));
  CHILD_EXPECT(f, prob == 1.0, "the link's probability is 1: " + std::to_string(prob));
  CHILD_EXPECT(f, host.reasons == (Lines{"192.0.2.7 in bl.ravelin.test", "bestpills.example in dbl.ravelin.test"}),
               "the reasons are reported");
  CHILD_EXPECT(f, faulttest::CheckCleanRelay(firstId + 2) == Verdict::Clean, "a clean message is clean");
  CHILD_EXPECT(f, support::ReadFault(support::Fault::StatisticsWrite).count >= statsFailures + 2,
               "each failed statistics write is counted");
  if (logging)
    CHILD_EXPECT(f, support::ReadFault(support::Fault::LogWrite).count >= logFailures + 3,
                 "each message's failed log is counted");
}

TEST_F(FileFaults, DiskRefusingWritesKeepsTheVerdictsAndEveryFileAndRecovers) {
  const std::string dns = testlib::TestDnsServer();
  if (dns.empty()) GTEST_SKIP() << "needs the rbldnsd of tests/testlib/with-rbldnsd.sh";
  for (const bool logging : {true, false}) {
    SCOPED_TRACE(logging ? "filter log on" : "filter log off");
    WriteHome(dns, logging);
    const Lines failures = InChild([&](Lines& f) {
      Create();
      CHILD_EXPECT(f, faulttest::CheckCleanRelay(1) == Verdict::Clean, "a clean message before the fault");
      const Snapshot before = Take();
      const std::string log = Read("Sconce2.log");

      // "Full": every write that would grow a file fails (EFBIG, the signal
      // ignored as a host would).
      ::signal(SIGXFSZ, SIG_IGN);
      SetFileSizeLimit(0);
      ExpectVerdictsStand(f, host_, logging, 2);
      CHILD_EXPECT(f, Take() == before, "every file as it was, no temporary file left");
      CHILD_EXPECT(f, Read("Sconce2.log") == log, "the log as it was");

      // Space is back: the next messages are judged and counted.
      SetFileSizeLimit(RLIM_INFINITY);
      CHILD_EXPECT(f, faulttest::CheckListedRelay(5) == Verdict::HeaderSpam, "a listed relay once space is back");
      CHILD_EXPECT(f, faulttest::CheckListedLink(6) == Verdict::BodySpam, "a listed link once space is back");
      CHILD_EXPECT(f, Section("Sconce.stats", "DNSstats") == Lines{"bl.ravelin.test=0000000006"}, "the IP hit counted");
      CHILD_EXPECT(f, Section("Sconce.stats", "Domainstats") == Lines{"dbl.ravelin.test=0000000004"},
                   "the domain hit counted");
      CHILD_EXPECT(f, Read("Sconce-exclude.txt") == before.exclude, "the list file whole");
      CHILD_EXPECT(f, support::TLibIniFile(File("Sconce.ini")).ReadInteger("Main", "SpamProb", 0) == 80,
                   "the settings whole");
      if (logging) CHILD_EXPECT(f, Read("Sconce2.log").size() > log.size(), "the log is written again");
      Release();
    });
    EXPECT_EQ(failures, Lines{});
  }
}

// In a child: a mount namespace of its own (inside a user namespace of its
// own where the test does not run as the superuser) and in it a small tmpfs
// over folder, gone with the child. Empty, or why the system refused.
std::string MountPrivateTmpfs(const std::string& folder) {
  const auto why = [](const char* step) { return std::string(step) + ": " + std::strerror(errno); };
  if (::geteuid() == 0) {
    if (::unshare(CLONE_NEWNS) != 0) return why("unshare");
  } else {
    const std::string uid = std::to_string(::geteuid()), gid = std::to_string(::getegid());
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return why("unshare");
    faulttest::WriteRaw("/proc/self/setgroups", "deny");
    faulttest::WriteRaw("/proc/self/uid_map", "0 " + uid + " 1");
    faulttest::WriteRaw("/proc/self/gid_map", "0 " + gid + " 1");
  }
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return why("private mounts");
  if (::mount("ravelin-test", folder.c_str(), "tmpfs", 0, "size=1m,mode=0755") != 0) return why("mount");
  return {};
}

// Appends to path until the file system refuses: whole pages first, then
// byte by byte into the last one. True when it refused for want of space.
bool AppendUntilFull(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (fd < 0) return false;
  const std::string block(4096, '.');
  while (::write(fd, block.data(), block.size()) > 0) {
  }
  while (::write(fd, block.data(), 1) > 0) {
  }
  const bool full = errno == ENOSPC;
  ::close(fd);
  return full;
}

// The same on a real full disk: a small tmpfs over the plugins folder,
// filled up by a filler file and then by the log itself, since tmpfs gives
// space by pages and leaves a file room up to the end of its last one.
// Fails where CI is set and no tmpfs can be mounted.
TEST_F(FileFaults, FullTmpfsKeepsTheVerdictsTheLogAndEveryFile) {
  const std::string dns = testlib::TestDnsServer();
  if (dns.empty()) GTEST_SKIP() << "needs the rbldnsd of tests/testlib/with-rbldnsd.sh";
  const Lines refused = InChild([&](Lines& f) {
    const std::string why = MountPrivateTmpfs(plugins_);
    if (!why.empty()) f.push_back(why);
  });
  if (!refused.empty()) {
    const char* ci = std::getenv("CI");
    if (ci && *ci) FAIL() << "CI must run on a full disk, but no tmpfs can be mounted: " << refused[0];
    GTEST_SKIP() << "cannot mount a tmpfs here: " << refused[0];
  }
  for (const bool logging : {true, false}) {
    SCOPED_TRACE(logging ? "filter log on" : "filter log off");
    const Lines failures = InChild([&](Lines& f) {
      const std::string why = MountPrivateTmpfs(plugins_);
      if (!why.empty()) {
        f.push_back(why);
        return;
      }
      WriteHome(dns, logging);
      Create();
      CHILD_EXPECT(f, faulttest::CheckCleanRelay(1) == Verdict::Clean, "a clean message before the disk is full");
      CHILD_EXPECT(f, AppendUntilFull(File("filler")), "the filler fills the disk");
      if (logging) CHILD_EXPECT(f, AppendUntilFull(File("Sconce2.log")), "the log fills its last page");
      const Snapshot before = Take();
      const std::string log = Read("Sconce2.log");

      ExpectVerdictsStand(f, host_, logging, 2);
      CHILD_EXPECT(f, Take() == before, "every file as it was, no temporary file left");
      CHILD_EXPECT(f, Read("Sconce2.log") == log, "the log as the full disk left it");

      // Space is back: the next messages are judged, counted and logged.
      std::filesystem::remove(File("filler"));
      CHILD_EXPECT(f, faulttest::CheckListedRelay(5) == Verdict::HeaderSpam, "a listed relay once space is back");
      CHILD_EXPECT(f, Section("Sconce.stats", "DNSstats") == Lines{"bl.ravelin.test=0000000006"}, "the IP hit counted");
      if (logging) CHILD_EXPECT(f, Read("Sconce2.log").size() > log.size(), "the log is written again");
      Release();
    });
    EXPECT_EQ(failures, Lines{});
  }
}

// The command-line checker with the real library on a disk that refuses
// every write (a file-size limit of 0 for the checker alone): 10 messages,
// 2 of them listed, once gave 0 spam.
TEST_F(FileFaults, TheCheckerOnARefusingDiskFindsTheListedMessages) {
  const std::string tool = testlib::BuildFile("ravelin");
  const std::string library = testlib::BuildFile("plugins/Sconce.so");
  if (!std::filesystem::exists(tool) || !std::filesystem::exists(library)) GTEST_SKIP() << "native build only";
  const std::string dns = testlib::TestDnsServer();
  if (dns.empty()) GTEST_SKIP() << "needs the rbldnsd of tests/testlib/with-rbldnsd.sh";
  std::filesystem::copy_file(library, File("Sconce.so"));
  for (const bool logging : {true, false}) {
    SCOPED_TRACE(logging ? "filter log on" : "filter log off");
    WriteHome(dns, logging);
    const Snapshot before = Take();
    std::string messages;
    for (int i = 0; i < 10; ++i) {
      const std::string relay = i == 3 || i == 7 ? "192.0.2.7" : "192.0.2.1";
      const std::string path = dir_.File("m" + std::to_string(i) + ".eml");
      faulttest::WriteRaw(path, "Received: from a.example ([" + relay +
                                    "]) by mx.example.org\nSubject: " + std::to_string(i) + "\n\nhello\n");
      messages += " '" + path + "'";
    }
    const std::string out = dir_.File("out.txt");
    const std::string command = "(trap '' XFSZ; ulimit -f 0; '" + tool + "' check --home '" + dir_.path() + "'" +
                                messages + "; echo \"status=$?\") 2>&1 | cat > '" + out + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::string output = faulttest::ReadRaw(out);
    size_t spam = 0, clean = 0;
    bool fileErrors = false, status69 = false, checkFailed = false;
    for (const std::string& line : testlib::Lines(output)) {
      if (line.rfind("spam\t0.80\theader\t192.0.2.7 in bl.ravelin.test\t", 0) == 0) ++spam;
      if (line.rfind("clean\t", 0) == 0) ++clean;
      if (line.rfind("file errors ", 0) == 0) fileErrors = std::atoi(line.c_str() + 12) > 0;
      if (line == "status=69") status69 = true;
      if (line.find("a check failed") != std::string::npos) checkFailed = true;
    }
    EXPECT_EQ(spam, 2u) << output;
    EXPECT_EQ(clean, 8u) << output;
    // The failed writes are counted in the summary and the exit status.
    EXPECT_TRUE(fileErrors) << output;
    EXPECT_TRUE(status69) << output;
    EXPECT_FALSE(checkFailed) << "no check failed: only files could not be written\n" << output;
    // The limit lets an empty log and the empty lock file be made, nothing more.
    EXPECT_EQ(Read("Sconce2.log"), "");
    std::filesystem::remove(File("Sconce2.log"));
    EXPECT_EQ(Read("Sconce.lock"), "");
    std::filesystem::remove(File("Sconce.lock"));
    EXPECT_TRUE(Take() == before) << "every file as it was";
  }
}

TEST_F(FileFaults, KilledAtRandomInstantsDuringMessageDoneEveryFileStaysWhole) {
  Write("Sconce.ini", "[Main]\r\nSaveStats=1\r\nAutoPerf=1\r\n");
  const testlib::FilterState states[2] = {testlib::MakeFilterState("a", 3, 300, 10),
                                          testlib::MakeFilterState("bb", 6, 900, 90)};
  // A forked sanitizer build takes ten times as long per round: the
  // thousand kills are the native run's, the sanitizer run checks a tenth.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  constexpr int kKills = 100;
#else
  constexpr int kKills = 1000;
#endif
  std::mt19937 random(20261222);
  int broken = 0;
  for (int round = 0; round < kKills && broken < 5; ++round) {
    const testlib::KilledRound r = testlib::KillDuringMessageDone(plugins_, states, 4000, random);
    if (!r.started || !r.killed || !r.Whole()) ++broken;
    testlib::ExpectWhole(r, round);
  }

  // Afterwards the plug-in starts from those files and reads one whole state.
  engine::TRavelin& filter = Create();
  EXPECT_TRUE(filter.IpServers == states[0].servers || filter.IpServers == states[1].servers);
  EXPECT_TRUE(filter.ExcludeDomains == states[0].excluded || filter.ExcludeDomains == states[1].excluded);
  // Temporary files of killed writers (the names carry the writer's process
  // id) are removed when their file is next written, so they do not pile
  // up: once 728 were left after a thousand kills.
  auto temporaries = [&] {
    size_t count = 0;
    for (const std::string& name : FolderNames()) count += name.find(".tmp") != std::string::npos;
    return count;
  };
  const size_t left = temporaries();
  EXPECT_LE(left, 3u) << "one per file at most: each writer removed those before it";
  std::printf("temporary files left by %d killed writers: %zu\n", kKills, left);
  // The next write of every file removes the last ones.
  for (const testlib::FilterState& s : states) {
    filter.IpServers = s.servers;
    filter.IpStats = s.stats;
    filter.ExcludeDomains = s.excluded;
    filter.SpamProb = s.spamProb;
    filter.Busy = true;
    filter.MessageDone(1);
  }
  EXPECT_EQ(temporaries(), 0u);
}

TEST_F(FileFaults, TemporaryFilesOfRunningWritersAndOtherFilesStay) {
  Create();
  // A writer that still runs (this test's parent, here: process 1), a name
  // that only looks like one, and another file's temporary file.
  const std::string running = "Sconce.ini.tmp1-0";
  const std::string dead = "Sconce.ini.tmp" + std::to_string(std::numeric_limits<int32_t>::max()) + "-7";
  for (const std::string& name : {running, dead, std::string("Sconce.ini.tmpx-1"), std::string("Sconce.ini.tmp5"),
                                  std::string("Sconce.stats.tmp2147483647-1"), std::string("Sconce.ini.bak")})
    Write(name, "x");
  filter_->SpamProb = 42;
  filter_->SaveSettings();
  const Lines names = FolderNames();
  EXPECT_EQ(std::count(names.begin(), names.end(), dead), 0) << "the writer that no longer runs";
  for (const std::string& kept : {running, std::string("Sconce.ini.tmpx-1"), std::string("Sconce.ini.tmp5"),
                                  std::string("Sconce.stats.tmp2147483647-1"), std::string("Sconce.ini.bak")})
    EXPECT_EQ(std::count(names.begin(), names.end(), kept), 1) << kept;
}

TEST_F(FileFaults, AWriteProtectedSettingsFileIsNotReplaced) {
  // The folder is writable, Sconce.ini is not: the rename of a new file over
  // it went through all the same.
  const std::string dns = testlib::TestDnsServer();
  if (dns.empty()) GTEST_SKIP() << "needs the rbldnsd of tests/testlib/with-rbldnsd.sh";
  WriteHome(dns, false);
  Write("Sconce.ini", Read("Sconce.ini").replace(Read("Sconce.ini").find("SaveStats=1"), 11, "SaveStats=0"));
  const std::string ini = Read("Sconce.ini");
  // The superuser writes any file: the child then runs as nobody, in a
  // folder that nobody may write to.
  const bool asRoot = ::geteuid() == 0;
  for (const std::string& d : {dir_.path(), plugins_}) ::chmod(d.c_str(), asRoot ? 0777 : 0755);
  ::chmod(File("Sconce.ini").c_str(), 0444);
  const Lines failures = InChild([&](Lines& f) {
    if (!testlib::BecomeUnprivileged()) {
      f.push_back("cannot become nobody");
      return;
    }
    CHILD_EXPECT(f, ::access(plugins_.c_str(), W_OK) == 0, "the folder is writable");
    engine::TRavelin& filter = Create();
    CHILD_EXPECT(f, filter.SpamProb == 80, "the settings are read");
    filter.SpamProb = 55;
    try {
      filter.SaveSettings();
      f.push_back("the write succeeded");
    } catch (const std::exception& e) {
      CHILD_EXPECT(f, std::string(e.what()).find(std::strerror(EACCES)) != std::string::npos,
                   std::string("the system's error: ") + e.what());
    }
    CHILD_EXPECT(f, Read("Sconce.ini") == ini, "Sconce.ini unchanged");
    // Messages are judged all the same; the clean-up's failing save is
    // the frame's error.
    CHILD_EXPECT(f, faulttest::CheckListedRelay(1) == Verdict::HeaderSpam, "a listed relay is spam");
    CHILD_EXPECT(f, faulttest::CheckCleanRelay(2) == Verdict::Clean, "a clean message is clean");
    Release();
  });
  ::chmod(File("Sconce.ini").c_str(), 0644);
  for (const std::string& d : {dir_.path(), plugins_}) ::chmod(d.c_str(), 0755);
  EXPECT_EQ(failures, Lines{});
  EXPECT_EQ(Read("Sconce.ini"), ini);
  size_t temporary = 0;
  for (const std::string& name : FolderNames()) temporary += name.find(".tmp") != std::string::npos;
  EXPECT_EQ(temporary, 0u);
}

TEST_F(FileFaults, ReadOnlyPluginsFolderLoadsAnswersAndChangesNothing) {
  const std::string dns = testlib::TestDnsServer();
  if (dns.empty()) GTEST_SKIP() << "needs the rbldnsd of tests/testlib/with-rbldnsd.sh";
  WriteHome(dns, false);
  // Statistics off: a listed message then needs no write at all.
  Write("Sconce.ini", Read("Sconce.ini").replace(Read("Sconce.ini").find("SaveStats=1"), 11, "SaveStats=0"));
  const Snapshot before = Take();
  // The superuser writes into any folder: the child then runs as nobody.
  const bool asRoot = ::geteuid() == 0;
  if (asRoot) {
    for (const std::string& d : {dir_.path(), plugins_}) ::chmod(d.c_str(), 0755);
  } else {
    ::chmod(plugins_.c_str(), 0555);
  }
  const Lines failures = InChild([&](Lines& f) {
    if (!testlib::BecomeUnprivileged()) {
      f.push_back("cannot become nobody");
      return;
    }
    CHILD_EXPECT(f, ::access(plugins_.c_str(), W_OK) != 0, "the folder is read-only for the plug-in");
    engine::TRavelin& filter = Create();
    CHILD_EXPECT(f, filter.SpamProb == 80, "the settings are read");
    CHILD_EXPECT(f, filter.ExcludeDomains.size() == 200, "the lists are read");
    CHILD_EXPECT(f, faulttest::CheckListedRelay(1) == Verdict::HeaderSpam, "a listed relay is spam");
    CHILD_EXPECT(f, faulttest::CheckListedLink(2) == Verdict::BodySpam, "a listed link is spam");
    CHILD_EXPECT(f, faulttest::CheckCleanRelay(3) == Verdict::Clean, "a clean message is clean");
    // Turning the filter log on in memory: every log line fails, nothing is
    // written, and the verdict stands.
    filter.Logging = true;
    CHILD_EXPECT(f, faulttest::CheckListedRelay(4) == Verdict::HeaderSpam, "a check whose log fails is still judged");
    filter.Logging = false;
    CHILD_EXPECT(f, faulttest::CheckListedRelay(5) == Verdict::HeaderSpam, "the next check is judged again");
    Release();
  });
  ::chmod(plugins_.c_str(), 0755);
  EXPECT_EQ(failures, Lines{});
  EXPECT_TRUE(Take() == before) << "nothing in the folder changed";
}

}  // namespace

#endif
