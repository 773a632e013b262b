// Feeds bytes to the DNS reply parser as the answer to a fixed query. The
// identifier is taken from the input so that the parser gets past its first
// check; every reply must end in records or an EIdDnsResolverError.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "dns/DnsMessage.h"
#include "dns/DnsNames.h"
#include "dns/DnsReader.h"
#include "dns/DnsErrors.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view reply(reinterpret_cast<const char*>(data), size);
  dns::TDNSHeader header;
  header.Id = size >= 2 ? static_cast<uint16_t>((data[0] << 8) | data[1]) : 0;
  size_t questionLength = 0;
  const std::string query =
      dns::BuildQueryMessage(header.Id, dns::kRecursionDesired, {dns::qtA}, "2.0.0.127.bl.example", questionLength);

  (void)dns::ReplyAnswersQuery(reply, query);
  // With the real query (whose length gates the records) and without one.
  for (const std::string_view expected : {std::string_view(query), std::string_view()}) {
    dns::TQueryResult result;
    try {
      dns::ParseReplyMessage(reply, expected, header, result);
    } catch (const dns::EIdDnsResolverError&) {
    }
    for (const auto& record : result)
      if (record->RDataLength != record->RData.size()) std::abort();
  }
  // Names and strings from every early offset.
  for (size_t start = 0; start < size && start < 48; ++start) {
    try {
      dns::DnsReader reader(reply, start, 0);
      const std::string name = reader.Name();
      if (reader.Position() <= start || reader.Position() > size || name.size() > dns::kMaxNameLength) std::abort();
    } catch (const dns::EIdDnsResolverError&) {
    }
    try {
      dns::DnsReader reader(reply, start, 0);
      (void)reader.CharString();
    } catch (const dns::EIdDnsResolverError&) {
    }
  }
  return 0;
}
