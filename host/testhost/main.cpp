// ravelin_testhost: plays the Torvane mail filter for the plug-in. It loads
// Sconce.dll / Sconce.so from a plugins folder through its two exports only,
// initialises it as the filter does, runs each message through the header
// and body callbacks and prints one tab-separated line per message.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "frame/Torvane_Plugin.h"
#include "host/common/FileReader.h"
#include "host/common/HostServices.h"
#include "host/common/MessageFile.h"
#include "host/common/MimeText.h"
#include "host/common/PluginSession.h"
#include "host/testhost/LayoutCheck.h"

using namespace hostcommon;
using namespace testhost;

namespace {

// Goes to standard output for --help, and to standard error after the message of a usage error.
const char kUsage[] =
    "Usage: ravelin_testhost [OPTIONS] PLUGINS_DIR [MESSAGE...]\n"
    "       ravelin_testhost --show-plain-text [--raw-text] MESSAGE...\n"
    "\n"
    "Loads the spam-check plug-in (Sconce.dll on Windows, Sconce.so elsewhere) from\n"
    "PLUGINS_DIR as the Torvane mail filter does: GetSpamCheckPluginInfo, SERV_INIT,\n"
    "SERV_LANGUAGECHANGED (9), InitFunc, then for each message file IsSpamFunc_HDR and\n"
    "the body callback of the information record, and FreeFunc at the end.\n"
    "\n"
    "Options:\n"
    "  --raw-text           SERV_GETPLAINTEXT answers its input unchanged (the Windows\n"
    "                       host always does; natively GMime and gumbo render it)\n"
    "  --translations FILE  SERV_TRANSLATESTRING answers from FILE, lines \"from=to\"\n"
    "                       (otherwise it answers the text unchanged)\n"
    "  --check-layout       check the information record byte by byte and every record\n"
    "                       the plug-in sends; prints a \"layout\" and a \"protocol\" line\n"
    "  --first-id N         message identifier of the first message (default 1)\n"
    "  --messages-from FILE the message files named in FILE, one path a line, after\n"
    "                       those on the command line (for more than fit on one)\n"
    "  --timing             print \"timing  messages=N  seconds=S\" at the end: the\n"
    "                       time of the message loop, without loading the plug-in\n"
    "  --show-plain-text    load no plug-in: print for each message what\n"
    "                       SERV_GETPLAINTEXT answers for its body, with the convert\n"
    "                       flag false and true (\\r \\n \\t \\\\ escaped), e.g.\n"
    "                       ravelin_testhost --show-plain-text MESSAGE...\n"
    "  -h, --help           show this text\n"
    "\n"
    "Output, one line per message, fields separated by tabs:\n"
    "  FILE  header=spam|clean  body=spam|clean|none  probability=P (%.2f)\n"
    "  reason=TEXT (from SERV_FOUNDSPAMWORDS, \" | \" between several)  notraining=yes|no\n"
    "A file that cannot be read or is not mail gives: FILE  error=TEXT\n"
    "\n"
    "Exit status: 0 when every message ran (and the checks passed), 1 when a message\n"
    "or a check failed, 2 when the plug-in could not be loaded or the usage is wrong.\n";

// The initial values are what runs when no option is given. messages gets the paths from the
// command line first, then those from the messagesFrom file, and is run in that order.
struct Options {
  bool rawText = false;
  bool showPlainText = false;
  bool checkLayout = false;
  bool timing = false;
  std::string messagesFrom;
  std::string translations;
  int32_t firstId = 1;
  std::string pluginsDir;
  std::vector<std::string> messages;
};

int UsageError(const std::string& text) {
  std::cerr << "ravelin_testhost: " << text << "\n\n" << kUsage;
  return 2;
}

// The whole message file in one read (FileReader); false with the error
// line's text.
bool ReadMessageFile(const std::string& path, std::string& text, std::string& error) {
  FileReader file;
  std::string reason;
  if (file.Open(path, reason)) {
    // A file that opens but fails while being read ends with the same text as one that does not
    // open; the detail in reason is not passed on. A file that is too large gets its own text.
    switch (ReadToEnd(file, text, kMaxMessageBytes, reason)) {
      case ReadOutcome::Whole: return true;
      case ReadOutcome::TooLarge:
        // Shifting by 20 turns bytes into whole MiB: 67108864 bytes would show as 64.
        error = "message larger than " + std::to_string(kMaxMessageBytes >> 20) + " MiB";
        return false;
      case ReadOutcome::Failed: break;
    }
  }
  error = "cannot read the file";
  return false;
}

// Swaps tabs and line ends for spaces, one for one, so that a text from the plug-in cannot add
// fields or lines to the tab-separated output. "a\r\nb" becomes "a", two spaces, "b".
std::string OneLine(std::string text) {
  for (char& c : text)
    if (c == '\t' || c == '\r' || c == '\n') c = ' ';
  return text;
}

std::string TwoDecimals(double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.2f", value);
  return buffer;
}

// Shows the low three bytes, highest first: 0x00010203 gives "1.2.3". The top byte is left out.
std::string Version(uint32_t v) {
  return std::to_string((v >> 16) & 0xFF) + "." + std::to_string((v >> 8) & 0xFF) + "." + std::to_string(v & 0xFF);
}

// The separator goes only between parts, so one part comes back unchanged and none gives an empty
// string.
std::string Join(const std::vector<std::string>& parts, const char* separator) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) out += (i ? separator : "") + parts[i];
  return out;
}

