// ravelin: the command-line checker. `ravelin check` runs mail through the
// real plug-in as the Torvane mail filter does; `ravelin config` shows and
// edits the settings and lists of a home folder.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/ravelin/CheckCommand.h"
#include "host/ravelin/ConfigCommand.h"
#include "host/ravelin/EvaluateCommand.h"
#include "host/ravelin/EvaluateUsage.h"
#include "host/ravelin/InitCommand.h"
#include "host/ravelin/TestCommand.h"
#include "scan/PublicSuffix.h"
#include "host/ravelin/Usage.h"

namespace {

using namespace ravelin;

// A usage error: one line that says what is wrong, and where to read more.
int UsageError(const std::string& text) {
  // The text goes to stderr, so what a script reads from stdout stays free of it. Callers return
  // the result directly and main passes it on, so a usage error ends the process with exit status
  // 2.
  std::fprintf(stderr, "ravelin: %s\nTry 'ravelin --help'\n", text.c_str());
  return 2;
}

// "-cr" stands for "-c -r": single-letter switches may be run together.
std::vector<std::string> SplitShortSwitches(const std::vector<std::string>& args, const std::string& letters) {
  // An argument is split only when each character after the dash is one of letters. With letters
  // "cr", "-rc" becomes "-r" and "-c", while "-rx" stays whole and Check then reports it, as
  // typed, as an unknown option.
  std::vector<std::string> out;
  bool optionsEnd = false;
  for (const std::string& arg : args) {
    // From here on arguments are copied as they stand, so a path such as "-cr" after "--" is not
    // split. The "--" itself is kept too, because Check has to see it.
    if (arg == "--") optionsEnd = true;
    if (!optionsEnd && arg.size() > 2 && arg[0] == '-' && arg[1] != '-' &&
        arg.find_first_not_of(letters, 1) == std::string::npos) {
      for (size_t i = 1; i < arg.size(); ++i) out.push_back(std::string("-") + arg[i]);
    } else {
      out.push_back(arg);
    }
  }
  return out;
}

// Gives the folder used when no --home is given. A variable that is set but empty counts as unset,
// so the result is never blank.
std::string DefaultHome() {
  const char* home = std::getenv("RAVELIN_HOME");
  return home && *home ? home : ".";
}

bool IsHelp(const std::string& arg) { return arg == "-h" || arg == "--help"; }

int Check(const std::vector<std::string>& given) {
  // Splitting comes first, so the loop below needs to know single switches only.
  const std::vector<std::string> args = SplitShortSwitches(given, "cr");
  CheckOptions options;
  options.home = DefaultHome();
  bool optionsEnd = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A lone "-" is a path, meaning standard input, and so is an empty argument. After "--"
    // everything is a path.
    if (optionsEnd || arg.empty() || arg[0] != '-' || arg == "-") {
      options.paths.push_back(arg);
    } else if (IsHelp(arg)) {
      // Help ends the run at once, so whatever follows it is not looked at. A bad option before it
      // is still reported first.
      std::fputs(kCheckUsage, stdout);
      return 0;
    } else if (arg == "--json") {
      options.json = true;
    } else if (arg == "--raw-text") {
      options.rawText = true;
    } else if (arg == "-c" || arg == "--exit-code") {
      options.exitCode = true;
    } else if (arg == "-r" || arg == "--recursive") {
      options.recursive = true;
    } else if (arg == "--no-summary") {
      options.summary = false;
    } else if (arg == "--home") {
      // Stepping i takes the next argument as the value whatever it looks like: "--home --json"
      // names a folder "--json".
      if (++i >= args.size()) return UsageError("--home needs a folder");
      options.home = args[i];
    } else if (arg.rfind("--home=", 0) == 0) {
      // 7 is the length of "--home=". Nothing after it gives a blank home, which is refused after
      // the loop.
      options.home = arg.substr(7);
    } else if (arg == "--first-id") {
      char* end = nullptr;
      const long id = ++i < args.size() ? std::strtol(args[i].c_str(), &end, 10) : 0;
      // The missing argument is tested first, since args[i] and end are valid only if there was
      // one. *end refuses trailing text: "12x" stops at "x". A number too large for long comes
      // back from strtol as its limit, so the range test refuses it too.
      if (i >= args.size() || args[i].empty() || *end || id < 1 || id > 32767)
        return UsageError("--first-id needs a number from 1 to 32767");
      options.firstId = static_cast<int32_t>(id);
    } else if (arg == "--jobs") {
      char* end = nullptr;
      const long jobs = ++i < args.size() ? std::strtol(args[i].c_str(), &end, 10) : 0;
      // Here 0 is a valid value, and strtol also gives 0 for an empty string, so only the test for
      // empty keeps "" from passing as "one per core".
      if (i >= args.size() || args[i].empty() || *end || jobs < 0 || jobs > kMaxCheckJobs)
        return UsageError("check: --jobs needs a number from 1 to " + std::to_string(kMaxCheckJobs) +
                          " (0: one per core)");
      options.jobs = static_cast<int>(jobs);
    } else if (arg == "--") {
      optionsEnd = true;
    } else {
      return UsageError("check: unknown option " + arg);
    }
  }
  // These checks wait until the loop is over, so that --help works without a path.
  if (options.paths.empty()) return UsageError("check: no PATH given");
  // Standard input is one stream and a second read would find it used up. A "-" given after "--"
  // counts as well.
  size_t standardInputs = 0;
  for (const std::string& path : options.paths) standardInputs += path == "-" ? 1 : 0;
  if (standardInputs > 1) return UsageError("check: \"-\" (standard input) may be given once");
  // DefaultHome never gives a blank, so this can only come from --home with an empty value.
  if (options.home.empty()) return UsageError("check: --home needs a folder");
  return RunCheck(options);
}

