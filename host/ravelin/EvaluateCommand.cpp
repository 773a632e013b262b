// `ravelin evaluate` runs labelled mail through private copies of the real
// plug-in: one per evaluated blacklist (that list alone) and one with the
// home's lists as configured, in --jobs worker processes of their own. The
// user's home is only read: its plug-in files are copied into a private
// folder, where the plug-in's own library start and LoadSettings read them
// (a pending settings update is applied to the copy), and SaveSettings
// writes each copy's settings. In the copies a few options are off whatever
// the home says, so that the figures are the same for any number of workers
// and one message cannot change the next one's: AutoDisableServers, AutoPerf,
// SaveStats, Logging and CacheBlacklistQueries.
#include "host/ravelin/EvaluateCommand.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <optional>
#include <set>
#include <system_error>
#include <thread>

#include "dns/QueryPacer.h"
#include "engine/Sconce.h"
#include "engine/DnsServer.h"
#include "engine/AnswerRule.h"
#include "engine/ServerEntry.h"
#include "engine/SettingsModel.h"
#include "engine/SettingsStore.h"
#include "host/common/MessageFile.h"
#include "host/common/PluginLibrary.h"
#include "host/common/PluginSession.h"
#include "host/ravelin/AnswerReplay.h"
#include "host/ravelin/EvaluateFigures.h"
#include "host/ravelin/EvaluateReport.h"
#include "host/ravelin/EvaluateUsage.h"
#include "host/ravelin/EvaluateWorker.h"
#include "host/ravelin/MailReader.h"
#include "host/ravelin/MessageSource.h"
#include "host/ravelin/Output.h"
#include "host/ravelin/PrivateFolder.h"
#include "host/ravelin/Progress.h"
#include "host/ravelin/Terminal.h"
#include "platform/UdpClient.h"
#include "support/ErrorText.h"
#include "support/IniFile.h"
#include "support/TextUtils.h"

namespace ravelin {

using hostcommon::PluginSession;

namespace {

namespace fs = std::filesystem;

constexpr int kMaxJobs = 256;
constexpr int kMaxInFlight = 4096;
constexpr int kMaxRate = 1000000;

// Set by SIGINT and SIGTERM (SIGHUP counts as SIGTERM: a closed terminal
// stops the run as a kill does) during the run: it stops the workers and
// removes its private folder before it ends.
volatile sig_atomic_t g_interrupted = 0;
void OnInterrupt(int signal) { g_interrupted = signal == SIGHUP ? SIGTERM : signal; }

// The stop signals caught for the time of a run, as they were before after it.
class RunStopSignals {
 public:
  RunStopSignals() {
    struct sigaction onInterrupt {};
    onInterrupt.sa_handler = OnInterrupt;
    sigemptyset(&onInterrupt.sa_mask);
    for (size_t i = 0; i < kSignals.size(); ++i) sigaction(kSignals[i], &onInterrupt, &old_[i]);
  }
  ~RunStopSignals() {
    for (size_t i = 0; i < kSignals.size(); ++i) sigaction(kSignals[i], &old_[i], nullptr);
  }
  RunStopSignals(const RunStopSignals&) = delete;
  RunStopSignals& operator=(const RunStopSignals&) = delete;

