#pragma once
// A bound on the queries in flight to one DNS server, shared by every batch
// that asks it (dns/QueryBatch.h): the threads of a process, or worker
// processes whose count lives in memory they share. A DNS server drops the
// queries that overflow its receive buffer (rbldnsd on loopback from a few
// hundred at once), and public blacklists rate-limit clients that send in
// bursts; a dropped query costs a whole time-out and reads as "not listed".
#include <atomic>
#include <cstdint>

namespace dns {

// The default bound: far below what rbldnsd's default receive buffer holds
// on loopback, and a burst public lists take; behind a 50 ms round trip it
// still lets some 1 300 queries a second through.
inline constexpr int32_t kDefaultQueriesInFlight = 64;

class QueryPacer {
 public:
  // count: the queries in flight, shared by every pacer of the same server
  // (an atomic in memory the processes share works across processes:
  // lock-free atomics keep no state outside their own bytes). bound: at
  // least 1.
  QueryPacer(std::atomic<int32_t>& count, int32_t bound) : count_(count), bound_(bound < 1 ? 1 : bound) {}

  // Takes a place for one query; false when the bound is reached.
  bool TryTake() {
    int32_t now = count_.load(std::memory_order_relaxed);
    while (now < bound_)
      if (count_.compare_exchange_weak(now, now + 1, std::memory_order_acq_rel)) return true;
    return false;
  }
  // Gives back a place taken.
  void Give() { count_.fetch_sub(1, std::memory_order_acq_rel); }
  int32_t Bound() const { return bound_; }

 private:
  std::atomic<int32_t>& count_;
  int32_t bound_;
};

static_assert(std::atomic<int32_t>::is_always_lock_free, "a pacer's count is shared between processes");

}  // namespace dns
