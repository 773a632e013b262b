#pragma once
// The native build's exports beside the host's two: the plug-in's failure
// counters (support/FaultCounters.h) and the look-up it is waiting for, the
// re-enable step of the host's timer, the cancel of its waits and where its
// DNS datagrams go, for the command-line checker, which loads the plug-in as
// the mail filter does and otherwise learns only "spam" or "not spam". The
// Windows DLL exports GetSpamCheckPluginInfo and ReceiveService only.
//
// A host finds the function with dlsym and passes records with cbSize set;
// a plug-in without it (an older build) simply has no counters.
#include <cstdint>

extern "C" {

inline constexpr const char* kRavelinReadCountersName = "RavelinReadCounters";
// The second: the re-enable step of the host's timer run now (a short
// ravelin check never lives to see the timer). Returns 1 when it ran, 0 when
// there is no plug-in object or no such step.
inline constexpr const char* kRavelinReenableName = "RavelinRunReenableStep";
typedef int32_t (*RavelinReenableFunc)();
// The third: the plug-in's waiting DNS look-ups cut short, now and from now
// on (platform/WaitCancel.h): the checker stops a run on Ctrl-C without
// waiting out a silent server. Safe to call from a signal handler.
inline constexpr const char* kRavelinCancelWaitsName = "RavelinCancelWaits";
typedef void (*RavelinCancelWaitsFunc)();
// The fourth: where the DNS datagrams of the look-ups that start from now on
// go instead of the chosen server (platform/DnsRedirect.h): "127.0.0.1:PORT",
// or null or "" for the chosen server itself. Returns 1 when set.
inline constexpr const char* kRavelinDnsRedirectName = "RavelinSetDnsRedirect";
typedef int32_t (*RavelinDnsRedirectFunc)(const char* hostPort);

// One kind of failure. kind is the support::Fault number.
struct RavelinFaultRecord {
  int32_t cbSize;
  int32_t kind;
  uint64_t count;    // since the plug-in was loaded
  char name[40];     // "lookup_timeouts", ...
  char detail[400];  // the last one's error text, NUL-terminated
};

struct RavelinWaitRecord {
  int32_t cbSize;
  int32_t waiting;   // 1: a DNS look-up is waiting for its answer
  int64_t waitedMs;  // for this long
  char what[400];    // the name asked and the DNS server
};

// Fills up to capacity fault records (kinds 0, 1, ...) and *wait (when not
// null); returns the number of kinds the plug-in counts, or -1 when a
// record's cbSize does not match.
typedef int32_t (*RavelinReadCountersFunc)(RavelinFaultRecord* faults, int32_t capacity, RavelinWaitRecord* wait);

}  // extern "C"
