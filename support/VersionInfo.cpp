/*
 * Reads a file's version words once, in the constructor, and answers later queries from that copy.
 */
#include "support/VersionInfo.h"

#include "platform/SystemInfo.h"

namespace support {

std::string FormatFileVersion(uint32_t high, uint32_t low, int count) {
  const uint32_t parts[] = {high >> 16, high & 0xFFFF, low >> 16, low & 0xFFFF};
  std::string text = std::to_string(parts[0]);
  // The first number appears even for count 0; 0x00010002 and 0x00030004 with count 3 give
  // "1.2.3".
  for (int i = 1; i < count && i < 4; ++i) (text += '.') += std::to_string(parts[i]);
  return text;
}

TVersionInfo::TVersionInfo(const std::string& fileName) {
  Valid = platform::ReadVersionResource(fileName, fixed_, translationCount_) && fixed_.size() == 13;
  if (!Valid) {
    fixed_.clear();
    translationCount_ = 0;
  }
}

uint32_t TVersionInfo::GetValue(int index) const {
  if (!Valid || index < 0 || index >= static_cast<int>(fixed_.size())) return 0;
  return fixed_[static_cast<size_t>(index)];
}

std::string TVersionInfo::GetVersionText(int index) const {
  // Testing index itself keeps -1 from pairing with word 0; index 12 has no following word, so its
  // low half is 0.
  const uint32_t low = (index >= 0 && index < 13) ? GetValue(index + 1) : 0;
  return FormatFileVersion(GetValue(index), low, 4);
}

}  // namespace support
