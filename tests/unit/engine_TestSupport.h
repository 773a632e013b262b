#pragma once
// Shared pieces of the engine tests: a plugins folder that the filter takes
// as its library's home, a clock for the timers that only the test moves,
// and a fixture that creates the filter there.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/Sconce.h"
#include "frame/LibraryStart.h"
#include "platform/Files.h"
#include "platform/Timer.h"
#include "support/IniFile.h"
#include "tests/testlib/PluginSeams.h"
#include "tests/testlib/TestPaths.h"

namespace enginetest {

inline std::string ReadRaw(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void WriteRaw(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// Lines ended by CR LF (the filter's own files); a last line without a break
// counts too.
inline std::vector<std::string> CrLfLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t at; (at = text.find("\r\n", start)) != std::string::npos; start = at + 2)
    lines.push_back(text.substr(start, at - start));
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

// The timer clock while a test runs: milliseconds that only the test moves.
inline std::atomic<int64_t>& FakeMilliseconds() {
  static std::atomic<int64_t> now{1000000};
  return now;
}
inline int64_t FakeClock() { return FakeMilliseconds(); }

// A temporary folder with a "plugins" folder in it, where the filter's
// library is said to live.
class PluginsFolder {
 public:
  PluginsFolder() {
    plugins_ = dir_.File("plugins");
    std::filesystem::create_directory(plugins_);
    testlib::SetLibraryPath(File("Sconce.dll"));
  }
  ~PluginsFolder() { testlib::SetLibraryPath(""); }
  PluginsFolder(const PluginsFolder&) = delete;
  PluginsFolder& operator=(const PluginsFolder&) = delete;

  const std::string& Path() const { return plugins_; }
  std::string File(const std::string& name) const { return plugins_ + platform::kPathSeparator + name; }
  void Write(const std::string& name, const std::string& text) const { WriteRaw(File(name), text); }
  std::string Read(const std::string& name) const { return ReadRaw(File(name)); }
  bool Exists(const std::string& name) const { return std::filesystem::exists(File(name)); }
  std::vector<std::string> SectionLines(const std::string& file, const std::string& section) const {
    return support::TLibIniFile(File(file)).ReadSectionLines(section);
  }

 private:
  testlib::TempDir dir_;
  std::string plugins_;
};

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FakeMilliseconds() = 1000000;
    testlib::SetTimerClock(&FakeClock);
  }
  void TearDown() override {
    filter.reset();
    testlib::SetTimerClock(nullptr);
  }

  // Creates the filter from the files in the folder; the cache stamps and
  // the purge read `now`.
  engine::TRavelin& Create() {
    filter = std::make_unique<engine::TRavelin>();
    filter->LocalNow = [this] { return now; };
    return *filter;
  }
  std::vector<std::string> LogLines() const { return CrLfLines(folder.Read("Sconce2.log")); }
  void ClearLog() const { std::filesystem::remove(folder.File("Sconce2.log")); }
  // Moves the timer clock on and lets the creating thread deliver.
  void AdvanceTimers(int64_t milliseconds) {
    FakeMilliseconds() += milliseconds;
    filter->DeliverTimers();
  }

  PluginsFolder folder;
  std::unique_ptr<engine::TRavelin> filter;
  double now = 45000.5;  // 2023-03-15 12:00, a value that is exact in binary
};

// A server section of Sconce.ini ("[MailDNS]" with MailDNS0=...).
inline std::string IniSection(const std::string& name, const std::vector<std::string>& entries) {
  std::string text = "[" + name + "]\r\n";
  for (size_t i = 0; i < entries.size(); ++i) text += name + std::to_string(i) + "=" + entries[i] + "\r\n";
  return text;
}

// The filter against the rbldnsd of the tests (RAVELIN_TEST_DNS goes into
// PrimaryDNS), with logging on; skipped without that server.
class RbldnsdTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    dns = testlib::TestDnsServer();
    if (dns.empty()) GTEST_SKIP() << "needs the rbldnsd of tests/testlib/with-rbldnsd.sh";
  }
  // Creates the filter with these lists and more keys of [Main], the log empty.
  engine::TRavelin& Start(const std::vector<std::string>& ip, const std::vector<std::string>& domain = {},
                          const std::string& mainKeys = "") {
    folder.Write("Sconce.ini", "[Main]\r\nLogging=1\r\nTimeoutInterval=3000\r\nPrimaryDNS=" + dns + "\r\n" + mainKeys +
                                   IniSection("MailDNS", ip) + IniSection("DomainDNS", domain));
    Create();
    ClearLog();
    return *filter;
  }
  std::string dns;
};

}  // namespace enginetest
