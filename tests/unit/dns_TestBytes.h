#pragma once
// Byte helpers for the DNS tests: packets are written as lists of byte
// values, commented field by field.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace dnstest {

inline std::string Bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out += static_cast<char>(v & 0xFF);
  return out;
}

inline std::string Hex(std::string_view bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    if (!out.empty()) out += ' ';
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

}  // namespace dnstest
