// Whole messages through the real Sconce.dll: the Win32 test host (which
// hands the text on as it stands) runs the realistic messages against the
// loopback rbldnsd; the verdicts and the filter log of whole messages must
// be those of the native run.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/integration/scan_e2e_Support.h"
#include "tests/testlib/TestPaths.h"
#include "tests/testlib/TextFiles.h"

namespace {

using testlib::ReadText;
using testlib::Lines;

namespace fs = std::filesystem;

// The build writes Unix paths into the test; under Wine they become the DOS
// paths of the same files.
std::string DosPath(const std::string& path) {
  if (path.empty() || path[0] != '/') return path;
  using Convert = WCHAR*(CDECL*)(const char*);
  auto convert = reinterpret_cast<Convert>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_dos_file_name")));
  if (convert) {
    if (WCHAR* wide = convert(path.c_str())) {
      char narrow[MAX_PATH * 4] = {0};
      WideCharToMultiByte(CP_ACP, 0, wide, -1, narrow, sizeof narrow - 1, nullptr, nullptr);
      HeapFree(GetProcessHeap(), 0, wide);
      return narrow;
    }
  }
  std::string dos = "Z:" + path;
  for (char& c : dos)
    if (c == '/') c = '\\';
  return dos;
}

// Runs a program with its standard output in a file; the exit code, or -1.
int RunProgram(const std::string& commandLine, const std::string& outputFile) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE out = CreateFileA(outputFile.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (out == INVALID_HANDLE_VALUE) return -1;
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = out;
  startup.hStdError = out;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  PROCESS_INFORMATION process{};
  std::vector<char> line(commandLine.begin(), commandLine.end());
  line.push_back('\0');
  const BOOL started =
      CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
  CloseHandle(out);
  if (!started) return -1;
  DWORD code = static_cast<DWORD>(-1);
  if (WaitForSingleObject(process.hProcess, 120000) == WAIT_OBJECT_0) {
    GetExitCodeProcess(process.hProcess, &code);
  } else {
    TerminateProcess(process.hProcess, 99);
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return static_cast<int>(code);
}

std::string Quoted(const std::string& s) { return "\"" + s + "\""; }

class WineScanEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    dns_ = testlib::TestDnsServer();
    if (dns_.empty()) GTEST_SKIP() << "needs the test rbldnsd (RAVELIN_TEST_DNS)";
    plugins_ = dir_.File("plugins");
    fs::create_directory(plugins_);
    fs::copy_file(DosPath(std::string(RAVELIN_BINARY_DIR) + "/plugins/Sconce.dll"), Plugin("Sconce.dll"));
    WritePlugin("Sconce.ini", scane2e::Settings(dns_));
    WritePlugin("Sconce-IP-exclude.txt", scane2e::kIpExcludes);
  }
  std::string Plugin(const std::string& name) const { return (fs::path(plugins_) / name).string(); }
  void WritePlugin(const std::string& name, const std::string& text) const {
    std::ofstream(Plugin(name), std::ios::binary) << text;
  }
  static std::string Message(const std::string& name) { return DosPath(testlib::FixturePath("messages/" + name)); }

  // Runs the Win32 test host on the messages; its output lines.
  std::vector<std::string> Run(const std::vector<std::string>& messages) {
    std::string command =
        Quoted(DosPath(std::string(RAVELIN_BINARY_DIR) + "/ravelin_testhost.exe")) + " --raw-text " + Quoted(plugins_);
    for (const std::string& m : messages) command += " " + Quoted(Message(m));
    const std::string output = dir_.File("out.txt");
    status = RunProgram(command, output);
    return Lines(ReadText(output));
  }

  testlib::TempDir dir_;
  std::string plugins_, dns_;
  int status = -1;
};

TEST_F(WineScanEndToEnd, VerdictsOfTheMessages) {
  // Also with the queries of each stage sent together.
  for (const char* extraMain : {"", "ParallelLookups=1\r\n"}) {
  SCOPED_TRACE(extraMain);
  WritePlugin("Sconce.ini", scane2e::Settings(dns_, extraMain));
  std::vector<std::string> messages, expected;
  for (const auto& v : scane2e::Verdicts()) {
    messages.push_back(v.file);
    expected.push_back(Message(v.file) + "\t" + v.verdict);
  }
  EXPECT_EQ(Run(messages), expected);
  EXPECT_EQ(status, 0);
  }
}

TEST_F(WineScanEndToEnd, FilterLogOfWholeMessages) {
  // The same log when the queries of each stage are sent together.
  for (const char* extraMain : {"", "ParallelLookups=1\r\n"})
  for (const char* name : {"scan-html-links", "scan-listed-relay"}) {
    SCOPED_TRACE(std::string(name) + " " + extraMain);
    WritePlugin("Sconce.ini", scane2e::Settings(dns_, extraMain));
    fs::remove(Plugin("Sconce2.log"));
    Run({std::string(name) + ".eml"});
    ASSERT_EQ(status, 0);
    const std::string expected =
        ReadText(DosPath(testlib::FixturePath("expected/" + std::string(name) + ".Sconce2.log")));
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(scane2e::MaskDateTimes(ReadText(Plugin("Sconce2.log"))), expected);
  }
}

}  // namespace
