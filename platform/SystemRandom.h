#pragma once
// What the random pool (Random.h) needs of each system: its source, and a
// way to hear of fork().
#include <cstddef>

namespace platform {

// Fills buffer with size bytes from the system's cryptographic random
// source, with no pool in between. Throws std::runtime_error when it fails.
void SystemRandomBytes(void* buffer, size_t size);

// Has prepare run in the parent before every fork(), parent in the parent
// and child in the new process after it. Systems without fork() never call
// them.
void CallAroundFork(void (*prepare)(), void (*parent)(), void (*child)());

}  // namespace platform
