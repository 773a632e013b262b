// Many blacklist queries in flight at once, and the look-up stage of a
// message.
#include "engine/ParallelLookup.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <deque>
#include <exception>
#include <memory>
#include <utility>

#include "dns/DnsErrors.h"
#include "dns/DnsMessage.h"
#include "engine/Sconce.h"
#include "platform/Clock.h"
#include "platform/UdpClient.h"
#include "support/ErrorText.h"
#include "support/FaultCounters.h"
#include "support/TextUtils.h"

namespace engine {

namespace {

// Datagrams read from one socket per wake-up: stray traffic cannot hold the
// wait on one socket.
constexpr int kReadsPerWake = 64;

LookupAnswer Failed(std::string text) {
  LookupAnswer answer;
  answer.Error = std::move(text);
  return answer;
}

struct Flight {
  size_t name = 0;  // index of the unique name
  uint16_t id = 0;
  platform::UdpSocket socket;
  int64_t deadline = 0;
};

// clear() keeps a hash table's buckets and zeroes every one of them, even
// when the table is empty: after one message with thousands of links, each
// later stage would wipe hundreds of kilobytes (and the caches with them)
// twice. A table grown past what normal mail needs is given back instead.
template <typename Table>
void Empty(Table& table) {
  constexpr size_t kKeptBuckets = 1024;
  if (table.bucket_count() > kKeptBuckets)
    Table().swap(table);
  else if (!table.empty())
    table.clear();
}

}  // namespace

const LookupAnswer* AnswerTable::Find(const std::string& name) const {
  const auto it = answers_.find(name);
  return it == answers_.end() ? nullptr : &it->second;
}

void AnswerTable::Put(const std::string& name, LookupAnswer answer) { answers_[name] = std::move(answer); }

void AnswerTable::Clear() { Empty(answers_); }

std::vector<std::optional<LookupAnswer>> ResolveAll(const std::string& host, int port,
                                                    const std::vector<std::string>& names, int timeoutMs,
                                                    size_t maxInFlight) {
  std::vector<Question> questions(names.size());
  for (size_t i = 0; i < names.size(); ++i) questions[i].Name = names[i];
  std::vector<QuestionOutcome> outcomes = ResolveQuestions(host, port, questions, timeoutMs, maxInFlight);
  std::vector<std::optional<LookupAnswer>> answers(names.size());
  for (size_t i = 0; i < names.size(); ++i) answers[i] = std::move(outcomes[i].Answer);
  return answers;
}

std::vector<QuestionOutcome> ResolveQuestions(const std::string& host, int port, const std::vector<Question>& questions,
                                              int timeoutMs, size_t maxInFlight) {
  if (maxInFlight == 0) maxInFlight = 1;
  // Each question is asked once; slot maps every position to its unique one.
  std::map<std::pair<std::string, int>, size_t> byQuestion;
  std::vector<const Question*> unique;
  std::vector<size_t> slot(questions.size());
  for (size_t i = 0; i < questions.size(); ++i) {
    const auto [it, added] =
        byQuestion.emplace(std::make_pair(questions[i].Name, int{questions[i].Type}), unique.size());
    if (added) unique.push_back(&questions[i]);
    slot[i] = it->second;
  }
  std::vector<std::optional<LookupAnswer>> outcome(unique.size());
  std::vector<std::string> replies(unique.size());
  std::vector<double> milliseconds(unique.size(), 0.0);
  using Clock = std::chrono::steady_clock;
  std::vector<Clock::time_point> sent(unique.size());
  auto stopWatch = [&](size_t u) {
    milliseconds[u] = std::chrono::duration<double, std::milli>(Clock::now() - sent[u]).count();
  };

  // The queries are built before anything is sent, as Resolve does: a name
  // that cannot be encoded fails with the encoder's error whatever the host.
  std::vector<std::string> queries(unique.size());
  std::vector<uint16_t> ids(unique.size());
  for (size_t u = 0; u < unique.size(); ++u) {
    try {
      ids[u] = dns::NewQueryId();
      size_t questionLength = 0;
      queries[u] = dns::BuildQueryMessage(ids[u], dns::kRecursionDesired, dns::TQueryType{unique[u]->Type},
                                          unique[u]->Name, questionLength);
      if (queries[u].empty()) outcome[u] = Failed("Invalid Query Count 0");
    } catch (const std::exception& e) {
      outcome[u] = Failed(support::ErrorText(e));
    }
  }

  // Where they go: the host as Send resolves it, then the port check.
  platform::UdpEndpoint to;
  std::string sendError;
  try {
    to.address = platform::ResolveIPv4(host);
    if (port <= 0 || port > 65535) throw platform::SocketError(10049, platform::SocketErrorDescription(10049));
    to.port = static_cast<uint16_t>(port);
  } catch (const std::exception& e) {
    sendError = support::ErrorText(e);
  }

  std::deque<size_t> waiting;
  for (size_t u = 0; u < unique.size(); ++u) {
    if (outcome[u]) continue;
    if (!sendError.empty()) {
      outcome[u] = Failed(sendError);
    } else {
      waiting.push_back(u);
    }
  }

  const int64_t timeout = timeoutMs < 0 ? 0 : timeoutMs;
  // Reads what has arrived on the flight's socket; true once its outcome is
  // known. Only a datagram from the server asked that answers the query
  // counts; anything else is dropped.
  auto receive = [&](Flight& flight) {
    std::string reply;
    platform::UdpEndpoint from;
    try {
      for (int n = 0; n < kReadsPerWake && flight.socket.ReceiveFrom(0, reply, from); ++n) {
        if (!(from == to) || !dns::ReplyAnswersQuery(reply, queries[flight.name])) continue;
        stopWatch(flight.name);
        replies[flight.name] = reply;
        LookupAnswer answer;
        dns::TDNSHeader header;
        header.Id = flight.id;
        try {
          answer.Resolved = dns::ReadReplyMessage(reply, queries[flight.name], header, answer.Records, answer.Error);
        } catch (const std::exception& e) {
          answer.Error = support::ErrorText(e);
        }
        if (!answer.Resolved) answer.Records.Clear();
        outcome[flight.name] = std::move(answer);
        return true;
      }
    } catch (const std::exception& e) {
      outcome[flight.name] = Failed(support::ErrorText(e));
      return true;
    }
    return false;
  };

  std::vector<std::unique_ptr<Flight>> flights;
  try {
    for (;;) {
      while (!waiting.empty() && flights.size() < maxInFlight) {
        const size_t u = waiting.front();
        auto flight = std::make_unique<Flight>();
        flight->name = u;
        flight->id = ids[u];
        try {
          flight->socket.Open();
        } catch (const std::exception& e) {
          // Out of sockets for now: wait until one in flight is done. With
          // none in flight the error is the query's, as Send would raise it.
          if (!flights.empty()) break;
          outcome[u] = Failed(support::ErrorText(e));
          waiting.pop_front();
          continue;
        }
        waiting.pop_front();
        try {
          sent[u] = Clock::now();
          flight->socket.SendTo(to, queries[u]);
        } catch (const std::exception& e) {
          outcome[u] = Failed(support::ErrorText(e));
          continue;
        }
        flight->deadline = platform::MonotonicMilliseconds() + timeout;
        flights.push_back(std::move(flight));
      }
      if (flights.empty()) break;

      int64_t earliest = flights.front()->deadline;
      for (const auto& flight : flights) earliest = std::min(earliest, flight->deadline);
      const int64_t now = platform::MonotonicMilliseconds();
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
        if (!receive(*flights[k])) {
          outcome[flights[k]->name] = Failed(dns::kTimedOutText);
          stopWatch(flights[k]->name);
        }
        done[k] = 1;
      }
      size_t kept = 0;
      for (size_t k = 0; k < flights.size(); ++k)
        if (!done[k]) flights[kept++] = std::move(flights[k]);
      flights.resize(kept);
    }
  } catch (...) {
    // The wait itself failed: what is still open stays unknown.
  }

