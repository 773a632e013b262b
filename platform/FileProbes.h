#pragma once
// Probes of files taken once per step. The filter reads the same few files
// (settings, lists, statistics) several times while it answers one call of
// the host; a FileProbeScope around that call lets the first look at a path
// (its identity, that it is missing, a folder's state) stand for the rest of
// the call, until this process itself creates, writes, renames or removes a
// file. The next call looks again, so a change made between two calls is
// always seen by the second one. Without a scope every probe goes to the
// system.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Files.h"

namespace platform {

// Where the probes of this thread stand: while two marks are equal (one
// scope, and no file changed by this process in between), whatever was made
// of the probes taken at the first still holds at the second. A mark taken
// with no scope open is empty and matches no other.
struct ProbeMark {
  uint64_t scope = 0;  // 0: no scope open
  uint64_t generation = 0;
  bool Holds(const ProbeMark& earlier) const {
    return scope != 0 && scope == earlier.scope && generation == earlier.generation;
  }
};

class FileProbeScope {
 public:
  // A scope opened inside another one on the same thread adds nothing: the
  // outer one holds the probes.
  FileProbeScope();
  ~FileProbeScope();
  FileProbeScope(const FileProbeScope&) = delete;
  FileProbeScope& operator=(const FileProbeScope&) = delete;

  struct Probe {
    bool exists = false;
    bool directory = false;
    FileIdentity identity;  // exists only
  };
  struct Entry {
    uint32_t pathStart = 0, pathLength = 0;  // in paths_
    uint64_t generation = 0;
    Probe probe;
  };

 private:
  friend bool RecallProbe(std::string_view path, FileProbeScope::Probe& probe, uint64_t& generation);
  friend void RememberProbe(std::string_view path, uint64_t generation, const FileProbeScope::Probe& probe);
  friend ProbeMark CurrentProbeMark();
  Entry* Find(std::string_view path);  // the entry of path, or null
  bool owner_ = false;
  uint64_t serial_ = 0;  // tells this scope from every other one of the process
  std::vector<Entry> entries_;
  std::string paths_;  // the paths of the entries, one after another
};

// Called by everything that changes files: probes taken before no longer
// count, in any thread's scope.
void NoteFilesChanged();

// Notes a change once it is done, however the function that makes it ends
// (a write that failed half-way may have created and removed a file).
class FileChangeNote {
 public:
  FileChangeNote() = default;
  FileChangeNote(const FileChangeNote&) = delete;
  FileChangeNote& operator=(const FileChangeNote&) = delete;
  ~FileChangeNote() { NoteFilesChanged(); }
};

// For the file functions: true, with the probe, when a scope is open on this
// thread and path was probed in it since the last change. Otherwise
// generation is what RememberProbe wants once the system has been asked
// (taken before asking, so that a change meanwhile is not hidden).
bool RecallProbe(std::string_view path, FileProbeScope::Probe& probe, uint64_t& generation);
void RememberProbe(std::string_view path, uint64_t generation, const FileProbeScope::Probe& probe);

ProbeMark CurrentProbeMark();

}  // namespace platform
