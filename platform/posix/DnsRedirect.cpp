/*
 * Keeps one process-wide redirect string, empty until set, read and replaced under one mutex.
 */
#include "platform/DnsRedirect.h"

#include <mutex>

namespace platform {

namespace {

std::mutex& RedirectLock() {
  static std::mutex lock;
  return lock;
}

// Hold RedirectLock while using the returned reference.
std::string& Redirect() {
  static std::string redirect;
  return redirect;
}

}  // namespace

std::string DnsRedirect() {
  std::lock_guard<std::mutex> guard(RedirectLock());
  // Copied before the guard unlocks.
  return Redirect();
}

void SetDnsRedirect(const std::string& hostPort) {
  std::lock_guard<std::mutex> guard(RedirectLock());
  Redirect() = hostPort;
}

}  // namespace platform
