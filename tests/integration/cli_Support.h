#pragma once
// The fixture of the `ravelin check` tests: a home folder with the real
// Sconce.so and one blacklist behind a port where no DNS server listens,
// files written below a test folder, and the command run with its exit
// status, standard output and standard error.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include <fcntl.h>
#include <unistd.h>
#endif

#include "platform/UdpClient.h"
#include "tests/testlib/TestPaths.h"
#include "tests/testlib/TextFiles.h"

namespace clitest {

using testlib::BuildFile;
using testlib::Lines;
using testlib::Quoted;
using testlib::ReadText;

namespace fs = std::filesystem;

inline std::string Clean(const std::string& name) { return "clean\t0.00\t-\t-\t" + name; }

// A message that the plug-in checks as clean with default settings.
inline std::string Mail(const std::string& subject) {
  return "From: a@example.org\nTo: b@example.net\nSubject: " + subject + "\n\nHello.\n";
}

inline constexpr const char* kFromLine = "From sender@example.org Mon Jan  1 00:00:00 2001";

struct Outcome {
  int status = -1;
  std::vector<std::string> out, err;
  std::string rawErr;
};

// Runs a shell command with standard output and standard error going to
// files of dir; its exit status and output.
inline Outcome RunCommand(const std::string& command, const testlib::TempDir& dir) {
  const std::string out = dir.File("out.txt"), err = dir.File("err.txt");
  const int raw = std::system((command + " > " + Quoted(out) + " 2> " + Quoted(err)).c_str());
  Outcome run;
  run.status = raw == -1 ? -1 : (raw >> 8) & 0xFF;
  run.out = Lines(ReadText(out));
  run.rawErr = ReadText(err);
  run.err = Lines(run.rawErr);
  return run;
}

class CliCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    tool_ = BuildFile("ravelin");
    if (!fs::exists(tool_)) GTEST_SKIP() << "native build only";
    home_ = dir_.File("home");
    fs::create_directories(fs::path(home_) / "plugins");
    fs::copy_file(BuildFile("plugins/Sconce.so"), fs::path(home_) / "plugins" / "Sconce.so");
    // One blacklist, so that the home can answer at all, behind a port where
    // no DNS server listens: the messages of these tests hold no relay
    // address and no link, so nothing is looked up unless a test says so.
    Write("home/plugins/Sconce.ini", kQuietSettings);
  }
  static constexpr const char* kQuietSettings =
      "[Main]\r\nPrimaryDNS=127.0.0.1:1\r\nTimeoutInterval=1000\r\n[MailDNS]\r\nMailDNS0=bl.ravelin.test\r\n";

  // Writes a file below the test folder (folders made as needed); its path.
  std::string Write(const std::string& relative, const std::string& text) const {
    const fs::path path = fs::path(dir_.path()) / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
  }
  std::string Path(const std::string& relative) const { return (fs::path(dir_.path()) / relative).string(); }

  Outcome Check(const std::string& arguments, const std::string& environment = "") const {
    return Command(environment + " " + Quoted(tool_) + " check --home " + Quoted(home_) + " " + arguments);
  }
  Outcome Command(const std::string& command) const { return RunCommand(command, dir_); }
  // The per-message lines of the output: all of it (the summary goes to
  // standard error).
  static std::vector<std::string> MessageLines(const Outcome& run) { return run.out; }
  // The lines of standard error that are messages of the command (not the
  // summary).
  static std::vector<std::string> Diagnostics(const Outcome& run) {
    std::vector<std::string> lines;
    for (const std::string& line : run.err)
      if (line.rfind("ravelin: ", 0) == 0) lines.push_back(line);
    return lines;
  }
  static bool HasLine(const std::vector<std::string>& lines, const std::string& wanted) {
    for (const std::string& line : lines)
      if (line == wanted) return true;
    return false;
  }
#if !defined(_WIN32)
  // Starts `ravelin check` on one file in a child process, standard output
  // and standard error going to the files named; the child's id, -1 when
  // fork failed.
  pid_t StartCheck(const std::string& file, const std::string& out, const std::string& err) const {
    const pid_t child = ::fork();
    if (child != 0) return child;
    const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(o, 1);
    ::dup2(e, 2);
    ::execl(tool_.c_str(), tool_.c_str(), "check", "--home", home_.c_str(), file.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
#endif

  // A DNS server that never answers: a port this test holds but never
  // reads (where nothing listens at all, the system refuses at once).
  std::string SilentServer() {
    if (!silent_.IsOpen()) silent_.Open(platform::kLoopbackAddress, 0);
    return "127.0.0.1:" + std::to_string(silent_.LocalEndpoint().port);
  }
  platform::UdpSocket silent_;

  testlib::TempDir dir_;
  std::string tool_, home_;
};

}  // namespace clitest
