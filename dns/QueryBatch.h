#pragma once
// A set of questions sent together and their answers collected under one
// deadline: the look-ups of a whole stage of a message cost one wait, not
// one per query.
//
// Every question goes out as a query of its own, with the discipline of
// TIdDNSResolver: a socket of its own (its own random source port, closed
// when the question ends) and an identifier of its own; a datagram is taken
// as the answer only when it comes from the server and port asked and
// carries the query's identifier and question (ReplyAnswersQuery). Anything
// else is dropped. Each question ends in a QueryOutcome with the status,
// text and records a lone TIdDNSResolver::Ask would have given it for the
// same reply.
#include <atomic>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "dns/DnsRecords.h"
#include "dns/QueryOutcome.h"
#include "dns/QueryPacer.h"

namespace dns {

// One question of a batch: a name and the record type to ask for.
struct Question {
  std::string Name;
  TQueryRecordTypes Type = qtA;
};

// Most queries outstanding at once; the rest are sent as answers come in.
// A message of normal mail (a few relays, some dozens of domains, three
// lists) goes out in one burst; a longer burst would risk the DNS server's
// receive buffer, and a query it drops times out (and may disable its
// list). Each query in flight holds a socket.
inline constexpr size_t kMaxQueriesInFlight = 128;

// Sends a query (recursion desired) for every question to host:port and
// collects the outcomes: outcomes[i] is that of questions[i]. Every query
// waits up to timeoutMs from its own sending, so when all fit in flight the
// whole call waits at most about timeoutMs. A question given twice (same
// name and type) is asked once; its outcome goes to the first position, the
// later ones stay Unsettled, as do those still open when the wait itself
// fails (the caller then asks on its own). Never throws for network
// conditions: a host that cannot be resolved, a port outside 1 to 65535 or
// sockets that cannot be opened end as Unreachable, a name that cannot be
// encoded as Malformed. Once the socket waits are cancelled
// (platform/WaitCancel.h) the call returns at once: what has not come by
// then, sent or not, ends Interrupted, and nothing more is sent.
//
// How a batch shares its server with others and what it does about a time-out
// (the filter's look-ups use neither: a query is asked once, as a lone
// Resolve asks it).
struct BatchPacing {
  // Taken for every query sent and given back when it ends: the bound on the
  // queries in flight to the server across every batch that shares it.
  QueryPacer* pacer = nullptr;
  // A query that times out is sent again (a new socket and identifier) this
  // many times before it ends TimedOut; its time runs from its first sending.
  int retries = 0;
};

// What a batch tells its caller while it runs, on the batch's own thread (i:
// the question's position in questions; a question given twice is told at
// its first position), so that a caller can use each answer as it comes.
struct BatchEvents {
  std::function<void(size_t i)> sent;                          // its first query goes out now
  std::function<void(size_t i, const QueryOutcome&)> settled;  // its outcome is known
  // Once set (from another thread), the batch ends within a few
  // milliseconds; what is still open stays Unsettled.
  const std::atomic<bool>* cancel = nullptr;
};

std::vector<QueryOutcome> ResolveBatch(const std::string& host, int port, const std::vector<Question>& questions,
                                       int timeoutMs, size_t maxInFlight = kMaxQueriesInFlight,
                                       const BatchPacing& pacing = {}, const BatchEvents* events = nullptr);

}  // namespace dns
