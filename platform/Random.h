#pragma once
// Unpredictable random bytes from the operating system, for values an
// outsider must not guess (DNS message identifiers).
#include <cstddef>
#include <cstdint>

namespace platform {

// Fills buffer with size bytes from the system's cryptographic random
// source. Throws std::runtime_error when the source fails.
void RandomBytes(void* buffer, size_t size);

// A uniformly distributed number from 0 to bound - 1 (bound > 0), drawn from
// RandomBytes without modulo bias.
uint32_t RandomBelow(uint32_t bound);

}  // namespace platform
