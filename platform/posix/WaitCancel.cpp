// The cancel of the socket waits: an atomic flag and a self-pipe whose read
// end becomes readable at the cancel and stays so (nothing reads it until
// ResumeWaits), so that every wait polling it wakes, however many there are.
#include "platform/WaitCancel.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>

#include "platform/posix/WaitCancelHandle.h"

namespace platform {

namespace {

std::atomic<bool> cancelled{false};
std::atomic<int> readEnd{-1};
std::atomic<int> writeEnd{-1};

void OpenPipe() {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return;  // the waits then look at the flag in slices
  readEnd.store(ends[0]);
  writeEnd.store(ends[1]);
}

void Signal() {
  const int fd = writeEnd.load();
  if (fd < 0) return;
  const char byte = 1;
  const ssize_t ignored = ::write(fd, &byte, 1);  // a full pipe is readable already
  (void)ignored;
}

// A child made by fork() gets a pipe of its own: a cancel in the parent
// must not end the child's waits, nor the child's the parent's.
void InChild() {
  const int r = readEnd.exchange(-1), w = writeEnd.exchange(-1);
  if (r >= 0) ::close(r);
  if (w >= 0) ::close(w);
  OpenPipe();
  if (cancelled.load()) Signal();
}

// Made when the module is loaded, before any signal can ask for it, and
// closed when it is unloaded (a host may load and unload the plug-in many
// times); a wait still polling the old end then looks at the flag alone.
struct PipeAtLoad {
  PipeAtLoad() {
    OpenPipe();
    ::pthread_atfork(nullptr, nullptr, &InChild);
  }
  ~PipeAtLoad() {
    const int r = readEnd.exchange(-1), w = writeEnd.exchange(-1);
    if (r >= 0) ::close(r);
    if (w >= 0) ::close(w);
  }
} pipeAtLoad;

}  // namespace

void CancelWaits() noexcept {
  cancelled.store(true);
  Signal();
}

void ResumeWaits() noexcept {
  cancelled.store(false);
  const int fd = readEnd.load();
  char buffer[64];
  while (fd >= 0 && ::read(fd, buffer, sizeof buffer) > 0) {
  }
}

bool WaitsCancelled() noexcept { return cancelled.load(); }

int WaitCancelHandle() noexcept { return readEnd.load(); }

}  // namespace platform
