#pragma once
// Parts of a test that must not touch the test process itself (a file-size
// limit, another user, a mount namespace of their own) run in a forked
// child; tests of access rights, which the superuser passes by, run as
// nobody. POSIX only.
#if !defined(_WIN32)

#include <functional>
#include <string>
#include <vector>

namespace testlib {

using ChildFailures = std::vector<std::string>;

// Runs body in a child process; the failures it records (texts) come back
// through a pipe. A child that dies of a signal, exits early or throws
// is a failure too.
ChildFailures InChild(const std::function<void(ChildFailures& failures)>& body);

// The user the tests of access rights run as when the test runs as the
// superuser (who may read and write any file).
inline constexpr unsigned kNobody = 65534;

// In a child: becomes nobody (group and user) when running as the
// superuser, so that file rights apply; a no-op for any other user. False
// when the switch failed.
bool BecomeUnprivileged();

// The same for a shell command: the prefix that runs it as nobody when the
// test runs as the superuser, empty otherwise.
std::string UnprivilegedCommandPrefix();

// Makes nobody the owner of folder and of everything in it when the test
// runs as the superuser, so that a command run as nobody may use them.
void GiveToUnprivileged(const std::string& folder);

}  // namespace testlib

// Records a failure of a child's body: the text and the line.
#define CHILD_EXPECT(failures, condition, text)                                                             \
  do {                                                                                                      \
    if (!(condition)) (failures).push_back(std::string(text) + " (line " + std::to_string(__LINE__) + ")"); \
  } while (0)

#endif