 private:
  static constexpr std::array<int, 3> kSignals = {SIGINT, SIGTERM, SIGHUP};
  std::array<struct sigaction, 3> old_{};
};

int Interrupted() {
  std::fprintf(stderr, "ravelin: evaluate: interrupted\n");
  return 128 + g_interrupted;
}

struct EvaluateOptions {
  std::string home;
  std::vector<std::string> spam, ham;
  std::vector<EvaluatedList> lists;
  int jobs = 0;
  bool recursive = false;  // -r: sub-folders too, as ravelin check -r reads them
  int32_t inFlight = dns::kDefaultQueriesInFlight;          // --in-flight
  int32_t queriesPerSecond = dns::kDefaultQueriesPerSecond;  // --rate
  bool json = false;
  std::string report, hits;
};

// Returns the exit status 2, so a caller in ParseArgs can print and set the status in one step.
int UsageError(const std::string& text) {
  // One line, as every usage error of the command.
  std::fprintf(stderr, "ravelin: evaluate: %s\nTry 'ravelin --help'\n", text.c_str());
  return 2;
}

// For errors after the arguments were accepted: same status 2 as UsageError but without the hint
// at --help. Returning the status lets Run write "return Fail(...)".
int Fail(const std::string& text) {
  std::fprintf(stderr, "ravelin: evaluate: %s\n", OneLine(text).c_str());
  return 2;
}

using support::ErrorText;

int DefaultJobs() {
  const unsigned cores = std::thread::hardware_concurrency();
  // hardware_concurrency() may return 0 when the number is not known; one worker is used then.
  return cores == 0 ? 1 : static_cast<int>(std::min<unsigned>(cores, kMaxJobs));
}

// A zone as a list entry: no blanks, no "=" or "," (they would break the
// settings file and the cache records), not empty.
bool ValidZone(const std::string& zone) {
  // 253 characters is the longest a DNS name can be in text form.
  if (zone.empty() || zone.size() > 253) return false;
  for (char c : zone)
    if (static_cast<unsigned char>(c) <= ' ' || c == '=' || c == ',' || c == '(' || c == ')') return false;
  return true;
}

// The same zone counts as two lists when it is asked once by IP address and once by domain; letter
// case makes no difference.
bool SameList(const EvaluatedList& a, const EvaluatedList& b) {
  return a.kind == b.kind && support::SameText(a.zone, b.zone);
}

// ---- The private folders ---------------------------------------------------


// Files of the plug-in's that a private copy needs: its settings, lists and
// language files; not the logs, statistics or a pending update.
bool CopiedToPrivateHome(const std::string& name) {
  const std::string lower = support::LowerCase(name);
  // rfind from position 0 matches only at the start, so this is a "starts with" test on the
  // lower-cased name.
  if (lower.rfind("sconce", 0) != 0) return false;
  for (const char* left : {".log", ".stats", ".inu", ".so", ".dll", ".tmp"})
    if (lower.size() >= std::char_traits<char>::length(left) &&
        lower.compare(lower.size() - std::char_traits<char>::length(left), std::string::npos, left) == 0)
      return false;
  return true;
}

// Copies the top level of the folder only. Errors are thrown, so callers must stand inside a try
// block. withUpdate is set for the template copy alone: the update is applied there, and the
// workers' copies are made from the result.
void CopyFiles(const fs::path& from, const fs::path& to, bool withUpdate) {
  fs::create_directories(to);
  for (const auto& entry : fs::directory_iterator(from)) {
    if (!entry.is_regular_file()) continue;
    const std::string name = entry.path().filename().string();
    const bool update = support::SameText(name, "Sconce.inu");
    if (!CopiedToPrivateHome(name) && !(withUpdate && update)) continue;
    fs::copy_file(entry.path(), to / name, fs::copy_options::overwrite_existing);
  }
}

// The library file of a private home: a hard link to one copy per plug-in
// instance of a worker (a process loads a file once, so the instances of
// one worker need files of their own; different workers share them).
void PlaceLibrary(const fs::path& copy, const fs::path& plugins) {
  const fs::path target = plugins / hostcommon::PluginLibrary::FileName();
  // A hard link needs both paths on one file system that supports links; when it cannot be made, a
  // full copy serves as well and only costs space.
  std::error_code ec;
  fs::create_hard_link(copy, target, ec);
  if (ec) fs::copy_file(copy, target, fs::copy_options::overwrite_existing);
}

// ---- Arguments -------------------------------------------------------------

bool ParseArgs(const std::vector<std::string>& args, EvaluateOptions& options, int& status) {
  std::vector<std::string>* paths = nullptr;  // --spam or --ham takes the words that follow
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    auto value = [&](const char* what) -> const std::string* {
      if (++i < args.size()) return &args[i];
      status = UsageError(arg + " needs " + what);
      return nullptr;
    };
    if (arg == "-h" || arg == "--help") {
      std::fputs(kEvaluateUsage, stdout);
      status = 0;
      return false;
    }
    if (arg.empty() || arg[0] != '-' || arg == "-") {
      if (!paths) {
        status = UsageError("a PATH belongs after --spam or --ham: " + arg);
        return false;
      }
      paths->push_back(arg);
      continue;
    }
    paths = nullptr;
    if (arg == "--spam") {
      paths = &options.spam;
    } else if (arg == "--ham") {
      paths = &options.ham;
    } else if (arg == "--json") {
      options.json = true;
    } else if (arg == "-r" || arg == "--recursive") {
      options.recursive = true;
    } else if (arg == "--home" || arg == "--report" || arg == "--hits") {
      const std::string* v = value(arg == "--home" ? "a folder" : "a file");
      if (!v) return false;
      if (v->empty()) {
        status = UsageError(arg + " needs " + (arg == "--home" ? "a folder" : "a file"));
        return false;
      }
      (arg == "--home" ? options.home : arg == "--report" ? options.report : options.hits) = *v;
    } else if (arg == "--list") {
      const std::string* v = value("ip:ZONE or domain:ZONE");
      if (!v) return false;
      EvaluatedList list;
      const size_t colon = v->find(':');
      const std::string kind = colon == std::string::npos ? "" : support::LowerCase(v->substr(0, colon));
      list.zone = colon == std::string::npos ? "" : v->substr(colon + 1);
      // ZONE may carry an answer rule, to try it without changing the home.
      const engine::ZoneSpec zoneSpec = engine::ReadZoneSpec(list.zone);
      if ((kind != "ip" && kind != "domain") || !zoneSpec.error.empty() || zoneSpec.firstRelayOnly ||
          !ValidZone(zoneSpec.zone)) {
        status = UsageError("--list needs ip:ZONE or domain:ZONE (a zone without blanks, with an answer rule "
                            "=PATTERN or &MASK if you like), not " + *v +
                            (zoneSpec.error.empty() ? std::string() : " (" + zoneSpec.error + ")"));
        return false;
      }
      list.kind = kind == "ip" ? ListKind::Ip : ListKind::Domain;
      bool known = false;
      for (const EvaluatedList& other : options.lists) known = known || SameList(other, list);
      if (!known) options.lists.push_back(list);
    } else if (arg == "--jobs") {
      const std::string* v = value("a number");
      if (!v) return false;
      char* end = nullptr;
      const long jobs = std::strtol(v->c_str(), &end, 10);
      if (v->empty() || *end || jobs < 1 || jobs > kMaxJobs) {
        status = UsageError("--jobs needs a number from 1 to " + std::to_string(kMaxJobs) + ", not " + *v);
        return false;
      }
      options.jobs = static_cast<int>(jobs);
    } else if (arg == "--in-flight" || arg == "--rate") {
      const std::string* v = value("a number");
      if (!v) return false;
      const bool rate = arg == "--rate";
      const long high = rate ? kMaxRate : kMaxInFlight;
      char* end = nullptr;
      const long bound = std::strtol(v->c_str(), &end, 10);
      if (v->empty() || *end || bound < 1 || bound > high) {
        status = UsageError(arg + " needs a number from 1 to " + std::to_string(high) + ", not " + *v);
        return false;
      }
      (rate ? options.queriesPerSecond : options.inFlight) = static_cast<int32_t>(bound);
    } else {
      status = UsageError("unknown option " + arg);
      return false;
    }
  }
  if (options.spam.empty()) {
    status = UsageError("no --spam PATH given");
    return false;
  }
  if (options.home.empty()) {
    status = UsageError("--home needs a folder");
    return false;
  }
  return true;
}

// ---- Reading the mail ------------------------------------------------------

// Files named one by one on standard error before the rest are only
// counted (a corpus folder may hold thousands that are not mail).
constexpr uint64_t kNamedRefusals = 10;

// Reads every message of paths into the spool, as ravelin check reads them;
// the files refused are counted. False (with the error printed) when a path
// holds no message that can be read.
bool ReadMail(const std::vector<std::string>& paths, bool spam, bool recursive, std::vector<EvaluateMessage>& messages,
              RefusedFiles& refused, std::ofstream& spool, uint64_t& spooled) {
  for (const std::string& path : paths) {
    MailReader source({path}, recursive);
    MessageItem item;
    hostcommon::MailMessage parsed;
    size_t found = 0;
    while (!g_interrupted && source.Next(item, parsed)) {
      if (!item.error.empty()) {
        if (refused.Count() < kNamedRefusals)
          std::fprintf(stderr, "ravelin: %s: %s\n", OneLine(item.Name()).c_str(), OneLine(item.error).c_str());
        refused.Add(item.error);
        continue;
      }
      ++found;
      if (!spool.write(item.text.Data(), static_cast<std::streamsize>(item.text.Size())))
        throw std::runtime_error("cannot write the mail into the private folder");
      messages.push_back(EvaluateMessage{item.file, item.index, spam, spooled, item.text.Size()});
      spooled += item.text.Size();
    }
    if (!source.LeftOut().empty())
      std::fprintf(stderr, "ravelin: evaluate: warning: %s\n", OneLine(LeftOutText(source.LeftOut())).c_str());
    if (g_interrupted) return true;  // the run ends after this step
    if (found == 0) {
      Fail(path + " holds no mail (no message file, mbox, Maildir or folder of messages that could be read)");
      return false;
    }
  }
  return true;
}

// ---- The run ---------------------------------------------------------------

// What a run holds from one step to the next.
struct EvaluateRun {
  explicit EvaluateRun(const EvaluateOptions& options) : options(options) {}
  const EvaluateOptions& options;
  fs::path plugins;     // the home's plugins folder
  std::string library;  // the plug-in in it
  std::optional<PrivateFolder> temp;
  fs::path root;  // the private folder
  std::string spoolPath;
  std::vector<EvaluateMessage> messages;
  uint64_t unreadable = 0;
  HomeSettings home;
  std::vector<EvaluatedList> lists;
  std::vector<QueryZone> zones;
  int jobs = 0;
  std::vector<std::unique_ptr<AnswerReplay>> replays;  // one per worker
  std::vector<std::vector<std::string>> pluginDirs;    // per worker: one per list, then the configured one
  platform::UdpEndpoint upstream;
  EvaluateShared* shared = nullptr;  // in memory shared with the workers
  std::vector<pid_t> workers;
  std::vector<int> statuses;  // per worker; -1 while it runs
  double seconds = 0;         // from the workers' start to their end
};

// Reads the settings of the private copy in store's folder, as the plug-in
// does at its start: a pending settings update first (the start goes on
// without it when it fails), then the settings and lists.
void ReadHome(engine::SettingsStore& store, engine::FilterSettings& settings, HomeSettings& home) {
  store.ApplyPendingUpdate();
  store.Load(settings);
  home = HomeSettingsOf(settings);
}

// The settings of one private plug-in copy, written into its folder (which
// holds copies of the home's files) with the filter's own settings code.
void WriteCopySettings(engine::SettingsStore& store, engine::FilterSettings& settings, const HomeSettings& home,
                       const EvaluatedList* alone, const std::string& replay) {
  settings.AutoDisableServers = false;
  settings.AutoPerf = false;
  settings.SaveStats = false;
  settings.Logging = false;
  settings.CacheBlacklistQueries = false;
  // The copies send their look-ups to the AnswerReplay of their worker instead of the real server,
  // which is passed to the replay as its upstream.
  settings.PrimaryDNS = replay;
  settings.UseMailDNS = home.useMail;
  settings.UseDomainDNS = home.useDomain;
  // One settings object serves all copies in turn, so each branch has to set both server lists.
  // Leaving one out would carry the list of the copy before into this one.
  if (!alone) {
    settings.IpServers = home.ipServers;
    settings.DomainServers = home.domainServers;
  } else if (alone->kind == ListKind::Ip) {
    settings.IpServers = {alone->zone};
    settings.DomainServers.clear();
    // The home may have this kind of look-up switched off. A list evaluated alone needs it on, or
    // it would never be asked and would seem to catch nothing. The domain branch does the same
    // with its own switch.
    settings.UseMailDNS = true;
  } else {
    settings.IpServers.clear();
    settings.DomainServers = {alone->zone};
    settings.UseDomainDNS = true;
  }
  store.Save(settings);
}

// Writes one JSON object per line, in the order the mail was read, whichever worker checked a
// message. hits[i] must already be JSON, as it is inserted without quoting.
void WriteHits(const std::string& path, const std::vector<EvaluateMessage>& messages,
               const std::vector<std::string>& hits) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  for (size_t i = 0; i < messages.size(); ++i) {
    const EvaluateMessage& m = messages[i];
    // Index 0 stands for a file without message numbers and becomes null.
    out << "{\"file\":" << JsonString(m.file) << ",\"index\":" << (m.index ? std::to_string(m.index) : "null")
        << ",\"label\":" << (m.spam ? "\"spam\"" : "\"ham\"") << ",\"hits\":" << (hits[i].empty() ? "[]" : hits[i])
        << "}\n";
  }
  // One test for everything: a failed open or write leaves the stream in a failed state, and flush
  // brings out errors of data still buffered.
  if (!out.flush()) throw std::runtime_error("cannot write " + path);
}

