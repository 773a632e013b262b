/*
 * Turns dotted names into the length-prefixed labels a query carries, and supplies the error texts
 * for packet sizes and response codes. Forward names are cut and appended in place; reverse names
 * are first split into views so that their order can be turned round. Both paths go through
 * AppendLabel and CheckNameLength, so they keep the same limits. The root's zero byte is counted
 * but left for the caller to write.
 */
#include "dns/DnsNames.h"

#include <vector>

#include "dns/DnsErrors.h"

namespace dns {

namespace {

[[noreturn]] void Fail(const char* what, size_t number) {
  throw EIdDnsResolverError(std::string(what) + " " + std::to_string(number));
}

// The labels are views into name's characters, so they must not outlive them. Empty labels are
// kept here; AppendLabel rejects them.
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

// A label of a name being encoded: checked, then appended to out.
void AppendLabel(std::string& out, std::string_view label) {
  // An empty label would end the name early and turn the rest of the
  // question into garbage.
  if (label.empty()) throw EIdDnsResolverError("Invalid Empty Name Label");
  // A length up to 63 leaves the byte's top two bits clear; on the wire, both set mark a
  // compression pointer.
  if (label.size() > kMaxLabelLength) Fail("Invalid Name Label Length", label.size());
  out += static_cast<char>(label.size());
  out += label;
}

void CheckNameLength(size_t encoded) {
  // The added one is the root's zero: 254 encoded bytes pass as 255, while 255 fail as 256.
  if (encoded + 1 > kMaxNameLength) Fail("Invalid Name Length", encoded + 1);
}

std::string EncodeLabels(const std::vector<std::string_view>& labels) {
  std::string out;
  for (std::string_view label : labels) AppendLabel(out, label);
  CheckNameLength(out.size());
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

void AppendEncodedName(std::string& out, std::string_view name) {
  // As SplitLabels cuts it, label by label where it stands: a query is
  // built for every look-up.
  const size_t start = out.size();
  if (!name.empty() && name != ".") {
    // Only one dot goes: "a.." still ends in an empty label and throws.
    if (name.back() == '.') name.remove_suffix(1);
    size_t pos = 0;
    for (;;) {
      const size_t dot = name.find('.', pos);
      AppendLabel(out, name.substr(pos, dot == std::string_view::npos ? std::string_view::npos : dot - pos));
      if (dot == std::string_view::npos) break;
      pos = dot + 1;
    }
  }
  // Bytes already in out, such as the message header, don't count towards the name.
  CheckNameLength(out.size() - start);
}

std::string EncodeName(std::string_view name) {
  std::string out;
  AppendEncodedName(out, name);
  return out;
}

std::string EncodeReverseName(std::string_view name) {
  std::vector<std::string_view> labels = SplitLabels(name);
  std::vector<std::string_view> reversed(labels.rbegin(), labels.rend());
  // The two suffix labels take 8 + 5 = 13 bytes, leaving 241 for the reversed ones.
  reversed.push_back("in-addr");
  reversed.push_back("arpa");
  return EncodeLabels(reversed);
}

}  // namespace dns
