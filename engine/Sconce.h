#pragma once
// The filter class TRavelin and the library block. The one TRavelin owns the
// blacklist server lists, the include and exclude lists, the per-server
// statistics, the look-up cache, the settings, the DNS resolver, the two
// maintenance timers and the lock. The frame turns every host call into one
// of its virtual operations.
//
// Files, all in DataFolder: "Sconce.ini" (section "Main", the server sections
// "MailDNS" and "DomainDNS"), the list files "Sconce-include.txt",
// "Sconce-exclude.txt" and "Sconce-IP-exclude.txt", the statistics
// "Sconce.stats" and the filter log "Sconce2.log". Every file but the log is
// replaced in one atomic step, and only when its content changes.
//
// PrimaryDNS may also be written "address:port" (a port 1 to 65535 after the
// only ":"): look-ups and server tests then go to that port instead of 53.
// Anything else after a ":" is part of the host name, which then cannot be
// resolved.
//
// Threads: the host's calls may come from several threads, the timer events
// come on the thread that created the object. Lock (re-entrant) is held by
// LoadSettings (after the Busy test), SaveSettings, LookupItem, PurgeCache
// (after its opening log lines), TestServer, ReenableServers, CountHit,
// SaveStatistics, TuneServerOrder and, in the dialog, Configure.
// Operations report failures by throwing std::exception.
#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "dns/IdDNSResolver.h"
#include "engine/DnsServer.h"
#include "engine/FilterLog.h"
#include "engine/LookupCache.h"
#include "engine/ParallelLookup.h"
#include "engine/SettingsModel.h"
#include "engine/ServerTest.h"
#include "engine/SettingsStore.h"
#include "frame/BasePlugin.h"
#include "platform/Timer.h"
#include "support/FaultCounters.h"
#include "support/ListIndexCache.h"

namespace scan {
class IpExcludeIndex;
class SortedTextList;
class SubstringIndex;
class TextLines;
}  // namespace scan

namespace engine {

// ServerListKind: which server list (and statistics lines) an operation uses.
constexpr int32_t kIpServerList = 0;      // IpServers, IpStats
constexpr int32_t kDomainServerList = 1;  // DomainServers, DomainStats


// Intervals the timers are created with.
constexpr int64_t kDefaultReenableInterval = 3600000;  // ms
constexpr int64_t kPurgeInterval = 1200000;            // ms, 20 minutes

class TRavelin : public frame::TSpamPlugin, public FilterSettings {
 public:
  // Create: identity, lists, resolver, timers, SystemDNS, then LoadSettings.
  // A failure of that first LoadSettings goes to the frame log; the object
  // is still made.
  TRavelin();
  ~TRavelin() override;

  // ---- Fields besides the settings (FilterSettings) ------------------
  LookupCacheRecords LookupCache;  // in memory only
  std::atomic<bool> Busy{false};   // a message check is in progress
  bool HeaderSpamFound = false;
  bool HeaderLogStarted = false;
  // The message's look-ups were cut short and its cut is counted (the first
  // interrupted query names it; those after add nothing). Cleared with
  // HeaderLogStarted.
  bool InterruptionCounted = false;
  std::string ListedItem;
  std::string ListedBy;
  std::string DataFolder;  // without a trailing separator
  std::unique_ptr<dns::TIdDNSResolver> Resolver;
  std::unique_ptr<platform::Timer> ReenableTimer;  // runs ReenableServers
  std::unique_ptr<platform::Timer> PurgeTimer;     // runs PurgeCache
  std::string SystemDNS;                           // the system's first DNS server, read once
  std::recursive_mutex Lock;

  // ---- Operations of the base classes ---------------------------------
  // Releases lists, resolver and timers (holding Lock, so that a look-up on
  // another thread ends first), then the base class's Done.
  void Done() override;
  // Delivers due timer events, then the frame's header walk.
  int32_t Init() override;
  int32_t CheckHeaders(int32_t id, const torvane::HeaderRecord* first, double& prob) override;
  // Per-message clean-up: tuning and statistics (AutoPerf), Busy cleared,
  // settings written and read back, an empty log line. Busy and
  // HeaderLogStarted are cleared even when a step fails (the error is then
  // raised).
  void MessageDone(int32_t id) override;
  // The frame's log settings, then (unless Busy) Sconce.ini, the list files
  // and the statistics. Missing files and keys give the defaults; a missing
  // or unreadable list file an empty list. A Sconce.ini that exists but
  // cannot be read raises an error and changes nothing.
  void LoadSettings() override;