// Each step returns -1 to go on, otherwise the run's exit status (its error
// printed).

// The home's plug-in and the private folder.
int FindPlugin(EvaluateRun& run) {
  run.plugins = fs::path(run.options.home) / "plugins";
  run.library = PluginSession::LibraryPathIn(run.plugins.string());
  std::error_code ec;
  if (!fs::is_directory(run.plugins, ec) || !fs::is_regular_file(run.library, ec))
    return Fail(run.options.home + ": no plug-in (looked for " + run.library + ")");
  run.temp.emplace();
  if (run.temp->path().empty()) return Fail("cannot make a private folder in the temporary folder");
  run.root = run.temp->path();
  return -1;
}

// The labelled mail, read into the spool of the private folder.
int SpoolMail(EvaluateRun& run) {
  run.spoolPath = (run.root / "mail.spool").string();
  try {
    std::ofstream spool(run.spoolPath, std::ios::binary | std::ios::trunc);
    uint64_t spooled = 0;
    RefusedFiles refused;
    if (!ReadMail(run.options.spam, true, run.options.recursive, run.messages, refused, spool, spooled) ||
        !ReadMail(run.options.ham, false, run.options.recursive, run.messages, refused, spool, spooled))
      return 2;
    run.unreadable = refused.Count();
    if (refused.Count() > 0)
      std::fprintf(stderr, "ravelin: evaluate: skipped %s\n", OneLine(refused.Text()).c_str());
    if (!spool.flush()) throw std::runtime_error("cannot write the mail into the private folder");
  } catch (const std::exception& e) {
    return Fail(ErrorText(e) + " (" + run.root.string() + ")");
  }
  return -1;
}

