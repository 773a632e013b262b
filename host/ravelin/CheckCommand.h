#pragma once
// `ravelin check`: every message of the named paths through the real plug-in.
#include <cstdint>
#include <string>
#include <vector>

namespace ravelin {

struct CheckOptions {
  std::string home;  // the folder that holds plugins/
  bool json = false;
  bool rawText = false;
  bool exitCode = false;           // -c: exit 1 when a message is spam
  bool summary = true;             // --no-summary: none
  bool recursive = false;          // -r: walk sub-folders
  int32_t firstId = 1;             // message identifier of the first message
  int jobs = 0;                    // --jobs: messages whose answers are fetched ahead at once; 1: none, 0: DefaultCheckJobs
  std::vector<std::string> paths;  // "-": one message from standard input
};

// Exit statuses of the check (documented in its help and the man page).
constexpr int kExitChecked = 0;        // every message checked; with -c: none was spam
constexpr int kExitSpam = 1;           // with -c: a message was spam
constexpr int kExitInputFailed = 1;    // without -c: a path or a message could not be read
constexpr int kExitUsage = 2;          // wrong usage, no plugins folder, the plug-in did not load
constexpr int kExitInputFailedC = 65;  // with -c: a path or a message could not be read (EX_DATAERR)
constexpr int kExitUnavailable = 69;   // look-ups or the plug-in's files failed (EX_UNAVAILABLE)
constexpr int kExitConfig = 78;        // no blacklist to ask, unreadable settings (EX_CONFIG)
// 130 / 143: stopped by SIGINT / SIGTERM.

// The most --jobs.
constexpr int kMaxCheckJobs = 256;
// As many as evaluate's workers, one per core (what --jobs 0 asks for).
int DefaultCheckJobs();

// Runs the check; the exit status as above.
int RunCheck(const CheckOptions& options);

}  // namespace ravelin
