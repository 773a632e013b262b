#pragma once
// A bounds-checked cursor over the bytes of a DNS reply. Every fetch checks
// what remains; nothing reads past the end of the view it was given.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "dns/DnsErrors.h"

namespace dns {

class DnsReader {
 public:
  // failCode: the number of the "Invalid Packet Size %d" error raised when a
  // fetch would run past the end.
  DnsReader(std::string_view bytes, size_t position, int failCode)
      : bytes_(bytes), position_(position), failCode_(failCode) {}

  size_t Position() const { return position_; }
  void Seek(size_t position) { position_ = position; }
  size_t Remaining() const { return position_ < bytes_.size() ? bytes_.size() - position_ : 0; }
  bool AtEnd() const { return Remaining() == 0; }
  std::string_view Bytes() const { return bytes_; }

  uint8_t U8() {
    Need(1);
    return static_cast<uint8_t>(bytes_[position_++]);
  }
  uint16_t U16() {
    Need(2);
    const uint16_t v = static_cast<uint16_t>((static_cast<uint8_t>(bytes_[position_]) << 8) |
                                             static_cast<uint8_t>(bytes_[position_ + 1]));
    position_ += 2;
    return v;
  }
  uint32_t U32() {
    const uint32_t high = U16();
    return (high << 16) | U16();
  }
  std::string Take(size_t count) {
    Need(count);
    std::string out(bytes_.substr(position_, count));
    position_ += count;
    return out;
  }
  void Skip(size_t count) {
    Need(count);
    position_ += count;
  }

  // The same fetches answering zero when the bytes are missing, for record
  // fields that stay zero in a short record.
  uint16_t U16OrZero() { return Remaining() >= 2 ? U16() : 0; }
  uint32_t U32OrZero() { return Remaining() >= 4 ? U32() : 0; }

 private:
  void Need(size_t count) const {
    if (Remaining() < count) ThrowPacketSize(failCode_);
  }
  std::string_view bytes_;
  size_t position_;
  int failCode_;
};

}  // namespace dns