// The lists to evaluate: those named, else the home's configured ones; then
// the zones the workers ask, the evaluated lists first.
int ChooseLists(EvaluateRun& run) {
  const HomeSettings& home = run.home;
  run.lists = run.options.lists;
  if (run.lists.empty()) {
    for (const auto& [entries, kind] :
         {std::make_pair(&home.ipServers, ListKind::Ip), std::make_pair(&home.domainServers, ListKind::Domain)})
      for (const std::string& entry : *entries) {
        EvaluatedList list{kind, engine::ServerEntry(entry).Name()};
        bool known = list.zone.empty();
        for (const EvaluatedList& other : run.lists) known = known || SameList(other, list);
        if (!known) run.lists.push_back(list);
      }
  }
  if (run.lists.empty())
    return Fail(run.options.home +
                " has no blacklists configured; name some with --list ip:ZONE or --list domain:ZONE");
  for (const EvaluatedList& list : run.lists) run.zones.push_back(QueryZoneOf(list.kind, list.zone));
  // The configured lists that are not evaluated, for the copy as configured.
  for (const auto& [entries, kind] :
       {std::make_pair(&home.ipServers, ListKind::Ip), std::make_pair(&home.domainServers, ListKind::Domain)})
    for (const std::string& entry : *entries) {
      if (engine::IsDisabledEntry(entry)) continue;
      bool known = false;
      for (const QueryZone& z : run.zones) known = known || (z.kind == kind && support::SameText(z.entry, entry));
      if (!known) run.zones.push_back(QueryZoneOf(kind, entry));
    }
  return -1;
}

