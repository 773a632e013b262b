#pragma once
// `ravelin config lint`: what in a home's settings would make the plug-in
// do something else than the user meant, read without changing any file
// (and without starting the plug-in): a settings file that cannot be read
// or holds lines that are no setting, unknown sections and keys (a
// misspelled "[Mian]" is silently ignored by the plug-in), values that are
// not numbers or lie outside their bounds, a PrimaryDNS that does not
// parse, and no blacklist to ask (none configured, every one disabled: an
// error; the look-ups switched off: a warning). `ravelin check` runs it
// first and shows the findings as warnings; an error there stops the check.
#include <string>
#include <vector>

namespace ravelin {

struct LintFinding {
  bool error = false;  // the check cannot give a meaningful answer
  std::string file;    // "Sconce.ini", ...
  size_t line = 0;     // 1-based; 0 for the file as a whole
  std::string text;
  // An error because no message would be looked up at all (not because the
  // look-ups would follow settings other than those written).
  bool noLookups = false;
};

std::vector<LintFinding> LintHome(const std::string& pluginsDir);

// "Sconce.ini:12: unknown key ..." ("error: " before the text of an error).
std::string FormatFinding(const LintFinding& finding);

}  // namespace ravelin