  // Defined with the scanning code (header and body checks) and the dialog.
  bool CheckHeaderLine(int32_t id, const torvane::HeaderRecord& field, double& prob, std::string& found) override;
  bool HeadersDone(int32_t id, double& prob, std::string& found) override;
  // Logs the cut ("Header cut: ...") and counts it (support::Fault::CheckCut).
  void HeadersCut(int32_t id) override;
  int32_t CheckBody(int32_t id, std::string_view text, double& prob) override;
  void Configure(intptr_t value) override;
  // The scanning steps over this object's lists and log.
  void CollectHeaderAddresses(std::string_view value, std::vector<std::string>& candidates);
  void CollectBodyDomains(std::string_view text, scan::TextLines& BodyLines, scan::SortedTextList& UniqueDomains);

  // ---- Own operations -------------------------------------------------
  // True when a server of the list (kind) lists the item; then ListedItem is
  // the item and ListedBy the server entry. Consults and fills the cache,
  // disables servers that time out or cannot be reached (AutoDisableServers).
  // Each entry's answer rule decides which answers list (AnswerRule.h); a
  // refusal code is never a listing but a failure, like a time-out or an
  // error reply. An item is stored as clean only when every entry asked
  // answered. Entries marked first-relay are asked about the message's
  // first relay only (IsFirstRelay). Throws only for a log or settings file
  // that cannot be written, or after Done.
  bool LookupItem(const std::string& item, int32_t kind);
  // Whether an entry marked first-relay is asked about the item: for the IP
  // lists, when the item is the relay address of the topmost Received field
  // of the message that passes the IP exceptions (FirstRelay); always for
  // the domain lists.
  bool IsFirstRelay(const std::string& item, int32_t kind) const {
    return kind != kIpServerList || item == FirstRelay;
  }
  std::string FirstRelay;  // the header check sets it; empty before a message's first relay
  // PurgeTimer's event: drops the records at least CacheInterval hours old
  // and those whose time stamp does not read. Does nothing while Busy.
  void PurgeCache();
  // The server test of the entry (of list) through the filter's resolver
  // and DNS server; a blank entry fails without a query.
  ServerVerdict TestServer(const std::string& entry, ServerList list);
  // ReenableTimer's event: re-enables the disabled entries that pass
  // TestServer and saves. Does nothing while Busy.
  void ReenableServers();
  bool RunReenableStep() override {
    ReenableServers();
    return true;
  }
  // One more hit for the statistics line whose key (without "(DISABLED)",
  // trimmed) equals the server name; a count that does not read counts 0.
  // In memory only. Kinds other than 0 and 1 do nothing.
  void CountHit(const std::string& server, int32_t kind);
  // Writes "DNSstats" and "Domainstats" of Sconce.stats: one line per server
  // entry, in list order, with its count (0000000000 without a line).
  void SaveStatistics();
  // The statistics step of LoadSettings; seeds an empty section (SaveStats).
  void LoadStatistics();
  // Re-orders the entries of both server lists, as they stand, by their
  // counts, highest first, equal counts in descending order of name. Never
  // adds or drops an entry. In memory only.
  void TuneServerOrder();
  void SaveSettings();

  // ---- Look-up stages: the header's Received fields, the body's domains --
  // MaxLookupItems bounds the distinct items looked up in one stage of a
  // message (the header check, the body check); with ParallelLookups the
  // queries of all Received fields, and of all the body's domains, are sent
  // together before the unchanged evaluation reads their answers.
  // Starts a stage: forgets the items admitted and skipped and the answers.
  void BeginLookupStage();
  // True when the item may be looked up in this stage: admitted before, or
  // fewer than MaxLookupItems distinct items are. Otherwise it counts as not
  // checked.
  bool AdmitLookup(const std::string& item);
  // With ParallelLookups: resolves together the queries LookupItem will make
  // for the items that AdmitLookup will admit, in the enabled servers of the
  // list (kind) before any whose cache record decides, into the stage's
  // answer table. Waits about TimeoutInterval at most. Does nothing without
  // ParallelLookups; never throws (a query it could not settle is asked
  // again by LookupItem).
  void PrefetchLookups(const std::vector<std::string>& items, int32_t kind);
  // With ParallelLookups: PrefetchLookups for the relay addresses of every
  // Received-kind field from first on, in the header's order, and true.
  // False without the setting or fields. The scan of each field is kept
  // (with its log lines while Logging is on) for the walk to read.
  bool PrefetchHeaderLookups(const torvane::HeaderRecord* first);
  // Writes "Look-up limit reached: N items not checked" when the stage
  // skipped items, and ends it.
  void EndLookupStage();
  StageLookups LookupStage;