// The home's files copied and read, the lists chosen, and every worker's
// plug-in copies set up: one library file per copy, one home per copy of
// each worker.
int PrepareCopies(EvaluateRun& run) {
  run.jobs =
      std::min<int>(run.options.jobs > 0 ? run.options.jobs : DefaultJobs(), static_cast<int>(run.messages.size()));
  run.pluginDirs.resize(run.jobs);
  const fs::path templatePlugins = run.root / "template" / "plugins";
  engine::FilterSettings settings;
  try {
    CopyFiles(run.plugins, templatePlugins, true);
    engine::SettingsStore store(templatePlugins.string());
    ReadHome(store, settings, run.home);
    if (const int status = ChooseLists(run); status >= 0) return status;

    const size_t copies = run.lists.size() + 1;
    const fs::path lib = run.root / "lib";
    for (size_t s = 0; s < copies; ++s) {
      fs::create_directories(lib / std::to_string(s));
      fs::copy_file(run.library, lib / std::to_string(s) / hostcommon::PluginLibrary::FileName());
    }
    for (int w = 0; w < run.jobs; ++w) {
      run.replays.push_back(std::make_unique<AnswerReplay>());
      for (size_t s = 0; s < copies; ++s) {
        const fs::path dir = run.root / ("w" + std::to_string(w)) / std::to_string(s) / "plugins";
        CopyFiles(templatePlugins, dir, false);
        engine::SettingsStore copy(dir.string());
        WriteCopySettings(copy, settings, run.home, s < run.lists.size() ? &run.lists[s] : nullptr,
                          run.replays.back()->Address());
        PlaceLibrary(lib / std::to_string(s) / hostcommon::PluginLibrary::FileName(), dir);
        run.pluginDirs[w].push_back(dir.string());
      }
    }
  } catch (const std::exception& e) {
    return Fail("cannot prepare the private copies of " + run.plugins.string() + ": " + ErrorText(e));
  }
  return -1;
}

