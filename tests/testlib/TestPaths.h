#pragma once
// Helpers shared by the tests: fixture paths and temporary folders.
#include <string>

namespace testlib {

// Folder of the committed test fixtures.
std::string FixturePath(const std::string& relative);
// A fresh empty folder under the build tree, removed by the destructor.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string& path() const { return path_; }
  // path() + separator + name
  std::string File(const std::string& name) const;

 private:
  std::string path_;
};
// "127.0.0.1:PORT" of the rbldnsd started by the test runner, or empty.
std::string TestDnsServer();
// TestDnsServer split into host and port; false when none was started.
bool TestDnsServer(std::string& host, int& port);

}  // namespace testlib