  // ---- List indexes ---------------------------------------------------
  // ExcludeIps, ExcludeDomains and IncludeDomains indexed, so that a
  // message's addresses and domains are tested in time linear in the
  // message whatever the lists hold; each is rebuilt when its list changed.
  support::ListIndexCache<scan::IpExcludeIndex> ExcludeIpsIndex;
  support::ListIndexCache<scan::SubstringIndex> ExcludeDomainsIndex;
  support::ListIndexCache<scan::SubstringIndex> IncludeDomainsIndex;

  // Appends the text and CR LF to Sconce2.log when Logging is on. The header
  // and body checks hold the file open for their lines (FilterLog's
  // stages). A log that cannot be written is reported (ReportWriteFailure),
  // never raised: a failing disk must not change a verdict.
  void LogLine(const std::string& text);
  // The lines in one piece, each followed by CR LF: lines that are decided
  // together cost one write. Nothing is built when Logging is off.
  void LogLines(const std::vector<std::string>& lines);
  void LogLines(std::initializer_list<std::string_view> lines);
  // Text that is already lines ended by CR LF, as it stands.
  void LogText(const std::string& text);
  // Writes the statistics (SaveStatistics) for a check that has its verdict:
  // a failure is reported, not raised.
  void SaveStatisticsOfVerdict();
  // A write of the filter log or the statistics failed while the check goes
  // on: counted for the host's failure counters and written at level 1 to
  // the frame log, once per kind and message.
  void ReportWriteFailure(support::Fault kind, const std::string& error);
  FilterLogFile FilterLog;

  // ---- Helpers --------------------------------------------------------
  // Where look-ups and server tests go: ChooseDnsServer of PrimaryDNS and
  // SystemDNS.
  DnsServer ChooseDnsServer() const;
  // Where the datagrams for the chosen server go: the redirect when one is
  // set (platform/DnsRedirect.h, read at each look-up) and a server is
  // chosen, else the server itself. Texts name the chosen server.
  DnsServer SendingServer(const DnsServer& chosen) const;
  // DataFolder + separator + name.
  std::string DataFile(const std::string& name) const;
  // The current local date-time (days since 1899-12-30) for cache stamps and
  // the purge; tests replace it.
  std::function<double()> LocalNow;
  // Runs due timer events when called on the creating thread (POSIX has no
  // other way to deliver them).
  void DeliverTimers();

 private:
  void RunTimerEvent(const char* name, void (TRavelin::*operation)());
  // A query's notice about its DNS server (a server that does not repeat
  // the letter case), written to both logs and taken off the outcome.
  void LogServerNotice(dns::QueryOutcome& outcome);
  // Readies the resolver for one query; returns the server it asks, as texts
  // name it (the datagrams may go to SendingServer).
  DnsServer PrepareResolver();
  SettingsStore store_;  // the files in DataFolder
  // The library path DataFolder was last found for, and what was found.
  std::string dataFolderLibrary_, dataFolderFound_;
  // The header being walked by CheckHeaders (null outside it), and whether
  // its relays were fetched as one stage.
  const torvane::HeaderRecord* headerFields_ = nullptr;
  bool headerPrefetched_ = false;
  // The relay scans PrefetchHeaderLookups made, in field order, so that the
  // walk reads each field's candidates and log lines instead of scanning it
  // again; nextScannedField_ is the next one the walk will meet.
  struct ScannedField {
    const torvane::HeaderRecord* field = nullptr;
    std::vector<std::string> candidates;
    bool logged = false;           // the scan ran with Logging on
    std::vector<std::string> log;  // the pieces it gave the log (lines ended by CR LF), in order
  };
  std::vector<ScannedField> scannedFields_;
  size_t nextScannedField_ = 0;
  // The IP exclude index of the message being checked, taken at its first
  // header field (the lists change only between messages).
  std::shared_ptr<const scan::IpExcludeIndex> messageExcludeIps_;
  // The failure kinds (bit 1 << kind) reported for the message in hand
  // (reportsFor_, the identifier its checks carry; the start counts as one
  // message of its own). A check of another identifier starts afresh.
  void BeginReportsFor(int32_t id);
  std::atomic<uint32_t> writeFailuresReported_{0};
  int64_t reportsFor_ = -1LL << 40;  // no identifier of the host's
};

// The folder of the filter's files for a library path: the path up to and
// including its first separator + "plugins"; without one, the library's own
// folder ("." for a bare file name).
std::string FindDataFolder(const std::string& libraryPath);

// Sorts statistics lines by count, highest first, equal counts in
// descending order of name (letter case ignored).
void SortStatsByCount(std::vector<std::string>& stats);

}  // namespace engine
