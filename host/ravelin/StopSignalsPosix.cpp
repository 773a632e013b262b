#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "host/ravelin/StopSignals.h"
#include "platform/WaitCancel.h"

namespace ravelin {

namespace {

volatile sig_atomic_t g_stopSignal = 0;
volatile sig_atomic_t g_sayStopping = 0;
std::atomic<RavelinCancelWaitsFunc> g_pluginCancel{nullptr};
static_assert(std::atomic<RavelinCancelWaitsFunc>::is_always_lock_free, "read in a signal handler");

// What a first Ctrl-C on a terminal says at once: the run goes on with the
// message in hand, whose waiting look-ups are cut short. The progress bar's
// line is cleared first.
constexpr char kStopping[] =
    "\r\033[Kravelin: stopping after the message in hand (Ctrl-C again stops at once)\n";

void OnStopSignal(int signal) {
  const int savedErrno = errno;
  g_stopSignal = signal;
  if (signal == SIGINT && g_sayStopping) {
    const ssize_t ignored = ::write(STDERR_FILENO, kStopping, sizeof kStopping - 1);
    (void)ignored;
  }
  // Both are a flag and a write to a pipe.
  platform::CancelWaits();
  if (const RavelinCancelWaitsFunc cancel = g_pluginCancel.load()) cancel();
  errno = savedErrno;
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

PluginWaitsCutOnStop::PluginWaitsCutOnStop(RavelinCancelWaitsFunc cancel) {
  g_pluginCancel.store(cancel);
  // A signal that came before the plug-in's cancel was known.
  if (cancel && g_stopSignal) cancel();
}

PluginWaitsCutOnStop::~PluginWaitsCutOnStop() { g_pluginCancel.store(nullptr); }

int StopSignal() { return g_stopSignal; }

int StopStatus(int signal) { return 128 + signal; }

}  // namespace ravelin
