#pragma once
// Blacklist queries in flight together (the "ParallelLookups" setting) and
// the bookkeeping of one look-up stage of a message (the Received fields of
// the header, or the domains of the body): which items "MaxLookupItems"
// admits, which were skipped, and the answers fetched in advance.
//
// The stage's queries are sent at once, each on a socket of its own (its own
// source port) with an identifier of its own; a datagram is taken as the
// answer only when it comes from the server and port asked and carries the
// query's identifier and question. The answers go into a table by query
// name, which LookupItem reads instead of asking the resolver, so the
// evaluation keeps its order, log lines and results; only the waiting is
// shared.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "dns/DnsRecords.h"

namespace engine {

// What one query came to, as TIdDNSResolver::Resolve would have ended:
// returned with the records of the reply, or raised an error with Error as
// its text ("TimedOut", a response code's text, a socket error, ...).
struct LookupAnswer {
  bool Resolved = false;
  std::string Error;
  dns::TQueryResult Records;
};

// Answers by query name (item "." zone entry), compared exactly.
class AnswerTable {
 public:
  // The answer for name, or null when none was fetched.
  const LookupAnswer* Find(const std::string& name) const;
  bool Contains(const std::string& name) const { return answers_.count(name) != 0; }
  void Put(const std::string& name, LookupAnswer answer);
  void Clear();
  size_t Size() const { return answers_.size(); }

 private:
  std::unordered_map<std::string, LookupAnswer> answers_;
};

// Most queries outstanding at once; the rest are sent as answers come in.
// A message of normal mail (a few relays, some dozens of domains, three
// lists) goes out in one burst; a longer burst would risk the DNS server's
// receive buffer, and a query it drops times out (and may disable its
// list). Each query in flight holds a socket.
inline constexpr size_t kMaxQueriesInFlight = 128;

// Sends a type A query (recursion desired) for every name to host:port and
// collects the answers: answers[i] is the outcome of names[i], as a lone
// Resolve with ReceiveTimeout = timeoutMs would have had it. Every query
// waits up to timeoutMs from its own sending, so when all fit in flight the
// whole call waits at most about timeoutMs. A name given twice is asked
// once; its answer goes to the first position, the later ones stay empty.
// An outcome that cannot be known (the wait itself failed) stays empty; the
// caller then asks on its own. Never throws for network conditions: a host
// that cannot be resolved, a port outside 1 to 65535, a name that cannot be
// encoded, or sockets that cannot be opened become the answers' errors.
std::vector<std::optional<LookupAnswer>> ResolveAll(const std::string& host, int port,
                                                    const std::vector<std::string>& names, int timeoutMs,
                                                    size_t maxInFlight = kMaxQueriesInFlight);

// One question of ResolveQuestions: a name and the record type to ask for.
struct Question {
  std::string Name;
  dns::TQueryRecordTypes Type = dns::qtA;
};

// What one question of ResolveQuestions came to: the answer as ResolveAll
// gives it (empty when it cannot be known), the reply's bytes as they came
// (empty without a reply) and the milliseconds from sending to the reply or
// to the end of the wait.
struct QuestionOutcome {
  std::optional<LookupAnswer> Answer;
  std::string Reply;
  double Milliseconds = 0.0;
};

// ResolveAll for questions of any type, with the replies and the times. A
// question given twice (same name and type) is asked once; its outcome goes
// to the first position.
std::vector<QuestionOutcome> ResolveQuestions(const std::string& host, int port, const std::vector<Question>& questions,
                                              int timeoutMs, size_t maxInFlight = kMaxQueriesInFlight);

// One stage of a message's look-ups.
class StageLookups {
 public:
  // Forgets the admitted and skipped items and the answers.
  void Reset();

  // Admits item to the look-ups of this stage: true when it was admitted
  // before or fewer than limit distinct items are (limit 0: no limit).
  // Otherwise it counts as not checked.
  bool Admit(const std::string& item, int32_t limit);
  // Whether Admit would return true, without changing anything; items
  // earlier in the same batch count as admitted (batch: the new items
  // admitted so far in this simulation).
  bool WouldAdmit(const std::string& item, int32_t limit, std::unordered_set<std::string>& batch) const;
  // Distinct items not checked because of the limit.
  size_t Skipped() const { return skipped_.size(); }
  size_t AdmittedCount() const { return admitted_.size(); }

  AnswerTable Answers;

 private:
  std::unordered_set<std::string> admitted_;
  std::unordered_set<std::string> skipped_;
};

}  // namespace engine
