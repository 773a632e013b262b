#include "platform/SystemInfo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "platform/Ascii.h"
#include "platform/Files.h"

namespace platform {

uint32_t LastErrorCode() { return static_cast<uint32_t>(errno); }

std::string SystemErrorText(uint32_t code) {
  return OneLineText(std::system_category().message(static_cast<int>(code)));
}

// POSIX files have no access lists of this kind.
bool SetFileAccess(const std::string& path, uint32_t mask) {
  (void)path;
  (void)mask;
  return false;
}

namespace {

std::string FindInPath(const char* program) {
  const char* env = std::getenv("PATH");
  std::string path = env ? env : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    // An empty entry names the current folder.
    const std::string candidate = (end > start ? path.substr(start, end - start) : std::string(1, '.')) + "/" + program;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return std::string();
}

}  // namespace

// The desktop's opener takes one file or address; parameters have no place
// there and are dropped. The opener runs detached (double fork), so that it
// neither blocks the caller nor stays behind as a zombie.
void ShellOpenProgram(const std::string& program, const std::string& parameters) {
  (void)parameters;
  const std::string opener = FindInPath("xdg-open");
  if (opener.empty()) return;
  const std::string target = ResolveFileName(program);
  // Everything the child needs is prepared before fork: after it only
  // async-signal-safe calls are allowed.
  const char* argv[] = {opener.c_str(), target.c_str(), nullptr};
  const pid_t child = ::fork();
  if (child < 0) return;
  if (child == 0) {
    ::setsid();
    const pid_t grandchild = ::fork();
    if (grandchild == 0) {
      const int devnull = ::open("/dev/null", O_RDWR);
      if (devnull >= 0) {
        ::dup2(devnull, 0);
        ::dup2(devnull, 1);
        ::dup2(devnull, 2);
      }
      ::execv(argv[0], const_cast<char* const*>(argv));
      ::_exit(127);
    }
    ::_exit(0);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
}

bool ReadVersionResource(const std::string& path, std::vector<uint32_t>& words, uint32_t& translationCount) {
  (void)path;
  words.clear();
  translationCount = 0;
  return false;
}

bool ReadFixedFileInfo(const std::string& path, std::vector<uint32_t>& words) {
  uint32_t translations = 0;
  return ReadVersionResource(path, words, translations);
}

}  // namespace platform
