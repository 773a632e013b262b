#pragma once
// The one cursor over the bytes of a DNS message: every fetch checks what
// remains, nothing reads past the end of the view it was given. A record's
// data is read through a sub-reader limited to its RDLENGTH; names
// (following compression pointers back into the message) and
// character-strings are read by methods of the cursor.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "dns/DnsErrors.h"

namespace dns {

// Compression pointers one name may follow. A name of the most labels a
// name can hold (127) needs at most one pointer per label and one more;
// longer chains only cost time, so they are refused (c-ares stops at 128,
// PowerDNS at 100).
inline constexpr int kMaxNamePointers = 128;

class DnsReader {
 public:
  // Reads message from position on. failCode: the number of the
  // "Invalid Packet Size %d" error raised when a fixed-size fetch would run
  // past the end.
  DnsReader(std::string_view message, size_t position, int failCode)
      : message_(message), position_(position), failCode_(failCode) {}

  size_t Position() const { return position_; }
  size_t Remaining() const { return position_ < message_.size() ? message_.size() - position_ : 0; }
  bool AtEnd() const { return Remaining() == 0; }

  uint8_t U8() {
    Need(1);
    return static_cast<uint8_t>(message_[position_++]);
  }
  uint16_t U16() {
    Need(2);
    const uint16_t v = static_cast<uint16_t>((static_cast<uint8_t>(message_[position_]) << 8) |
                                             static_cast<uint8_t>(message_[position_ + 1]));
    position_ += 2;
    return v;
  }
  uint32_t U32() {
    Need(4);
    const uint32_t high = U16();
    return (high << 16) | U16();
  }
  std::string_view Take(size_t count) {
    Need(count);
    const std::string_view out = message_.substr(position_, count);
    position_ += count;
    return out;
  }
  void Skip(size_t count) { Take(count); }

  // The same fetches answering zero when the bytes are missing, for record
  // fields that stay zero in a short record.
  uint16_t U16OrZero() { return Remaining() >= 2 ? U16() : 0; }
  uint32_t U32OrZero() { return Remaining() >= 4 ? U32() : 0; }

  // A reader over the next length bytes (a record's data), starting where
  // this one stands, which moves past them. Its names may point back
  // anywhere into the message before its end. Throws "Invalid Packet Size
  // <failCode>" when fewer bytes remain.
  DnsReader Sub(size_t length, int failCode) {
    Need(length, failCode);
    DnsReader sub(message_.substr(0, position_ + length), position_, failCode);
    position_ += length;
    return sub;
  }

  // The name at the position, following compression pointers, and moves
  // past it (past the first pointer met, else past the final zero byte).
  // Labels are joined by ".", the root is "". Throws EIdDnsResolverError:
  //   "Invalid Packet Size 2"    a length byte at or past the last byte
  //                              (a final zero there is fine)
  //   "Invalid Packet Size 3"    a label (or pointer) running past the end
  //   "Invalid Name Pointer %d"  a pointer (to the offset given) that does not
  //                              lead strictly backwards; so no chain can loop
  //   "Invalid Name Pointer Count %d"  more than kMaxNamePointers pointers
  //                              (the count reached, kMaxNamePointers + 1)
  //   "Invalid Label Length %d"  a length byte with the reserved bits 01 or 10
  //   "Invalid Name Length %d"   more than 255 octets
  std::string Name();

  // The wire form of the uncompressed name at the position (its length
  // bytes and final zero included), and moves past it. Throws "Invalid
  // Packet Size 3" for a name cut short, "Invalid Label Length %d" for a
  // pointer or reserved label type, "Invalid Name Length %d" past 255 octets.
  std::string_view PlainName();

  // One character-string (a length byte of 0 to 255 and that many bytes),
  // and moves past it. At the end the result is empty and the position
  // stays. Throws "Invalid Character String Length %d" when its bytes run
  // past the end.
  std::string CharString();

 private:
  void Need(size_t count) const { Need(count, failCode_); }
  void Need(size_t count, int code) const {
    if (Remaining() < count) ThrowPacketSize(code);
  }
  std::string_view message_;  // cut at this reader's end
  size_t position_;
  int failCode_;
};

}  // namespace dns
