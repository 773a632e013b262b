#pragma once
// Reading a message file whole in as few system calls as a file allows:
// opened once, its size taken from the open file, and read in one call of
// that size and one byte more, so that the usual file costs an open, a
// status, a read and a close. A file that grew since (the extra byte came)
// or shrank (the read came back short of the size) is read on to its end.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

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

// A text in room kept from one message to the next. The room's size only
// grows, so a read writes into memory that was not cleared for it first
// (clearing would cost a pass over every byte of every message). The text
// is the first Size() bytes, and a NUL follows it.
class TextRoom {
 public:
  std::string_view View() const { return std::string_view(room_.data(), length_); }
  const char* Data() const { return room_.data(); }
  size_t Size() const { return length_; }
  bool Empty() const { return length_ == 0; }
  // Forgets the text; the room stays for the next one unless its capacity
  // is more than keep bytes.
  void Clear(size_t keep);
  // Empties it and frees the room.
  void Release();
  // The room as an empty string (its capacity kept) for a text that is
  // built piece by piece, and taking it back with that text.
  std::string TakeRoom();
  void Assign(std::string&& text);

 private:
  friend ReadOutcome ReadToEnd(FileReader& file, TextRoom& text, size_t limit, std::string& error);
  std::string room_;
  size_t length_ = 0;
};

// Reads file from its start to its end into text (replaced; its room is
// reused). A file of more than limit bytes is TooLarge, and one whose size
// says so is refused before a byte is read. Unless Whole, text is empty and
// its memory freed; Failed comes with the error text.
ReadOutcome ReadToEnd(FileReader& file, TextRoom& text, size_t limit, std::string& error);
// The same into a string.
ReadOutcome ReadToEnd(FileReader& file, std::string& text, size_t limit, std::string& error);

}  // namespace hostcommon
