/*
 * Splits a command line into program and parameters and, provided the program file exists, passes
 * them to the shell or to a replacement handler when one is set.
 */
#include "support/ShellOpen.h"

#include <atomic>

#include "platform/Files.h"
#include "platform/SystemInfo.h"
#include "support/TextUtils.h"

namespace support {

namespace {

// Atomic, so the handler can be swapped while another thread is in ShellOpen, which loads it once
// and uses that copy.
std::atomic<ShellOpenHandler> handler{nullptr};

bool EndsWord(unsigned char c) { return c <= 32 || c == 160; }

}  // namespace

ShellCommand SplitCommandLine(const std::string& commandLine) {
  ShellCommand command;
  if (!commandLine.empty() && commandLine[0] == '"') {
    const size_t close = commandLine.find('"', 1);
    if (close == std::string::npos) {
      command.program = commandLine.substr(1);
    } else {
      // In "a b" x the closing quote is at index 4, so the 3 characters from index 1 are the
      // program and x is the parameter.
      command.program = commandLine.substr(1, close - 1);
      command.parameters = Trim(std::string_view(commandLine).substr(close + 1));
    }
    return command;
  }
  size_t start = 0;
  while (start < commandLine.size() && EndsWord(static_cast<unsigned char>(commandLine[start]))) ++start;
  size_t end = start;
  while (end < commandLine.size() && !EndsWord(static_cast<unsigned char>(commandLine[end]))) ++end;
  // An empty or blank line gives an empty program, which ShellOpen answers with false.
  command.program = commandLine.substr(start, end - start);
  command.parameters = Trim(std::string_view(commandLine).substr(end));
  return command;
}

bool ShellOpen(const std::string& commandLine) {
  const ShellCommand command = SplitCommandLine(commandLine);
  if (command.program.empty() || !platform::FileExists(command.program)) return false;
  const ShellOpenHandler custom = handler.load();
  if (custom != nullptr) {
    custom(command.program, command.parameters);
  } else {
    platform::ShellOpenProgram(command.program, command.parameters);
  }
  return true;
}

ShellOpenHandler SetShellOpenHandler(ShellOpenHandler replacement) { return handler.exchange(replacement); }

}  // namespace support
