/*
 * Locates fixtures, makes temporary folders that live as long as their object, and reads the
 * address of the test DNS server from the environment.
 */
#include "tests/testlib/TestPaths.h"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <random>

namespace testlib {

std::string FixturePath(const std::string& relative) {
  return (std::filesystem::path(RAVELIN_FIXTURES) / relative).string();
}

TempDir::TempDir() {
  static std::atomic<unsigned> counter{0};
  std::random_device rd;
  auto base = std::filesystem::temp_directory_path();
  // create_directory returns true only when it made the folder itself, so a name already taken
  // leads to another try.
  for (;;) {
    auto p = base / ("ravelin-test-" + std::to_string(rd()) + "-" + std::to_string(counter++));
    std::error_code ec;
    if (std::filesystem::create_directory(p, ec)) {
      path_ = p.string();
      break;
    }
  }
}

TempDir::~TempDir() {
  // With an error code a failed removal does not throw out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::string TempDir::File(const std::string& name) const { return (std::filesystem::path(path_) / name).string(); }

std::string TestDnsServer() {
  const char* v = std::getenv("RAVELIN_TEST_DNS");
  return v ? std::string(v) : std::string();
}

bool TestDnsServer(std::string& host, int& port) {
  const std::string value = TestDnsServer();
  const size_t colon = value.rfind(':');
  // Without a colon, as when the variable is unset, host and port stay untouched.
  if (colon == std::string::npos) return false;
  host = value.substr(0, colon);
  port = std::stoi(value.substr(colon + 1));
  return true;
}

}  // namespace testlib
