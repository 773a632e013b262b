// Arbitrary bytes as Sconce.ini and Sconce.stats (split at the first NUL
// byte; without one the whole input is the statistics file), loaded by the
// filter as at every message, then one hit per server, the tuning, the
// saving and a second load. What must always hold: no crash; the loaded
// statistics lines are the file's lines; tuning keeps every server entry;
// the saved file holds one line per server name in list order, each with a
// count in the ten-digit form; and a count read back is the one saved.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "engine/Sconce.h"
#include "engine/ServerEntry.h"
#include "frame/LibraryStart.h"
#include "support/IniFile.h"
#include "support/TextUtils.h"
#include "tests/testlib/PluginSeams.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

struct Home {
  std::filesystem::path plugins;
  std::unique_ptr<engine::TRavelin> filter;
  // The scratch folder goes with the process.
  ~Home() {
    filter.reset();
    std::error_code ec;
    if (!plugins.empty()) std::filesystem::remove_all(plugins.parent_path(), ec);
  }
};

Home& TheHome() {
  static Home home;
  if (home.plugins.empty()) {
    std::error_code ec;
    const std::filesystem::path base = std::filesystem::is_directory("/dev/shm", ec)
                                           ? std::filesystem::path("/dev/shm")
                                           : std::filesystem::temp_directory_path();
    home.plugins =
        base / ("ravelin-fuzz-stats-" + std::to_string(reinterpret_cast<uintptr_t>(&home) & 0xffffff)) / "plugins";
    std::filesystem::create_directories(home.plugins, ec);
    testlib::SetLibraryPath((home.plugins / "Sconce.dll").string());
  }
  if (!home.filter) home.filter = std::make_unique<engine::TRavelin>();
  return home;
}

void WriteFile(const std::filesystem::path& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

bool TenDigits(const std::string& value) {
  const size_t digits = !value.empty() && value[0] == '-' ? 1 : 0;
  if (value.size() < digits + 10) return false;
  for (size_t i = digits; i < value.size(); ++i)
    if (value[i] < '0' || value[i] > '9') return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t split = input.find('\0');
  const std::string_view iniText =
      split == std::string_view::npos ? std::string_view("[Main]\r\nSaveStats=1\r\n") : input.substr(0, split);
  const std::string_view statsText = split == std::string_view::npos ? input : input.substr(split + 1);

  Home& home = TheHome();
  engine::TRavelin& filter = *home.filter;
  WriteFile(home.plugins / "Sconce.ini", iniText);
  WriteFile(home.plugins / "Sconce.stats", statsText);
  const std::string statsPath = (home.plugins / "Sconce.stats").string();

  support::TLibIniFile asRead("");
  asRead.LoadFromText(statsText);
  filter.LoadSettings();
  Check(filter.IpStats == asRead.ReadSectionLines("DNSstats"));
  Check(filter.DomainStats == asRead.ReadSectionLines("Domainstats"));

  const std::vector<std::string> ipServers = filter.IpServers;
  const std::vector<std::string> domainServers = filter.DomainServers;
  for (const std::string& s : ipServers) filter.CountHit(s, engine::kIpServerList);
  for (const std::string& s : domainServers) filter.CountHit(s, engine::kDomainServerList);
  filter.CountHit("x", 7);  // no such list: nothing happens
  filter.TuneServerOrder();
  Check(std::is_permutation(filter.IpServers.begin(), filter.IpServers.end(), ipServers.begin(), ipServers.end()));
  Check(std::is_permutation(filter.DomainServers.begin(), filter.DomainServers.end(), domainServers.begin(),
                            domainServers.end()));

  filter.SaveStatistics();

  const support::TLibIniFile saved(statsPath);
  struct Part {
    const char* section;
    const std::vector<std::string>& servers;
    const std::vector<std::string>& stats;
  };
  for (const Part& part : {Part{"DNSstats", filter.IpServers, filter.IpStats},
                           Part{"Domainstats", filter.DomainServers, filter.DomainStats}}) {
    const std::vector<std::string> lines = saved.ReadSectionLines(part.section);
    // Blank names leave a nameless line, names that would read as a
    // section header none: compare only where every name is a proper key.
    bool plainNames = true;
    for (const std::string& s : part.servers) {
      const std::string name = engine::ServerName(s);
      plainNames = plainNames && !name.empty() && name.find('=') == std::string::npos && name[0] != '[';
    }
    if (!plainNames) continue;
    // Entries that differ only in letter case or by the disabled mark share
    // the line of the first of them.
    std::vector<std::string> names;
    for (const std::string& s : part.servers) {
      const std::string name = engine::ServerName(s);
      if (std::none_of(names.begin(), names.end(),
                       [&](const std::string& seen) { return support::SameText(seen, name); }))
        names.push_back(name);
    }
    Check(lines.size() == names.size());
    for (size_t i = 0; i < lines.size(); ++i) {
      const size_t eq = lines[i].find('=');
      Check(eq != std::string::npos);
      Check(support::SameText(support::Trim(std::string_view(lines[i]).substr(0, eq)), names[i]));
      Check(TenDigits(lines[i].substr(eq + 1)));
    }
  }

  // Loaded again, the counts are those just saved.
  filter.LoadSettings();
  const support::TLibIniFile reread(statsPath);
  Check(filter.IpStats == reread.ReadSectionLines("DNSstats"));
  Check(filter.DomainStats == reread.ReadSectionLines("Domainstats"));
  return 0;
}
