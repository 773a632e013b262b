// POSIX terminal queries (the command is built natively only).
#include <sys/ioctl.h>
#include <unistd.h>

#include "host/ravelin/Terminal.h"

namespace ravelin {

bool StandardErrorIsTerminal() { return isatty(STDERR_FILENO) == 1; }

bool StandardOutputIsTerminal() { return isatty(STDOUT_FILENO) == 1; }

int TerminalColumns() {
  winsize size{};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col >= 20) return size.ws_col;
  return 80;
}

}  // namespace ravelin
