/*
 * Sends one test query for each chosen blacklist server, prints the answer with the dialog's
 * verdict, and enables disabled servers that answer. RunTest loads the settings from the plugins
 * folder under home, Targets picks the entries to test, and one DNS server and timeout are chosen
 * for all of them. The targets refer back into the loaded settings, so a success edits those in
 * place. They are saved once, after the last query, and only if an entry was enabled again.
 */
#include "host/ravelin/TestCommand.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <system_error>

#include "dns/IPHelper.h"
#include "dns/IdDNSResolver.h"
#include "dns/ResolveFailure.h"
#include "engine/Sconce.h"
#include "engine/SettingsModel.h"
#include "engine/SettingsStore.h"
#include "support/ErrorText.h"
#include "support/TextUtils.h"

namespace ravelin {

namespace {

// Which page of the dialog tests the server: the two tell a timeout apart
// differently.
enum class Page { IpBlacklists, UrlBlacklists };

// list and index lead back to the entry in the settings, so the settings must outlive the target
// and no entry may be inserted or removed before the target is used.
struct Target {
  std::string name;  // the zone
  Page page = Page::IpBlacklists;
  std::vector<std::string>* list = nullptr;  // the entry's list, or null
  size_t index = 0;
  bool disabled = false;
  const char* listName = "not in a list";
};

using support::ErrorText;

// The dialog's verdict for an error text: the IP page takes a timeout and a
// server host that is not found as a timeout, the URL page only a timeout.
std::string FailureVerdict(Page page, const std::string& error) {
  // The same host-not-found error thus reads as a timeout for an entry of MailDNS and as "An error
  // occurred: ..." for one of DomainDNS. The text is only the dialog's wording: nothing is
  // disabled here.
  const dns::ResolveFailure failure = dns::ClassifyResolveError(error);
  const bool timeout = failure == dns::ResolveFailure::TimedOut ||
                       (page == Page::IpBlacklists && failure == dns::ResolveFailure::HostNotFound);
  return timeout ? "Connection timed out or server not found. Disabling server." : "An error occurred: " + error;
}

// Without names, the entries of both lists are taken, IP servers first. With names, the targets
// follow the order of the names; a name found in both lists gives two targets, one per page, and a
// name given twice is tested twice.
std::vector<Target> Targets(engine::FilterSettings& settings, const std::vector<std::string>& names) {
  std::vector<Target> targets;
  const auto add = [&](std::vector<std::string>& list, Page page, const char* listName, const std::string* only) {
    bool found = false;
    for (size_t i = 0; i < list.size(); ++i) {
      const std::string name = engine::ServerName(list[i]);
      // A null only accepts every entry that has a name; entries without one are skipped in either
      // case.
      if (name.empty() || (only && !support::SameText(name, support::Trim(*only)))) continue;
      targets.push_back(Target{name, page, &list, i, support::Contains(list[i], engine::kDisabledWord), listName});
      found = true;
    }
    return found;
  };
  if (names.empty()) {
    add(settings.IpServers, Page::IpBlacklists, "MailDNS", nullptr);
    add(settings.DomainServers, Page::UrlBlacklists, "DomainDNS", nullptr);
    return targets;
  }
  for (const std::string& name : names) {
    const bool inIp = add(settings.IpServers, Page::IpBlacklists, "MailDNS", &name);
    const bool inDomain = add(settings.DomainServers, Page::UrlBlacklists, "DomainDNS", &name);
    // A name in neither list is still tested, with a null list, so there is no entry to enable,
    // and with the IP page's verdict.
    if (!inIp && !inDomain) targets.push_back(Target{support::Trim(name)});
  }
  return targets;
}

}  // namespace

// Returns 0 when every server answered, 1 when a query failed, no server is configured or the
// settings could not be read or written, 2 without a plugins folder, and 78 without a DNS server.
int RunTest(const std::string& home, const std::vector<std::string>& servers) {
  namespace fs = std::filesystem;
  const fs::path plugins = fs::path(home) / "plugins";
  std::error_code ec;
  // The overload with ec does not throw; a path that cannot be examined counts as no folder.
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

  // The DNS server as the dialog chooses it: PrimaryDNS when not blank,
  // else the system's first.
  std::string host = support::Trim(settings.PrimaryDNS);
  int port = 53;
  if (host.empty()) {
    dns::TNetworkParams params;
    // Zero means success, and the count is checked before the first server is taken. The system's
    // server is asked on port 53, as port is not touched in this branch.
    if (dns::ReadNetworkParams(params) == 0 && params.DnsServerCount > 0) host = params.DnsServers[0];
  } else {
    engine::SplitDnsServer(host, host, port);
  }
  if (host.empty()) {
    std::fprintf(stderr, "ravelin: test: No primary DNS server found. Is your system connected to the Internet?\n");
    return 78;
  }
  const engine::SettingDef* timeoutSetting = engine::FindSetting("TimeoutInterval");
  // 5000 ms serves only when no setting of that name is defined.
  const int timeout = static_cast<int>(timeoutSetting ? engine::DialogValue(*timeoutSetting, settings) : 5000);

  int failed = 0;
  bool reenabled = false;
  for (Target& target : targets) {
    const std::string name = "2.0.0.127." + target.name;
    std::printf("%s (%s%s): A %s via %s:%d, timeout %d ms\n", target.name.c_str(), target.listName,
                target.disabled ? ", disabled" : "", name.c_str(), host.c_str(), port, timeout);
    // A new resolver for each target, so that no records or state of the previous query can show
    // up in this answer.
    dns::TIdDNSResolver resolver;
    resolver.Host = host;
    resolver.Port = port;
    resolver.ReceiveTimeout = timeout;
    resolver.QueryRecords = dns::TQueryType{dns::qtA};
    resolver.QueryResult.Clear();
    const auto start = std::chrono::steady_clock::now();
    std::string error;
    // A failed query must not end the run: its text is kept for the verdict, and the loop goes on
    // to the next server.
    try {
      resolver.Resolve(name);
    } catch (const std::exception& e) {
      error = ErrorText(e);
    }
    const long long ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    // Success means that Resolve returned, whatever it found: an answer without A records prints
    // "no records" and still counts as a working server.
    if (error.empty()) {
      std::string answer;
      // Records of other types, such as a CNAME before the address, fail the cast and are left
      // out; several addresses are joined by blanks.
      for (const auto& record : resolver.QueryResult)
        if (const auto* a = dynamic_cast<const dns::TARecord*>(record.get()))
          answer += (answer.empty() ? "" : " ") + a->IPAddress;
      std::printf("  answer    %s (%lld ms)\n", answer.empty() ? "no records" : answer.c_str(), ms);
      std::printf("  verdict   \"Server connection successful.\"\n");
      // The whole entry is replaced by the bare zone name, which removes the disabled mark. This
      // changes only the settings in memory until the save after the loop.
      if (target.disabled && target.list) {
        (*target.list)[target.index] = target.name;
        reenabled = true;
        std::printf("  enabled again in %s\n", target.listName);
      }
    } else {
      ++failed;
      // Line breaks in the error become blanks, so that the answer stays on one line.
      std::printf("  answer    none: %s (%lld ms)\n",
                  support::Trim(support::TranslateChars(error, "\r\n", "  ")).c_str(), ms);
      std::printf("  verdict   \"%s\"\n", FailureVerdict(target.page, error).c_str());
      if (target.list && !target.disabled)
        std::printf("  (not disabled here: \"ravelin config disable %s\" does that)\n", target.name.c_str());
    }
  }
  // Without a change the settings file is not written at all. Before saving, each setting that is
  // not text is set to its DialogValue; of the texts, only PrimaryDNS is trimmed here.
  if (reenabled) {
    // As the dialog's OK writes it.
    for (const engine::SettingDef& setting : engine::MainSettings())
      if (setting.kind != engine::SettingKind::Text) setting.set(settings, engine::DialogValue(setting, settings));
    settings.PrimaryDNS = support::Trim(settings.PrimaryDNS);
    try {
      store.Save(settings);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "ravelin: test: cannot write the settings in %s: %s\n", plugins.string().c_str(),
                   ErrorText(e).c_str());
      return 1;
    }
  }
  // Servers enabled again are already saved at this point, even if others failed and the status is
  // 1.
  return failed ? 1 : 0;
}

}  // namespace ravelin
