#include "dns/DnsNames.h"

#include <vector>

#include "dns/DnsErrors.h"

namespace dns {

namespace {

[[noreturn]] void Fail(const char* what, size_t number) {
  throw EIdDnsResolverError(std::string(what) + " " + std::to_string(number));
}

std::vector<std::string_view> SplitLabels(std::string_view name) {
  std::vector<std::string_view> labels;
  if (name.empty() || name == ".") return labels;
  if (name.back() == '.') name.remove_suffix(1);
  size_t start = 0;
  for (;;) {
    const size_t dot = name.find('.', start);
    labels.push_back(name.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return labels;
}

std::string EncodeLabels(const std::vector<std::string_view>& labels) {
  std::string out;
  for (std::string_view label : labels) {
    // An empty label would end the name early and turn the rest of the
    // question into garbage.
    if (label.empty()) throw EIdDnsResolverError("Invalid Empty Name Label");
    if (label.size() > kMaxLabelLength) Fail("Invalid Name Label Length", label.size());
    out += static_cast<char>(label.size());
    out += label;
  }
  if (out.size() + 1 > kMaxNameLength) Fail("Invalid Name Length", out.size() + 1);
  return out;
}

}  // namespace

void ThrowPacketSize(int code) { throw EIdDnsResolverError("Invalid Packet Size " + std::to_string(code)); }

std::string RCodeText(int rcode) {
  switch (rcode) {
    case 1: return "DNS Server Reports Query Format Error";
    case 2: return "DNS Server Reports Query Server Error";
    case 3: return "DNS Server Reports Query Name Error";
    case 4: return "DNS Server Reports Query Not Implemented Error";
    case 5: return "DNS Server Reports Query Refused Error";
    default: return "Server Returned Unknown Error";
  }
}

std::string EncodeName(std::string_view name) { return EncodeLabels(SplitLabels(name)); }

std::string EncodeReverseName(std::string_view name) {
  std::vector<std::string_view> labels = SplitLabels(name);
  std::vector<std::string_view> reversed(labels.rbegin(), labels.rend());
  reversed.push_back("in-addr");
  reversed.push_back("arpa");
  return EncodeLabels(reversed);
}

std::string DecodeName(std::string_view reply, size_t& position) {
  std::string name;
  size_t pos = position;
  size_t segmentStart = pos;  // where the labels now being read begin
  size_t after = 0;
  bool jumped = false;
  size_t wireLength = 1;  // the final zero
  for (;;) {
    if (pos >= reply.size()) ThrowPacketSize(2);
    const uint8_t length = static_cast<uint8_t>(reply[pos]);
    if ((length & 0xC0) == 0xC0) {
      if (pos + 1 >= reply.size()) ThrowPacketSize(3);
      const size_t target = (static_cast<size_t>(length & 0x3F) << 8) | static_cast<uint8_t>(reply[pos + 1]);
      // Only strictly backward jumps, each before the labels read so far:
      // the positions fall with every jump, so a chain always ends.
      if (target >= segmentStart) Fail("Invalid Name Pointer", target);
      if (!jumped) {
        after = pos + 2;
        jumped = true;
      }
      pos = segmentStart = target;
      continue;
    }
    if ((length & 0xC0) != 0) Fail("Invalid Label Length", length);
    if (length == 0) {
      ++pos;
      break;
    }
    if (pos + 1 >= reply.size()) ThrowPacketSize(2);
    if (length > reply.size() - pos - 1) ThrowPacketSize(3);
    wireLength += 1u + length;
    if (wireLength > kMaxNameLength) Fail("Invalid Name Length", wireLength);
    name.append(reply.substr(pos + 1, length));
    name += '.';
    pos += 1u + length;
  }
  if (!name.empty()) name.pop_back();
  position = jumped ? after : pos;
  return name;
}

std::string ReadCharString(std::string_view data, size_t& position) {
  if (position >= data.size()) return std::string();
  const size_t length = static_cast<uint8_t>(data[position]);
  if (length > data.size() - position - 1) Fail("Invalid Character String Length", length);
  std::string out(data.substr(position + 1, length));
  position += 1 + length;
  return out;
}

}  // namespace dns
