/*
 * Runs the dialog's server test from the command line and prints each answer and verdict. RunTest
 * loads the settings, has Targets turn the names into a list of tests, picks one DNS server and
 * time-out for them all, and asks the servers one after the other. A target points back into the
 * loaded settings, so a disabled server that passes is enabled there at once, but the files are
 * written once, after the loop, and only if an entry was enabled.
 */
#include "host/ravelin/TestCommand.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <system_error>

#include "dns/DnsErrors.h"
#include "dns/IdDNSResolver.h"
#include "engine/DnsServer.h"
#include "engine/ServerEntry.h"
#include "engine/ServerTest.h"
#include "engine/SettingsModel.h"
#include "engine/SettingsStore.h"
#include "support/ErrorText.h"
#include "support/TextUtils.h"

namespace ravelin {

namespace {

// One server to test. entries and index lead back to its entry in the settings, so those must
// outlive the targets, and no entry may be inserted or removed while they are in use.
struct Target {
  std::string name;  // the entry's name (its zone, with its answer rule)
  std::string zone;  // the zone the test points are asked under
  engine::ServerList list = engine::ServerList::Ip;
  std::vector<std::string>* entries = nullptr;  // the entry's list, or null
  size_t index = 0;
  bool disabled = false;
  const char* listName = "not in a list";
};

using support::ErrorText;

// The end of the dialog's verdict for a server it disables.
constexpr const char* kDisablingSentence = " Disabling server.";

// Without names, takes the named entries of both lists. A given name can yield several targets, as
// it is looked up in both lists and each match counts; one found in neither still yields a target.
std::vector<Target> Targets(engine::FilterSettings& settings, const std::vector<std::string>& names) {
  std::vector<Target> targets;
  const auto add = [&](std::vector<std::string>& entries, engine::ServerList list, const char* listName,
                       const std::string* only) {
    bool found = false;
    for (size_t i = 0; i < entries.size(); ++i) {
      const engine::ServerEntry entry(entries[i]);
      const std::string name = entry.Name();
      // An entry without a name is skipped even when all are wanted (only is null).
      if (name.empty() || (only && !support::SameText(name, support::Trim(*only)))) continue;
      targets.push_back(Target{name, entry.Zone(), list, &entries, i, entry.Disabled(), listName});
      found = true;
    }
    return found;
  };
  if (names.empty()) {
    add(settings.IpServers, engine::ServerList::Ip, "MailDNS", nullptr);
    add(settings.DomainServers, engine::ServerList::Domain, "DomainDNS", nullptr);
    return targets;
  }
  for (const std::string& name : names) {
    const bool inIp = add(settings.IpServers, engine::ServerList::Ip, "MailDNS", &name);
    const bool inDomain = add(settings.DomainServers, engine::ServerList::Domain, "DomainDNS", &name);
    if (!inIp && !inDomain) {
      // The fields left out keep their defaults: entries stays null, so nothing is stored for this
      // server, and it is tested as one of the Ip list.
      const std::string trimmed = support::Trim(name);
      targets.push_back(Target{trimmed, engine::ServerEntry(trimmed).Zone()});
    }
  }
  return targets;
}

}  // namespace

int RunTest(const std::string& home, const std::vector<std::string>& servers) {
  namespace fs = std::filesystem;
  const fs::path plugins = fs::path(home) / "plugins";
  std::error_code ec;
  // With ec, a path that cannot be examined gives false here instead of an exception.
  if (!fs::is_directory(plugins, ec)) {
    std::fprintf(stderr, "ravelin: %s: no plugins folder (the settings are kept in %s)\n", home.c_str(),
                 plugins.string().c_str());
    return 2;
  }
  engine::SettingsStore store(plugins.string());
  engine::FilterSettings settings;
  try {
    store.Load(settings);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "ravelin: test: cannot read the settings in %s: %s\n", plugins.string().c_str(),
                 ErrorText(e).c_str());
    return 1;
  }
  std::vector<Target> targets = Targets(settings, servers);
  if (targets.empty()) {
    std::fprintf(stderr, "ravelin: test: no blacklist server is configured (\"ravelin config add MailDNS ZONE\")\n");
    return 1;
  }