// The DNS server whose answers the workers' replays hand on.
int FindUpstream(EvaluateRun& run) {
  try {
    run.upstream.address = platform::ResolveIPv4(run.home.dns.host);
    run.upstream.port = static_cast<uint16_t>(run.home.dns.port);
  } catch (const std::exception&) {
    return Fail("no DNS server to ask: \"" + run.home.dns.host +
                "\" cannot be resolved (set PrimaryDNS with ravelin config)");
  }
  return -1;
}

std::string WorkerOutputPath(const EvaluateRun& run, size_t worker) {
  return (run.root / ("w" + std::to_string(worker) + ".out")).string();
}

// Forks the workers, each with its replay; their count may fall short of
// jobs when a fork fails.
void StartWorkers(EvaluateRun& run) {
  for (int w = 0; w < run.jobs; ++w) {
    WorkerSetup setup;
    setup.messages = &run.messages;
    setup.spoolPath = run.spoolPath;
    setup.zones = run.zones;
    setup.evaluated = run.lists.size();
    setup.pluginDirs = run.pluginDirs[w];
    setup.home = &run.home;
    setup.hits = !run.options.hits.empty();
    setup.outputPath = WorkerOutputPath(run, w);
    setup.shared = run.shared;
    setup.replay = run.replays[w].get();
    setup.maxInFlight = run.options.inFlight;
    setup.queriesPerSecond = run.options.queriesPerSecond;
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
      signal(SIGINT, SIG_DFL);
      signal(SIGTERM, SIG_DFL);
      signal(SIGHUP, SIG_DFL);
      // A worker ends with the run, also when the run is killed outright.
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (getppid() != parent) _exit(128 + SIGTERM);
      run.replays[w]->Start(run.upstream);
      const int status = RunEvaluateWorker(setup);
      run.replays[w]->Stop();
      std::fflush(nullptr);
      _exit(status);
    }
    if (pid < 0) {
      std::fprintf(stderr, "ravelin: evaluate: cannot start worker %d\n", w + 1);
      break;
    }
    run.workers.push_back(pid);
  }
  run.replays.clear();  // the workers hold their sockets
}

