#include "dns/IdDNSResolver.h"

#include "platform/Clock.h"

namespace dns {

TIdDNSResolver::TIdDNSResolver() { Port = 53; }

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
  BuildQuery(name);
  if (QueryPacket.empty()) throw EIdDnsResolverError("Invalid Query Count 0");
  // A kept socket is renewed now and then, so that its port stays a guess.
  if (socketQueries_ >= kQueriesPerSocket) {
    UdpClient::SetActive(false);
    socketQueries_ = 0;
  }
  parked_ = false;
  // Every query of this resolver carries the same identifier, so a late
  // duplicate of an earlier reply still queued on an open socket could pass
  // for this query's reply: drop what is waiting before asking.
  if (UdpClient::Active()) {
    std::string stale;
    platform::UdpEndpoint sender;
    for (int i = 0; i < 64 && ReceiveFrom(0, stale, sender); ++i) {
    }
  } else {
    socketQueries_ = 0;
  }
  ++socketQueries_;
  Send(QueryPacket);
  const platform::UdpEndpoint peer = LastPeer();
  // One overall deadline: datagrams that are not the reply do not extend it.
  const int timeout = ReceiveTimeout < 0 ? 0 : ReceiveTimeout;
  const int64_t deadline = platform::MonotonicMilliseconds() + timeout;
  std::string reply;
  platform::UdpEndpoint from;
  for (;;) {
    const int64_t left = deadline - platform::MonotonicMilliseconds();
    if (!ReceiveFrom(left > 0 ? static_cast<int>(left) : 0, reply, from)) throw EIdDnsResolverError(kTimedOutText);
    if (from == peer && ReplyAnswersQuery(reply, QueryPacket)) break;
    if (left <= 0) throw EIdDnsResolverError(kTimedOutText);
  }
  ParseReply(reply);
}

void TIdDNSResolver::SetActive(bool active) {
  if (!active) {
    parked_ = UdpClient::Active();
    return;
  }
  parked_ = false;
  UdpClient::SetActive(true);
}

void TIdDNSResolver::ParseReply(std::string_view reply) { ParseReplyMessage(reply, QueryPacket, DnsHeader, QueryResult); }

}  // namespace dns