int Config(const std::vector<std::string>& args) {
  ConfigOptions options;
  options.home = DefaultHome();
  std::vector<std::string> words;
  bool optionsEnd = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Values may start with "-" (an entry "-x"), so options end at the action.
    if (optionsEnd || !words.empty() || arg.empty() || arg[0] != '-') {
      // Once the action is known, everything is a word, even "--" or "--home". "config show --home
      // x" therefore gives three words and fails the count below; --home has to stand before the
      // action.
      words.push_back(arg);
    } else if (IsHelp(arg)) {
      std::fputs(kConfigUsage, stdout);
      return 0;
    } else if (arg == "--home") {
      if (++i >= args.size()) return UsageError("--home needs a folder");
      options.home = args[i];
    } else if (arg.rfind("--home=", 0) == 0) {
      options.home = arg.substr(7);
    } else if (arg == "--") {
      optionsEnd = true;
    } else {
      return UsageError("config: unknown option " + arg);
    }
  }
  if (options.home.empty()) return UsageError("config: --home needs a folder");
  // Without words, options.action keeps the value ConfigOptions starts with.
  if (!words.empty()) {
    const std::string& action = words[0];
    // Only a help switch directly after the action, and last, asks for help. In "add LIST -h"
    // there are three words, so "-h" stays an entry.
    if (words.size() == 2 && IsHelp(words[1])) {
      std::fputs(kConfigUsage, stdout);
      return 0;
    }
    // The actions and the words each takes after its name.
    struct Action {
      const char* name;
      ConfigAction action;
      // At most 2, since only options.name and options.value take them up.
      size_t words;
      const char* needs;
    };
    static const Action kActions[] = {
        {"show", ConfigAction::Show, 0, ""},           {"set", ConfigAction::Set, 2, "KEY VALUE"},
        {"add", ConfigAction::Add, 2, "LIST ENTRY"},   {"remove", ConfigAction::Remove, 2, "LIST ENTRY"},
        {"enable", ConfigAction::Enable, 1, "SERVER"}, {"disable", ConfigAction::Disable, 1, "SERVER"},
        {"lint", ConfigAction::Lint, 0, ""},
    };
    const Action* found = nullptr;
    for (const Action& a : kActions)
      if (action == a.name) found = &a;
    // Kept out of the table because its second word is fixed, not a value to pass on.
    if (action == "stats") {
      if (words.size() != 2 || words[1] != "reset") return UsageError("config stats needs reset");
      options.action = ConfigAction::StatsReset;
    } else if (!found) {
      return UsageError("config: unknown action " + action);
    } else if (words.size() != found->words + 1) {
      return UsageError(found->words ? "config " + action + " needs " + found->needs
                                     : "config " + action + " takes nothing more");
    } else {
      options.action = found->action;
      // The count was checked above, so these indexes exist.
      if (found->words >= 1) options.name = words[1];
      if (found->words >= 2) options.value = words[2];
    }
  }
  return RunConfig(options);
}

