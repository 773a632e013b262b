/*
 * Keeps a text log on disk in which each opening writes a dated header, and a later opening reads
 * those headers to decide how much old text stays. A line whose level passes opens the file if
 * needed; Flush closes and reopens it. The base class's helpers build their text and hand it to
 * the virtual AddLine. IsOpen, Dirty and the file handle are shared state that Open, Flush and
 * Close change together.
 */
#include "support/LogFiles.h"

#include <cerrno>
#include <ios>
#include <system_error>
#include <vector>

#include "platform/Clock.h"
#include "platform/FileProbes.h"
#include "platform/Files.h"
#include "platform/ModulePath.h"
#include "platform/SystemInfo.h"
#include "support/DateTime.h"
#include "support/ShellOpen.h"
#include "support/TextUtils.h"

namespace support {

namespace {

// Generic read, generic write and write-DAC.
constexpr uint32_t kLogAccessMask = 0xC0040000u;

const char kLineEnd[] = "\r\n";

[[noreturn]] void ThrowLogError(const char* what, const std::string& fileName, int code) {
  throw std::ios_base::failure(std::string(what) + " \"" + fileName + "\": " + std::generic_category().message(code),
                               std::error_code(code, std::generic_category()));
}

}  // namespace

// ---- TDummyLogFile ----

TDummyLogFile::TDummyLogFile() : StartTime(platform::NowLocal()) {}

TDummyLogFile::TDummyLogFile(std::string fileName) : FileName(std::move(fileName)), StartTime(platform::NowLocal()) {}

TDummyLogFile::~TDummyLogFile() = default;

void TDummyLogFile::AddNumber(int32_t level, int32_t number) { AddLine(level, std::to_string(number)); }

void TDummyLogFile::AddSeparator(int32_t level) { AddLine(level, std::string(27, '-')); }

// The code is fetched before AddLine runs, because opening the log makes system calls that could
// replace it.
void TDummyLogFile::AddLastError(int32_t level, const std::string& text) {
  AddErrorCode(level, text, platform::LastErrorCode());
}

bool TDummyLogFile::View() {
  // Pending lines must reach the disk before another program reads the file; the quotes keep a
  // name with blanks whole when ShellOpen splits it.
  Flush();
  return ShellOpen("\"" + FileName + "\"");
}

std::string TDummyLogFile::LevelName(int32_t level) {
  switch (level) {
    case 0: return "Never";
    case 1: return "Standard";
    case 2: return "Verbose";
    case 3: return "Extended";
    case 4: return "Debug-Mode";
    default: return std::to_string(level);
  }
}

void TDummyLogFile::AddErrorCode(int32_t level, const std::string& text, uint32_t code) {
  AddLine(level, text + platform::SystemErrorText(code));
}

// ---- TLogFile ----

TLogFile::~TLogFile() {
  // Closing belongs here: from the base class's destructor the virtual call would reach the empty
  // Close.
  try {
    Close();
  } catch (...) {
    // A destructor must not throw; the file is closed in any case.
  }
}

namespace {

// The date of a header line, or false when the line is no header or its
// date cannot be read.
bool HeaderDate(const TDummyLogFile& log, std::string_view line, double& date) {
  const std::string& prefix = log.HeaderPrefix;
  const std::string& suffix = log.HeaderSuffix;
  // The length test comes first so that prefix and suffix cannot share characters and the
  // subtraction below cannot wrap around.
  if (line.size() < prefix.size() + suffix.size() || line.compare(0, prefix.size(), prefix) != 0 ||
      line.compare(line.size() - suffix.size(), suffix.size(), suffix) != 0) {
    return false;
  }
  const std::string inner(line.substr(prefix.size(), line.size() - prefix.size() - suffix.size()));
  // The date is always the last 16 characters ("yyyy-mm-dd hh:nn"), also
  // behind a title.
  const std::string stamp = TranslateChars(PadLeftBlank(inner, 16), "-:", "  ");
  // The stamp now reads "yyyy mm dd hh nn"; its first three words give the date, the time is
  // ignored, and an unreadable word counts as 0.
  int parts[3];
  for (int k = 0; k < 3; ++k) parts[k] = ToInteger(WordAt(stamp, k + 1)).value_or(0);
  return TryEncodeDate(parts[0], parts[1], parts[2], date);
}

}  // namespace

void TLogFile::Open() {
  if (IsOpen) return;
  const std::string path = platform::ResolveFileName(FileName);
  bool append = false;
  if (platform::FileExists(path)) {
    // With 0, append stays false and the open below drops the old content; a negative value
    // appends without reading the old file.
    append = ExpireDays != 0;
    if (ExpireDays > 0) {
      std::string content;
      if (!platform::ReadWholeFile(path, content)) ThrowLogError("Cannot read log file", FileName, errno ? errno : EIO);
      const std::vector<std::string_view> lines = SplitLines(content);
      size_t keepFrom = lines.size();
      for (size_t i = 0; i < lines.size(); ++i) {
        double date = 0;
        // Dates count in days: with ExpireDays 1 and StartTime 100.6, a header of day 100 is kept
        // (101 > 100.6), one of day 99 is not. Everything from the first match on stays.
        if (HeaderDate(*this, lines[i], date) && date + ExpireDays > StartTime) {
          keepFrom = i;
          break;
        }
      }
      if (keepFrom == lines.size()) {
        append = false;  // nothing young enough: start anew
      } else if (keepFrom > 0) {
        std::string kept;
        for (size_t i = keepFrom; i < lines.size(); ++i) (kept += lines[i]) += kLineEnd;
        try {
          platform::WriteFileAtomic(path, kept);
        } catch (const std::exception& e) {
          throw std::ios_base::failure(e.what());
        }
      }
    }
  }
  errno = 0;
  // Creating or writing the log changes the folder: probes taken before
  // in this step no longer stand.
  const platform::FileChangeNote note;
  file_ = std::fopen(path.c_str(), append ? "ab" : "wb");
  if (file_ == nullptr) ThrowLogError("Cannot open log file", FileName, errno ? errno : EIO);
  IsOpen = true;
  Dirty = true;
  // HeaderDate finds this line again by the same prefix and suffix and reads its last 16
  // characters, so the stamp must stay last and keep its format.
  std::string header = HeaderPrefix + HeaderTitle;
  if (!HeaderTitle.empty()) header += " | ";
  header += FormatDateTime("yyyy-mm-dd hh:nn", StartTime) + HeaderSuffix;
  WriteRaw(header + kLineEnd);
  if (!HeaderLine.empty()) WriteRaw(HeaderLine + kLineEnd);
}

void TLogFile::WriteRaw(const std::string& text) {
  const platform::FileChangeNote note;
  errno = 0;
  if (std::fwrite(text.data(), 1, text.size(), file_) != text.size()) {
    ThrowLogError("Cannot write log file", FileName, errno ? errno : EIO);
  }
}

void TLogFile::AddLine(int32_t level, const std::string& text) {
  // Tested before opening, so a line that is filtered out creates no file.
  if (level > Level) return;
  if (!IsOpen) Open();
  // Each line break of the text ends a line of its own.
  std::string lines;
  lines.reserve(text.size() + 2);
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' || text[i] == '\n') {
      lines += kLineEnd;
      // CR LF counts as one break. A text ending in a break gives an extra empty line, since the
      // final line end is added regardless.
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      lines += text[i];
    }
  }
  lines += kLineEnd;
  WriteRaw(lines);
  Dirty = true;
  if (AutoFlush) Flush();
}

