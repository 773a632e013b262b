#include "dns/IdDNSResolver.h"

#include <utility>

#include "dns/ReplyFilter.h"
#include "platform/Clock.h"
#include "platform/WaitCancel.h"

namespace dns {

namespace {

// The query's own socket, closed however the query ends: the one opened
// while the last query waited when there is one, else a new one.
class QuerySocket {
 public:
  QuerySocket(platform::UdpClient& client, platform::UdpSocket& spare) : client_(client) {
    client_.SetActive(false);
    if (spare.OpenedInThisProcess())
      client_.TakeSocket(spare);
    else
      client_.SetActive(true);
    spare.Close();
  }
  ~QuerySocket() {
    try {
      client_.SetActive(false);
    } catch (...) {
    }
  }
  QuerySocket(const QuerySocket&) = delete;
  QuerySocket& operator=(const QuerySocket&) = delete;

 private:
  platform::UdpClient& client_;
};

}  // namespace

TIdDNSResolver::TIdDNSResolver() {
  Port = 53;
  ConnectToPeer = true;
}

void TIdDNSResolver::BuildQuery(const std::string& name) {
  DnsHeader.Flags = AllowRecursiveQueries ? kRecursionDesired : 0;
  DnsHeader.QDCount = static_cast<uint16_t>(QueryRecords.Count());
  DnsHeader.ANCount = DnsHeader.NSCount = DnsHeader.ARCount = 0;
  QueryPacket.clear();
  QuestionLength = 0;
  size_t questionLength = 0;
  QueryPacket = BuildQueryMessage(DnsHeader.Id, DnsHeader.Flags, QueryRecords, name, questionLength);
  QuestionLength = static_cast<int32_t>(questionLength);
}

void TIdDNSResolver::Resolve(const std::string& name) {
  std::string error;
  if (!TryResolve(name, error)) throw EIdDnsResolverError(error);
}

bool TIdDNSResolver::TryResolve(const std::string& name, std::string& error) {
  QueryOutcome outcome;
  Exchange(name, outcome);
  error = std::move(outcome.Error);
  return outcome.IsAnswered();
}

QueryOutcome TIdDNSResolver::Ask(const std::string& name) {
  QueryOutcome outcome;
  try {
    Exchange(name, outcome);
  } catch (...) {
    return OutcomeOfCurrentError();
  }
  if (outcome.IsAnswered()) std::swap(outcome.Records, QueryResult);
  return outcome;
}

void TIdDNSResolver::Exchange(const std::string& name, QueryOutcome& outcome) {
  DnsHeader.Id = NewQueryId();
  BuildQuery(name);
  if (QueryPacket.empty()) {
    outcome.Status = QueryStatus::Malformed;
    outcome.Error = "Invalid Query Count 0";
    return;
  }
  MixLetterCase(QueryPacket);
  // A run that is being stopped sends nothing more: the query ends as its
  // wait would have.
  if (platform::WaitsCancelled()) throw platform::WaitCancelledError();
  // A socket of this query's own, at a port the system picks at random,
  // closed when the query ends: nothing sent to an earlier query's port, or
  // queued before this one was sent, can be read as its reply.
  const QuerySocket socket(*this, spare_);
  Send(QueryPacket);
  // While the query travels, the next query's socket is opened. It has no
  // port until that query sends (see Open), so nothing can reach it before;
  // should opening fail, the next query opens its own and reports why.
  try {
    spare_.Open();
  } catch (const platform::SocketError&) {
  }
  ReplyFilter filter(LastPeer(), QueryPacket);
  // One overall deadline: datagrams that are not the reply do not extend it.
  const int timeout = ReceiveTimeout < 0 ? 0 : ReceiveTimeout;
  const int64_t deadline = platform::MonotonicMilliseconds() + timeout;
  std::string reply;
  platform::UdpEndpoint from;
  for (;;) {
    const int64_t left = deadline - platform::MonotonicMilliseconds();
    if (!ReceiveFrom(left > 0 ? static_cast<int>(left) : 0, reply, from)) break;
    const ReplyFilter::Verdict verdict = filter.Judge(from, reply);
    if (verdict == ReplyFilter::Verdict::Take) {
      ReadReplyOutcome(reply, QueryPacket, name, DnsHeader, QueryResult, outcome);
      outcome.Notice = filter.Notice();
      return;
    }
    if (verdict == ReplyFilter::Verdict::GiveUp) {
      outcome.Status = QueryStatus::Malformed;
      outcome.Error = UnwantedRepliesText();
      return;
    }
    if (left <= 0) break;
  }
  // The time is up: a reply that differed only in case, alone on the socket.
  if (filter.TakeHeld(reply)) {
    ReadReplyOutcome(reply, QueryPacket, name, DnsHeader, QueryResult, outcome);
    outcome.Notice = filter.Notice();
    return;
  }
  outcome.Status = QueryStatus::TimedOut;
  outcome.Error = kTimedOutText;
}

void TIdDNSResolver::ParseReply(std::string_view reply) {
  ParseReplyMessage(reply, QueryPacket, DnsHeader, QueryResult);
}

}  // namespace dns
