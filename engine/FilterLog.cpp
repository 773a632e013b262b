// The filter log's file, held open during a check stage.
#include "engine/FilterLog.h"

namespace engine {

void FilterLogFile::Append(const std::string& path, const std::string& text) {
  std::lock_guard<std::mutex> guard(mutex_);
  AppendLocked(path, text);
}

void FilterLogFile::Append(const std::string& folder, std::string_view name, const std::string& text) {
  std::lock_guard<std::mutex> guard(mutex_);
  // The empty check covers the first call, when an empty folder and name would equal the fields'
  // initial values and leave no path built.
  if (path_.empty() || folder != folder_ || name != name_) {
    folder_ = folder;
    name_ = name;
    path_ = folder + platform::kPathSeparator;
    path_ += name;
  }
  AppendLocked(path_, text);
}

// Callers hold mutex_, which is not recursive, so nothing here may lock it again.
void FilterLogFile::AppendLocked(const std::string& path, const std::string& text) {
  if (stages_ == 0) {
    platform::AppendToFile(path, text);
    return;
  }
  try {
    // Within a stage, a line for another path moves the held file to that path.
    if (!file_.IsOpen() || file_.Path() != path) file_.Open(path);
    file_.Append(text);
  } catch (...) {
    try {
      file_.Close();
    } catch (...) {
    }
    // An error from Close is dropped, so the caller gets the one that stopped the write.
    throw;
  }
}

FilterLogFile::Stage::Stage(FilterLogFile& log) : log_(log) {
  std::lock_guard<std::mutex> guard(log_.mutex_);
  ++log_.stages_;
}

FilterLogFile::Stage::~Stage() {
  std::lock_guard<std::mutex> guard(log_.mutex_);
  // With two stages open, the first to end brings the count to 1 and leaves the file open for the
  // other.
  if (--log_.stages_ > 0) return;
  try {
    log_.file_.Close();
  } catch (...) {
  }
}

}  // namespace engine
