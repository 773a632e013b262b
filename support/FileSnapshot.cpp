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

// The snapshot of a file found as now says (exists: the file is there):
// from the cache while the identity is unchanged, else read. kept and
// reusable tell the identity of what is handed back and whether its text
// may stand for the file while that identity stays.
FileSnapshot SnapshotOf(const std::string& path, bool exists, const platform::FileIdentity& now,
                        platform::FileIdentity& kept, bool& reusable) {
  FileSnapshot snapshot;
  reusable = false;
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
      kept = now;
      reusable = true;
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
  kept = read;
  reusable = settled;
  return snapshot;
}

}  // namespace

FileSnapshot ReadFileSnapshot(const std::string& path) {
  platform::FileIdentity now, kept;
  bool reusable = false;
  const bool exists = platform::StatFile(path, now);
  return SnapshotOf(path, exists, now, kept, reusable);
}

const FileSnapshot& WatchedFile::Read() {
  const platform::ProbeMark mark = platform::CurrentProbeMark();
  if (mark.Holds(taken_)) return last_;
  platform::FileIdentity now;
  const bool exists = platform::StatFile(path_, now);
  // The text this object holds stands by the rule of the shared cache: the
  // same identity as when it was read, and read once it had settled.
  if (!exists) {
    last_ = FileSnapshot();
    reusable_ = false;
  } else if (!reusable_ || now != identity_) {
    last_ = SnapshotOf(path_, true, now, identity_, reusable_);
  }
  taken_ = mark;
  return last_;
}

}  // namespace support
