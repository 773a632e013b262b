#pragma once
// Opening a file through the shell's "open" action from a command line.
#include <string>

namespace support {

struct ShellCommand {
  std::string program;
  std::string parameters;
};

// A line beginning with a double quote names the program up to the next
// double quote (or the end); otherwise the program is the first word (ended
// by a blank, a control character or code 160). The parameters are the rest
// of the line, trimmed.
ShellCommand SplitCommandLine(const std::string& commandLine);

// Splits the line and, when the program file exists, asks the shell to open
// it with the parameters; true when it exists. The shell's own result is not
// examined.
bool ShellOpen(const std::string& commandLine);

// Replaces the shell for tests (nullptr restores it); gives the previous one.
using ShellOpenHandler = void (*)(const std::string& program, const std::string& parameters);
ShellOpenHandler SetShellOpenHandler(ShellOpenHandler handler);

}  // namespace support
