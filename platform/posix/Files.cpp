// POSIX file access. File names are matched without regard to letter case
// within their folder, so that the names the plug-in spells in one way find
// files saved by users (or older releases) in another.
#include "platform/Files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <vector>

#include "platform/Ascii.h"
#include "platform/FileProbes.h"
#include "platform/TempFileNames.h"
#include "platform/posix/LocalDateTime.h"

namespace platform {

const char kPathSeparator = '/';

namespace {

// "*" matches any run, "?" one character; letter case is ignored. Linear
// backtracking over the last "*" only, so no pattern can take exponential time.
bool WildcardMatch(const std::string& pattern, const char* name) {
  size_t p = 0, n = 0, star = std::string::npos, mark = 0;
  const size_t len = std::strlen(name);
  while (n < len) {
    if (p < pattern.size() && (pattern[p] == '?' || LowerAscii(pattern[p]) == LowerAscii(name[n]))) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = n;
    } else if (star != std::string::npos) {
      p = star + 1;
      n = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

void SplitPath(const std::string& path, std::string& folder, std::string& name) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    folder.clear();
    name = path;
  } else {
    folder = path.substr(0, slash + 1);
    name = path.substr(slash + 1);
  }
}

// A name in lower case, held without building a string when it is short
// (as the filter's file names are).
class LowerCaseName {
 public:
  explicit LowerCaseName(std::string_view name) {
    char* out = small_;
    if (name.size() > sizeof small_) {
      large_.resize(name.size());
      out = large_.data();
    }
    for (size_t i = 0; i < name.size(); ++i) out[i] = LowerAscii(name[i]);
    view_ = std::string_view(out, name.size());
  }
  LowerCaseName(const LowerCaseName&) = delete;
  LowerCaseName& operator=(const LowerCaseName&) = delete;
  std::string_view View() const { return view_; }

