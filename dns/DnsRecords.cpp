#include "dns/DnsRecords.h"

#include <cstdio>

#include "dns/DnsNames.h"
#include "dns/DnsReader.h"
#include "support/TextUtils.h"

namespace dns {

namespace {

// "%d.%d.%d.%d" of four bytes at offset; empty when fewer remain.
std::string DottedAt(std::string_view reply, size_t offset) {
  if (offset > reply.size() || reply.size() - offset < 4) return std::string();
  char text[16];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", static_cast<uint8_t>(reply[offset]),
                static_cast<uint8_t>(reply[offset + 1]), static_cast<uint8_t>(reply[offset + 2]),
                static_cast<uint8_t>(reply[offset + 3]));
  return text;
}

}  // namespace

uint16_t TypeCode(TQueryRecordTypes type) {
  return type == qtSTAR ? 255 : static_cast<uint16_t>(type + 1);
}

int TQueryType::Count() const {
  int n = 0;
  for (int t = 0; t < kQueryRecordTypeCount; ++t)
    if (Contains(static_cast<TQueryRecordTypes>(t))) ++n;
  return n;
}

void TResultRecord::Parse(std::string_view, size_t) {}

void TARecord::Parse(std::string_view reply, size_t dataStart) { IPAddress = DottedAt(reply, dataStart); }

void TNAMERecord::Parse(std::string_view reply, size_t dataStart) {
  size_t pos = dataStart;
  TargetName = DecodeName(reply, pos);
}

void TMXRecord::Parse(std::string_view reply, size_t dataStart) {
  DnsReader reader(reply, dataStart, 6);
  Preference = reader.U16OrZero();
  size_t pos = reader.Position();
  ExchangeServer = DecodeName(reply, pos);
}

void TTextRecord::Parse(std::string_view reply, size_t dataStart) {
  TextList.clear();
  size_t pos = dataStart;
  while (pos < reply.size()) TextList.push_back(ReadCharString(reply, pos));
}

void THINFORecord::Parse(std::string_view reply, size_t dataStart) {
  TTextRecord::Parse(reply, dataStart);
  Cpu = TextList.size() > 0 ? TextList[0] : std::string();
  Os = TextList.size() > 1 ? TextList[1] : std::string();
}

void TMINFORecord::Parse(std::string_view reply, size_t dataStart) {
  size_t pos = dataStart;
  RMailBox = DecodeName(reply, pos);
  EMailBox = DecodeName(reply, pos);
}

void TSOARecord::Parse(std::string_view reply, size_t dataStart) {
  size_t pos = dataStart;
  MName = DecodeName(reply, pos);
  RName = DecodeName(reply, pos);
  DnsReader reader(reply, pos, 6);
  Serial = reader.U32OrZero();
  Refresh = reader.U32OrZero();
  Retry = reader.U32OrZero();
  Expire = reader.U32OrZero();
  Minimum = reader.U32OrZero();
}

void TWKSRecord::Parse(std::string_view reply, size_t dataStart) {
  IPAddress = DottedAt(reply, dataStart);
  if (dataStart < reply.size() && reply.size() - dataStart >= 5) {
    Protocol = static_cast<uint8_t>(reply[dataStart + 4]);
    BitMap = std::string(reply.substr(dataStart + 5));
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
    default: record = std::make_unique<TResultRecord>(); break;
  }
  record->TypeCode = typeCode;
  record->RecType = typeCode >= 1 && typeCode <= 16 ? static_cast<TQueryRecordTypes>(typeCode - 1) : qtSTAR;
  return record;
}

TResultRecord& TQueryResult::Add(std::unique_ptr<TResultRecord> record) {
  records_.push_back(std::move(record));
  return *records_.back();
}

std::vector<const TARecord*> AnswerAddresses(const TQueryResult& result, std::string_view name) {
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
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto& record : result) {
      const auto* alias = dynamic_cast<const TNAMERecord*>(record.get());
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
    if (a != nullptr && inAnswer(*a) && reached(a->OwnerName)) out.push_back(a);
  }
  return out;
}

}  // namespace dns
