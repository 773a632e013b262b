#pragma once
// The pace of the queries to one DNS server, shared by every batch that asks
// it (dns/QueryBatch.h): the threads of a process, or worker processes whose
// pacing state lives in memory they share. A DNS server drops the queries
// that overflow its receive buffer (rbldnsd on loopback already when a
// hundred or two wait in it, sooner when it gets little CPU time), and public
// blacklists limit clients that send in bursts; a dropped query costs a
// whole time-out and reads as "not listed".
//
// Two bounds hold. The queries are sent at most at a rate, so that a burst of
// many batches reaches the server spread out, as it can read them. And the
// queries in flight (sent, not yet ended) are bounded: by the base bound
// where the round trip is short (what waits in the server's buffer is at most
// that many), and by what the rate sends during the shortest round trip seen
// where that is long (behind 50 ms, 1 000 at 20 000 a second), so that a
// distant server is asked as fast as a near one.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>

namespace dns {

// The defaults: rbldnsd on loopback takes 64 waiting queries without drops
// even on a busy machine, and reads far faster than 20 000 a second.
inline constexpr int32_t kDefaultQueriesInFlight = 64;
inline constexpr int32_t kDefaultQueriesPerSecond = 20000;
// The most queries in flight, however long the round trip (each holds a
// socket).
inline constexpr int32_t kMostQueriesInFlight = 4096;
// Queries that may go out at once after a pause, before the rate applies.
inline constexpr int64_t kPacerBurst = 16;

// What the pacers of one server share.
struct QueryPacerState {
  std::atomic<int32_t> inFlight{0};
  std::atomic<int64_t> nextSendUs{0};  // on the steady clock, which every process of the machine shares
};

class QueryPacer {
 public:
  // bound: queries in flight, at least 1; perSecond: the sending rate, 0 for
  // none.
  QueryPacer(QueryPacerState& state, int32_t bound, int32_t perSecond)
      : state_(state),
        bound_(bound < 1 ? 1 : bound),
        perSecond_(perSecond > 0 ? perSecond : 0),
        gapUs_(perSecond > 0 ? 1000000 / perSecond : 0),
        limit_(bound_) {}

  // Takes a place for one query to be sent now; false when either bound is
  // reached (the caller waits a moment and asks again).
  bool TryTake() {
    int32_t count = state_.inFlight.load(std::memory_order_relaxed);
    do {
      if (count >= limit_) return false;
    } while (!state_.inFlight.compare_exchange_weak(count, count + 1, std::memory_order_acq_rel));
    if (gapUs_ == 0) return true;
    const int64_t now = NowUs();
    int64_t next = state_.nextSendUs.load(std::memory_order_relaxed);
    do {
      if (now < next) {
        Give();
        return false;
      }
    } while (!state_.nextSendUs.compare_exchange_weak(next, std::max(next, now - kPacerBurst * gapUs_) + gapUs_,
                                                      std::memory_order_acq_rel));
    return true;
  }
  // Gives back a place taken.
  void Give() { state_.inFlight.fetch_sub(1, std::memory_order_acq_rel); }
  // The round trip of an answered query: the bound on the queries in flight
  // follows the shortest one seen, the path's own delay (a longer one holds
  // time in the server's queue, which more queries would only lengthen).
  void Answered(double milliseconds) {
    if (roundTripMs_ >= 0 && milliseconds >= roundTripMs_) return;
    roundTripMs_ = milliseconds;
    const double during = perSecond_ * roundTripMs_ / 1000;
    limit_ = static_cast<int32_t>(std::clamp<double>(during, bound_, std::max(bound_, kMostQueriesInFlight)));
  }
  int32_t Limit() const { return limit_; }

 private:
  static int64_t NowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  QueryPacerState& state_;
  int32_t bound_;
  int32_t perSecond_;
  int64_t gapUs_;
  int32_t limit_;              // the bound in force
  double roundTripMs_ = -1;    // the shortest; -1: none yet
};

}  // namespace dns
