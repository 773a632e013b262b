#include "engine/Sconce.h"

#include <exception>
#include <stdexcept>

#include "frame/LibraryStart.h"
#include "frame/PluginBase.h"
#include "platform/DnsRedirect.h"
#include "platform/Files.h"
#include "support/DateTime.h"
#include "support/ErrorText.h"
#include "support/FaultCounters.h"
#include "support/TextUtils.h"

namespace engine {

TRavelin::TRavelin() : LocalNow(&support::Now) {
  Name = "Ravelin";
  Desc = "Filters mail containing blacklisted IP address and URLs";
  Author = "Ravelin developers";
  Version = torvane::MakeVersion(RAVELIN_VERSION_MAJOR, RAVELIN_VERSION_MINOR, RAVELIN_VERSION_PATCH);
  FileVersion = RAVELIN_VERSION_TEXT;

  Resolver = std::make_unique<dns::TIdDNSResolver>();
  Resolver->Port = 53;
  Resolver->AllowRecursiveQueries = true;

  ReenableTimer = std::make_unique<platform::Timer>();
  ReenableTimer->SetInterval(kDefaultReenableInterval);
  ReenableTimer->SetOnTimer([this] { RunTimerEvent("ReenableServers", &TRavelin::ReenableServers); });
  PurgeTimer = std::make_unique<platform::Timer>();
  PurgeTimer->SetInterval(kPurgeInterval);
  PurgeTimer->SetOnTimer([this] { RunTimerEvent("PurgeCache", &TRavelin::PurgeCache); });

  ListedItem.clear();
  ListedBy.clear();
  HeaderLogStarted = false;
  InterruptionCounted = false;
  Busy = false;
  HeaderSpamFound = false;

  SystemDNS = SystemDnsServer();

  try {
    LoadSettings();
  } catch (...) {
    frame::WriteLog(1, "Loading the settings failed: " + support::CurrentErrorText());
  }
}

void TRavelin::BeginReportsFor(int32_t id) {
  if (reportsFor_ == id) return;
  reportsFor_ = id;
  writeFailuresReported_ = 0;
}

TRavelin::~TRavelin() {
  // The timers go first: no event may run into a half-destroyed object.
  PurgeTimer.reset();
  ReenableTimer.reset();
  Resolver.reset();
}

void TRavelin::Done() {
  {
    std::lock_guard<std::recursive_mutex> guard(Lock);
    IpServers.clear();
    DomainServers.clear();
    IpStats.clear();
    DomainStats.clear();
    LookupCache.Clear();
    IncludeDomains.clear();
    ExcludeDomains.clear();
    ExcludeIps.clear();
    try {
      Resolver.reset();
    } catch (...) {
    }
    if (ReenableTimer) ReenableTimer->SetEnabled(false);
    if (PurgeTimer) PurgeTimer->SetEnabled(false);
    ReenableTimer.reset();
    PurgeTimer.reset();
  }
  // Lock itself lives as long as the object: a caller that still holds a
  // reference may take it without harm.
  TSpamPlugin::Done();
}

int32_t TRavelin::Init() {
  DeliverTimers();
  return TSpamPlugin::Init();
}

int32_t TRavelin::CheckHeaders(int32_t id, const torvane::HeaderRecord* first, double& prob) {
  // Before the check starts, while Busy is clear, so a due event does its work.
  DeliverTimers();
  // The header walk reads the settings and lists that the dialog and the
  // maintenance change under Lock: a message that arrives while the dialog
  // is open waits for it to close.
  std::lock_guard<std::recursive_mutex> hold(Lock);
  BeginReportsFor(id);
  const FilterLogFile::Stage logStage(FilterLog);
  // The fields are known from the start: the first field's check fetches
  // the answers for the relays of all of them.
  struct Fields {
    TRavelin& self;
    ~Fields() {
      self.headerFields_ = nullptr;
      self.headerPrefetched_ = false;
      self.scannedFields_.clear();
      self.nextScannedField_ = 0;
    }
  } fields{*this};
  headerFields_ = first;
  return TSpamPlugin::CheckHeaders(id, first, prob);
}

void TRavelin::MessageDone(int32_t) {
  // Whatever fails, the next message must not find this one in progress.
  struct EndOfMessage {
    TRavelin& self;
    ~EndOfMessage() {
      self.Busy = false;
      self.HeaderLogStarted = false;
      self.InterruptionCounted = false;
    }
  } end{*this};
  {
    // Held throughout, so that a dialog or a maintenance tick that passed
    // its Busy test a moment ago cannot change the settings in between.
    std::lock_guard<std::recursive_mutex> hold(Lock);
    if (AutoPerf) {
      TuneServerOrder();
      SaveStatisticsOfVerdict();
    }
    Busy = false;
    SaveSettings();
    LoadSettings();
    LogLine("");
    HeaderLogStarted = false;
  }
  DeliverTimers();
}

void TRavelin::LogLine(const std::string& text) {
  if (Logging) LogText(text + "\r\n");
}

namespace {

template <class Lines>
std::string JoinLogLines(const Lines& lines) {
  size_t size = 0;
  for (const auto& line : lines) size += line.size() + 2;
  std::string text;
  text.reserve(size);
  for (const auto& line : lines) {
    text.append(line);
    text.append("\r\n", 2);
  }
  return text;
}

}  // namespace

void TRavelin::LogLines(const std::vector<std::string>& lines) {
  if (Logging && !lines.empty()) LogText(JoinLogLines(lines));
}

void TRavelin::LogLines(std::initializer_list<std::string_view> lines) {
  if (Logging && lines.size() != 0) LogText(JoinLogLines(lines));
}

void TRavelin::LogText(const std::string& text) {
  if (!Logging) return;
  try {
    FilterLog.Append(DataFolder, kFilterLogFileName, text);
  } catch (const std::exception& e) {
    ReportWriteFailure(support::Fault::LogWrite, support::ErrorText(e));
  }
}

void TRavelin::SaveStatisticsOfVerdict() {
  try {
    SaveStatistics();
  } catch (const std::exception& e) {
    ReportWriteFailure(support::Fault::StatisticsWrite, support::ErrorText(e));
  }
}

void TRavelin::ReportWriteFailure(support::Fault kind, const std::string& error) {
  const uint32_t bit = 1u << static_cast<uint32_t>(kind);
  if (writeFailuresReported_.fetch_or(bit) & bit) return;
  // SaveStatistics counts its own failures as it raises them.
  if (kind != support::Fault::StatisticsWrite) support::CountFault(kind, error);
  const char* what = kind == support::Fault::LogWrite ? "the filter log" : "the statistics";
  frame::WriteLog(1, std::string("Error: writing ") + what + " failed (the verdict stands): " + error);
}

// ---- Settings and statistics files -----------------------------------------

void TRavelin::LoadSettings() {
  TSpamPlugin::LoadSettings();
  if (Busy) return;
  const std::string library = frame::LibraryPath();
  if (library != dataFolderLibrary_ || dataFolderFound_.empty()) {
    dataFolderFound_ = FindDataFolder(library);
    dataFolderLibrary_ = library;
  }
  if (DataFolder != dataFolderFound_) DataFolder = dataFolderFound_;
  std::lock_guard<std::recursive_mutex> guard(Lock);
  store_.SetFolder(DataFolder);
  store_.Load(*this);

  // Once switched on, the purge runs until the object is released.
  if (PurgeTimer && CacheBlacklistQueries) PurgeTimer->SetEnabled(true);
  if (ReenableTimer) {
    ReenableTimer->SetEnabled(AutoDisableServers);
    ReenableTimer->SetInterval(static_cast<int64_t>(DisableTime) * 60000);
  }

  LoadStatistics();
}

void TRavelin::SaveSettings() {
  std::lock_guard<std::recursive_mutex> guard(Lock);
  store_.SetFolder(DataFolder);
  store_.Save(*this);
}

void TRavelin::LoadStatistics() {
  std::lock_guard<std::recursive_mutex> guard(Lock);
  store_.SetFolder(DataFolder);
  // The zero lines of a new section are a convenience: failing to write
  // them must not fail the load after every message.
  store_.LoadStatistics(
      *this, [this](const std::string& error) { ReportWriteFailure(support::Fault::StatisticsWrite, error); });
}

void TRavelin::SaveStatistics() {
  std::lock_guard<std::recursive_mutex> guard(Lock);
  store_.SetFolder(DataFolder);
  store_.SaveStatistics(*this);
}

DnsServer TRavelin::ChooseDnsServer() const { return engine::ChooseDnsServer(PrimaryDNS, SystemDNS); }

DnsServer TRavelin::SendingServer(const DnsServer& chosen) const {
  DnsServer redirect;
  if (chosen.host.empty() || !SplitDnsServer(platform::DnsRedirect(), redirect.host, redirect.port)) return chosen;
  return redirect;
}

std::string TRavelin::DataFile(const std::string& name) const { return DataFolder + platform::kPathSeparator + name; }

void TRavelin::DeliverTimers() { platform::DeliverDueTimers(); }

void TRavelin::RunTimerEvent(const char* name, void (TRavelin::*operation)()) {
  // The event runs from the message loop or a host call: nothing may escape.
  try {
    (this->*operation)();
  } catch (...) {
    frame::WriteLog(1, std::string("Error: ") + name + ": " + support::CurrentErrorText());
  }
}

std::string FindDataFolder(const std::string& libraryPath) {
  const std::string marker = std::string(1, platform::kPathSeparator) + "plugins";
  const size_t at = libraryPath.find(marker);
  if (at != std::string::npos) return libraryPath.substr(0, at + marker.size());
  const size_t separator = libraryPath.rfind(platform::kPathSeparator);
  if (separator == std::string::npos) return ".";
  return libraryPath.substr(0, separator);
}

}  // namespace engine

namespace frame {

TSpamPlugin* CreatePluginObject() { return new engine::TRavelin(); }

}  // namespace frame
