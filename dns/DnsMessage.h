#pragma once
// DNS messages (RFC 1035 section 4): building a query, matching a reply to
// it, and reading the reply into a TQueryResult. Usable on their own, so
// that several queries can be in flight at once.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "dns/DnsRecords.h"

namespace dns {

inline constexpr size_t kHeaderLength = 12;
inline constexpr uint16_t kRecursionDesired = 0x0100;
inline constexpr uint16_t kResponseFlag = 0x8000;  // QR
inline constexpr uint16_t kResponseCodeMask = 0x000F;

class TDNSHeader {
 public:
  // Draws Id from the system's random source (see NewQueryId).
  TDNSHeader();
  uint16_t Id = 0;
  uint16_t Flags = 0;
  uint16_t QDCount = 0;
  uint16_t ANCount = 0;
  uint16_t NSCount = 0;
  uint16_t ARCount = 0;
};

// A query identifier drawn uniformly from 0 to 65534 from the system's
// cryptographic random source.
uint16_t NewQueryId();

// The query message for name: header (id, flags, one question per type of
// types, no records), then for each type in enumeration order the encoded
// name (the reverse form for qtPTR unless the name holds "in-addr"), a zero
// byte, the type code and class 1. Empty when types is empty.
// questionLength receives the length of the question section. Throws
// EIdDnsResolverError for a name that cannot be encoded (see EncodeName).
std::string BuildQueryMessage(uint16_t id, uint16_t flags, TQueryType types, std::string_view name,
                              size_t& questionLength);

// Gives every ASCII letter of the query's question names a letter case
// drawn at random (RFC 5452 section 4.2, "0x20"): a forger who does not see
// the query must guess it, one bit per letter, besides the identifier. DNS
// names compare without regard to case, so the question asked is the same.
void MixLetterCase(std::string& query);

// How reply stands to query. Answers: at least a header, the same
// identifier, the QR bit set, and a first question equal to the query's
// first question byte for byte (the letter case as sent, type and class),
// as RFC 5452 asks; or, for an error reply (response code 1 to 15), no
// question section at all. CaseDiffers: all of that but for the letter case
// of the question's name (a server that does not echo it, or a forger who
// guessed the rest). Any other datagram is Other, to be ignored.
enum class ReplyMatch { Other, Answers, CaseDiffers };
ReplyMatch MatchReply(std::string_view reply, std::string_view query);
// MatchReply(...) == Answers.
bool ReplyAnswersQuery(std::string_view reply, std::string_view query);

// Checks a reply and reads it. expected.Id is the identifier asked for;
// query is the query sent (its length is checked against the reply's).
// The checks, in this order, each throwing EIdDnsResolverError:
//   "Received Packet is too small. Less than 12 bytes 29"   fewer than 4 bytes
//   "Invalid Header Id %d" (expected.Id)                      another identifier
//   the response code's text (RCodeText)                      response code 1 to 15
//   "Received Packet is too small. Less than 12 bytes 29"   fewer than 12 bytes
//   "Received Packet is too small. Less than 12 bytes 30"   shorter than query
// header receives Flags and the four counts. When the reply holds records
// (and more than the header), result is cleared and filled (ParseRecords);
// otherwise it is left as it is. Errors of record reading leave the records
// read before them in result.
void ParseReplyMessage(std::string_view reply, std::string_view query, TDNSHeader& header, TQueryResult& result);

// ParseReplyMessage without raising for what a reply can say: false, with
// error holding the text ParseReplyMessage would raise, for a reply that
// fails a check or whose records cannot be read. header and result end as
// ParseReplyMessage leaves them. Only errors that are not the reply's (out
// of memory) are still raised. Most blacklist answers are name errors, so
// this is the look-up's ordinary path.
bool ReadReplyMessage(std::string_view reply, std::string_view query, TDNSHeader& header, TQueryResult& result,
                      std::string& error);

// Clears result and reads from offset 12 the questions (the first gives
// Domain, QueryType and QueryClass; counts.QDCount of them are read) and
// then the resource records of the three sections as counts tells them
// (ANCount, NSCount, ARCount), each marked with its Section. Throws
// EIdDnsResolverError for a reply cut short ("Invalid Packet Size" 4, 5, 6,
// or the name errors of DnsReader::Name) and for more than 65535 records
// ("Invalid Record Count %d").
void ParseRecords(std::string_view reply, const TDNSHeader& counts, TQueryResult& result);

}  // namespace dns
