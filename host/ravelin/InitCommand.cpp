#include "host/ravelin/InitCommand.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string>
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

// The lines of text ended by CR LF, as the plug-in writes its lists (the
// default list reaches the program with bare LFs).
std::string WithCrLf(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
    out += text[i];
  }
  return out;
}

// A Sconce.ini with the defaults, made as the dialog writes it in a folder
// of its own and moved into place, so that the list files that are there
// already stay as they are (the settings store would write them in its own
// form).
void WriteDefaultSettings(const fs::path& plugins, const fs::path& ini) {
  std::string scratch = (plugins / ".ravelin-init-XXXXXX").string();
  if (!mkdtemp(scratch.data())) throw std::runtime_error("cannot make a folder in " + plugins.string());
  std::error_code ec;
  try {
    engine::SettingsStore store(scratch);
    engine::FilterSettings settings;
    store.Load(settings);
    SetDefaults(settings);
    store.Save(settings);
    fs::rename(fs::path(scratch) / engine::kSettingsFileName, ini);
  } catch (...) {
    fs::remove_all(scratch, ec);
    throw;
  }
  fs::remove_all(scratch, ec);
}

bool SameContent(const fs::path& a, const fs::path& b) {
  std::string x, y;
  return platform::ReadWholeFile(a.string(), x) && platform::ReadWholeFile(b.string(), y) && x == y;
}

// True when installed is a plug-in file other than the home's, changed after
// it and with other content: the home's copy is from an older build.
bool IsNewerPlugin(const std::string& installed, const fs::path& home) {
  std::error_code ec;
  if (installed.empty() || fs::is_symlink(home, ec) || fs::equivalent(installed, home, ec)) return false;
  const auto installedTime = fs::last_write_time(installed, ec);
  if (ec) return false;
  const auto homeTime = fs::last_write_time(home, ec);
  if (ec || installedTime <= homeTime) return false;
  const auto installedSize = fs::file_size(installed, ec);
  if (ec) return false;
  const auto homeSize = fs::file_size(home, ec);
  return ec || installedSize != homeSize || !SameContent(installed, home);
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
  } else if (const std::string source = FindPluginLibrary(); IsNewerPlugin(source, library)) {
    // After an upgrade: the home runs the plug-in that was installed.
    try {
      std::string content;
      if (!platform::ReadWholeFile(source, content)) throw std::runtime_error("cannot read " + source);
      platform::WriteFileAtomic(library.string(), content);
    } catch (const std::exception& e) {
      return Fail("cannot update " + library.string() + ": " + e.what());
    }
    std::printf("updated %s (the installed plug-in %s is newer)\n", library.string().c_str(), source.c_str());
  } else {
    report(" (there already)", library, false);
  }

  try {
    const fs::path exclude = plugins / engine::kExcludeIpsFileName;
    if (!fs::exists(exclude, ec)) {
      platform::WriteFileAtomic(exclude.string(), WithCrLf(kDefaultIpExclude));
      report("", exclude, true);
    } else {
      report(" (there already)", exclude, false);
    }
    const fs::path ini = plugins / engine::kSettingsFileName;
    if (!fs::exists(ini, ec)) {
      WriteDefaultSettings(plugins, ini);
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
