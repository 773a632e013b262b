/*
 * Makes a locked temporary folder for one run and sweeps up those that ended runs left. Both sides
 * meet on a flock of run.lock: the constructor takes it and the object holds it until the folder
 * is gone, while the sweep deletes a folder only after getting that lock itself. File system
 * errors are not thrown: the constructor shows them by an empty path(), the sweep by not counting
 * the folder.
 */
#include "host/ravelin/PrivateFolder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace ravelin {

namespace fs = std::filesystem;

namespace {

constexpr const char* kPrefix = "ravelin-evaluate-";
constexpr const char* kLockName = "run.lock";

std::string TempBase() {
  const char* base = std::getenv("TMPDIR");
  return base && *base ? base : "/tmp";
}

uint64_t FolderBytes(const fs::path& folder) {
  uint64_t bytes = 0;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(folder, fs::directory_options::none, ec), end; !ec && it != end;
       it.increment(ec)) {
    std::error_code sizeError;
    if (it->is_regular_file(sizeError)) {
      const uintmax_t size = it->file_size(sizeError);
      if (!sizeError) bytes += size;
    }
  }
  return bytes;
}

}  // namespace

PrivateFolder::PrivateFolder() {
  std::string pattern = TempBase() + "/" + kPrefix + "XXXXXX";
  // mkdtemp writes the real name over the X's in pattern itself.
  if (!mkdtemp(pattern.data())) return;
  // Shared with the workers (fork keeps the open file), released by the
  // system when the last of them ends, however it ends.
  lock_ = ::open((pattern + "/" + kLockName).c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (lock_ < 0 || ::flock(lock_, LOCK_EX | LOCK_NB) != 0) {
    if (lock_ >= 0) ::close(lock_);
    lock_ = -1;
    std::error_code ec;
    // path_ is still empty, so the destructor would not remove this folder.
    fs::remove_all(pattern, ec);
    return;
  }
  path_ = pattern;
}

PrivateFolder::~PrivateFolder() {
  if (path_.empty()) return;
  std::error_code ec;
  // Closing the lock first would let another run's sweep delete the same folder at the same time.
  fs::remove_all(path_, ec);
  ::close(lock_);
}

LeftFolders RemoveFoldersOfEndedRuns() {
  LeftFolders removed;
  std::error_code ec;
  for (fs::directory_iterator it(TempBase(), ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.rfind(kPrefix, 0) != 0) continue;
    struct stat folder;
    // lstat does not follow links, so a link to a folder fails S_ISDIR and is skipped.
    if (::lstat(it->path().c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode) || folder.st_uid != ::geteuid())
      continue;
    // A folder without its lock file is left alone: a run that has just
    // made it, or one of another program.
    const int lock = ::open((it->path() / kLockName).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (lock < 0) continue;
    if (::flock(lock, LOCK_EX | LOCK_NB) == 0) {
      // Measured before the removal, as nothing is left to measure after it.
      const uint64_t bytes = FolderBytes(it->path());
      std::error_code removeError;
      fs::remove_all(it->path(), removeError);
      if (!removeError) {
        ++removed.count;
        removed.bytes += bytes;
      }
    }
    ::close(lock);
  }
  return removed;
}

}  // namespace ravelin
