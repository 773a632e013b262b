// The hosts read a message file with one read of the size it had when
// opened: a file that changes between the open and the read is still read
// to its end, whether it grew (by a little, or by more than one read takes)
// or shrank, and a file beyond the limit is refused, not read whole.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "host/common/FileReader.h"
#include "tests/testlib/TestPaths.h"

namespace {

using hostcommon::FileReader;
using hostcommon::ReadOutcome;
using hostcommon::ReadToEnd;

void Put(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
void Append(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::app) << text;
}

// Text that shows where each byte came from.
std::string Pattern(size_t size, char first) {
  std::string text(size, ' ');
  for (size_t i = 0; i < size; ++i) text[i] = static_cast<char>(first + static_cast<char>(i % 23));
  return text;
}

TEST(FileReader, AFileThatChangesAfterItWasOpenedIsReadToItsEnd) {
  constexpr size_t kUncut = SIZE_MAX;
  struct Case {
    const char* what;
    size_t size;      // when opened
    size_t appended;  // then appended
    size_t cutTo;     // or then cut to this size
    size_t limit;
    ReadOutcome outcome;
  };
  const Case cases[] = {
      {"unchanged", 2727, 0, kUncut, 1 << 20, ReadOutcome::Whole},
      {"empty", 0, 0, kUncut, 1 << 20, ReadOutcome::Whole},
      {"larger than a read of growth", 300 * 1024, 0, kUncut, 1 << 20, ReadOutcome::Whole},
      {"grew by a byte", 100, 1, kUncut, 1 << 20, ReadOutcome::Whole},
      {"empty, then written", 0, 5000, kUncut, 1 << 20, ReadOutcome::Whole},
      {"grew by more than one read takes", 1000, 200 * 1024, kUncut, 1 << 20, ReadOutcome::Whole},
      {"shrank", 5000, 0, 1200, 1 << 20, ReadOutcome::Whole},
      {"emptied", 5000, 0, 0, 1 << 20, ReadOutcome::Whole},
      {"at the limit", 4096, 0, kUncut, 4096, ReadOutcome::Whole},
      {"grew past the limit", 4000, 200, kUncut, 4096, ReadOutcome::TooLarge},
      {"beyond the limit when opened", 5000, 0, kUncut, 4096, ReadOutcome::TooLarge},
  };
  testlib::TempDir dir;
  // Into a string, and into room kept from case to case as the host keeps
  // a message's room for the next (larger, then smaller, then emptied).
  std::string text = "what an earlier message left";
  hostcommon::TextRoom room;
  for (const bool intoRoom : {false, true})
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (intoRoom ? ", into kept room" : ", into a string"));
      const std::string path = dir.File("message.eml");
      std::string expected = Pattern(c.size, 'a');
      Put(path, expected);
      FileReader file;
      std::string error;
      ASSERT_TRUE(file.Open(path, error)) << error;
      EXPECT_EQ(file.Size(), c.size);
      if (c.appended > 0) {
        const std::string more = Pattern(c.appended, 'A');
        Append(path, more);
        expected += more;
      }
      if (c.cutTo != kUncut) {
        std::filesystem::resize_file(path, c.cutTo);
        expected.resize(c.cutTo);
      }
      if (intoRoom) {
        EXPECT_EQ(ReadToEnd(file, room, c.limit, error), c.outcome);
        EXPECT_EQ(room.Size(), c.outcome == ReadOutcome::Whole ? expected.size() : 0);
        EXPECT_TRUE(room.View() == expected || c.outcome != ReadOutcome::Whole);
        ASSERT_NE(room.Data(), nullptr);
        EXPECT_EQ(room.Data()[room.Size()], '\0');  // the plug-in takes the body as a C string
        room.Clear(1 << 20);
      } else {
        EXPECT_EQ(ReadToEnd(file, text, c.limit, error), c.outcome);
        if (c.outcome == ReadOutcome::Whole) {
          EXPECT_EQ(text.size(), expected.size());
          EXPECT_TRUE(text == expected);
        } else {
          EXPECT_TRUE(text.empty());
        }
      }
    }
}

TEST(FileReader, AFileThatCannotBeOpenedOrReadSaysWhy) {
  testlib::TempDir dir;
  FileReader file;
  std::string error;
  EXPECT_FALSE(file.Open(dir.File("missing.eml"), error));
  EXPECT_FALSE(error.empty());
#if !defined(_WIN32)
  // Opens, but every read fails: the reader's own memory from address 0.
  if (std::filesystem::exists("/proc/self/mem")) {
    ASSERT_TRUE(file.Open("/proc/self/mem", error));
    std::string text = "left";
    error.clear();
    EXPECT_EQ(ReadToEnd(file, text, 1 << 20, error), ReadOutcome::Failed);
    EXPECT_EQ(error, "Input/output error");
    EXPECT_TRUE(text.empty());
  }
#endif
}

}  // namespace
