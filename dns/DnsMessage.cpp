#include "dns/DnsMessage.h"

#include "dns/DnsErrors.h"
#include "dns/DnsNames.h"
#include "dns/DnsReader.h"
#include "platform/Ascii.h"
#include "platform/Random.h"

namespace dns {

namespace {

void PutU16(std::string& out, uint16_t value) {
  out += static_cast<char>(value >> 8);
  out += static_cast<char>(value & 0xFF);
}

uint16_t GetU16(std::string_view bytes, size_t offset) {
  return static_cast<uint16_t>((static_cast<uint8_t>(bytes[offset]) << 8) | static_cast<uint8_t>(bytes[offset + 1]));
}

// Length of the uncompressed name at offset (final zero included); 0 when it
// is compressed, malformed or cut short.
size_t PlainNameLength(std::string_view bytes, size_t offset) {
  size_t pos = offset;
  while (pos < bytes.size()) {
    const uint8_t length = static_cast<uint8_t>(bytes[pos]);
    if (length == 0) return pos + 1 - offset;
    if (length > kMaxLabelLength) return 0;
    pos += 1u + length;
  }
  return 0;
}

[[noreturn]] void TooSmall(int code) {
  throw EIdDnsResolverError("Received Packet is too small. Less than 12 bytes " + std::to_string(code));
}

}  // namespace

uint16_t NewQueryId() { return static_cast<uint16_t>(platform::RandomBelow(65535)); }

TDNSHeader::TDNSHeader() : Id(NewQueryId()) {}

std::string BuildQueryMessage(uint16_t id, uint16_t flags, TQueryType types, std::string_view name,
                              size_t& questionLength) {
  questionLength = 0;
  const int count = types.Count();
  if (count == 0) return std::string();
  std::string packet;
  PutU16(packet, id);
  PutU16(packet, flags);
  PutU16(packet, static_cast<uint16_t>(count));
  packet.append(6, '\0');
  const bool reverse = name.find("in-addr") == std::string_view::npos;
  for (int t = 0; t < kQueryRecordTypeCount; ++t) {
    const auto type = static_cast<TQueryRecordTypes>(t);
    if (!types.Contains(type)) continue;
    packet += (type == qtPTR && reverse) ? EncodeReverseName(name) : EncodeName(name);
    packet += '\0';
    PutU16(packet, TypeCode(type));
    PutU16(packet, 1);
  }
  questionLength = packet.size() - kHeaderLength;
  return packet;
}

bool ReplyAnswersQuery(std::string_view reply, std::string_view query) {
  if (reply.size() < kHeaderLength || query.size() < kHeaderLength) return false;
  if (GetU16(reply, 0) != GetU16(query, 0)) return false;
  const uint16_t flags = GetU16(reply, 2);
  // A query (QR = 0) is never a reply, whatever it holds.
  if ((flags & kResponseFlag) == 0) return false;
  // A server may refuse or fail a query without repeating the question
  // (RFC 1035 allows it): that is its answer, not a stray datagram.
  if (GetU16(reply, 4) == 0) return (flags & kResponseCodeMask) != 0;
  const size_t nameLength = PlainNameLength(query, kHeaderLength);
  if (nameLength == 0) return false;
  const size_t questionLength = nameLength + 4;
  if (query.size() - kHeaderLength < questionLength || reply.size() - kHeaderLength < questionLength) return false;
  for (size_t i = kHeaderLength; i < kHeaderLength + nameLength; ++i)
    if (platform::LowerAscii(reply[i]) != platform::LowerAscii(query[i])) return false;
  return reply.substr(kHeaderLength + nameLength, 4) == query.substr(kHeaderLength + nameLength, 4);
}

void ParseReplyMessage(std::string_view reply, std::string_view query, TDNSHeader& header, TQueryResult& result) {
  if (reply.size() < 4) TooSmall(29);
  if (GetU16(reply, 0) != header.Id) throw EIdDnsResolverError("Invalid Header Id " + std::to_string(header.Id));
  header.Flags = GetU16(reply, 2);
  const int rcode = header.Flags & kResponseCodeMask;
  if (rcode != 0) throw EIdDnsResolverError(RCodeText(rcode));
  if (reply.size() < kHeaderLength) TooSmall(29);
  if (reply.size() < query.size()) TooSmall(30);
  header.QDCount = GetU16(reply, 4);
  header.ANCount = GetU16(reply, 6);
  header.NSCount = GetU16(reply, 8);
  header.ARCount = GetU16(reply, 10);
  const uint32_t records = static_cast<uint32_t>(header.ANCount) + header.NSCount + header.ARCount;
  if (records > 0 && reply.size() > kHeaderLength) ParseRecords(reply, header, result);
}

void ParseRecords(std::string_view reply, const TDNSHeader& counts, TQueryResult& result) {
  const uint32_t questionCount = counts.QDCount;
  const uint32_t recordCount = static_cast<uint32_t>(counts.ANCount) + counts.NSCount + counts.ARCount;
  if (recordCount > 65535) throw EIdDnsResolverError("Invalid Record Count " + std::to_string(recordCount));
  result.Clear();
  size_t pos = kHeaderLength;
  // Every question is passed over (a query may ask several); the first one
  // is the one the reply is about.
  for (uint32_t q = 0; q < questionCount; ++q) {
    std::string name = DecodeName(reply, pos);
    DnsReader reader(reply, pos, 4);
    const uint16_t type = reader.U16();
    const uint16_t cls = reader.U16();
    pos = reader.Position();
    if (q == 0) {
      result.Domain = std::move(name);
      result.QueryType = type;
      result.QueryClass = cls;
    }
  }
  for (uint32_t r = 0; r < recordCount; ++r) {
    std::string owner = DecodeName(reply, pos);
    DnsReader reader(reply, pos, 5);
    const uint16_t type = reader.U16();
    const uint16_t cls = reader.U16();
    const uint32_t ttl = reader.U32();
    const uint16_t length = reader.U16();
    const size_t dataStart = reader.Position();
    if (length > reply.size() - dataStart) ThrowPacketSize(6);
    std::unique_ptr<TResultRecord> record = CreateRecord(type);
    record->Section = r < counts.ANCount                                        ? TRecordSection::Answer
                      : r < static_cast<uint32_t>(counts.ANCount) + counts.NSCount ? TRecordSection::Authority
                                                                                 : TRecordSection::Additional;
    record->RecClass = cls;
    record->OwnerName = std::move(owner);
    record->TTL = ttl;
    record->RData = std::string(reply.substr(dataStart, length));
    record->RDataLength = length;
    pos = dataStart + length;
    record->Parse(reply.substr(0, pos), dataStart);
    result.Add(std::move(record));
  }
}

}  // namespace dns
