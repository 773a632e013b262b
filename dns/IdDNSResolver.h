#pragma once
// TIdDNSResolver: a small DNS stub resolver over UDP. For one name it sends
// one query (one question per type in QueryRecords) to Host:Port, waits once
// for the reply and reads every record of it into QueryResult.
//
// Resolve throws its failures: EIdDnsResolverError for the resolver's own
// checks (texts in DnsErrors.h and DnsMessage.h; "TimedOut" when no answer
// came within ReceiveTimeout), platform::SocketError from the socket layer
// unchanged ("Socket Error # 11001\r\nHost not found." for a Host that cannot
// be resolved). TryResolve returns the resolver's own failures with the
// same texts instead, since most blacklist answers are name errors.
//
// Every query carries a new identifier from the system's random source and
// goes out from a socket of its own, bound to a port the system picks at
// random and closed when the query ends (RFC 5452 section 9.2). The socket
// is opened while the query before waits for its answer, so that opening it
// costs no time of its own; until its query sends it has no port and cannot
// receive anything. Only a
// datagram on that socket from the address and port the query went to, with
// the query's identifier and question (or an error reply without any
// question), counts as the reply; anything else is ignored and the wait
// goes on, within ReceiveTimeout in all. A reply with another identifier is
// thus never taken: it ends in "TimedOut".
//
// One query at a time; no lock of its own.
#include <cstdint>
#include <string>
#include <string_view>

#include "dns/DnsErrors.h"
#include "dns/DnsMessage.h"
#include "dns/DnsNames.h"
#include "dns/DnsRecords.h"
#include "dns/QueryOutcome.h"
#include "platform/UdpClient.h"

namespace dns {

class TIdDNSResolver : public platform::UdpClient {
 public:
  // Port 53, recursion desired, no types to ask for.
  TIdDNSResolver();

  TDNSHeader DnsHeader;
  TQueryResult QueryResult;
  std::string QueryPacket;     // the query message last built
  int32_t QuestionLength = 0;  // bytes of its question section
  bool AllowRecursiveQueries = true;
  TQueryType QueryRecords;

  // Builds QueryPacket for name with DnsHeader's Id (empty when QueryRecords
  // is empty) and sets DnsHeader's Flags and counts. Throws
  // EIdDnsResolverError for a name that cannot be encoded.
  void BuildQuery(const std::string& name);
  // Draws a new DnsHeader.Id, sends the query for name and reads the reply
  // into QueryResult and DnsHeader. QueryResult is cleared only when the
  // reply holds records, so callers clear it first. One attempt; nothing is
  // sent again.
  void Resolve(const std::string& name);
  // Resolve without raising for the outcomes a query ordinarily has: false,
  // with error holding the text Resolve would raise, for an empty
  // QueryRecords, no answer in time ("TimedOut") and a reply that fails a
  // check or reads as an error (a name error above all, the blacklists'
  // "not listed"). What Resolve raises besides (socket errors, a name that
  // cannot be encoded) is still raised.
  bool TryResolve(const std::string& name, std::string& error);
  // Resolve with its outcome as a value: never throws (a socket error is
  // Unreachable, a name that cannot be encoded Malformed). An answered
  // reply's records are moved from QueryResult to the outcome's Records;
  // Reply holds the reply's bytes, Milliseconds stays 0.
  QueryOutcome Ask(const std::string& name);
  // Checks a reply to QueryPacket and reads it (see ParseReplyMessage).
  void ParseReply(std::string_view reply);

  // Callers close and open the resolver around every query. The socket is
  // the query's own (see above), so these only record the state asked for:
  // no socket with a port is held between queries.
  void SetActive(bool active) { active_ = active; }
  bool Active() const { return active_; }

 private:
  // The one query of Resolve, TryResolve and Ask: sets outcome's Status,
  // RCode, Error and Reply, leaves the records in QueryResult. Raises what
  // Resolve raises besides its own failures.
  void Exchange(const std::string& name, QueryOutcome& outcome);
  bool active_ = false;
  platform::UdpSocket spare_;  // the next query's socket, opened without a port
};

}  // namespace dns
