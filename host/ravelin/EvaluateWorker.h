#pragma once
// One worker of `ravelin evaluate`, in a process of its own: it loads one
// private copy of the plug-in per evaluated list (that list as its only
// blacklist) and one with the home's lists as configured, each from a home
// folder of its own, all asking the worker's AnswerReplay. Per message it
// first asks every blacklist about every relay address and web domain at
// once (the answer times, the failures and the hits come from these
// queries), hands the replies to the replay and then runs the message
// through every plug-in copy, whose verdicts make the figures.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "dns/QueryPacer.h"
#include "engine/AnswerRule.h"
#include "engine/DnsServer.h"
#include "host/ravelin/AnswerReplay.h"
#include "host/ravelin/EvaluateFigures.h"
#include "host/ravelin/MessageLookups.h"

namespace ravelin {

// A message of the run. Its text waits in the run's spool file (one file
// in the private folder, read by the workers), so that the program holds no
// more mail in memory than check does, whatever the size of the mail.
struct EvaluateMessage {
  std::string file;
  uint64_t index = 0;  // position in an mbox, 0 for a file
  bool spam = false;
  uint64_t offset = 0, size = 0;  // of its text in the spool
};

// A zone whose answers are fetched for every message: the evaluated lists
// first (their positions are the lists' numbers), then the configured ones
// that are not evaluated (for the plug-in copy as configured).
struct QueryZone {
  ListKind kind = ListKind::Ip;
  std::string zone;   // as the plug-in puts it after an item: the entry's zone without its answer rule
  std::string entry;  // the entry's name, with its answer rule
  engine::AnswerRule rule;
};
// The zone the plug-in asks for an entry (as EntryZoneSpec reads it).
QueryZone QueryZoneOf(ListKind kind, const std::string& entry);

// What the workers share, set up before they start.
struct EvaluateShared {
  std::atomic<uint64_t> next{0};  // the next message to take
  std::atomic<uint64_t> done{0};  // messages finished
  dns::QueryPacerState pacing;    // the queries to the DNS server, of every worker
};

struct WorkerSetup {
  const std::vector<EvaluateMessage>* messages = nullptr;
  std::string spoolPath;  // the messages' texts
  std::vector<QueryZone> zones;
  size_t evaluated = 0;                 // zones[0 .. evaluated) are the evaluated lists
  std::vector<std::string> pluginDirs;  // this worker's plugins folders: one per list, then the configured one
  const HomeSettings* home = nullptr;
  bool hits = false;       // also ask for TXT records and write the hits
  std::string outputPath;  // where the worker writes its records
  EvaluateShared* shared = nullptr;
  AnswerReplay* replay = nullptr;
  int32_t maxInFlight = 0;    // queries in flight to the DNS server, all workers together
  int32_t queriesPerSecond = 0;  // and the rate they are sent at
};

// Runs the worker until no message is left; the exit status for the worker
// process (0 done, 3 a plug-in copy did not load; the error in the output).
int RunEvaluateWorker(const WorkerSetup& setup);

// The records a worker writes, one a line:
//   M <message> <as configured 0/1> <per list 0/1 ...>
//   Q <list> <0 answered, 1 timed out, 2 failed> <milliseconds>
//   A <message> <list> <the distinct A answers the list gave about its items>
//   H <message> <JSON array of the hits>
//   E <error text>
// ReadWorkerOutput adds them to the verdicts, figures and hits.
bool ReadWorkerOutput(const std::string& path, std::vector<MessageVerdicts>& verdicts, Figures& figures,
                      std::vector<std::string>& hits, std::string& error);

}  // namespace ravelin
