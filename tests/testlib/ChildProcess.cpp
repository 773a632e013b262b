/*
 * Runs a test body in a forked child, so limits, mounts or user changes made there end with it,
 * and passes its failures back through a pipe as text. The other functions act only for the
 * superuser: they drop to kNobody in-process, build a command prefix doing so, or hand a folder
 * over.
 */
#include "tests/testlib/ChildProcess.h"

#if !defined(_WIN32)

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <exception>

namespace testlib {

ChildFailures InChild(const std::function<void(ChildFailures& failures)>& body) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return {"pipe failed"};
  // Output still buffered here would be copied into the child and could appear twice.
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child < 0) return {"fork failed"};
  if (child == 0) {
    ::close(pipeFds[0]);
    ChildFailures failures;
    try {
      body(failures);
    } catch (const std::exception& e) {
      failures.push_back(std::string("exception: ") + e.what());
    }
    std::string text = "done\n";
    for (const auto& f : failures) text += f + "\n";
    if (::write(pipeFds[1], text.data(), text.size()) < 0) _exit(4);
    _exit(0);
  }
  ::close(pipeFds[1]);
  std::string text;
  char buffer[4096];
  // Reads to end of file before waiting: a child blocked on a full pipe would never exit.
  for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
  ::close(pipeFds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  ChildFailures failures;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || text.rfind("done\n", 0) != 0)
    failures.push_back("the child did not finish (status " + std::to_string(status) + ")");
  // Starts at the newline ending "done": "done\na\nb\n" gives "a" and "b", and a failure
  // containing a newline becomes two.
  size_t start = text.find('\n');
  while (start != std::string::npos && start + 1 < text.size()) {
    const size_t end = text.find('\n', start + 1);
    failures.push_back(text.substr(start + 1, end - start - 1));
    start = end;
  }
  return failures;
}

bool BecomeUnprivileged() {
  if (::geteuid() != 0) return true;
  // Groups go first, since after setuid the process may no longer change them.
  return ::setgroups(0, nullptr) == 0 && ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0 && ::geteuid() == kNobody;
}

std::string UnprivilegedCommandPrefix() {
  if (::geteuid() != 0) return {};
  const std::string id = std::to_string(kNobody);
  return "setpriv --reuid=" + id + " --regid=" + id + " --clear-groups ";
}

void GiveToUnprivileged(const std::string& folder) {
  if (::geteuid() != 0) return;
  if (::lchown(folder.c_str(), kNobody, kNobody) != 0) return;
  std::error_code ec;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, ec))
    if (::lchown(entry.path().c_str(), kNobody, kNobody) != 0) return;
}

}  // namespace testlib

#endif