  std::vector<QuestionOutcome> outcomes(questions.size());
  for (size_t i = 0; i < questions.size(); ++i) {
    if (unique[slot[i]] != &questions[i]) continue;
    outcomes[i].Answer = std::move(outcome[slot[i]]);
    outcomes[i].Reply = std::move(replies[slot[i]]);
    outcomes[i].Milliseconds = milliseconds[slot[i]];
  }
  return outcomes;
}

// ---- The stage ------------------------------------------------------------

void StageLookups::Reset() {
  Empty(admitted_);
  Empty(skipped_);
  Answers.Clear();
}

bool StageLookups::Admit(const std::string& item, int32_t limit) {
  if (admitted_.count(item)) return true;
  if (limit <= 0 || admitted_.size() < static_cast<size_t>(limit)) {
    admitted_.insert(item);
    return true;
  }
  skipped_.insert(item);
  return false;
}

bool StageLookups::WouldAdmit(const std::string& item, int32_t limit, std::unordered_set<std::string>& batch) const {
  if (admitted_.count(item) || batch.count(item)) return true;
  if (limit <= 0 || admitted_.size() + batch.size() < static_cast<size_t>(limit)) {
    batch.insert(item);
    return true;
  }
  return false;
}

// ---- The filter's stages -----------------------------------------------------