int Init(const std::vector<std::string>& args) {
  std::vector<std::string> words;
  bool optionsEnd = false;
  for (const std::string& arg : args) {
    if (!optionsEnd && IsHelp(arg)) return std::fputs(kInitUsage, stdout), 0;
    if (!optionsEnd && arg == "--") {
      optionsEnd = true;
    } else if (!optionsEnd && !arg.empty() && arg[0] == '-') {
      return UsageError("init: unknown option " + arg);
    } else {
      words.push_back(arg);
    }
  }
  // An empty DIR, as an unset shell variable in quotes gives, is refused here.
  if (words.size() != 1 || words[0].empty()) return UsageError("init needs one DIR");
  return RunInit(words[0]);
}

int Test(const std::vector<std::string>& args) {
  std::string home = DefaultHome();
  std::vector<std::string> servers;
  bool optionsEnd = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (optionsEnd || arg.empty() || arg[0] != '-') {
      // No count is checked: the list may be empty and goes to RunTest as it is.
      servers.push_back(arg);
    } else if (IsHelp(arg)) {
      return std::fputs(kTestUsage, stdout), 0;
    } else if (arg == "--home") {
      if (++i >= args.size()) return UsageError("--home needs a folder");
      home = args[i];
    } else if (arg.rfind("--home=", 0) == 0) {
      home = arg.substr(7);
    } else if (arg == "--") {
      optionsEnd = true;
    } else {
      return UsageError("test: unknown option " + arg);
    }
  }
  if (home.empty()) return UsageError("test: --home needs a folder");
  return RunTest(home, servers);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return UsageError("no command given");
  // A copy, not a reference: the erase below moves the next argument into args[0].
  const std::string command = args[0];
  args.erase(args.begin());
  if (IsHelp(command)) {
    std::fputs(kMainUsage, stdout);
    return 0;
  }
  if (command == "--version" || command == "-V") {
    std::printf("ravelin %s\nPublic Suffix List %s\n", RAVELIN_VERSION_TEXT, scan::PublicSuffixListVersion());
    return 0;
  }
  if (command == "help") {
    if (args.empty()) {
      std::fputs(kMainUsage, stdout);
      return 0;
    }
    if (args[0] == "check") return std::fputs(kCheckUsage, stdout), 0;
    if (args[0] == "config") return std::fputs(kConfigUsage, stdout), 0;
    if (args[0] == "evaluate") return std::fputs(kEvaluateUsage, stdout), 0;
    if (args[0] == "init") return std::fputs(kInitUsage, stdout), 0;
    if (args[0] == "test") return std::fputs(kTestUsage, stdout), 0;
    return UsageError("help: unknown command " + args[0]);
  }
  if (command == "check") return Check(args);
  if (command == "init") return Init(args);
  if (command == "test") return Test(args);
  if (command == "config") return Config(args);
  // Evaluate gets its arguments unread, with the default home beside them.
  if (command == "evaluate") return Evaluate(args, DefaultHome());
  return UsageError("unknown command " + command);
}
