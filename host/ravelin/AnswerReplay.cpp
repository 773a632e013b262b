#include "host/ravelin/AnswerReplay.h"

#include <vector>

#include "dns/DnsMessage.h"
#include "platform/Ascii.h"

namespace ravelin {

namespace {

constexpr size_t kHeaderBytes = 12;
constexpr int kWaitMs = 50;  // how often the thread looks at stop_
constexpr size_t kMaxWaiting = 4096;

// A reply to query that says "server failure": the query's identifier,
// question and recursion flag, no records.
std::string ServerFailure(const std::string& query, size_t questionEnd) {
  std::string reply = query.substr(0, questionEnd);
  reply[2] = static_cast<char>(0x80 | (query[2] & 0x01));  // QR, RD as asked
  reply[3] = static_cast<char>(0x80 | 0x02);               // RA, SERVFAIL
  for (size_t i = 6; i < kHeaderBytes; ++i) reply[i] = 0;  // no records
  return reply;
}

// Where the first question ends, or 0 when it cannot be read.
size_t QuestionEnd(const std::string& message) {
  if (message.size() < kHeaderBytes) return 0;
  if (message[4] != 0 || message[5] == 0) return 0;  // exactly what we can read: 1.. questions
  size_t at = kHeaderBytes;
  while (at < message.size()) {
    const unsigned char length = static_cast<unsigned char>(message[at]);
    if (length == 0) {
      at += 1 + 4;
      return at <= message.size() ? at : 0;
    }
    if (length > 63) return 0;  // no compression in a question we answer
    at += 1 + length;
  }
  return 0;
}

}  // namespace

std::string AnswerReplay::QuestionKey(const std::string& message) {
  const size_t end = QuestionEnd(message);
  if (end == 0) return {};
  return platform::LowerAscii(std::string_view(message).substr(kHeaderBytes, end - kHeaderBytes));
}

std::string AnswerReplay::KeyOfName(const std::string& name) {
  try {
    size_t questionLength = 0;
    return QuestionKey(
        dns::BuildQueryMessage(0, dns::kRecursionDesired, dns::TQueryType{dns::qtA}, name, questionLength));
  } catch (...) {
    return {};
  }
}

AnswerReplay::AnswerReplay() {
  askers_.Open(platform::kLoopbackAddress, 0);
  upstreamSocket_.Open();
  upstreamSocket_.LocalEndpoint();  // bound now, before Settle's callers send on it while it is served
  address_ = "127.0.0.1:" + std::to_string(askers_.LocalEndpoint().port);
}

AnswerReplay::~AnswerReplay() { Stop(); }

std::string AnswerReplay::Address() const { return address_; }

void AnswerReplay::Start(const platform::UdpEndpoint& upstream) {
  upstream_ = upstream;
  stop_ = false;
  thread_ = std::thread([this] { Run(); });
}

void AnswerReplay::Stop() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

void AnswerReplay::SetAnswers(std::unordered_map<std::string, std::string> answers,
                              std::unordered_set<std::string> silent, std::unordered_set<std::string> pending) {
  std::lock_guard<std::mutex> guard(mutex_);
  answers_ = std::move(answers);
  silent_ = std::move(silent);
  pending_ = std::move(pending);
  held_.clear();  // the last message's askers have moved on
  heldCount_ = 0;
}

void AnswerReplay::Settle(const std::string& key, Ending ending, const std::string& reply) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (!pending_.erase(key)) return;
  if (ending == Ending::Reply)
    answers_[key] = reply;
  else if (ending == Ending::Silence)
    silent_.insert(key);
  const auto it = held_.find(key);
  if (it == held_.end()) return;
  std::vector<Held> askers = std::move(it->second);
  held_.erase(it);
  heldCount_ -= askers.size();
  for (Held& asker : askers) {
    try {
      if (ending == Ending::Reply)
        Answer(asker.from, asker.query, QuestionEnd(asker.query), reply);
      else if (ending == Ending::HandOn)
        HandOn(asker.from, std::move(asker.query));
    } catch (...) {
      // A failing send: the asker times out as on a lost datagram.
    }
  }
}

void AnswerReplay::Run() {
  const std::vector<const platform::UdpSocket*> sockets = {&askers_, &upstreamSocket_};
  while (!stop_) {
    try {
      // Serving on when the run's waits are cut short: the plug-in's own
      // waits end by its cancel.
      for (size_t ready : platform::WaitReadable(sockets, kWaitMs, false)) ready == 0 ? FromAskers() : FromUpstream();
    } catch (...) {
      // A failing socket call: the askers time out as on a lost datagram.
    }
  }
}

void AnswerReplay::Answer(const platform::UdpEndpoint& to, const std::string& query, size_t end, std::string reply) {
  if (reply.size() < kHeaderBytes) {
    reply = ServerFailure(query, end);
  } else {
    reply[0] = query[0];
    reply[1] = query[1];
    // The question as the asker spelt it: the reply may carry the same
    // name in other letter case (a zone configured as "BL.example" and
    // fetched as "bl.example"), and names in records point at it.
    if (QuestionEnd(reply) == end)
      reply.replace(kHeaderBytes, end - kHeaderBytes, query, kHeaderBytes, end - kHeaderBytes);
  }
  askers_.SendTo(to, reply);
}

void AnswerReplay::HandOn(const platform::UdpEndpoint& from, std::string query) {
  if (waiting_.size() >= kMaxWaiting) waiting_.erase(waiting_.begin());
  const uint16_t id = nextId_++;
  if (nextId_ == 0) nextId_ = 1;
  Asker asker{from, {query[0], query[1]}};
  waiting_[id] = asker;
  query[0] = static_cast<char>(id >> 8);
  query[1] = static_cast<char>(id & 0xFF);
  upstreamSocket_.SendTo(upstream_, query);
}

void AnswerReplay::FromAskers() {
  std::string query;
  platform::UdpEndpoint from;
  while (askers_.ReceiveFrom(0, query, from)) {
    const size_t end = QuestionEnd(query);
    if (end == 0 || (query[2] & 0x80)) continue;  // not a query we can answer
    const std::string key = QuestionKey(query);
    std::lock_guard<std::mutex> guard(mutex_);
    if (silent_.count(key)) continue;
    if (pending_.count(key)) {
      // Answered when its fetch ends (the asker may give up first, as it
      // would have on the network).
      if (heldCount_ < kMaxWaiting) {
        held_[key].push_back({from, query});
        ++heldCount_;
      }
      continue;
    }
    const auto it = answers_.find(key);
    if (it != answers_.end()) {
      Answer(from, query, end, it->second);
      continue;
    }
    // Not fetched: the real server answers it.
    HandOn(from, std::move(query));
  }
}

void AnswerReplay::FromUpstream() {
  std::string reply;
  platform::UdpEndpoint from;
  while (upstreamSocket_.ReceiveFrom(0, reply, from)) {
    if (!(from == upstream_) || reply.size() < kHeaderBytes) continue;
    std::lock_guard<std::mutex> guard(mutex_);
    const uint16_t id =
        static_cast<uint16_t>((static_cast<unsigned char>(reply[0]) << 8) | static_cast<unsigned char>(reply[1]));
    const auto it = waiting_.find(id);
    if (it == waiting_.end()) continue;
    reply[0] = it->second.id[0];
    reply[1] = it->second.id[1];
    const platform::UdpEndpoint asker = it->second.from;
    waiting_.erase(it);
    askers_.SendTo(asker, reply);
  }
}

}  // namespace ravelin
