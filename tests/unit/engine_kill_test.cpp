// A host killed while the filter ends a message (which writes the settings,
// the list files and the statistics) leaves every file whole: the content of
// one state or of the other, never a part or an empty file.
// POSIX only (fork and SIGKILL); Windows replaces files through the same
// platform interface.
#if !defined(_WIN32)

#include <gtest/gtest.h>

#include <random>

#include "tests/testlib/KilledMessageDone.h"
#include "tests/unit/engine_TestSupport.h"

namespace {

using enginetest::EngineTest;

TEST_F(EngineTest, KilledDuringMessageDoneEveryFileStaysWhole) {
  folder.Write("Sconce.ini", "[Main]\r\nSaveStats=1\r\nAutoPerf=1\r\n");
  // Large list files, so that a kill often lands inside a write.
  const testlib::FilterState states[2] = {testlib::MakeFilterState("a", 3, 20000, 10),
                                          testlib::MakeFilterState("bb", 7, 50000, 90)};
  std::mt19937 random(4711);
  for (int round = 0; round < 12; ++round)
    testlib::ExpectWhole(testlib::KillDuringMessageDone(folder.Path(), states, 30000, random), round);
}

}  // namespace

#endif