// Runs one message; false when it could not be read or is not mail.
// text and message: the buffers of the message before, whose room serves
// this one.
bool RunMessage(PluginSession& session, const std::string& path, int32_t id, std::string& text, MailMessage& message) {
  std::string error;
  // ParseMessage runs only if the file was read, and error holds the text of whichever step
  // failed. The error line goes to standard output, so a failed message still has its line among
  // the results.
  if (!ReadMessageFile(path, text, error) || !ParseMessage(text, message, error, false)) {
    std::cout << path << "\terror=" << error << "\n";
    return false;
  }
  // The body is given by its start within text rather than as a string of its own, so text must
  // stay unchanged until this call returns.
  const Verdict verdict = session.CheckBodyOfText(id, text, message.fields, message.bodyStart);
  // bodyChecked comes first: when the body callback was not run, bodySpam has no result to show
  // and the field reads "none".
  const char* body = !verdict.bodyChecked ? "none" : verdict.bodySpam ? "spam" : "clean";
  std::cout << path << "\theader=" << (verdict.headerSpam ? "spam" : "clean") << "\tbody=" << body
            << "\tprobability=" << TwoDecimals(verdict.probability)
            << "\treason=" << OneLine(Join(verdict.reasons, " | "))
            << "\tnotraining=" << (verdict.noTraining ? "yes" : "no") << "\n";
  return true;
}

// Keeps each answer on one output line. The backslash is doubled so that the result can be read
// back without doubt: a line feed gives \n, while a backslash followed by the letter n gives \\n.
std::string Escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\\': out += "\\\\"; break;
      default: out += c;
    }
  }
  return out;
}

