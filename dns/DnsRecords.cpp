/*
 * Turns record data into typed objects and picks the addresses that answer a question.
 * CreateRecord chooses the class from the type code, the virtual Parse fills its fields from a
 * reader that ends with the record, and TQueryResult owns the finished objects. AnswerAddresses
 * then works on that collection, finding the types by dynamic_cast and following aliases by owner
 * name.
 */
#include "dns/DnsRecords.h"

#include <cstdio>

#include "support/TextUtils.h"

namespace dns {

namespace {

// "%d.%d.%d.%d" of the next four bytes; empty (and nothing read) when fewer
// remain.
std::string Dotted(DnsReader& data) {
  if (data.Remaining() < 4) return std::string();
  const std::string_view b = data.Take(4);
  char text[16];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", static_cast<uint8_t>(b[0]), static_cast<uint8_t>(b[1]),
                static_cast<uint8_t>(b[2]), static_cast<uint8_t>(b[3]));
  return text;
}

}  // namespace

// The enumeration starts at 0, so qtA gives 1 and qtTXT gives 16; qtSTAR would give 17 by the same
// sum and needs its own case.
uint16_t TypeCode(TQueryRecordTypes type) { return type == qtSTAR ? 255 : static_cast<uint16_t>(type + 1); }

int TQueryType::Count() const {
  int n = 0;
  // Each step clears the lowest set bit, so the loop runs once per member: 1010 becomes 1000, then
  // 0, giving 2.
  for (uint32_t bits = bits_; bits != 0; bits &= bits - 1) ++n;
  return n;
}

void TResultRecord::Parse(DnsReader) {}

void TARecord::Parse(DnsReader data) { IPAddress = Dotted(data); }

void TNAMERecord::Parse(DnsReader data) { TargetName = data.Name(); }

void TMXRecord::Parse(DnsReader data) {
  Preference = data.U16OrZero();
  ExchangeServer = data.Name();
}

void TTextRecord::Parse(DnsReader data) {
  // The loop that follows must end: away from the end, CharString either throws or moves at least
  // one byte.
  TextList.clear();
  while (!data.AtEnd()) TextList.push_back(data.CharString());
}

void THINFORecord::Parse(DnsReader data) {
  TTextRecord::Parse(data);
  Cpu = TextList.size() > 0 ? TextList[0] : std::string();
  Os = TextList.size() > 1 ? TextList[1] : std::string();
}

void TMINFORecord::Parse(DnsReader data) {
  RMailBox = data.Name();
  EMailBox = data.Name();
}

void TSOARecord::Parse(DnsReader data) {
  MName = data.Name();
  RName = data.Name();
  // A short record fills these in order until four bytes are no longer there: with 6 bytes left
  // Serial is read, the other 2 bytes stay unread and the rest remain zero.
  Serial = data.U32OrZero();
  Refresh = data.U32OrZero();
  Retry = data.U32OrZero();
  Expire = data.U32OrZero();
  Minimum = data.U32OrZero();
}

void TWKSRecord::Parse(DnsReader data) {
  IPAddress = Dotted(data);
  if (!IPAddress.empty() && !data.AtEnd()) {
    Protocol = data.U8();
    BitMap = std::string(data.Take(data.Remaining()));
  }
}

std::unique_ptr<TResultRecord> CreateRecord(uint16_t typeCode) {
  std::unique_ptr<TResultRecord> record;
  switch (typeCode) {
    case 1: record = std::make_unique<TARecord>(); break;
    case 2: record = std::make_unique<TNSRecord>(); break;
    case 5: record = std::make_unique<TNAMERecord>(); break;
    case 6: record = std::make_unique<TSOARecord>(); break;
    case 11: record = std::make_unique<TWKSRecord>(); break;
    case 12: record = std::make_unique<TPTRRecord>(); break;
    case 13: record = std::make_unique<THINFORecord>(); break;
    case 14: record = std::make_unique<TMINFORecord>(); break;
    case 15: record = std::make_unique<TMXRecord>(); break;
    case 16: record = std::make_unique<TTextRecord>(); break;
    // Codes such as 3 or 7 land here too, yet still get their own RecType below, so RecType does
    // not prove which class the object has.
    default: record = std::make_unique<TResultRecord>(); break;
  }
  record->TypeCode = typeCode;
  // Code 15 becomes 14, qtMX; code 28 becomes qtSTAR, and only TypeCode still tells it apart.
  record->RecType = typeCode >= 1 && typeCode <= 16 ? static_cast<TQueryRecordTypes>(typeCode - 1) : qtSTAR;
  return record;
}

TResultRecord& TQueryResult::Add(std::unique_ptr<TResultRecord> record) {
  records_.push_back(std::move(record));
  // The reference is to the object, not to the vector's slot, so it survives later additions and
  // ends with Clear.
  return *records_.back();
}

std::vector<const TARecord*> AnswerAddresses(const TQueryResult& result, std::string_view name) {
  // Names read from a reply carry no trailing dot, so "a.com." must lose its own to match.
  if (!name.empty() && name.back() == '.') name.remove_suffix(1);
  auto inAnswer = [](const TResultRecord& r) { return r.Section == TRecordSection::Answer && r.RecClass == kClassIN; };
  // The names the question reaches: itself, then every CNAME target met
  // from a name already reached. Each pass adds at least one name or ends,
  // so the chain is followed in any order without looping.
  std::vector<std::string> owners{std::string(name)};
  auto reached = [&](std::string_view owner) {
    for (const std::string& o : owners)
      if (support::SameText(o, owner)) return true;
    return false;
  };
  // Repeated passes make record order irrelevant. Asked for a, with "b to c" listed before "a to
  // b", the first pass adds b, the second c, and the third adds nothing and ends.
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto& record : result) {
      const auto* alias = dynamic_cast<const TNAMERecord*>(record.get());
      // NS and PTR objects pass the cast as well, being derived from TNAMERecord, so the type code
      // has to single out the aliases.
      if (alias == nullptr || record->TypeCode != 5 || !inAnswer(*record)) continue;
      if (reached(record->OwnerName) && !reached(alias->TargetName)) {
        owners.push_back(alias->TargetName);
        grew = true;
      }
    }
  }
  std::vector<const TARecord*> out;
  for (const auto& record : result) {
    const auto* a = dynamic_cast<const TARecord*>(record.get());
    // The pointers stay owned by result and must not be used after it is cleared or destroyed.
    if (a != nullptr && inAnswer(*a) && reached(a->OwnerName)) out.push_back(a);
  }
  return out;
}

}  // namespace dns
