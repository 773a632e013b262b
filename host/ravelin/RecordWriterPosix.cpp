#include <errno.h>
#include <unistd.h>

#include <chrono>

#include "host/ravelin/RecordWriter.h"

namespace ravelin {

namespace {

// Gathered lines are written when there are this many bytes of them, or
// after this many milliseconds, so that a reader at the other end of a pipe
// sees the records as they come, in few writes.
constexpr size_t kBatchBytes = 64 * 1024;
constexpr long long kBatchMs = 200;

long long NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

RecordWriter::RecordWriter(bool immediate) : immediate_(immediate), lastFlushMs_(NowMs()) {}

RecordWriter::~RecordWriter() { Flush(); }

void RecordWriter::Lines(const std::string& text) {
  if (failed_) return;
  pending_ += text;
  if (immediate_ || pending_.size() >= kBatchBytes || NowMs() - lastFlushMs_ >= kBatchMs) Flush();
}

bool RecordWriter::Flush() {
  lastFlushMs_ = NowMs();
  size_t done = 0;
  while (!failed_ && done < pending_.size()) {
    const ssize_t n = ::write(STDOUT_FILENO, pending_.data() + done, pending_.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno != EINTR) {
      failed_ = true;
    }
  }
  pending_.clear();
  return !failed_;
}

}  // namespace ravelin