// What SERV_GETPLAINTEXT answers for each message's body.
int ShowPlainText(const std::vector<std::string>& paths) {
  // One bad message sets the exit status to 1, but the ones after it are still shown.
  int status = 0;
  for (const std::string& path : paths) {
    std::string text, error;
    MailMessage message;
    if (!ReadMessageFile(path, text, error) || !ParseMessage(text, message, error)) {
      std::cout << path << "\terror=" << error << "\n";
      status = 1;
      continue;
    }
    // Makes this message the current one in the shared host state before PlainTextAnswer is asked
    // about its body. No plug-in is loaded here, so the same identifier 1 serves for every
    // message.
    State().BeginMessage(1, text, message.body);
    for (bool convert : {false, true})
      std::cout << path << "\tconvert=" << (convert ? "yes" : "no") << "\t"
                << Escaped(PlainTextAnswer(message.body, convert)) << "\n";
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  // Declared outside the loop because option reading stops at the first argument that is no
  // option, and the code below goes on from there. Whatever follows PLUGINS_DIR is therefore a
  // message path, even if it starts with "-".
  int i = 1;
  for (; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "-h" || arg == "--help") {
      std::cout << kUsage;
      return 0;
    } else if (arg == "--raw-text") {
      options.rawText = true;
    } else if (arg == "--show-plain-text") {
      options.showPlainText = true;
    } else if (arg == "--check-layout") {
      options.checkLayout = true;
    } else if (arg == "--translations") {
      if (++i >= argc) return UsageError("--translations needs a file");
      options.translations = argv[i];
    } else if (arg == "--timing") {
      options.timing = true;
    } else if (arg == "--messages-from") {
      if (++i >= argc) return UsageError("--messages-from needs a file");
      options.messagesFrom = argv[i];
    } else if (arg == "--first-id") {
      if (++i >= argc) return UsageError("--first-id needs a number");
      char* end = nullptr;
      const long value = std::strtol(argv[i], &end, 10);
      // 0 is allowed here, so an empty argument needs its own test: strtol reads it as 0 and
      // leaves end at the closing NUL. In "12x" end stops at the x, and the number is refused.
      if (!*argv[i] || *end || value < 0 || value > 0x7FFFFFFFL)
        return UsageError("--first-id needs a number 0..2147483647");
      options.firstId = static_cast<int32_t>(value);
    } else if (arg == "--") {
      // Steps over the "--" itself, so that i stands at the first argument after it.
      ++i;
      // A lone "-" is too short for this test and ends the options like any other word.
      break;
    } else if (arg.size() > 1 && arg[0] == '-') {
      return UsageError("unknown option " + arg);
    } else {
      break;
    }
  }
  // With --show-plain-text no folder is expected, and the first remaining word is already a
  // message.
  if (!options.showPlainText) {
    if (i >= argc) return UsageError("PLUGINS_DIR is missing");
    options.pluginsDir = argv[i++];
  }
  for (; i < argc; ++i) options.messages.push_back(argv[i]);
  if (!options.messagesFrom.empty()) {
    // Opened as binary, so the bytes arrive as stored on every platform; the \r of a list with
    // Windows line ends is taken off by hand below. Blank lines are skipped, and a last line
    // without a line end still counts.
    std::ifstream list(options.messagesFrom, std::ios::binary);
    if (!list) return UsageError("cannot read " + options.messagesFrom);
    for (std::string line; std::getline(list, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!line.empty()) options.messages.push_back(line);
    }
  }

  UseBinaryOutput();
  // The settings go into the shared state before the plug-in is loaded, so they hold from the
  // first service call it makes. A translations file that cannot be loaded ends the run before
  // that.
  HostState& state = State();
  state.rawText = options.rawText;
  if (!options.translations.empty()) {
    std::string error;
    if (!LoadTranslations(options.translations, state.translations, error)) return UsageError(error);
  }

  if (options.showPlainText) {
    StartMimeLibrary();
    // The result is kept in a variable so that StopMimeLibrary runs before the return.
    const int result = ShowPlainText(options.messages);
    StopMimeLibrary();
    return result;
  }
  int status = 0;
  {
    // Lives in a block of its own: its destructor has run before the protocol line below is
    // printed, so problems recorded while the session closes are counted too. state and status are
    // declared outside because they are needed after it.
    PluginSession session;
    std::string error;
    if (!session.Load(options.pluginsDir, error)) {
      std::cout << "error\t" << OneLine(error) << "\n";
      return 2;
    }
    if (options.checkLayout) {
      // Done after Load, which provides the record, and before Start. A bad layout sets the exit
      // status to 1 but does not stop the run, so the messages are still tried.
      const LayoutReport report = CheckLayout(session.Info(), session.Library());
      if (report.problems.empty()) {
        std::cout << "layout\tok\tname=" << OneLine(report.name) << "\tauthor=" << OneLine(report.author)
                  << "\tversion=" << Version(report.version) << "\thostversion=" << Version(report.hostVersion)
                  << "\tmode=" << (report.scannedMode ? "scanned" : "normal") << "\n";
      } else {
        std::cout << "layout\tFAIL\t" << OneLine(Join(report.problems, "; ")) << "\n";
        status = 1;
      }
    }
    if (!session.Start(options.rawText, error)) {
      std::cout << "error\t" << OneLine(error) << "\n";
      return 2;
    }
    // Only a warning: another answer changes neither the exit status nor the run.
    if (session.InitAnswer() != 1) std::cerr << "ravelin_testhost: SERV_INIT was not answered 1\n";
    if (!session.LanguageFile().empty())
      std::cerr << "ravelin_testhost: language file " << session.LanguageFile() << "\n";

    int32_t id = options.firstId;
    // Taken after Load and Start, so their time stays out. Reading the files and printing the
    // result lines fall within the measured time.
    const auto start = std::chrono::steady_clock::now();
    size_t checked = 0;
    std::string text;
    MailMessage parsed;
    for (const std::string& message : options.messages) {
      // Only messages that reach the plug-in take an identifier.
      if (!RunMessage(session, message, id, text, parsed)) {
        // The identifier is left as it was, so with --first-id 5 and an unreadable second file,
        // the first message gets 5 and the third gets 6.
        status = 1;
        continue;
      }
      ++checked;
      // Stops at the largest 32-bit value, since going past it would overflow the signed type. Any
      // messages after that share the identifier 2147483647.
      if (id < 0x7FFFFFFF) ++id;
    }
    if (options.timing) {
      const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      // The count covers only messages that ran, while the seconds also include the time spent on
      // files that failed.
      std::cout << "timing\tmessages=" << checked << "\tseconds=" << seconds << "\n";
    }
  }
  if (options.checkLayout) {
    if (state.protocolErrorCount == 0) {
      std::cout << "protocol\tok\n";
    } else {
      std::cout << "protocol\tFAIL\t" << state.protocolErrorCount
                << " problems: " << OneLine(Join(state.protocolErrors, "; ")) << "\n";
      // Protocol problems fail the run only when --check-layout was given; without it they are not
      // reported here.
      status = 1;
    }
  }
  return status;
}
