#pragma once
// Unpredictable random bytes from the operating system, for values an
// outsider must not guess (DNS message identifiers).
//
// Small requests are served from a pool that one call to the system's
// source refills with kRandomPoolSize bytes, so that a DNS query does not
// cost a system call (or, under Wine, a round trip to its server) for its
// identifier. Every byte of the pool is handed out once and wiped; a child
// made by fork() starts with an empty pool, so two processes never use the
// same bytes. The pool is shared by all threads of the process.
#include <cstddef>
#include <cstdint>

namespace platform {

inline constexpr size_t kRandomPoolSize = 256;

// Fills buffer with size bytes from the system's cryptographic random
// source (through the pool up to kRandomPoolSize bytes, directly beyond).
// Throws std::runtime_error when the source fails.
void RandomBytes(void* buffer, size_t size);

// A uniformly distributed number from 0 to bound - 1 (bound > 0), drawn from
// RandomBytes without modulo bias.
uint32_t RandomBelow(uint32_t bound);

}  // namespace platform
