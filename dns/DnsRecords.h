#pragma once
// Record types, the set of types to ask for, the typed resource records of a
// reply and the collection that holds them.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dns/DnsReader.h"

namespace dns {

// In this order; on the wire 1 to 16, and 255 for qtSTAR.
enum TQueryRecordTypes : uint8_t {
  qtA,
  qtNS,
  qtMD,
  qtMF,
  qtName,
  qtSOA,
  qtMB,
  qtMG,
  qtMR,
  qtNull,
  qtWKS,
  qtPTR,
  qtHINFO,
  qtMINFO,
  qtMX,
  qtTXT,
  qtSTAR
};
inline constexpr int kQueryRecordTypeCount = qtSTAR + 1;

uint16_t TypeCode(TQueryRecordTypes type);

// A set of TQueryRecordTypes: QueryRecords = {qtA}.
class TQueryType {
 public:
  constexpr TQueryType() = default;
  constexpr TQueryType(std::initializer_list<TQueryRecordTypes> types) {
    for (TQueryRecordTypes t : types) bits_ |= Bit(t);
  }
  constexpr bool Contains(TQueryRecordTypes t) const { return (bits_ & Bit(t)) != 0; }
  constexpr void Include(TQueryRecordTypes t) { bits_ |= Bit(t); }
  constexpr void Exclude(TQueryRecordTypes t) { bits_ &= ~Bit(t); }
  constexpr bool Empty() const { return bits_ == 0; }
  int Count() const;
  constexpr bool operator==(const TQueryType&) const = default;

 private:
  static constexpr uint32_t Bit(TQueryRecordTypes t) { return t < kQueryRecordTypeCount ? 1u << t : 0u; }
  uint32_t bits_ = 0;
};

// The section of a reply a record was read from.
enum class TRecordSection : uint8_t { Answer, Authority, Additional };

// One resource record of a reply. The class of the object tells its type
// (TARecord for type 1, ...); see CreateRecord.
class TResultRecord {
 public:
  virtual ~TResultRecord() = default;

  TQueryRecordTypes RecType = qtSTAR;  // code minus 1 for codes 1 to 16; qtSTAR otherwise
  uint16_t RecClass = 0;
  std::string OwnerName;
  uint32_t TTL = 0;
  std::string RData;  // the record data bytes
  uint32_t RDataLength = 0;
  uint16_t TypeCode = 0;  // the type code as it came, meaningful for every type
  TRecordSection Section = TRecordSection::Answer;

  // Reads the typed fields from the record data: data stands at its start
  // and ends with it (its names may point anywhere back into the reply).
  // Fixed-size fields whose bytes are missing stay empty or zero; a
  // malformed name or character-string throws EIdDnsResolverError.
  virtual void Parse(DnsReader data);
};

class TRDATARecord : public TResultRecord {
 public:
  std::string IPAddress;
};

// Type 1: IPAddress "%d.%d.%d.%d" of the first four data bytes; empty when
// there are fewer.
class TARecord : public TRDATARecord {
 public:
  void Parse(DnsReader data) override;
};

// Type 5 (CNAME), base of NS and PTR: TargetName is the name in the data.
class TNAMERecord : public TResultRecord {
 public:
  std::string TargetName;
  void Parse(DnsReader data) override;
};

class TNSRecord : public TNAMERecord {};
class TPTRRecord : public TNAMERecord {};

// Type 15.
class TMXRecord : public TResultRecord {
 public:
  std::string ExchangeServer;
  uint16_t Preference = 0;
  void Parse(DnsReader data) override;
};

// Type 16: every character-string of the data, in order (empty ones too).
class TTextRecord : public TResultRecord {
 public:
  std::vector<std::string> TextList;
  void Parse(DnsReader data) override;
};

// Type 13: as TXT, and Cpu, Os the first two character-strings.
class THINFORecord : public TTextRecord {
 public:
  std::string Cpu;
  std::string Os;
  void Parse(DnsReader data) override;
};

// Type 14.
class TMINFORecord : public TResultRecord {
 public:
  std::string RMailBox;
  std::string EMailBox;
  void Parse(DnsReader data) override;
};

// Type 6.
class TSOARecord : public TResultRecord {
 public:
  uint32_t Serial = 0;
  uint32_t Minimum = 0;
  uint32_t Refresh = 0;
  uint32_t Retry = 0;
  std::string MName;
  std::string RName;
  uint32_t Expire = 0;
  void Parse(DnsReader data) override;
};

// Type 11: IPAddress as for A, Protocol the fifth byte, BitMap the rest.
class TWKSRecord : public TResultRecord {
 public:
  std::string IPAddress;
  uint16_t Protocol = 0;
  std::string BitMap;
  void Parse(DnsReader data) override;
};

// The record object for a type code (TResultRecord for types without a
// class of their own), with RecType and TypeCode set.
std::unique_ptr<TResultRecord> CreateRecord(uint16_t typeCode);

// The records of the last parsed reply, in reply order, with its question.
class TQueryResult {
 public:
  std::string Domain;       // the question name of the last reply
  uint16_t QueryType = 0;   // the question's type code
  uint16_t QueryClass = 0;  // the question's class code

  size_t Count() const { return records_.size(); }
  bool Empty() const { return records_.empty(); }
  // Index from 0; throws std::out_of_range past the end.
  TResultRecord& Items(size_t index) { return *records_.at(index); }
  const TResultRecord& Items(size_t index) const { return *records_.at(index); }
  TResultRecord& operator[](size_t index) { return Items(index); }
  const TResultRecord& operator[](size_t index) const { return Items(index); }
  // Iterates over std::unique_ptr<TResultRecord>.
  auto begin() const { return records_.begin(); }
  auto end() const { return records_.end(); }

  TResultRecord& Add(std::unique_ptr<TResultRecord> record);
  // Deletes every record (Domain, QueryType and QueryClass stay).
  void Clear() { records_.clear(); }

 private:
  std::vector<std::unique_ptr<TResultRecord>> records_;
};

inline constexpr uint16_t kClassIN = 1;

// The A records of result that answer a query for name: in the answer
// section, of class IN, and owned by name itself or by a name that the
// answer's CNAME records (class IN) lead to from it, names compared without
// regard to ASCII letter case. Records of the other sections, of other
// owners or classes answer nothing: a server may add them, and an outsider
// could slip them in. In reply order.
std::vector<const TARecord*> AnswerAddresses(const TQueryResult& result, std::string_view name);

}  // namespace dns
