#include <fcntl.h>
#include <pthread.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <string>

#include "platform/SystemRandom.h"

namespace platform {

namespace {

bool ReadUrandom(unsigned char* out, size_t size) {
  const int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::read(fd, out + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  return done == size;
}

}  // namespace

void SystemRandomBytes(void* buffer, size_t size) {
  auto* out = static_cast<unsigned char*>(buffer);
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::getrandom(out + done, size - done, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Kernels without getrandom still have the device.
      if (ReadUrandom(out + done, size - done)) return;
      throw std::runtime_error("No system random source available (errno " + std::to_string(errno) + ")");
    }
    done += static_cast<size_t>(n);
  }
}

void CallAroundFork(void (*prepare)(), void (*parent)(), void (*child)()) {
  // The C library drops the handlers of a shared library when it is
  // unloaded. Without them (out of memory) a child could repeat the
  // parent's pool: refuse to go on rather than risk that.
  if (::pthread_atfork(prepare, parent, child) != 0)
    throw std::runtime_error("Cannot watch for fork() to keep random bytes apart");
}

}  // namespace platform