 private:
  char small_[64];
  std::string large_;
  std::string_view view_;
};

// Folder listings for the case-insensitive lookup. The filter looks for the
// same missing files (list files, statistics) on every message; one stat of
// the folder tells whether its listing can be reused. A listing is trusted
// only when the folder's modification time lies before the moment it was
// read, so that a change within the same clock tick is never missed.
struct FolderListing {
  uint64_t device = 0;
  uint64_t inode = 0;
  timespec modified{};
  bool trusted = false;
  std::map<std::string, std::string, std::less<>> byLowerName;  // the smallest spelling of each
};

// The path as the folder spells it. Even a name that exists as written goes
// by the folder's spelling: when names that differ only in case are all
// there, every spelling must reach the same one of them (a list read under
// one spelling and written under another would lose its edits). missing:
// a trusted listing of the folder has no such name.
struct ResolvedPath {
  bool missing = false;
  bool asWritten = true;  // the path itself names the file
  std::string respelled;  // otherwise the path with the folder's spelling
  const char* Target(const std::string& path) const { return asWritten ? path.c_str() : respelled.c_str(); }
};

// Never destroyed: files are still resolved while static objects of the
// library end (the settings file written at unload).
struct ListingCache {
  std::mutex lock;
  std::map<std::string, FolderListing, std::less<>> byFolder;
  // What resolving a path found in a trusted listing: it stands while the
  // folder keeps the identity it had then, as the listing itself does.
  struct KnownPath {
    uint64_t device = 0, inode = 0;
    int64_t modified = 0;
    ResolvedPath resolved;
  };
  std::unordered_map<std::string, KnownPath> byPath;
};
ListingCache& Listings() {
  static ListingCache* const cache = new ListingCache;
  return *cache;
}
constexpr size_t kMaxListings = 64;
constexpr size_t kMaxKnownPaths = 256;

std::string LowerName(const char* name) { return LowerAscii(std::string_view(name)); }

bool Before(const timespec& a, const timespec& b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// File systems that keep whole seconds (or two) round a later change down to
// an earlier second, so such a time must lie well before the read.
bool SafelyBefore(const timespec& modified, const timespec& readAt) {
  if (modified.tv_nsec == 0) return modified.tv_sec + 2 < readAt.tv_sec;
  return Before(modified, readAt);
}

bool ReadListing(const std::string& folder, FolderListing& listing) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return false;
  while (dirent* entry = ::readdir(dir)) {
    std::string lower = LowerName(entry->d_name);
    auto it = listing.byLowerName.find(lower);
    if (it == listing.byLowerName.end())
      listing.byLowerName.emplace(std::move(lower), entry->d_name);
    else if (it->second > entry->d_name)
      it->second = entry->d_name;
  }
  ::closedir(dir);
  return true;
}

int64_t Nanoseconds(const timespec& t) { return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec; }

void IdentityOf(const struct stat& st, FileIdentity& identity) {
  identity.device = static_cast<uint64_t>(st.st_dev);
  identity.file = static_cast<uint64_t>(st.st_ino);
  identity.size = static_cast<int64_t>(st.st_size);
  identity.writeTime = Nanoseconds(st.st_mtim);
  identity.changeTime = Nanoseconds(st.st_ctim);
}

// The folder as it is now, from this step's probes where one is open.
bool StatFolder(std::string_view folder, FileProbeScope::Probe& probe) {
  uint64_t generation = 0;
  if (RecallProbe(folder, probe, generation)) return probe.exists && probe.directory;
  struct stat st;
  probe = FileProbeScope::Probe();
  if (::stat(std::string(folder).c_str(), &st) == 0) {
    probe.exists = true;
    probe.directory = S_ISDIR(st.st_mode);
    IdentityOf(st, probe.identity);
  }
  RememberProbe(folder, generation, probe);
  return probe.exists && probe.directory;
}

timespec TimeOf(int64_t nanoseconds) {
  timespec t{};
  t.tv_sec = static_cast<time_t>(nanoseconds / 1000000000);
  t.tv_nsec = static_cast<long>(nanoseconds % 1000000000);
  return t;
}

// What the folder's listing says of a name.
struct NameInFolder {
  FileIdentity folder;     // as the listing saw it
  bool listed = false;     // the folder was listed: without a match there is no such name
  bool matched = false;    // a name on disk matches
  bool asWritten = false;  // and it is spelt as the name asked for
  std::string spelling;    // the spelling on disk where it differs
  void Take(std::string_view name, const std::string& onDisk) {
    matched = true;
    asWritten = onDisk == name;
    if (!asWritten) spelling = onDisk;
  }
};

// The spelling on disk of a name in folder, compared without regard to case;
// several names may differ only in case and the smallest one wins, so that
// the choice does not depend on the order the folder lists them in. A
// folder listed before and unchanged since answers without building a string.
NameInFolder FindNameInFolder(std::string_view folder, std::string_view name) {
  NameInFolder result;
  FileProbeScope::Probe dir;
  if (!StatFolder(folder, dir)) return result;
  result.folder = dir.identity;
  const timespec modified = TimeOf(dir.identity.writeTime);
  const LowerCaseName lower(name);
  {
    std::lock_guard<std::mutex> hold(Listings().lock);
    auto it = Listings().byFolder.find(folder);
    if (it != Listings().byFolder.end() && it->second.trusted && it->second.device == dir.identity.device &&
        it->second.inode == dir.identity.file && !Before(it->second.modified, modified) &&
        !Before(modified, it->second.modified)) {
      auto found = it->second.byLowerName.find(lower.View());
      result.listed = true;
      if (found != it->second.byLowerName.end()) result.Take(name, found->second);
      return result;
    }
  }
  // The moment of reading on the clock the kernel stamps files with.
  timespec readAt{};
  ::clock_gettime(CLOCK_REALTIME_COARSE, &readAt);
  const std::string folderPath(folder);
  FolderListing listing;
  if (!ReadListing(folderPath, listing)) return result;
  listing.device = dir.identity.device;
  listing.inode = dir.identity.file;
  listing.modified = modified;
  listing.trusted = SafelyBefore(modified, readAt);
  auto found = listing.byLowerName.find(lower.View());
  if (found != listing.byLowerName.end()) result.Take(name, found->second);
  // A listing read in the folder's own clock tick may already be behind.
  result.listed = listing.trusted;
  ListingCache& cache = Listings();
  std::lock_guard<std::mutex> hold(cache.lock);
  if (cache.byFolder.size() >= kMaxListings && cache.byFolder.find(folder) == cache.byFolder.end())
    cache.byFolder.clear();
  cache.byFolder[folderPath] = std::move(listing);
  return result;
}

// How the folder spells path: known while the folder keeps the identity of
// the listing it was found in, else looked up in the listing.
ResolvedPath Resolve(const std::string& path) {
  ResolvedPath resolved;
  const size_t slash = path.rfind('/');
  const std::string_view folder =
      slash == std::string::npos ? std::string_view() : std::string_view(path).substr(0, slash + 1);
  const std::string_view name = std::string_view(path).substr(folder.size());
  if (name.empty() || name == "." || name == "..") return resolved;
  const std::string_view folderPath = folder.empty() ? std::string_view(".") : folder;
  ListingCache& cache = Listings();
  FileProbeScope::Probe dir;
  if (StatFolder(folderPath, dir)) {
    std::lock_guard<std::mutex> hold(cache.lock);
    const auto known = cache.byPath.find(path);
    if (known != cache.byPath.end() && known->second.device == dir.identity.device &&
        known->second.inode == dir.identity.file && known->second.modified == dir.identity.writeTime)
      return known->second.resolved;
  }
  NameInFolder found = FindNameInFolder(folderPath, name);
  if (!found.matched) {
    resolved.missing = found.listed;
  } else if (!found.asWritten) {
    resolved.asWritten = false;
    resolved.respelled.reserve(folder.size() + found.spelling.size());
    resolved.respelled.append(folder).append(found.spelling);
  }
  if (found.listed) {
    std::lock_guard<std::mutex> hold(cache.lock);
    if (cache.byPath.size() >= kMaxKnownPaths && cache.byPath.find(path) == cache.byPath.end()) cache.byPath.clear();
    cache.byPath[path] =
        ListingCache::KnownPath{found.folder.device, found.folder.file, found.folder.writeTime, resolved};
  }
  return resolved;
}

std::string ErrnoText(int code) { return std::generic_category().message(code); }

[[noreturn]] void ThrowFileError(const char* what, const std::string& path, int code) {
  throw std::runtime_error(std::string(what) + " \"" + path + "\": " + ErrnoText(code));
}

bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool StatResolved(const std::string& path, struct stat& st) { return ::stat(Resolve(path).Target(path), &st) == 0; }

int OpenResolved(const std::string& path, int flags) { return ::open(Resolve(path).Target(path), flags); }

// Removes the temporary files of earlier writes of target whose writers no
// longer run (killed while they wrote). Errors are ignored: a file left
// behind is only clutter.
void RemoveStaleTempFiles(const std::string& target) {
  std::string folder, name;
  SplitPath(target, folder, name);
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) return;
  std::vector<std::string> stale;
  const uint64_t self = static_cast<uint64_t>(::getpid());
  while (dirent* entry = ::readdir(dir)) {
    uint64_t owner = 0;
    if (!TempFileOwner(entry->d_name, name, owner) || owner == self) continue;
    // Signal 0 only asks whether the process exists.
    if (owner > 0 && owner <= static_cast<uint64_t>(INT32_MAX) && ::kill(static_cast<pid_t>(owner), 0) != 0 &&
        errno == ESRCH)
      stale.push_back(folder + entry->d_name);
  }
  ::closedir(dir);
  for (const std::string& file : stale) ::unlink(file.c_str());
}

}  // namespace

