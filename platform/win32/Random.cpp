#include <windows.h>

#include <stdexcept>

#include "platform/SystemRandom.h"

// RtlGenRandom lives in advapi32 under this export name; it needs no
// provider handle and no DLL beyond the system's own.
extern "C" BOOLEAN WINAPI SystemFunction036(PVOID buffer, ULONG length);

namespace platform {

void SystemRandomBytes(void* buffer, size_t size) {
  auto* out = static_cast<unsigned char*>(buffer);
  while (size > 0) {
    const ULONG chunk = size > 0x10000 ? 0x10000UL : static_cast<ULONG>(size);
    if (!SystemFunction036(out, chunk)) throw std::runtime_error("RtlGenRandom failed");
    out += chunk;
    size -= chunk;
  }
}

// Windows has no fork(): a new process never shares the parent's memory.
void CallAroundFork(void (*)(), void (*)(), void (*)()) {}

}  // namespace platform
