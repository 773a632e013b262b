// ReceiveService: the log name of every code, and what each code does.
#include <gtest/gtest.h>

#include <fstream>

#include "frame_TestSupport.h"
#include "tests/testlib/PluginSeams.h"
#include "tests/testlib/TestPaths.h"

namespace {

using frametest::FrameTest;

// Sends ReceiveService one record per call and checks its answer together with what it changed:
// the frame's globals, the log lines and the flush count. The record lives just for the call, and
// lParam carries a function address, a language identifier or nothing, depending on the code.
// FrameTest sets the log to level 4, without which the line naming each code would not be
// captured.
torvane::ServiceResult Receive(int32_t code, intptr_t lParam = 0) {
  torvane::ServiceRecord record{};
  record.cbSize = 20;
  record.name = "Torvane";
  record.code = code;
  record.lParam = lParam;
  return ReceiveService(&record);
}

TEST_F(FrameTest, ReceiveServiceLogsTheCodeName) {
  // A code without a name is logged as eight upper-case hexadecimal digits: 10 gives 0000000A.
  // 0xA0000001 is negative as an int32_t and must still print without a sign.
  const struct {
    int32_t code;
    const char* line;
  } cases[] = {
      {10, "ReceiveService(0000000A)"},
      {torvane::SERV_GETTORVANEVER, "ReceiveService(SERV_GETTORVANEVER)"},
      {torvane::SERV_GETRECV, "ReceiveService(SERV_GETRECV)"},
      {torvane::SERV_LEARN, "ReceiveService(SERV_LEARN)"},
      {static_cast<int32_t>(0xA0000001u), "ReceiveService(A0000001)"},
  };
  for (const auto& c : cases) {
    // The log collects over the rounds, and the check below reads its first entry.
    log.entries.clear();
    EXPECT_EQ(Receive(c.code), 0) << c.line;
    ASSERT_FALSE(log.entries.empty()) << c.line;
    EXPECT_EQ(log.entries[0].text, c.line);
    EXPECT_EQ(log.entries[0].level, 4);
  }
}

TEST_F(FrameTest, InitStoresTheHostServiceAndAnswersOne) {
  // Cleared first, since the fixture has already installed the same function and the test would
  // pass without SERV_INIT storing it.
  frame::HostService = nullptr;
  EXPECT_EQ(Receive(torvane::SERV_INIT, reinterpret_cast<intptr_t>(&frametest::FakeHost::Service)), 1);
  EXPECT_EQ(frame::HostService, &frametest::FakeHost::Service);
  EXPECT_EQ(log.Texts(), (std::vector<std::string>{"ReceiveService(SERV_INIT)", "  - init"}));
  // Host services now reach the host.
  host.numericAnswer = 0x030000;
  EXPECT_EQ(frame::GetHostVersion(), 0x030000u);
}

TEST_F(FrameTest, WantsHighestPriorityAnswersTheObjectsFlag) {
  EXPECT_EQ(Receive(torvane::SERV_WANTHIGHESTPRIORITY), 0);
  plugin.WantsHighestPriority = true;
  EXPECT_EQ(Receive(torvane::SERV_WANTHIGHESTPRIORITY), 1);
  // Without a plug-in object the answer is 0, the same as for a cleared flag.
  frame::SpamPlugin = nullptr;
  EXPECT_EQ(Receive(torvane::SERV_WANTHIGHESTPRIORITY), 0);
}

TEST_F(FrameTest, LanguageChangedAnswersTheLanguageFilePath) {
  testlib::TempDir dir;
  std::ofstream(dir.File("Sconce.dll")).put('x');
  std::ofstream(dir.File("Sconce.german.language")).put('x');
  testlib::SetLibraryPath(dir.File("Sconce.dll"));

  const torvane::ServiceResult answer = Receive(torvane::SERV_LANGUAGECHANGED, 7);
  EXPECT_EQ(frame::CurrentLanguage, 7);
  // The answer is a pointer carried as an integer; the test must stop here on 0, before the text
  // is read through it.
  ASSERT_NE(answer, 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(answer)), dir.File("Sconce.german.language"));
  EXPECT_EQ(log.Texts(), (std::vector<std::string>{"ReceiveService(SERV_LANGUAGECHANGED)", "  - lang changed"}));

  EXPECT_EQ(Receive(torvane::SERV_LANGUAGECHANGED, 9), 0) << "no English file";
  EXPECT_EQ(frame::CurrentLanguage, 9);
  EXPECT_EQ(Receive(torvane::SERV_LANGUAGECHANGED, 300), 0) << "no name above 255";
  // Outside 0..255 there is no language, also where the 16 bits kept of the
  // identifier would name one (65536 + 7) or the empty name's file exists.
  std::ofstream(dir.File("Sconce..language")).put('x');
  // Cut to 16 bits, -65536 + 7 would also become 7, whose German file exists, and -1 would become
  // 65535. The range must therefore be checked on the full lParam.
  for (const intptr_t outside : {intptr_t{256}, intptr_t{65536 + 7}, intptr_t{-1}, intptr_t{-65536 + 7}})
    EXPECT_EQ(Receive(torvane::SERV_LANGUAGECHANGED, outside), 0) << outside;
  EXPECT_NE(Receive(torvane::SERV_LANGUAGECHANGED, 26), 0) << "26 has no name: the empty name's file";
  frame::SpamPlugin = nullptr;
  EXPECT_EQ(Receive(torvane::SERV_LANGUAGECHANGED, 7), 0);
  // The language is stored even when there is no plug-in object to look up its file.
  EXPECT_EQ(frame::CurrentLanguage, 7);
}

TEST_F(FrameTest, TrainingAreaControlFlushesTheLog) {
  // Compared as a difference, so flushes made before the call do not count.
  const int before = log.flushes;
  EXPECT_EQ(Receive(torvane::SERV_WANTTRAININGAREACONTROL), 0);
  EXPECT_EQ(log.flushes, before + 1);
  EXPECT_EQ(Receive(torvane::SERV_TRAININGAREACONTROL), 0);
  EXPECT_EQ(log.flushes, before + 1);
}

TEST_F(FrameTest, ReceiveServiceSurvivesBadInput) {
  EXPECT_EQ(ReceiveService(nullptr), 0);
  // Every write and flush of the log now throws. The answers must stay the same, and no exception
  // may leave ReceiveService for the host.
  log.failing = true;
  EXPECT_EQ(Receive(torvane::SERV_INIT, reinterpret_cast<intptr_t>(&frametest::FakeHost::Service)), 1);
  EXPECT_EQ(Receive(torvane::SERV_WANTTRAININGAREACONTROL), 0);
}

}  // namespace
