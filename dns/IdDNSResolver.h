#pragma once
// TIdDNSResolver: a small DNS stub resolver over UDP. For one name it sends
// one query (one question per type in QueryRecords) to Host:Port, waits once
// for the reply and reads every record of it into QueryResult.
//
// Failures are thrown: EIdDnsResolverError for the resolver's own checks
// (texts in DnsErrors.h and DnsMessage.h; "TimedOut" when no answer came
// within ReceiveTimeout), platform::SocketError from the socket layer
// unchanged ("Socket Error # 11001\r\nHost not found." for a Host that cannot
// be resolved).
//
// Only a datagram from the address and port the query went to, with the
// query's identifier and question, counts as the reply (RFC 5452); anything
// else is ignored and the wait goes on, within ReceiveTimeout in all. A
// reply with another identifier is thus never taken: it ends in "TimedOut".
//
// One query at a time; no lock of its own.
#include <cstdint>
#include <string>
#include <string_view>

#include "dns/DnsErrors.h"
#include "dns/DnsMessage.h"
#include "dns/DnsNames.h"
#include "dns/DnsRecords.h"
#include "platform/UdpClient.h"

namespace dns {

class TIdDNSResolver : public platform::UdpClient {
 public:
  // Port 53, recursion desired, no types to ask for, and an identifier drawn
  // from the system's random source that every query of this resolver
  // carries.
  TIdDNSResolver();

  TDNSHeader DnsHeader;
  TQueryResult QueryResult;
  std::string QueryPacket;     // the query message last built
  int32_t QuestionLength = 0;  // bytes of its question section
  bool AllowRecursiveQueries = true;
  TQueryType QueryRecords;

  // Builds QueryPacket for name (empty when QueryRecords is empty) and sets
  // DnsHeader's Flags and counts. Throws EIdDnsResolverError for a name that
  // cannot be encoded.
  void BuildQuery(const std::string& name);
  // Sends the query for name and reads the reply into QueryResult and
  // DnsHeader. QueryResult is cleared only when the reply holds records, so
  // callers clear it first. One attempt; nothing is sent again.
  void Resolve(const std::string& name);
  // Checks a reply to QueryPacket and reads it (see ParseReplyMessage).
  void ParseReply(std::string_view reply);

  // The engine closes and opens the resolver around every query. Closing
  // keeps the socket for the next opening instead (Resolve drops whatever
  // waits on it before sending, and only the reply to the very question
  // counts), which saves three system calls a query; the socket is still
  // renewed, at a new random port, every kQueriesPerSocket queries. Active
  // tells the state last asked for (or reached by sending).
  static constexpr int kQueriesPerSocket = 64;
  void SetActive(bool active);
  bool Active() const { return UdpClient::Active() && !parked_; }

 private:
  bool parked_ = false;   // closed as far as callers can tell, socket kept
  int socketQueries_ = 0;  // queries sent on the current socket
};

}  // namespace dns