void TLogFile::Flush() {
  if (!IsOpen || !Dirty) return;
  const platform::FileChangeNote note;
  errno = 0;
  const bool flushed = std::fflush(file_) == 0;
  int error = errno;
  const bool closed = std::fclose(file_) == 0;
  if (error == 0) error = errno;
  file_ = nullptr;
  if (SecureFile && platform::FileExists(FileName))
    platform::SetFileAccess(platform::ResolveFileName(FileName), kLogAccessMask);
  if (flushed && closed) {
    errno = 0;
    file_ = std::fopen(platform::ResolveFileName(FileName).c_str(), "ab");
    error = errno;
  }
  // The handle is null after a failed flush or close as well as after a failed reopening; the
  // flags are reset before throwing so that the next line calls Open again.
  if (file_ == nullptr) {
    IsOpen = false;
    Dirty = false;
    ThrowLogError("Cannot write log file", FileName, error ? error : EIO);
  }
  Dirty = false;
}

void TLogFile::Close() {
  if (!IsOpen) return;
  const platform::FileChangeNote note;
  // Errors are remembered, not thrown at once, so that the file is closed and the flags are reset
  // first; the earliest one is raised at the end.
  int error = 0;
  if (!ClosingLine.empty()) {
    const std::string line = ClosingLine + kLineEnd;
    errno = 0;
    if (std::fwrite(line.data(), 1, line.size(), file_) != line.size()) error = errno ? errno : EIO;
  }
  errno = 0;
  if (std::fclose(file_) != 0 && error == 0) error = errno ? errno : EIO;
  file_ = nullptr;
  IsOpen = false;
  Dirty = false;
  if (SecureFile && platform::FileExists(FileName))
    platform::SetFileAccess(platform::ResolveFileName(FileName), kLogAccessMask);
  if (error != 0) ThrowLogError("Cannot write log file", FileName, error);
}

// ---- TAppLogFile, TLibLogFile ----

TAppLogFile::TAppLogFile() { FileName = TAppLogFile::GetFileName(); }

std::string TAppLogFile::GetFileName() {
  return DiskFileNameWithExt(platform::ModuleFileName(platform::Module::HostExecutable), ".log");
}

// The NoName constructor skips looking up the host's name, which would only be overwritten here.
TLibLogFile::TLibLogFile() : TAppLogFile(NoName{}) { FileName = TLibLogFile::GetFileName(); }

std::string TLibLogFile::GetFileName() {
  return DiskFileNameWithExt(platform::ModuleFileName(platform::Module::ThisLibrary), ".log");
}

}  // namespace support
