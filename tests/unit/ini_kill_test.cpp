// A process killed while it rewrites its settings file leaves the file
// whole: either the old or the new content, never a part of one.
// POSIX only (fork and SIGKILL); the Windows replacement path is the same
// interface, exercised by the other tests.
#if !defined(_WIN32)

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "support/IniFile.h"
#include "tests/testlib/TestPaths.h"

namespace {

std::string ReadRaw(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Rewrites the file with the two values in turn until it is killed; says
// so through the pipe once the first rewrite is done.
[[noreturn]] void RewriteForever(const std::string& path, const std::string& a, const std::string& b, int ready) {
  support::TLibIniFile ini(path);
  for (long i = 0; i < 1000000; ++i) {
    ini.WriteString("Main", "Blob", i % 2 == 0 ? b : a);
    ini.WriteInteger("Main", "Round", static_cast<int32_t>(i % 2));
    ini.UpdateFile();
    if (i == 0) {
      const char byte = 1;
      if (::write(ready, &byte, 1) != 1) _exit(2);
    }
  }
  _exit(0);
}

TEST(IniKill, KilledWriterLeavesOneWholeContent) {
  testlib::TempDir dir;
  const std::string path = dir.File("Sconce.ini");
  // Large, different sizes, so that a torn write would show.
  const std::string a(300000, 'a');
  const std::string b(700000, 'b');
  const std::string contentA = "[Main]\r\nBlob=" + a + "\r\nRound=1\r\n";
  const std::string contentB = "[Main]\r\nBlob=" + b + "\r\nRound=0\r\n";
  {
    support::TLibIniFile ini(path);
    ini.WriteString("Main", "Blob", a);
    ini.WriteInteger("Main", "Round", 1);
  }
  ASSERT_EQ(ReadRaw(path), contentA);

  std::mt19937 random(12345);
  std::uniform_int_distribution<int> delayMicros(0, 20000);
  for (int round = 0; round < 50; ++round) {
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(pipeFds[0]);
      RewriteForever(path, a, b, pipeFds[1]);
    }
    ::close(pipeFds[1]);
    pollfd ready{pipeFds[0], POLLIN, 0};
    const int polled = ::poll(&ready, 1, 5000);  // bounded: a stuck child fails the test
    ::usleep(static_cast<useconds_t>(delayMicros(random)));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(pipeFds[0]);
    ASSERT_EQ(polled, 1) << "round " << round << ": the writer never finished a first write";

    const std::string now = ReadRaw(path);
    ASSERT_TRUE(now == contentA || now == contentB)
        << "round " << round << ": file of " << now.size() << " bytes is neither content";
  }
}

}  // namespace

#endif  // !defined(_WIN32)
