// Arbitrary bytes through the three escape decoders and the integer
// conversion. What must always hold: each decoder agrees with the literal
// reading of its rule (rescanning the changing text), never lengthens its
// input, and is stable on a text without markers; the integer conversion
// agrees with a plain reading of its grammar.
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "support/TextUtils.h"
#include "tests/testlib/ReferenceDecoders.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

// The literal readings are quadratic: only inputs up to this size are
// compared with them.
constexpr size_t kReferenceLimit = 4096;

// Leading blanks; "$", "x", "X", "0x" or "0X" and 1+ hex digits up to 32
// bits (taken as two's complement); or an optional sign and 1+ decimal
// digits within the signed 32-bit range. Nothing may follow.
std::optional<int32_t> ReferenceInteger(std::string_view t) {
  while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
  if (t.empty()) return std::nullopt;
  std::string_view hex;
  if (t[0] == '$' || t[0] == 'x' || t[0] == 'X')
    hex = t.substr(1);
  else if (t.size() >= 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X'))
    hex = t.substr(2);
  if (hex.data() != nullptr) {
    if (hex.empty()) return std::nullopt;
    while (hex.size() > 1 && hex.front() == '0') hex.remove_prefix(1);
    for (char c : hex)
      if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
    if (hex.size() > 8) return std::nullopt;
    return static_cast<int32_t>(static_cast<uint32_t>(std::stoul(std::string(hex), nullptr, 16)));
  }
  bool negative = false;
  if (t[0] == '+' || t[0] == '-') {
    negative = t[0] == '-';
    t.remove_prefix(1);
  }
  if (t.empty()) return std::nullopt;
  for (char c : t)
    if (c < '0' || c > '9') return std::nullopt;
  while (t.size() > 1 && t.front() == '0') t.remove_prefix(1);
  if (t.size() > 10) return std::nullopt;
  const int64_t v = std::stoll(std::string(t));
  const int64_t signedValue = negative ? -v : v;
  if (signedValue < INT32_MIN || signedValue > INT32_MAX) return std::nullopt;
  return static_cast<int32_t>(signedValue);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const std::string refs = support::DecodeCharRefs(text);
  const std::string percent = support::DecodePercentHex(text);
  const std::string equals = support::DecodeEqualsHex(text);
  Check(refs.size() <= text.size() && percent.size() <= text.size() && equals.size() <= text.size());
  if (text.find("&#") == std::string_view::npos) Check(refs == text);
  if (text.find('%') == std::string_view::npos) Check(percent == text);
  if (text.find('=') == std::string_view::npos) Check(equals == text);

  if (size <= kReferenceLimit) {
    Check(refs == testlib::ReferenceCharRefs(std::string(text)));
    Check(percent == testlib::ReferenceHex(text, '%'));
    Check(equals == testlib::ReferenceHex(text, '='));
  }

  // The whole input, and its first line, as an integer setting.
  Check(support::ToInteger(text) == ReferenceInteger(text));
  const std::string_view firstLine = text.substr(0, text.find('\n'));
  Check(support::ToInteger(firstLine) == ReferenceInteger(firstLine));
  return 0;
}
