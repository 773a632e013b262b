#pragma once
// File system access. File names are compared without regard to letter case
// on every platform (as Windows does): on POSIX a name that does not exist as
// written is looked up case-insensitively within its folder.
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// '\\' on Windows, '/' on POSIX.
extern const char kPathSeparator;

// The path with its file name replaced by the spelling found on disk when a
// file matches it without regard to case; otherwise the path unchanged.
// Where several names differ only in case (POSIX), every spelling gives the
// same one of them, the smallest in byte order.
std::string ResolveFileName(const std::string& path);

bool FileExists(const std::string& path);
bool DirectoryExists(const std::string& path);
// Size in bytes, or -1 when the file does not exist.
int64_t FileSize(const std::string& path);
// True when the file is gone afterwards because it was deleted.
bool RemoveFile(const std::string& path);
// Last write time as a local date-time (days since 1899-12-30), 0 if missing.
double FileLastWriteTime(const std::string& path);
// Names (without folder) of the files in folder matching a pattern with "*"
// and "?" wildcards, compared without regard to case, in the order the
// system lists them.
std::vector<std::string> FindFiles(const std::string& folder, const std::string& pattern);

// Reads a whole file; false when it does not exist or cannot be read.
bool ReadWholeFile(const std::string& path, std::string& content);

// What tells one version of a file's content from another: device and inode
// (on Windows the creation time in `file`: the path names the volume, and a
// file put in place of another by a rename has its own creation and change
// times), size, the last write time in the file system's full resolution,
// and the status change time (ctime, ChangeTime), which plain programs do
// not set back. Times count FileClockNow's ticks.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t file = 0;
  int64_t size = 0;
  int64_t writeTime = 0;
  int64_t changeTime = 0;
  bool operator==(const FileIdentity& o) const {
    return device == o.device && file == o.file && size == o.size && writeTime == o.writeTime &&
           changeTime == o.changeTime;
  }
  bool operator!=(const FileIdentity& o) const { return !(*this == o); }
};
// The identity of the file as it is now; false when there is no such file
// (or it cannot be examined, or it is a folder). Within a FileProbeScope
// (platform/FileProbes.h) the first answer for a path stands until this
// process changes a file.
bool StatFile(const std::string& path, FileIdentity& identity);
// ReadWholeFile, also giving the identity of the file that was read.
bool ReadWholeFile(const std::string& path, std::string& content, FileIdentity& identity);
// Now, on the clock of the file times (nanoseconds on POSIX, 100 ns units
// on Windows, since an epoch of the platform's).
int64_t FileClockNow();
// FileClockNow's ticks in one second.
int64_t FileClockTicksPerSecond();
// Replaces a file in one step: the content goes to a temporary file beside it,
// is flushed to disk and moved over the old file, so that a crash leaves
// either the old or the new file whole. Throws std::runtime_error (with the
// system's text) when the file cannot be written.
void WriteFileAtomic(const std::string& path, const std::string& content);
// Appends text to a file, creating it when missing. Throws std::runtime_error
// on failure.
void AppendToFile(const std::string& path, const std::string& text);

// A lock across processes, held from construction to destruction: while one
// object holds the lock file at a path, an object for the same path (in
// another process, or on another thread of this one) waits in its
// constructor. The lock file is created when missing and stays: removing it
// would let two processes hold two different files. A process that ends
// lets go of its lock whatever way it ends. Files read while the lock is
// held are looked at afresh (platform/FileProbes.h): another process may
// have changed them since. Throws std::runtime_error when the file cannot be
// created or opened, or when the lock is still held elsewhere after waitMs.
class FileLock {
 public:
  FileLock(const std::string& path, int waitMs);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  intptr_t handle_ = -1;  // a descriptor, or a Windows handle
};

// A file held open for appending. Every Append goes to the system at once,
// with no buffer of its own, so what was appended survives a crash of the
// process. Others may read and append to the file meanwhile.
class AppendFile {
 public:
  AppendFile() = default;
  ~AppendFile();  // closes, ignoring errors
  AppendFile(const AppendFile&) = delete;
  AppendFile& operator=(const AppendFile&) = delete;

  // Opens path (closing what was open), creating it when missing. Throws
  // std::runtime_error ("Cannot open file ...").
  void Open(const std::string& path);
  bool IsOpen() const { return handle_ != -1; }
  // The path Open was given.
  const std::string& Path() const { return path_; }
  // Writes text at the end of the file. Throws std::runtime_error ("Cannot
  // write file ...").
  void Append(const std::string& text);
  // Closes the file; throws std::runtime_error when the system reports an
  // error. Closed afterwards in either case.
  void Close();

 private:
  intptr_t handle_ = -1;  // a descriptor, or a Windows handle
  std::string path_;
};

}  // namespace platform
