#pragma once
// The check's records on standard output, written in whole lines only: a
// run stopped by a signal, or a reader that stops reading, never gets half
// a record. Lines are gathered and written with one write call per batch,
// at once when standard output is a terminal.
#include <string>

namespace ravelin {

class RecordWriter {
 public:
  explicit RecordWriter(bool immediate);
  ~RecordWriter();
  RecordWriter(const RecordWriter&) = delete;
  RecordWriter& operator=(const RecordWriter&) = delete;

  // One or more whole lines, each ended by "\n".
  void Lines(const std::string& text);
  // Writes what is gathered; false when standard output failed (a closed
  // pipe, a full disk): the records are then dropped.
  bool Flush();
  bool Failed() const { return failed_; }

 private:
  bool immediate_;
  bool failed_ = false;
  std::string pending_;
  long long lastFlushMs_ = 0;
};

}  // namespace ravelin