std::string ResolveFileName(const std::string& path) { return Resolve(path).Target(path); }

bool FileExists(const std::string& path) {
  struct stat st;
  return StatResolved(path, st) && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(const std::string& path) {
  struct stat st;
  return StatResolved(path, st) && S_ISDIR(st.st_mode);
}

int64_t FileSize(const std::string& path) {
  struct stat st;
  if (!StatResolved(path, st) || S_ISDIR(st.st_mode)) return -1;
  return static_cast<int64_t>(st.st_size);
}

bool RemoveFile(const std::string& path) {
  const FileChangeNote note;
  return ::unlink(ResolveFileName(path).c_str()) == 0;
}

double FileLastWriteTime(const std::string& path) {
  struct stat st;
  if (!StatResolved(path, st)) return 0;
  return LocalDateTime(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
}

std::vector<std::string> FindFiles(const std::string& folder, const std::string& pattern) {
  std::vector<std::string> names;
  std::string dirPath = ResolveFileName(folder);
  if (dirPath.empty()) dirPath = ".";
  DIR* dir = ::opendir(dirPath.c_str());
  if (dir == nullptr) return names;
  while (dirent* entry = ::readdir(dir)) {
    if (!WildcardMatch(pattern, entry->d_name)) continue;
    struct stat st;
    const std::string full = dirPath + "/" + entry->d_name;
    if (::stat(full.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) names.emplace_back(entry->d_name);
  }
  ::closedir(dir);
  return names;
}

bool StatFile(const std::string& path, FileIdentity& identity) {
  FileProbeScope::Probe probe;
  uint64_t generation = 0;
  if (RecallProbe(path, probe, generation)) {
    if (!probe.exists || probe.directory) return false;
    identity = probe.identity;
    return true;
  }
  const ResolvedPath resolved = Resolve(path);
  struct stat st;
  if (!resolved.missing && ::stat(resolved.Target(path), &st) == 0) {
    probe.exists = true;
    probe.directory = S_ISDIR(st.st_mode);
    IdentityOf(st, probe.identity);
  }
  RememberProbe(path, generation, probe);
  if (!probe.exists || probe.directory) return false;
  identity = probe.identity;
  return true;
}

int64_t FileClockNow() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return Nanoseconds(now);
}

int64_t FileClockTicksPerSecond() { return 1000000000; }

bool ReadWholeFile(const std::string& path, std::string& content, FileIdentity& identity) {
  const int fd = OpenResolved(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::string data;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    data.append(buffer, static_cast<size_t>(n));
  }
  // The identity of what was read: a change during the read shows in it.
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    return false;
  }
  ::close(fd);
  IdentityOf(st, identity);
  content.swap(data);
  return true;
}

bool ReadWholeFile(const std::string& path, std::string& content) {
  FileIdentity identity;
  return ReadWholeFile(path, content, identity);
}

namespace {

// The file a symbolic link names, so that a file the user linked into the
// folder (a list kept elsewhere) stays a link: the new content replaces the
// file it points to. Anything else, a dangling link too, as it is.
std::string FollowLink(const std::string& path) {
  struct stat link;
  if (::lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return path;
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (!resolved) return path;
  std::string target = resolved;
  std::free(resolved);
  return target;
}

void WriteFileAt(const std::string& target, const std::string& content);

}  // namespace

void WriteFileAtomic(const std::string& path, const std::string& content) {
  const FileChangeNote note;
  // An existing file that matches without regard to case keeps its spelling.
  const std::string resolved = ResolveFileName(path);
  const std::string linked = FollowLink(resolved);
  if (linked != resolved) {
    // Where the link's target cannot be replaced (its folder is not ours),
    // the link is, as any other file.
    try {
      WriteFileAt(linked, content);
      return;
    } catch (const std::runtime_error&) {
    }
  }
  WriteFileAt(resolved, content);
}

namespace {

void WriteFileAt(const std::string& target, const std::string& content) {
  // A write-protected file is not replaced, though the folder would let the
  // rename through: the write fails as writing into the file itself would.
  // The file's own bits decide too: the superuser passes every access test,
  // yet a file without a write bit for anyone was protected by its owner.
  if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0 && errno != ENOENT)
    ThrowFileError("Cannot write file", target, errno);
  struct stat protection;
  if (::stat(target.c_str(), &protection) == 0 && (protection.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
    ThrowFileError("Cannot write file", target, EACCES);
  RemoveStaleTempFiles(target);
  static std::atomic<unsigned> counter{0};
  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp = TempFileName(target, static_cast<uint64_t>(::getpid()), counter++);
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) ThrowFileError("Cannot create a temporary file for", target, errno);
  struct stat old;
  if (::stat(target.c_str(), &old) == 0) (void)::fchmod(fd, old.st_mode & 07777);
  int error = 0;
  if (!WriteAll(fd, content.data(), content.size()) || ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(temp.c_str(), target.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(temp.c_str());
    ThrowFileError("Cannot write file", target, error);
  }
}

}  // namespace

FileLock::FileLock(const std::string& path, int waitMs) {
  const std::string target = ResolveFileName(path);
  int fd = -1;
  {
    const FileChangeNote note;  // the lock file may be new
    fd = ::open(target.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  }
  if (fd < 0) ThrowFileError("Cannot open lock file", target, errno);
  // flock belongs to the open file, so two objects of one process exclude
  // each other as two processes do (fcntl locks would not).
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs < 0 ? 0 : waitMs);
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    if ((error != EWOULDBLOCK && error != EINTR) || std::chrono::steady_clock::now() >= deadline) {
      ::close(fd);
      ThrowFileError("Cannot lock file", target, error == EWOULDBLOCK ? ETIMEDOUT : error);
    }
    ::usleep(2000);
  }
  handle_ = fd;
  NoteFilesChanged();
}

FileLock::~FileLock() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));  // lets go of the lock
}

void AppendToFile(const std::string& path, const std::string& text) {
  AppendFile file;
  file.Open(path);
  file.Append(text);
  file.Close();
}

AppendFile::~AppendFile() {
  if (IsOpen()) ::close(static_cast<int>(handle_));
}

void AppendFile::Open(const std::string& path) {
  const FileChangeNote note;
  if (IsOpen()) {
    ::close(static_cast<int>(handle_));
    handle_ = -1;
  }
  path_ = path;
  const std::string target = ResolveFileName(path);
  const int fd = ::open(target.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) ThrowFileError("Cannot open file", target, errno);
  handle_ = fd;
}

void AppendFile::Append(const std::string& text) {
  const FileChangeNote note;
  if (!IsOpen()) ThrowFileError("Cannot write file", path_, EBADF);
  if (!WriteAll(static_cast<int>(handle_), text.data(), text.size())) ThrowFileError("Cannot write file", path_, errno);
}

void AppendFile::Close() {
  if (!IsOpen()) return;
  const int fd = static_cast<int>(handle_);
  handle_ = -1;
  if (::close(fd) != 0) ThrowFileError("Cannot write file", path_, errno);
}

}  // namespace platform
