#include "host/common/FileReader.h"

#include <algorithm>

namespace hostcommon {

namespace {

// What a read asks for beyond what is there already once a file proved
// larger than its size said (at least this, else as much again).
constexpr size_t kGrowth = 64 * 1024;

void Release(std::string& text) {
  text.clear();
  text.shrink_to_fit();
}

}  // namespace

ReadOutcome ReadToEnd(FileReader& file, std::string& text, size_t limit, std::string& error) {
  if (file.Size() > limit) {
    Release(text);
    return ReadOutcome::TooLarge;
  }
  const size_t expected = static_cast<size_t>(file.Size());
  // One byte beyond the size: it comes only when the file grew.
  const size_t room = limit == SIZE_MAX ? limit : limit + 1;
  text.resize(std::min(expected, room - 1) + 1);
  size_t got = 0;
  for (;;) {
    const int64_t n = file.Read(text.data() + got, text.size() - got, error);
    if (n < 0) {
      Release(text);
      return ReadOutcome::Failed;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
    if (got < text.size()) {
      // A read short of what was asked ends a file of the size it had
      // when opened; one that shrank (or a short read) reads on to 0.
      if (got == expected) break;
      continue;
    }
    if (got >= room) {
      Release(text);
      return ReadOutcome::TooLarge;
    }
    text.resize(got + std::min(room - got, std::max(got, kGrowth)));
  }
  text.resize(got);
  return ReadOutcome::Whole;
}

}  // namespace hostcommon
