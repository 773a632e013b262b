#pragma once
// The filter's files in one folder, read into and written from a
// FilterSettings: "Sconce.ini" (section "Main" and the server sections
// "MailDNS" and "DomainDNS"), the list files "Sconce-include.txt",
// "Sconce-exclude.txt" and "Sconce-IP-exclude.txt", and the statistics
// "Sconce.stats". Every file is replaced in one atomic step, and only when
// its content changes. Needs nothing of the plug-in's frame, so a program
// can edit the settings of a plugins folder without starting the plug-in.
// Not thread-safe: the filter holds its lock around every call.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/SettingsModel.h"
#include "support/FileSnapshot.h"
#include "support/IniFile.h"

namespace engine {

inline constexpr const char* kSettingsFileName = "Sconce.ini";
inline constexpr const char* kIncludeFileName = "Sconce-include.txt";
// Read and written under two spellings; file names ignore letter case.
inline constexpr const char* kExcludeFileReadName = "sconce-exclude.txt";
inline constexpr const char* kExcludeFileName = "Sconce-exclude.txt";
inline constexpr const char* kExcludeIpsFileName = "Sconce-IP-exclude.txt";
// The IP exceptions a release ships: taken as Sconce-IP-exclude.txt where
// there is none yet, so that unpacking an update never replaces the user's.
inline constexpr const char* kDefaultExcludeIpsFileName = "Sconce-IP-exclude-default.txt";
inline constexpr const char* kStatsFileName = "Sconce.stats";
inline constexpr const char* kFilterLogFileName = "Sconce2.log";
// Held while Sconce.ini or Sconce.stats is written, so that processes that
// share the folder (deliveries at once) write one after the other.
inline constexpr const char* kLockFileName = "Sconce.lock";
// How long a write waits for another process's write to end.
inline constexpr int kLockWaitMs = 10000;

class SettingsStore {
 public:
  explicit SettingsStore(std::string folder = std::string());

  // The folder of the files, without a trailing separator.
  const std::string& Folder() const { return folder_; }
  void SetFolder(const std::string& folder);
  // Folder + separator + name.
  std::string File(const std::string& name) const;

  // Applies a pending settings update ("Sconce.inu") to Sconce.ini and
  // writes it, as the plug-in's start does; like the start, goes on without
  // it when that fails.
  void ApplyPendingUpdate();
  // Reads section "Main", the server sections and the list files. Missing
  // files and keys give the defaults (a missing Sconce-IP-exclude.txt is
  // first written from the release's default list, when there is one); a number outside its bounds reads as
  // BoundedValue gives it; a missing or unreadable list file an empty list. A Sconce.ini that exists but cannot be read
  // raises std::runtime_error and changes nothing.
  void Load(FilterSettings& settings);
  // Writes Sconce.ini (the frame's keys and other sections stay) and the
  // list files. A list file that could not be read at the last Load is not
  // replaced by an empty list. Raises std::runtime_error when a file cannot
  // be written.
  void Save(const FilterSettings& settings);
  // The dialog's OK, for the dialog and the programs that change the
  // settings as it does: the text settings trimmed (as its fields give
  // them), the settings and lists written, read back (by reload, else by
  // Load and LoadStatistics, as the filter's LoadSettings reads them), and
  // with SaveStats on the statistics written. Raises what those raise.
  void SaveAsDialogOk(FilterSettings& settings, const std::function<void()>& reload = nullptr);
  // Reads the statistics lines of Sconce.stats; with SaveStats on, an empty
  // or missing section is written with a zero count for every server. When
  // that write fails, seedWriteFailed gets the error's text (what was read
  // stands); without it the error is raised.
  void LoadStatistics(FilterSettings& settings,
                      const std::function<void(const std::string&)>& seedWriteFailed = nullptr);
  // Writes "DNSstats" and "Domainstats": one line per server entry, in list
  // order, with its count (0000000000 without a line). Another process may
  // have counted hits since the last load or save: with AddToDisk the hits
  // counted here since then are added to the counts the file holds now
  // (and the settings' lines take the sums); Replace writes the counts as
  // they stand (a reset). Holds the lock file throughout.
  enum class StatsWrite { AddToDisk, Replace };
  void SaveStatistics(FilterSettings& settings, StatsWrite mode = StatsWrite::AddToDisk);

  // What the last load found in one list file.
  struct ListFile {
    // It existed but could not be read: it is then not replaced by an
    // empty list.
    bool unreadable = false;
    uint64_t version = 0;  // of the text its entries were split from; 0: none
    std::vector<std::string> entries;
    // The file as it is read, and the spelling it is written under (file
    // names ignore letter case: both name the same file).
    support::WatchedFile file;
    std::string writePath;
    void SetPaths(std::string readPath, std::string writtenPath);
  };

  // The values of Sconce.ini's own keys (section "Main", the server
  // sections) in one settings object, taken as they stood against one
  // version of the file: the same values against the same text give the
  // same outcome again, so it need not be worked out again.
  struct IniImage {
    uint64_t version = 0;  // 0: none
    std::vector<int64_t> numbers;
    std::vector<std::string> texts;
    std::vector<std::string> ipServers, domainServers;
    static IniImage Of(const FilterSettings& settings, uint64_t version);
    bool Matches(const FilterSettings& settings, uint64_t version) const;
  };

 private:
  std::string folder_;
  ListFile include_, exclude_, excludeIps_;
  std::string iniPath_, statsPath_;
  support::WatchedFile ini_;  // Sconce.ini while no loaded object reads it
  support::WatchedFile& IniSource();
  // Sconce.stats as the last load or save of the statistics read it, so
  // that an unchanged file is not parsed again.
  std::unique_ptr<support::TLibIniFile> stats_;
  support::TLibIniFile& StatsFile();
  // The counts of Sconce.stats as the last load or save of the statistics
  // left them, per section and server name: what was counted here since is
  // the settings' count less this one.
  std::vector<std::pair<std::string, int64_t>> statsBase_[2];
  std::string lockPath_;
  // Kept between loads, so that an unchanged file is not parsed again.
  std::unique_ptr<support::TLibIniFile> loadedIni_;
  // What the last load read: while the file and the values are the same,
  // another load changes nothing.
  IniImage loaded_;
  static void WriteMainSection(support::TLibIniFile& ini, const FilterSettings& settings, const IniImage* loaded,
                               const IniImage* disk);
  // A save that found nothing to write: while the file and the values are
  // the same, another save has nothing to write either.
  IniImage saved_;
};

// A count in the statistics form: ten digits with leading zeros ("-" first
// for a negative count).
std::string FormatCount(int64_t count);
// The count of a statistics line (the number after its first "="); 0 when
// it does not read.
int64_t CountOf(const std::string& line);

}  // namespace engine
