#include "support/VersionInfo.h"

#include "platform/SystemInfo.h"

namespace support {

std::string FormatFileVersion(uint32_t high, uint32_t low, int count) {
  std::string text = std::to_string(high >> 16);
  if (count > 1) text += "." + std::to_string(high & 0xFFFF);
  if (count > 2) text += "." + std::to_string(low >> 16);
  if (count > 3) text += "." + std::to_string(low & 0xFFFF);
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
  const uint32_t low = (index >= 0 && index < 13) ? GetValue(index + 1) : 0;
  return FormatFileVersion(GetValue(index), low, 4);
}

}  // namespace support
