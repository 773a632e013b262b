#pragma once
// Reading a message file whole in as few system calls as a file allows:
// opened once, its size taken from the open file, and read in one call of
// that size and one byte more, so that the usual file costs an open, a
// status, a read and a close. A file that grew since (the extra byte came)
// or shrank (the read came back short of the size) is read on to its end.
#include <cstddef>
#include <cstdint>
#include <string>

namespace hostcommon {

// An open file for reading (a POSIX descriptor or a Windows handle).
class FileReader {
 public:
  FileReader() = default;
  ~FileReader() { Close(); }
  FileReader(const FileReader&) = delete;
  FileReader& operator=(const FileReader&) = delete;

  // Opens path and takes its size from the open file; false with the
  // system's error text.
  bool Open(const std::string& path, std::string& error);
  // The size when it was opened (0 for a file that tells none).
  uint64_t Size() const { return size_; }
  // Up to n bytes at the current position: how many, 0 at the end, -1 with
  // the system's error text.
  int64_t Read(char* buffer, size_t n, std::string& error);
  void Close();

 private:
  intptr_t handle_ = -1;
  uint64_t size_ = 0;
};

enum class ReadOutcome { Whole, TooLarge, Failed };

// Reads file from its start to its end into text (replaced; its capacity is
// reused). A file of more than limit bytes is TooLarge, and one whose size
// says so is refused before a byte is read. Unless Whole, text is empty and
// its memory freed; Failed comes with the error text.
ReadOutcome ReadToEnd(FileReader& file, std::string& text, size_t limit, std::string& error);

}  // namespace hostcommon
