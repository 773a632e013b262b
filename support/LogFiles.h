#pragma once
// Log files with numbered levels, dated opening headers and expiry of old
// runs by age. TLibLogFile (named after the plug-in library) is the frame's
// log. Failures of the file system are raised as std::ios_base::failure.
#include <cstdint>
#include <cstdio>
#include <string>

namespace support {

class TDummyLogFile {
 public:
  TDummyLogFile();
  explicit TDummyLogFile(std::string fileName);
  virtual ~TDummyLogFile();

  int32_t ExpireDays = 1;  // 0: new file at every opening; negative: keep all
  int32_t Level = 1;       // a line is written when its level <= Level
  bool Dirty = false;
  // Apply the Everyone read/write/write-DAC access list after flush and
  // close. Off: the log keeps the access list it inherits from its folder,
  // so other local accounts cannot rewrite it or take it over.
  bool SecureFile = false;
  bool IsOpen = false;
  bool AutoFlush = false;
  std::string FileName;
  double StartTime = 0;  // local date-time of creation
  std::string HeaderPrefix = "-------------------- [";
  std::string HeaderSuffix = "] --------------------";
  std::string HeaderTitle;
  std::string HeaderLine;
  std::string ClosingLine;

  virtual void Open() {}
  virtual void AddLine(int32_t level, const std::string& text) {
    (void)level;
    (void)text;
  }
  virtual void AddNumber(int32_t level, int32_t number);
  virtual void AddSeparator(int32_t level);
  virtual void AddLastError(int32_t level, const std::string& text);
  virtual void Flush() {}
  virtual void Close() {}
  virtual bool View();

  bool IsLevel(int32_t level) const { return level <= Level; }
  static std::string LevelName(int32_t level);
  std::string LevelName() const { return LevelName(Level); }
  void AddErrorCode(int32_t level, const std::string& text, uint32_t code);
};

// Writes lines ending in CR LF. Open, AddLine, Flush and Close raise
// std::ios_base::failure (naming the file) when the file system refuses;
// the object is then closed and a later line tries to open it again.
class TLogFile : public TDummyLogFile {
 public:
  using TDummyLogFile::TDummyLogFile;
  ~TLogFile() override;  // closes; never throws
  // Expires old runs, opens for appending or anew and writes the header.
  // Nothing happens when the file is already open.
  void Open() override;
  // A text with line breaks makes several lines.
  void AddLine(int32_t level, const std::string& text) override;
  // Puts everything on disk (close and reopen for appending).
  void Flush() override;
  // Writes ClosingLine and closes.
  void Close() override;

 private:
  void WriteRaw(const std::string& text);
  std::FILE* file_ = nullptr;
};

class TAppLogFile : public TLogFile {
 public:
  TAppLogFile();
  virtual std::string GetFileName();

 protected:
  struct NoName {};
  explicit TAppLogFile(NoName) {}
};

class TLibLogFile : public TAppLogFile {
 public:
  TLibLogFile();
  std::string GetFileName() override;
};

}  // namespace support
