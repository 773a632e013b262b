#include <signal.h>
#include <unistd.h>

#include "host/ravelin/StopSignals.h"

namespace ravelin {

namespace {

volatile sig_atomic_t g_stopSignal = 0;
volatile sig_atomic_t g_sayStopping = 0;

// What a first Ctrl-C on a terminal says at once: the run goes on with the
// message in hand, which may wait for a look-up a while yet. The progress
// bar's line is cleared first.
constexpr char kStopping[] =
    "\r\033[Kravelin: stopping after the message in hand (Ctrl-C again stops at once)\n";

void OnStopSignal(int signal) {
  g_stopSignal = signal;
  if (signal == SIGINT && g_sayStopping) {
    const ssize_t ignored = ::write(STDERR_FILENO, kStopping, sizeof kStopping - 1);
    (void)ignored;
  }
}

}  // namespace

void CatchStopSignals() {
  g_sayStopping = ::isatty(STDERR_FILENO) ? 1 : 0;
  struct sigaction action {};
  action.sa_handler = &OnStopSignal;
  sigemptyset(&action.sa_mask);
  // Interrupted reads and writes go on; the second signal kills.
  action.sa_flags = SA_RESTART | SA_RESETHAND;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

int StopSignal() { return g_stopSignal; }

int StopStatus(int signal) { return 128 + signal; }

}  // namespace ravelin