// Shows the progress until every worker has ended; an interrupt stops them.
void AwaitWorkers(EvaluateRun& run) {
  Progress progress(StandardErrorIsTerminal(), run.messages.size(), Progress::ShowAfterSetting());
  run.statuses.assign(run.workers.size(), -1);
  bool stopped = false;
  for (size_t running = run.workers.size(); running > 0;) {
    if (g_interrupted && !stopped) {
      for (size_t w = 0; w < run.workers.size(); ++w)
        if (run.statuses[w] == -1) kill(run.workers[w], SIGTERM);
      stopped = true;
    }
    for (size_t w = 0; w < run.workers.size(); ++w) {
      if (run.statuses[w] != -1) continue;
      int status = 0;
      if (waitpid(run.workers[w], &status, WNOHANG) == run.workers[w]) {
        run.statuses[w] = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        --running;
        // The run fails with it; the others, which may wait for the places
        // of the pacer it held, end now.
        if (run.statuses[w] != 0 && !stopped) {
          for (size_t o = 0; o < run.workers.size(); ++o)
            if (run.statuses[o] == -1) kill(run.workers[o], SIGTERM);
          stopped = true;
        }
      }
    }
    progress.UpdateCount(run.shared->done.load(), run.messages.size());
    if (running > 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  progress.Finish();
}

// The workers, run in memory shared with them, with SIGINT and SIGTERM
// caught meanwhile; done: the messages they finished.
int RunWorkers(EvaluateRun& run, uint64_t& done) {
  void* mapping = mmap(nullptr, sizeof(EvaluateShared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (mapping == MAP_FAILED) return Fail("cannot share memory with the workers");
  run.shared = new (mapping) EvaluateShared();

  std::fflush(stdout);
  std::fflush(stderr);
  const auto start = std::chrono::steady_clock::now();
  StartWorkers(run);
  AwaitWorkers(run);
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  done = run.shared->done.load();
  munmap(mapping, sizeof(EvaluateShared));
  run.shared = nullptr;
  if (g_interrupted) return Interrupted();
  return -1;
}

// The workers' records added up into the figures and the hits.
int CollectFigures(const EvaluateRun& run, uint64_t done, Figures& figures, std::vector<std::string>& hits) {
  figures.seconds = run.seconds;
  figures.unreadable = run.unreadable;
  for (const EvaluatedList& list : run.lists) {
    ListFigures l;
    l.list = list;
    figures.lists.push_back(std::move(l));
  }
  std::vector<MessageVerdicts> verdicts(run.messages.size());
  for (size_t i = 0; i < run.messages.size(); ++i) verdicts[i].spam = run.messages[i].spam;
  hits.assign(run.messages.size(), std::string());
  for (size_t w = 0; w < run.workers.size(); ++w) {
    std::string error;
    if (!ReadWorkerOutput(WorkerOutputPath(run, w), verdicts, figures, hits, error) || run.statuses[w] != 0)
      return Fail("worker " + std::to_string(w + 1) + " failed" +
                  (error.empty() ? " (status " + std::to_string(run.statuses[w]) + ")" : ": " + error));
  }
  if (run.workers.empty() || done != run.messages.size()) return Fail("the workers did not check every message");
  CountVerdicts(verdicts, figures);
  return -1;
}

// The figures on standard output, then the hits and the report files.
int WriteResults(const EvaluateRun& run, const Figures& figures, const std::vector<std::string>& hits) {
  std::fputs((run.options.json ? FiguresJson(figures) : FiguresText(figures)).c_str(), stdout);
  std::fflush(stdout);
  try {
    if (!run.options.hits.empty()) WriteHits(run.options.hits, run.messages, hits);
    if (!run.options.report.empty()) WriteReport(run.options.report, figures);
  } catch (const std::exception& e) {
    return Fail(ErrorText(e));
  }
  return run.unreadable ? 1 : 0;
}

int Run(const EvaluateOptions& options) {
  const RunStopSignals catchStop;
  if (const LeftFolders left = RemoveFoldersOfEndedRuns(); left.count > 0)
    std::fprintf(stderr, "ravelin: evaluate: removed %zu private %s of earlier runs that were killed (%.1f MB)\n",
                 left.count, left.count == 1 ? "folder" : "folders", static_cast<double>(left.bytes) / 1e6);
  EvaluateRun run(options);
  for (int (*step)(EvaluateRun&) : {FindPlugin, SpoolMail, PrepareCopies, FindUpstream}) {
    if (const int status = step(run); status >= 0) return status;
    if (g_interrupted) return Interrupted();
  }
  uint64_t done = 0;
  if (const int status = RunWorkers(run, done); status >= 0) return status;
  Figures figures;
  std::vector<std::string> hits;
  if (const int status = CollectFigures(run, done, figures, hits); status >= 0) return status;
  return WriteResults(run, figures, hits);
}

}  // namespace

int Evaluate(const std::vector<std::string>& args, const std::string& defaultHome) {
  EvaluateOptions options;
  options.home = defaultHome;
  // ParseArgs sets the status at each of its false returns, with 0 for --help.
  int status = 2;
  if (!ParseArgs(args, options, status)) return status;
  return Run(options);
}

}  // namespace ravelin
