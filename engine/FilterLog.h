#pragma once
// The filter log's file. Outside a check stage every line opens the file,
// appends and closes it. Within a stage (a header or body check of one
// message) the file is opened at the stage's first line and held until the
// stage ends, so a message costs a few opens instead of one per line. Every
// line still goes to the system when it is written (nothing waits in a
// buffer), so a crash loses no line and a reader sees each one at once.
#include <mutex>
#include <string>
#include <string_view>

#include "platform/Files.h"

namespace engine {

class FilterLogFile {
 public:
  // Appends text to the file at path, creating it when missing. Throws
  // std::runtime_error when it cannot be opened or written; the file is
  // then closed, and the next line tries again.
  void Append(const std::string& path, const std::string& text);
  // The same for the file name in folder (folder, separator, name), whose
  // path is put together again only when folder or name changes.
  void Append(const std::string& folder, std::string_view name, const std::string& text);

  // Holds the file open from its next line until the stage ends; stages may
  // nest (the outermost one counts). Lines from other threads meanwhile go
  // to the same file.
  class Stage {
   public:
    explicit Stage(FilterLogFile& log);
    ~Stage();  // closes, ignoring errors (every line is written already)
    Stage(const Stage&) = delete;
    Stage& operator=(const Stage&) = delete;

   private:
    FilterLogFile& log_;
  };

 private:
  void AppendLocked(const std::string& path, const std::string& text);

  std::mutex mutex_;
  int stages_ = 0;
  std::string folder_, name_, path_;  // the last folder and name, and their path
  platform::AppendFile file_;
};

}  // namespace engine
