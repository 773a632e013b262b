// Probes remembered for the length of one scope on one thread.
#include "platform/FileProbes.h"

#include <atomic>

namespace platform {

namespace {

std::atomic<uint64_t> changes{1};
std::atomic<uint64_t> scopes{0};
// The scope open on this thread (a plain pointer: nothing to destroy at
// thread end, which matters in a DLL).
thread_local FileProbeScope* active = nullptr;
// A step looks at a handful of files; one that walks many just asks the
// system for the rest.
constexpr size_t kMaxProbes = 64;
constexpr size_t kMaxPathBytes = 64 * 1024;

}  // namespace

FileProbeScope::FileProbeScope() {
  if (active != nullptr) return;
  owner_ = true;
  serial_ = scopes.fetch_add(1, std::memory_order_relaxed) + 1;
  active = this;
}

FileProbeScope::~FileProbeScope() {
  if (owner_) active = nullptr;
}

FileProbeScope::Entry* FileProbeScope::Find(std::string_view path) {
  const std::string_view paths = paths_;
  for (Entry& entry : entries_)
    if (paths.substr(entry.pathStart, entry.pathLength) == path) return &entry;
  return nullptr;
}

void NoteFilesChanged() { changes.fetch_add(1, std::memory_order_acq_rel); }

bool RecallProbe(std::string_view path, FileProbeScope::Probe& probe, uint64_t& generation) {
  generation = changes.load(std::memory_order_acquire);
  FileProbeScope* scope = active;
  if (scope == nullptr) return false;
  const FileProbeScope::Entry* entry = scope->Find(path);
  if (entry == nullptr || entry->generation != generation) return false;
  probe = entry->probe;
  return true;
}

void RememberProbe(std::string_view path, uint64_t generation, const FileProbeScope::Probe& probe) {
  FileProbeScope* scope = active;
  if (scope == nullptr) return;
  if (FileProbeScope::Entry* entry = scope->Find(path)) {
    entry->generation = generation;
    entry->probe = probe;
    return;
  }
  if (scope->entries_.size() >= kMaxProbes || scope->paths_.size() + path.size() > kMaxPathBytes) return;
  // Room for a step's usual files at once, rather than a growth per file.
  if (scope->entries_.empty()) {
    scope->entries_.reserve(16);
    scope->paths_.reserve(1024);
  }
  FileProbeScope::Entry entry;
  entry.pathStart = static_cast<uint32_t>(scope->paths_.size());
  entry.pathLength = static_cast<uint32_t>(path.size());
  entry.generation = generation;
  entry.probe = probe;
  scope->paths_.append(path);
  scope->entries_.push_back(entry);
}

ProbeMark CurrentProbeMark() {
  ProbeMark mark;
  mark.generation = changes.load(std::memory_order_acquire);
  if (FileProbeScope* scope = active) mark.scope = scope->serial_;
  return mark;
}

}  // namespace platform
