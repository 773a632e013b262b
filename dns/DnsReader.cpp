/*
 * Reads the variable-length parts of a message: names with or without compression, and
 * character-strings. Each method works from the shared cursor, checks a length byte against the
 * bytes left before using it, and moves the cursor on. Name walks with a local position, because
 * its pointers may lead far from the place where reading must resume.
 */
#include "dns/DnsReader.h"

#include "dns/DnsNames.h"

namespace dns {

namespace {

[[noreturn]] void Fail(const char* what, size_t number) {
  throw EIdDnsResolverError(std::string(what) + " " + std::to_string(number));
}

}  // namespace

std::string DnsReader::Name() {
  const std::string_view reply = message_;
  std::string name;
  size_t pos = position_;
  size_t segmentStart = pos;  // where the labels now being read begin
  size_t after = 0;
  int pointers = 0;
  size_t wireLength = 1;  // the final zero
  for (;;) {
    if (pos >= reply.size()) ThrowPacketSize(2);
    const uint8_t length = static_cast<uint8_t>(reply[pos]);
    if ((length & 0xC0) == 0xC0) {
      if (pos + 1 >= reply.size()) ThrowPacketSize(3);
      // The low six bits are the high part of a 14-bit offset: bytes C1 05 give 256 + 5 = 261.
      const size_t target = (static_cast<size_t>(length & 0x3F) << 8) | static_cast<uint8_t>(reply[pos + 1]);
      // Only strictly backward jumps, each before the labels read so far:
      // the positions fall with every jump, so a chain always ends.
      if (target >= segmentStart) Fail("Invalid Name Pointer", target);
      if (++pointers > kMaxNamePointers) Fail("Invalid Name Pointer Count", static_cast<size_t>(pointers));
      // Reading resumes behind the first pointer's two bytes; later pointers lie in earlier parts
      // of the message and must not change that.
      if (pointers == 1) after = pos + 2;
      pos = segmentStart = target;
      continue;
    }
    if ((length & 0xC0) != 0) Fail("Invalid Label Length", length);
    if (length == 0) {
      ++pos;
      break;
    }
    if (pos + 1 >= reply.size()) ThrowPacketSize(2);
    // The check above guarantees pos + 1 is below the size, so this subtraction cannot wrap.
    if (length > reply.size() - pos - 1) ThrowPacketSize(3);
    wireLength += 1u + length;
    if (wireLength > kMaxNameLength) Fail("Invalid Name Length", wireLength);
    name.append(reply.substr(pos + 1, length));
    name += '.';
    pos += 1u + length;
  }
  if (!name.empty()) name.pop_back();
  position_ = pointers > 0 ? after : pos;
  return name;
}

std::string_view DnsReader::PlainName() {
  const size_t start = position_;
  for (;;) {
    if (AtEnd()) ThrowPacketSize(3);
    const uint8_t length = static_cast<uint8_t>(message_[position_]);
    if (length > kMaxLabelLength) Fail("Invalid Label Length", length);
    if (Remaining() < 1u + length) ThrowPacketSize(3);
    position_ += 1u + length;
    if (position_ - start > kMaxNameLength) Fail("Invalid Name Length", position_ - start);
    if (length == 0) return message_.substr(start, position_ - start);
  }
}

std::string DnsReader::CharString() {
  if (AtEnd()) return std::string();
  const size_t length = static_cast<uint8_t>(message_[position_]);
  // Remaining is at least 1 here because the end was handled first, so the subtraction cannot
  // wrap.
  if (length > Remaining() - 1) Fail("Invalid Character String Length", length);
  std::string out(message_.substr(position_ + 1, length));
  position_ += 1 + length;
  return out;
}

}  // namespace dns
