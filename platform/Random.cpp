#include "platform/Random.h"

#include <cstring>
#include <mutex>
#include <stdexcept>

#include "platform/SystemRandom.h"

namespace platform {

namespace {

// The process's pool; created on first use, which also arranges for the
// fork handlers.
class RandomPool {
 public:
  static RandomPool& Instance() {
    static RandomPool pool;
    return pool;
  }

  void Take(unsigned char* out, size_t size) {
    std::lock_guard<std::mutex> guard(mutex_);
    while (size > 0) {
      if (next_ == kRandomPoolSize) {
        // next_ stays at the end until the refill has succeeded.
        SystemRandomBytes(bytes_, sizeof bytes_);
        next_ = 0;
      }
      const size_t part = size < kRandomPoolSize - next_ ? size : kRandomPoolSize - next_;
      std::memcpy(out, bytes_ + next_, part);
      std::memset(bytes_ + next_, 0, part);
      next_ += part;
      out += part;
      size -= part;
    }
  }

 private:
  RandomPool() { CallAroundFork(&LockForFork, &UnlockAfterFork, &EmptyInChild); }

  // The fork happens between prepare and parent/child, with the pool locked
  // by the forking thread: no other thread is half-way through it, and the
  // child unlocks what is then its own copy.
  static void LockForFork() { Instance().mutex_.lock(); }
  static void UnlockAfterFork() { Instance().mutex_.unlock(); }
  static void EmptyInChild() {
    RandomPool& pool = Instance();
    std::memset(pool.bytes_, 0, sizeof pool.bytes_);
    pool.next_ = kRandomPoolSize;
    pool.mutex_.unlock();
  }

  std::mutex mutex_;
  unsigned char bytes_[kRandomPoolSize] = {};
  size_t next_ = kRandomPoolSize;  // the first byte not yet handed out
};

}  // namespace

void RandomBytes(void* buffer, size_t size) {
  if (size > kRandomPoolSize)
    SystemRandomBytes(buffer, size);
  else
    RandomPool::Instance().Take(static_cast<unsigned char*>(buffer), size);
}

uint32_t RandomBelow(uint32_t bound) {
  if (bound == 0) throw std::invalid_argument("RandomBelow: bound must be positive");
  // Reject the top partial range so that every result is equally likely.
  const uint32_t limit = UINT32_MAX - UINT32_MAX % bound;
  for (;;) {
    uint32_t value = 0;
    RandomBytes(&value, sizeof value);
    if (value < limit) return value % bound;
  }
}

}  // namespace platform
