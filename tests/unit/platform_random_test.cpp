// The random pool: every byte is handed out once, across refills and
// across fork(), so no two queries (of one process or of two) share an
// identifier's bytes but by chance.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <vector>

#if !defined(_WIN32)
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "platform/Random.h"

namespace {

uint64_t Draw() {
  uint64_t value = 0;
  platform::RandomBytes(&value, sizeof value);
  return value;
}

TEST(RandomPool, NoBytesAreHandedOutTwice) {
  // Some hundred refills, in pieces that do not divide the pool, so that
  // draws also straddle a refill. 64-bit values repeat by chance about
  // once in 2^32 pairs: never here.
  std::set<uint64_t> seen;
  for (int i = 0; i < 5000; ++i) {
    ASSERT_TRUE(seen.insert(Draw()).second) << "draw " << i;
    unsigned char odd[7];
    platform::RandomBytes(odd, sizeof odd);
  }
  // Beyond the pool's size the bytes come straight from the system.
  std::vector<unsigned char> big(platform::kRandomPoolSize + 1, 0);
  platform::RandomBytes(big.data(), big.size());
  std::vector<unsigned char> again(big.size(), 0);
  platform::RandomBytes(again.data(), again.size());
  EXPECT_NE(big, again);
  platform::RandomBytes(nullptr, 0);
}

#if !defined(_WIN32)
// Forks; the child and then the parent draw kDraws values each. The count
// of the child's values that the parent drew too.
int ValuesSharedWithAChild() {
  constexpr int kDraws = 2 * platform::kRandomPoolSize / sizeof(uint64_t);
  int pipeEnds[2];
  if (::pipe(pipeEnds) != 0) return -1;
  const pid_t child = ::fork();
  if (child < 0) return -1;
  if (child == 0) {
    ::close(pipeEnds[0]);
    for (int i = 0; i < kDraws; ++i) {
      const uint64_t value = Draw();
      if (::write(pipeEnds[1], &value, sizeof value) != sizeof value) ::_exit(2);
    }
    ::_exit(0);
  }
  ::close(pipeEnds[1]);
  std::set<uint64_t> parent;
  for (int i = 0; i < kDraws; ++i) parent.insert(Draw());
  std::vector<uint64_t> fromChild;
  uint64_t value = 0;
  while (::read(pipeEnds[0], &value, sizeof value) == sizeof value) fromChild.push_back(value);
  ::close(pipeEnds[0]);
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  if (fromChild.size() != static_cast<size_t>(kDraws)) return -1;
  int shared = 0;
  for (uint64_t v : fromChild) shared += static_cast<int>(parent.count(v));
  return shared;
}

TEST(RandomPool, AForkedChildNeverUsesTheParentsBytes) {
  // A child that kept a copy of the parent's part-used pool would draw the
  // very bytes the parent draws next. The pool may happen to be used up
  // when the process forks; eight bytes later it is not, so of two forks
  // with a draw between them at least one finds it part-used.
  for (int round = 0; round < 2; ++round) {
    Draw();
    EXPECT_EQ(ValuesSharedWithAChild(), 0) << "round " << round;
  }
}
#endif

}  // namespace
