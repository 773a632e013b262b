#pragma once
// The private folder of an `ravelin evaluate` run in $TMPDIR
// ("ravelin-evaluate-XXXXXX"): the spool of the mail and the plug-in
// copies, removed when the run ends. A run holds a lock on a file in it for
// as long as it (or a worker it started) lives, so that a later run can
// tell the folder of a run that was killed (SIGKILL, a crash) from one in
// use, and removes it.
#include <cstdint>
#include <string>

namespace ravelin {

class PrivateFolder {
 public:
  // Makes and locks the folder; path() is empty when that failed.
  PrivateFolder();
  ~PrivateFolder();  // removes it
  PrivateFolder(const PrivateFolder&) = delete;
  PrivateFolder& operator=(const PrivateFolder&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  int lock_ = -1;
};

// Removes the private folders in $TMPDIR of runs whose processes are all
// gone (their lock is free), of this user only; the number removed and
// their bytes.
struct LeftFolders {
  size_t count = 0;
  uint64_t bytes = 0;
};
LeftFolders RemoveFoldersOfEndedRuns();

}  // namespace ravelin
