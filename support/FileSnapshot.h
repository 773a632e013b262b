#pragma once
// Files read again and again (the settings, the lists, the statistics after
// every message) without reading what has not changed. A read first looks
// at the file's identity (platform::FileIdentity, one system call or two);
// while it is the one seen when the file was last read, the text of that
// read is handed back. The file is read again whenever it may have changed,
// so a change between two reads is always seen by the second.
//
// A read is trusted only when the file's last write lay well before the
// moment of the read (kSettledSeconds): file times come from a coarse clock
// (a clock tick, or two seconds on FAT), so a file written again in the same
// tick as it was read could otherwise keep its identity. A file written a
// moment ago is therefore read in full until it has settled.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/FileProbes.h"

namespace support {

inline constexpr int kSettledSeconds = 2;

struct FileSnapshot {
  bool exists = false;    // false: there is no such file
  bool readable = false;  // it exists and was read; text holds it
  std::shared_ptr<const std::string> text;
  // Tells this content from any other of the same path: equal numbers, the
  // same text (for a reader that keeps what it made of the text).
  uint64_t version = 0;
};

// The file's text, from the cache while its identity is unchanged. Safe to
// call from any thread.
FileSnapshot ReadFileSnapshot(const std::string& path);

// One file that its owner reads again and again (not thread-safe: one owner
// at a time). Within a platform::FileProbeScope the first look at the file
// stands for the rest of the step, so a later Read of the same step hands
// back the first one's snapshot, until this process changes a file; without
// a scope every Read looks at the file. A file that was not changed since
// this object read it is not read again (as ReadFileSnapshot's rule goes).
class WatchedFile {
 public:
  WatchedFile() = default;
  explicit WatchedFile(std::string path) : path_(std::move(path)) {}

  const std::string& Path() const { return path_; }
  void SetPath(std::string path) {
    path_ = std::move(path);
    taken_ = platform::ProbeMark();
    reusable_ = false;
  }
  const FileSnapshot& Read();

 private:
  std::string path_;
  FileSnapshot last_;
  platform::ProbeMark taken_;        // where the probes stood when last_ was read
  platform::FileIdentity identity_;  // of the file last_ holds
  bool reusable_ = false;            // last_ stands while the identity does
};

}  // namespace support
