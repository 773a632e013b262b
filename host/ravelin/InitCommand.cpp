/*
 * Sets up a home folder in steps that each look first whether their file is there: the plug-in
 * library, the IP exception list, the settings file. RunInit makes the folder, copies the library
 * that FindPluginLibrary locates, and writes the list before the settings, because loading the
 * settings picks up the list. The first failure ends the run through Fail; files made until then
 * stay, and a later run keeps them and goes on from there.
 */
#include "host/ravelin/InitCommand.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <system_error>

#include "engine/SettingsModel.h"
#include "engine/SettingsStore.h"
#include "host/common/PluginLibrary.h"
#include "host/ravelin/DefaultIpExclude.h"
#include "platform/Files.h"

namespace ravelin {

namespace fs = std::filesystem;

namespace {

int Fail(const std::string& text) {
  std::fprintf(stderr, "ravelin: init: %s\n", text.c_str());
  return 1;
}

// The settings every key's default gives, as the dialog would write them.
void SetDefaults(engine::FilterSettings& settings) {
  // Text settings are skipped, so what Load put in them stays; RunInit therefore calls this
  // between Load and Save.
  for (const engine::SettingDef& setting : engine::MainSettings())
    if (setting.kind != engine::SettingKind::Text) setting.set(settings, setting.defaultValue);
}

}  // namespace

std::string FindPluginLibrary() {
  const std::string name = hostcommon::PluginLibrary::FileName();
  // A set, non-empty variable wins and is returned untested; a wrong path shows only when RunInit
  // copies from it.
  if (const char* given = std::getenv("RAVELIN_PLUGIN"); given && *given) return given;
  std::error_code ec;
  // The link names the running program's own file, so the search depends neither on the current
  // folder nor on how the program was called.
  const fs::path program = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return std::string();
  const fs::path folder = program.parent_path();
  for (const fs::path& candidate : {folder / "plugins" / name, folder / ".." / "lib" / "ravelin" / "plugins" / name})
    if (fs::is_regular_file(candidate, ec)) return fs::weakly_canonical(candidate, ec).string();
  return std::string();
}

int RunInit(const std::string& home) {
  const fs::path plugins = fs::path(home) / "plugins";
  std::error_code ec;
  // A folder that exists already is no error, so init can run again on the same home.
  fs::create_directories(plugins, ec);
  if (ec) return Fail("cannot make " + plugins.string() + ": " + ec.message());

  const fs::path library = plugins / hostcommon::PluginLibrary::FileName();
  const auto report = [](const char* what, const fs::path& path, bool made) {
    std::printf("%s %s%s\n", made ? "made" : "kept", path.string().c_str(), made ? "" : what);
  };
  if (!fs::exists(library, ec)) {
    const std::string source = FindPluginLibrary();
    if (source.empty())
      return Fail("the plug-in " + hostcommon::PluginLibrary::FileName() +
                  " is neither beside this program nor installed; set RAVELIN_PLUGIN to its path");
    fs::copy_file(source, library, ec);
    if (ec) return Fail("cannot copy " + source + " to " + library.string() + ": " + ec.message());
    report("", library, true);
  } else {
    report(" (there already)", library, false);
  }

  // What the calls below throw ends like the ec failures above: one line on stderr and exit code
  // 1.
  try {
    const fs::path exclude = plugins / engine::kExcludeIpsFileName;
    if (!fs::exists(exclude, ec)) {
      platform::WriteFileAtomic(exclude.string(), kDefaultIpExclude);
      report("", exclude, true);
    } else {
      report(" (there already)", exclude, false);
    }
    const fs::path ini = plugins / engine::kSettingsFileName;
    if (!fs::exists(ini, ec)) {
      engine::SettingsStore store(plugins.string());
      engine::FilterSettings settings;
      store.Load(settings);  // the lists as they are (the IP exceptions just written), so Save keeps them
      SetDefaults(settings);
      store.Save(settings);
      report("", ini, true);
    } else {
      report(" (there already)", ini, false);
    }
  } catch (const std::exception& e) {
    return Fail(e.what());
  }
  std::printf(
      "\nNext: add a blacklist you may use, test it, check mail:\n"
      "  ravelin config --home %s add MailDNS ZONE\n"
      "  ravelin test --home %s\n"
      "  ravelin check --home %s ~/Maildir\n",
      home.c_str(), home.c_str(), home.c_str());
  return 0;
}

}  // namespace ravelin