  // The DNS server and the time-out as the dialog has them.
  const engine::DnsServer server = engine::ChooseDnsServer(settings.PrimaryDNS, engine::SystemDnsServer());
  if (server.host.empty()) {
    engine::ServerVerdict none;
    none.kind = engine::ServerTestKind::NoDnsServer;
    std::fprintf(stderr, "ravelin: test: %s\n", none.Text().c_str());
    return 78;
  }
  const engine::SettingDef* timeoutSetting = engine::FindSetting("TimeoutInterval");
  const int timeout = static_cast<int>(timeoutSetting ? engine::DialogValue(*timeoutSetting, settings) : 5000);

  int failed = 0;
  bool reenabled = false;
  for (Target& target : targets) {
    std::printf("%s (%s%s): A %s via %s:%d, timeout %d ms\n", target.name.c_str(), target.listName,
                target.disabled ? ", disabled" : "", engine::TestPointName(target.zone).c_str(), server.host.c_str(),
                server.port, timeout);
    // Each server gets a new resolver, so what one test leaves in it does not reach the next.
    dns::TIdDNSResolver resolver;
    engine::AimServerTest(resolver, server, timeout);
    const auto start = std::chrono::steady_clock::now();
    const engine::ServerVerdict verdict = engine::RunServerTest(resolver, target.zone, target.list);
    const long long ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    // Every test point asked with its answer; the time of them all on the last.
    for (size_t p = 0; p < verdict.asked.size(); ++p) {
      // CR and LF each become a blank, so that the answer stays on one output line.
      std::string answer = support::Trim(support::TranslateChars(verdict.asked[p].second, "\r\n", "  "));
      // Only this exact text is reworded, to name the time-out in use; other answers are shown as
      // they came.
      if (answer == std::string("timed out: ") + dns::kTimedOutText)
        answer = "timed out, no answer within " + std::to_string(timeout) + " ms";
      std::printf("  answer    %s: %s", verdict.asked[p].first.c_str(), answer.c_str());
      if (p + 1 == verdict.asked.size()) std::printf(" (%lld ms)", ms);
      std::printf("\n");
    }
    if (!verdict.Passed()) ++failed;
    // The dialog's verdict, but for its "Disabling server.": this command
    // disables nothing, and says so once below.
    std::string text = verdict.Text();
    // Cut only at the very end: in "Failed. Disabling server." the sentence starts at 7 and is 18
    // long, 25 in all, which is the text's size, so "Failed." is left.
    if (const size_t at = text.rfind(kDisablingSentence);
        at != std::string::npos && at + std::strlen(kDisablingSentence) == text.size())
      text.erase(at);
    std::printf("  verdict   \"%s\"\n", text.c_str());
    if (verdict.Passed() && target.disabled && target.entries) {
      // The entry is rewritten in its own place, so the list keeps its order and the indexes of
      // later targets stay right.
      engine::ServerEntry entry((*target.entries)[target.index]);
      entry.Enable();
      (*target.entries)[target.index] = entry.Text();
      reenabled = true;
      std::printf("  enabled again in %s\n", target.listName);
    }
    if (verdict.Disables() && target.entries && !target.disabled)
      std::printf("  the dialog would disable it; it stays enabled here (\"ravelin config disable %s\" disables it)\n",
                  target.name.c_str());
  }
  if (reenabled) {
    // As the dialog's OK writes it.
    engine::FillAsTheDialog(settings);
    try {
      store.SaveAsDialogOk(settings);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "ravelin: test: cannot write the settings in %s: %s\n", plugins.string().c_str(),
                   ErrorText(e).c_str());
      return 1;
    }
  }
  // However many servers failed, the status is 1, so the count cannot run into the other statuses,
  // such as 2 for a missing folder.
  return failed ? 1 : 0;
}

}  // namespace ravelin
