#pragma once
// The version resource of a file. A file without one (and every file on
// POSIX, which has no such resources) is not an error: Valid is false and
// every word reads 0.
#include <cstdint>
#include <string>
#include <vector>

namespace support {

// "major.minor.release.build" from the two words of a version: the high and
// low 16 bits of high, then of low; count (1-4) numbers are shown.
std::string FormatFileVersion(uint32_t high, uint32_t low, int count);

class TVersionInfo {
 public:
  explicit TVersionInfo(const std::string& fileName);

  bool Valid = false;

  // Word index 0-12 of the fixed file information block (2 and 3: file
  // version, 4 and 5: product version); 0 for another index or when not Valid.
  uint32_t GetValue(int index) const;
  // The four numbers of the words at index and index + 1, e.g. index 2 gives
  // the file version "1.2.3.4"; "0.0.0.0" without a resource.
  std::string GetVersionText(int index) const;
  // Number of language and code page pairs in the resource.
  uint32_t TranslationCount() const { return translationCount_; }

 private:
  std::vector<uint32_t> fixed_;
  uint32_t translationCount_ = 0;
};

}  // namespace support
