#include "dns/QueryBatch.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <utility>

#include "dns/DnsErrors.h"
#include "dns/DnsMessage.h"
#include "dns/ReplyFilter.h"
#include "platform/Clock.h"
#include "platform/UdpClient.h"
#include "platform/WaitCancel.h"
#include "support/ErrorText.h"
#include "support/TextUtils.h"

namespace dns {

namespace {

// Datagrams read from one socket per wake-up: stray traffic cannot hold the
// wait on one socket.
constexpr int kReadsPerWake = 64;

// How long a batch that waits for a place of its pacer sleeps before it looks
// again (others' queries end within a round trip).
constexpr int kPacedWaitMs = 1;

// How often a batch that can be cancelled looks whether it is.
constexpr int kCancelLookMs = 10;

struct Flight {
  Flight(size_t u, const platform::UdpEndpoint& to, const std::string& query) : question(u), filter(to, query) {}
  size_t question = 0;  // index of the unique question
  platform::UdpSocket socket;
  ReplyFilter filter;
  int64_t deadline = 0;
  bool paced = false;  // holds a place of the pacer
};

// Gives a flight's place back when it ends, however it ends.
struct PlaceGiver {
  QueryPacer* pacer;
  void operator()(Flight* flight) const {
    if (flight && flight->paced && pacer) pacer->Give();
    delete flight;
  }
};
using FlightPtr = std::unique_ptr<Flight, PlaceGiver>;

// The wait itself failed: what is still open stays unsettled.
void LeaveOpenUnsettled(const std::vector<FlightPtr>& flights, std::vector<QueryOutcome>& outcome) {
  for (const auto& flight : flights)
    if (!outcome[flight->question].Settled()) outcome[flight->question] = QueryOutcome();
}

}  // namespace

std::vector<QueryOutcome> ResolveBatch(const std::string& host, int port, const std::vector<Question>& questions,
                                       int timeoutMs, size_t maxInFlight, const BatchPacing& pacing,
                                       const BatchEvents* events) {
  if (maxInFlight == 0) maxInFlight = 1;
  // Each question is asked once; slot maps every position to its unique one,
  // first each unique one to its first position.
  std::map<std::pair<std::string, int>, size_t> byQuestion;
  std::vector<const Question*> unique;
  std::vector<size_t> slot(questions.size()), first;
  for (size_t i = 0; i < questions.size(); ++i) {
    const auto [it, added] =
        byQuestion.emplace(std::make_pair(questions[i].Name, int{questions[i].Type}), unique.size());
    if (added) {
      unique.push_back(&questions[i]);
      first.push_back(i);
    }
    slot[i] = it->second;
  }
  std::vector<QueryOutcome> outcome(unique.size());
  // The caller hears of each outcome once, as soon as a pass finds it known.
  std::vector<char> told(events && events->settled ? unique.size() : 0, 0);
  const auto tellSettled = [&] {
    for (size_t u = 0; u < told.size(); ++u)
      if (!told[u] && outcome[u].Settled()) {
        told[u] = 1;
        events->settled(first[u], outcome[u]);
      }
  };
  const auto cancelled = [&] { return events && events->cancel && events->cancel->load(); };
  using Clock = std::chrono::steady_clock;
  std::vector<Clock::time_point> sent(unique.size());
  auto stopWatch = [&](size_t u) {
    outcome[u].Milliseconds = std::chrono::duration<double, std::milli>(Clock::now() - sent[u]).count();
  };

  // The queries are built before anything is sent, as Resolve does: a name
  // that cannot be encoded fails with the encoder's error whatever the host.
  std::vector<std::string> queries(unique.size());
  for (size_t u = 0; u < unique.size(); ++u) {
    try {
      size_t questionLength = 0;
      queries[u] = BuildQueryMessage(NewQueryId(), kRecursionDesired, TQueryType{unique[u]->Type}, unique[u]->Name,
                                     questionLength);
      if (queries[u].empty()) outcome[u] = FailedOutcome(QueryStatus::Malformed, "Invalid Query Count 0");
      MixLetterCase(queries[u]);
    } catch (...) {
      outcome[u] = OutcomeOfCurrentError();
    }
  }

  // Where they go: the host as Send resolves it, then the port check.
  platform::UdpEndpoint to;
  QueryOutcome sendFailure;
  try {
    to.address = platform::ResolveIPv4(host);
    if (port <= 0 || port > 65535) throw platform::SocketError(10049, platform::SocketErrorDescription(10049));
    to.port = static_cast<uint16_t>(port);
  } catch (...) {
    sendFailure = OutcomeOfCurrentError();
  }

  std::deque<size_t> waiting;
  for (size_t u = 0; u < unique.size(); ++u) {
    if (outcome[u].Settled()) continue;
    if (!sendFailure.Settled()) {
      waiting.push_back(u);
      continue;
    }
    outcome[u] = FailedOutcome(sendFailure.Status, sendFailure.Error);
    outcome[u].ServerNotFound = sendFailure.ServerNotFound;
  }

  tellSettled();

  const int64_t timeout = timeoutMs < 0 ? 0 : timeoutMs;
  const int initialRetries = pacing.retries < 0 ? 0 : pacing.retries;
  std::vector<int> retriesLeft(unique.size(), initialRetries);
  // The flight's reply is in: its outcome.
  auto settle = [&](Flight& flight, std::string& reply) {
    QueryOutcome& result = outcome[flight.question];
    const std::string& query = queries[flight.question];
    stopWatch(flight.question);
    if (pacing.pacer && retriesLeft[flight.question] == initialRetries) pacing.pacer->Answered(result.Milliseconds);
    TDNSHeader header;
    header.Id = static_cast<uint16_t>((static_cast<uint8_t>(query[0]) << 8) | static_cast<uint8_t>(query[1]));
    try {
      ReadReplyOutcome(reply, query, unique[flight.question]->Name, header, result.Records, result);
    } catch (const std::exception& e) {
      result.Status = QueryStatus::Malformed;
      result.Error = support::ErrorText(e);
      result.RCode = ReplyRCode(reply);
      result.Reply = std::move(reply);
    }
    result.Notice = flight.filter.Notice();
    if (!result.IsAnswered()) result.Records.Clear();
  };
  // Reads what has arrived on the flight's socket; true once its outcome is
  // known. Only a datagram from the server asked that answers the query
  // counts; anything else is dropped.
  auto receive = [&](Flight& flight) {
    std::string reply;
    platform::UdpEndpoint from;
    QueryOutcome& result = outcome[flight.question];
    try {
      for (int n = 0; n < kReadsPerWake && flight.socket.ReceiveFrom(0, reply, from); ++n) {
        const ReplyFilter::Verdict verdict = flight.filter.Judge(from, reply);
        if (verdict == ReplyFilter::Verdict::GiveUp) {
          stopWatch(flight.question);
          result = FailedOutcome(QueryStatus::Malformed, UnwantedRepliesText());
          return true;
        }
        if (verdict != ReplyFilter::Verdict::Take) continue;
        settle(flight, reply);
        return true;
      }
    } catch (...) {
      const double milliseconds = result.Milliseconds;
      result = OutcomeOfCurrentError();
      result.Milliseconds = milliseconds;
      return true;
    }
    return false;
  };

  // A send that finds no room (a full buffer, no free local port) waits, but
  // the sends that find none one after the other all within one timeout: a
  // send that goes out gives the next ones the whole time again.
  int64_t sendDeadline = platform::MonotonicMilliseconds() + timeout;
  const auto sendWait = [&] {
    const int64_t left = sendDeadline - platform::MonotonicMilliseconds();
    return left > 0 ? static_cast<int>(left) : 0;
  };
  std::vector<FlightPtr> flights;
  try {
    for (;;) {
      if (cancelled()) break;
      bool paced = false;  // a query waits for a place of the pacer
      while (!waiting.empty() && flights.size() < maxInFlight) {
        // A run that is being stopped sends nothing more.
        if (platform::WaitsCancelled()) throw platform::WaitCancelledError();
        const size_t u = waiting.front();
        if (pacing.pacer && !pacing.pacer->TryTake()) {
          paced = true;
          break;
        }
        FlightPtr flight(new Flight(u, to, queries[u]), PlaceGiver{pacing.pacer});
        flight->paced = pacing.pacer != nullptr;
        try {
          flight->socket.Open();
        } catch (...) {
          // Out of sockets for now: wait until one in flight is done. With
          // none in flight the error is the query's, as Send would raise it.
          if (!flights.empty()) break;
          outcome[u] = OutcomeOfCurrentError();
          waiting.pop_front();
          continue;
        }
        waiting.pop_front();
        try {
          if (retriesLeft[u] == initialRetries) {
            sent[u] = Clock::now();
            if (events && events->sent) events->sent(first[u]);
          }
          // Connected: only the server's datagrams reach the socket, and a
          // port where nothing listens ends the question at once.
          flight->socket.Connect(to, sendWait());
          flight->socket.SendTo(to, queries[u], sendWait());
          sendDeadline = platform::MonotonicMilliseconds() + timeout;
        } catch (...) {
          outcome[u] = OutcomeOfCurrentError();
          continue;
        }
        flight->deadline = platform::MonotonicMilliseconds() + timeout;
        flights.push_back(std::move(flight));
      }
      tellSettled();
      if (flights.empty() && !paced) break;

      // Waiting for a place: a short wait, since others' queries free them.
      int64_t earliest = platform::MonotonicMilliseconds() + kPacedWaitMs;
      if (!flights.empty() && !paced) earliest = flights.front()->deadline;
      for (const auto& flight : flights) earliest = std::min(earliest, flight->deadline);
      const int64_t now = platform::MonotonicMilliseconds();
      if (events && events->cancel) earliest = std::min(earliest, now + kCancelLookMs);
      if (flights.empty()) {
        // A sleep that a cancel of the waits ends.
        platform::WaitReadable({}, earliest > now ? static_cast<int>(earliest - now) : 0);
        continue;
      }
      std::vector<const platform::UdpSocket*> sockets;
      sockets.reserve(flights.size());
      for (const auto& flight : flights) sockets.push_back(&flight->socket);
      const std::vector<size_t> ready =
          platform::WaitReadable(sockets, earliest > now ? static_cast<int>(earliest - now) : 0);

      std::vector<char> done(flights.size(), 0);
      for (size_t k : ready)
        if (k < flights.size()) done[k] = receive(*flights[k]);
      // A query whose time is up may still have its answer waiting, as the
      // lone resolver's last look at the socket would find it.
      const int64_t after = platform::MonotonicMilliseconds();
      for (size_t k = 0; k < flights.size(); ++k) {
        if (done[k] || flights[k]->deadline > after) continue;
        const size_t u = flights[k]->question;
        if (!receive(*flights[k])) {
          std::string held;  // a reply that differed only in case, alone on the socket
          if (flights[k]->filter.TakeHeld(held)) {
            settle(*flights[k], held);
          } else if (retriesLeft[u] > 0) {
            // Asked again as a new query, before the others still waiting.
            --retriesLeft[u];
            try {
              size_t questionLength = 0;
              queries[u] = BuildQueryMessage(NewQueryId(), kRecursionDesired, TQueryType{unique[u]->Type},
                                             unique[u]->Name, questionLength);
              waiting.push_front(u);
            } catch (...) {
              outcome[u] = OutcomeOfCurrentError();
            }
          } else {
            outcome[u] = FailedOutcome(QueryStatus::TimedOut, kTimedOutText);
            stopWatch(u);
          }
        }
        done[k] = 1;
      }
      size_t kept = 0;
      for (size_t k = 0; k < flights.size(); ++k)
        if (!done[k]) flights[kept++] = std::move(flights[k]);
      flights.resize(kept);
      tellSettled();
    }
  } catch (const platform::SocketError& e) {
    if (!platform::IsWaitCancelled(e)) {
      LeaveOpenUnsettled(flights, outcome);
    } else {
      // Cut short: every question not yet settled, sent or not, ends so.
      for (QueryOutcome& o : outcome)
        if (!o.Settled()) o = FailedOutcome(QueryStatus::Interrupted, InterruptedText());
    }
  } catch (...) {
    LeaveOpenUnsettled(flights, outcome);
  }
  tellSettled();

  std::vector<QueryOutcome> outcomes(questions.size());
  for (size_t i = 0; i < questions.size(); ++i)
    if (unique[slot[i]] == &questions[i]) outcomes[i] = std::move(outcome[slot[i]]);
  return outcomes;
}

}  // namespace dns
