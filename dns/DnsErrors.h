#pragma once
// The resolver's own error and its texts ("TimedOut", "DNS Server Reports
// Query Name Error", ...). Callers tell failures apart by the typed outcome
// (QueryOutcome.h); the texts are what Resolve raises, the logs and the
// failure counters show, so they are fixed.
#include <stdexcept>
#include <string>

namespace dns {

class EIdDnsResolverError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// "Invalid Packet Size %d". Codes 2 (a label length byte at or past the end)
// and 3 (a label running past the end) come from name decoding; 4 (the
// question cut short), 5 (a record's fixed fields cut short) and 6 (record
// data running past the end) from the other reads.
[[noreturn]] void ThrowPacketSize(int code);

inline constexpr const char* kTimedOutText = "TimedOut";

// The text for a response code 1 to 15.
std::string RCodeText(int rcode);

}  // namespace dns
