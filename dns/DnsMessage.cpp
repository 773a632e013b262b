#include "dns/DnsMessage.h"

#include <vector>

#include "dns/DnsErrors.h"
#include "dns/DnsNames.h"
#include "dns/DnsReader.h"
#include "platform/Random.h"
#include "support/TextUtils.h"

namespace dns {

namespace {

constexpr uint16_t kTypeA = 1;
constexpr uint16_t kClassInternet = 1;

void PutU16(std::string& out, uint16_t value) {
  out += static_cast<char>(value >> 8);
  out += static_cast<char>(value & 0xFF);
}

std::string TooSmall(int code) { return "Received Packet is too small. Less than 12 bytes " + std::to_string(code); }

// The checks of ParseReplyMessage before the records, in its order; header
// receives Flags and the counts as far as they get. Empty when all pass.
std::string CheckReplyHeader(std::string_view reply, std::string_view query, TDNSHeader& header) {
  if (reply.size() < 4) return TooSmall(29);
  DnsReader reader(reply, 0, 29);
  if (reader.U16() != header.Id) return "Invalid Header Id " + std::to_string(header.Id);
  header.Flags = reader.U16();
  const int rcode = header.Flags & kResponseCodeMask;
  if (rcode != 0) return RCodeText(rcode);
  if (reply.size() < kHeaderLength) return TooSmall(29);
  if (reply.size() < query.size()) return TooSmall(30);
  header.QDCount = reader.U16();
  header.ANCount = reader.U16();
  header.NSCount = reader.U16();
  header.ARCount = reader.U16();
  return std::string();
}

bool HoldsRecords(std::string_view reply, const TDNSHeader& header) {
  const uint32_t records = static_cast<uint32_t>(header.ANCount) + header.NSCount + header.ARCount;
  return records > 0 && reply.size() > kHeaderLength;
}

}  // namespace

uint16_t NewQueryId() { return static_cast<uint16_t>(platform::RandomBelow(65536)); }

void MixLetterCase(std::string& query) {
  // The letters of every label up to the end of the question names.
  std::vector<size_t> letters;
  size_t at = kHeaderLength;
  const size_t questions = query.size() >= kHeaderLength
                               ? (static_cast<uint8_t>(query[4]) << 8) | static_cast<uint8_t>(query[5])
                               : 0;
  for (size_t q = 0; q < questions && at < query.size(); ++q) {
    while (at < query.size()) {
      const size_t length = static_cast<uint8_t>(query[at]);
      if (length == 0 || length > kMaxLabelLength) break;
      for (size_t k = at + 1; k <= at + length && k < query.size(); ++k)
        if (((query[k] | 0x20) >= 'a') && ((query[k] | 0x20) <= 'z')) letters.push_back(k);
      at += length + 1;
    }
    at += 1 + 4;  // the root's zero, type and class
  }
  if (letters.empty()) return;
  std::vector<uint8_t> bits((letters.size() + 7) / 8);
  platform::RandomBytes(bits.data(), bits.size());
  for (size_t i = 0; i < letters.size(); ++i) {
    char& c = query[letters[i]];
    const bool upper = (bits[i / 8] >> (i % 8)) & 1;
    c = upper ? static_cast<char>(c & ~0x20) : static_cast<char>(c | 0x20);
  }
}

TDNSHeader::TDNSHeader() : Id(NewQueryId()) {}

std::string BuildQueryMessage(uint16_t id, uint16_t flags, TQueryType types, std::string_view name,
                              size_t& questionLength) {
  questionLength = 0;
  const int count = types.Count();
  if (count == 0) return std::string();
  std::string packet;
  // The header, and each question: the name (a length byte more than its
  // text, and the root), type and class.
  packet.reserve(kHeaderLength + static_cast<size_t>(count) * (name.size() + 6));
  PutU16(packet, id);
  PutU16(packet, flags);
  PutU16(packet, static_cast<uint16_t>(count));
  packet.append(6, '\0');
  const bool reverse = name.find("in-addr") == std::string_view::npos;
  for (int t = 0; t < kQueryRecordTypeCount; ++t) {
    const auto type = static_cast<TQueryRecordTypes>(t);
    if (!types.Contains(type)) continue;
    if (type == qtPTR && reverse)
      packet += EncodeReverseName(name);
    else
      AppendEncodedName(packet, name);
    packet += '\0';
    PutU16(packet, TypeCode(type));
    PutU16(packet, 1);
  }
  questionLength = packet.size() - kHeaderLength;
  return packet;
}

ReplyMatch MatchReply(std::string_view reply, std::string_view query) {
  if (reply.size() < kHeaderLength || query.size() < kHeaderLength) return ReplyMatch::Other;
  DnsReader answer(reply, 0, 0);
  DnsReader asked(query, 0, 0);
  try {
    if (answer.U16() != asked.U16()) return ReplyMatch::Other;
    const uint16_t flags = answer.U16();
    // A query (QR = 0) is never a reply, whatever it holds.
    if ((flags & kResponseFlag) == 0) return ReplyMatch::Other;
    // A server may refuse or fail a query without repeating the question
    // (RFC 1035 allows it): that is its answer, not a stray datagram.
    if (answer.U16() == 0) return (flags & kResponseCodeMask) != 0 ? ReplyMatch::Answers : ReplyMatch::Other;
    answer.Skip(kHeaderLength - 6);
    asked.Skip(kHeaderLength - 2);
    // The question as the query wrote it, byte for byte: a compressed name
    // in the reply does not match.
    const std::string_view name = asked.PlainName();
    const std::string_view typeAndClass = asked.Take(4);
    const std::string_view echoed = answer.Take(name.size());
    if (answer.Take(4) != typeAndClass) return ReplyMatch::Other;
    if (echoed == name) return ReplyMatch::Answers;
    return support::SameText(echoed, name) ? ReplyMatch::CaseDiffers : ReplyMatch::Other;
  } catch (const EIdDnsResolverError&) {
    return ReplyMatch::Other;  // cut short or malformed: no answer to this query
  }
}

bool ReplyAnswersQuery(std::string_view reply, std::string_view query) {
  return MatchReply(reply, query) == ReplyMatch::Answers;
}

void ParseReplyMessage(std::string_view reply, std::string_view query, TDNSHeader& header, TQueryResult& result) {
  const std::string error = CheckReplyHeader(reply, query, header);
  if (!error.empty()) throw EIdDnsResolverError(error);
  if (HoldsRecords(reply, header)) ParseRecords(reply, header, result);
}

bool ReadReplyMessage(std::string_view reply, std::string_view query, TDNSHeader& header, TQueryResult& result,
                      std::string& error) {
  error = CheckReplyHeader(reply, query, header);
  if (!error.empty()) return false;
  if (!HoldsRecords(reply, header)) return true;
  // A malformed record is rare; the record readers raise it.
  try {
    ParseRecords(reply, header, result);
  } catch (const EIdDnsResolverError& e) {
    error = e.what();
    return false;
  }
  return true;
}

void ParseRecords(std::string_view reply, const TDNSHeader& counts, TQueryResult& result) {
  const uint32_t questionCount = counts.QDCount;
  const uint32_t recordCount = static_cast<uint32_t>(counts.ANCount) + counts.NSCount + counts.ARCount;
  if (recordCount > 65535) throw EIdDnsResolverError("Invalid Record Count " + std::to_string(recordCount));
  result.Clear();
  // Every question is passed over (a query may ask several); the first one
  // is the one the reply is about.
  DnsReader questions(reply, kHeaderLength, 4);
  for (uint32_t q = 0; q < questionCount; ++q) {
    std::string name = questions.Name();
    const uint16_t type = questions.U16();
    const uint16_t cls = questions.U16();
    if (q == 0) {
      result.Domain = std::move(name);
      result.QueryType = type;
      result.QueryClass = cls;
    }
  }
  DnsReader records(reply, questions.Position(), 5);
  for (uint32_t r = 0; r < recordCount; ++r) {
    std::string owner = records.Name();
    const uint16_t type = records.U16();
    const uint16_t cls = records.U16();
    const uint32_t ttl = records.U32();
    const uint16_t length = records.U16();
    DnsReader data = records.Sub(length, 6);
    // An address of the Internet class is four bytes: any other length is
    // no address at all, not one read from its first bytes (or none).
    if (type == kTypeA && cls == kClassInternet && length != 4)
      throw EIdDnsResolverError("Invalid A Record Length " + std::to_string(length));
    std::unique_ptr<TResultRecord> record = CreateRecord(type);
    record->Section = r < counts.ANCount                                           ? TRecordSection::Answer
                      : r < static_cast<uint32_t>(counts.ANCount) + counts.NSCount ? TRecordSection::Authority
                                                                                   : TRecordSection::Additional;
    record->RecClass = cls;
    record->OwnerName = std::move(owner);
    record->TTL = ttl;
    record->RData = std::string(DnsReader(data).Take(length));
    record->RDataLength = length;
    record->Parse(data);
    result.Add(std::move(record));
  }
}

}  // namespace dns