void TRavelin::BeginLookupStage() {
  std::lock_guard<std::recursive_mutex> guard(Lock);
  LookupStage.Reset();
}

bool TRavelin::AdmitLookup(const std::string& item) {
  std::lock_guard<std::recursive_mutex> guard(Lock);
  return LookupStage.Admit(item, MaxLookupItems);
}

void TRavelin::PrefetchLookups(const std::vector<std::string>& items, int32_t kind) {
  if (!ParallelLookups) return;
  std::lock_guard<std::recursive_mutex> guard(Lock);
  if (!Resolver) return;
  try {
    const std::vector<std::string>& servers = kind == kIpServerList ? IpServers : DomainServers;
    // The queries LookupItem will make, in its order: for each item it will
    // admit, unless a clean record decides, every enabled server up to one
    // whose cache record lists the item. Later servers are asked too; only
    // the answers LookupItem comes to are read.
    std::unordered_set<std::string> batch, itemsSeen, namesSeen;
    std::vector<std::string> names;
    for (const std::string& item : items) {
      if (!LookupStage.WouldAdmit(item, MaxLookupItems, batch)) continue;
      if (!itemsSeen.insert(item).second) continue;
      if (LookupCache.Probe(item + ".clean")) continue;
      for (const std::string& entry : servers) {
        if (support::Contains(entry, kDisabledWord)) continue;
        if (LookupCache.Probe(item + "." + entry)) break;
        std::string name = item + "." + entry;
        if (LookupStage.Answers.Contains(name) || !namesSeen.insert(name).second) continue;
        names.push_back(std::move(name));
      }
    }
    if (names.empty()) return;
    const DnsServer server = ChooseDnsServer();
    const support::LookupWait wait(std::to_string(names.size()) + (names.size() == 1 ? " query" : " queries") + " (" +
                                   names.front() + (names.size() > 1 ? ", ..." : "") + ") via " + server.host + ":" +
                                   std::to_string(server.port));
    std::vector<std::optional<LookupAnswer>> answers = ResolveAll(server.host, server.port, names, TimeoutInterval);
    for (size_t i = 0; i < names.size() && i < answers.size(); ++i)
      if (answers[i]) LookupStage.Answers.Put(names[i], std::move(*answers[i]));
  } catch (...) {
    // What is not in the table is asked by LookupItem itself.
  }
}

void TRavelin::EndLookupStage() {
  std::lock_guard<std::recursive_mutex> guard(Lock);
  const size_t skipped = LookupStage.Skipped();
  LookupStage.Reset();
  if (skipped == 0) return;
  const std::string line = "Look-up limit reached: " + std::to_string(skipped) + " items not checked";
  LogLine(line);
  // What the admitted items found stands; the host learns that the check
  // stopped short.
  support::CountFault(support::Fault::CheckCut, line + " (MaxLookupItems=" + std::to_string(MaxLookupItems) + ")");
}

}  // namespace engine
