// Reads of files that reuse the last text while the file is unchanged.
#include "support/FileSnapshot.h"

#include <mutex>
#include <unordered_map>

#include "platform/Files.h"

namespace support {

namespace {

struct Entry {
  platform::FileIdentity identity;
  std::shared_ptr<const std::string> text;
  uint64_t version = 0;
};

std::mutex& CacheLock() {
  static std::mutex* lock = new std::mutex;  // outlives the static end
  return *lock;
}
std::unordered_map<std::string, Entry>& Cache() {
  static auto* cache = new std::unordered_map<std::string, Entry>;
  return *cache;
}
uint64_t nextVersion = 0;

}  // namespace

FileSnapshot ReadFileSnapshot(const std::string& path) {
  FileSnapshot snapshot;
  platform::FileIdentity now;
  const bool exists = platform::StatFile(path, now);
  {
    std::lock_guard<std::mutex> guard(CacheLock());
    auto& cache = Cache();
    const auto it = cache.find(path);
    if (!exists) {
      if (it != cache.end()) cache.erase(it);
      return snapshot;
    }
    if (it != cache.end() && it->second.identity == now) {
      snapshot.exists = snapshot.readable = true;
      snapshot.text = it->second.text;
      snapshot.version = it->second.version;
      return snapshot;
    }
  }
  snapshot.exists = true;
  const int64_t moment = platform::FileClockNow();
  std::string text;
  platform::FileIdentity read;
  if (!platform::ReadWholeFile(path, text, read)) return snapshot;
  snapshot.readable = true;
  snapshot.text = std::make_shared<const std::string>(std::move(text));
  std::lock_guard<std::mutex> guard(CacheLock());
  snapshot.version = ++nextVersion;
  const bool settled = read.writeTime < moment - kSettledSeconds * platform::FileClockTicksPerSecond();
  if (settled) {
    Cache()[path] = Entry{read, snapshot.text, snapshot.version};
  } else {
    Cache().erase(path);
  }
  return snapshot;
}

const FileSnapshot& WatchedFile::Read() {
  const platform::ProbeMark now = platform::CurrentProbeMark();
  if (now.Holds(taken_)) return last_;
  last_ = ReadFileSnapshot(path_);
  taken_ = now;
  return last_;
}

}  // namespace support
