/*
 * Holds the help texts that the command line prints. The main and check texts are literals fixed
 * at compile time, while the config text comes from a function, because part of it is made from
 * the settings table. The variables are inline, so all files that include this header share one
 * copy of each. The literals can be used at any time; kConfigUsage gets its value during static
 * initialisation, so another file's static initialiser must call ConfigUsageText() instead of
 * reading it.
 */
#pragma once
// The help texts of the command and its subcommands.

namespace ravelin {

// The adjacent literals are joined into one string, so each line needs its own \n, the last one
// included. The text is written with fputs, not as a printf format, so a percent sign in it would
// need no doubling.
inline constexpr const char* kMainUsage =
    "Usage: ravelin check [--home DIR] [--json] [--raw-text] PATH...\n"
    "       ravelin config [--home DIR] [set KEY VALUE | add LIST ENTRY | remove LIST ENTRY]\n"
    "       ravelin evaluate [--home DIR] --spam PATH... [--ham PATH...] [--list KIND:ZONE]...\n"
    "       ravelin help [COMMAND] | --version\n"
    "\n"
    "Tries the Ravelin spam-check plug-in (DNS blacklists) on mail as the Torvane\n"
    "mail filter runs it, and shows or edits its settings.\n"
    "\n"
    "Commands:\n"
    "  check    check message files, mbox files, Maildirs and folders of messages\n"
    "  config   show or change the settings and lists of a home folder\n"
    "  evaluate which blacklists catch labelled spam and spare ham, with figures\n"
    "           per list, their overlap and an HTML report\n"
    "  help     show the help of a command (\"ravelin help check\")\n"
    "\n"
    "All work on a home folder (--home DIR; default $RAVELIN_HOME, else the\n"
    "current folder) whose plugins/ folder holds the plug-in (Sconce.so) and its\n"
    "files: Sconce.ini, the list files, Sconce.stats and the logs Sconce.log and\n"
    "Sconce2.log. \"ravelin COMMAND --help\" describes a command.\n";

// Printed to standard output by both `ravelin check --help` and `ravelin help check`, with exit
// status 0. Unlike the config text, nothing here is derived from the code: the bounds 1 to 32767
// of --first-id are typed by hand, stand again in the test and the error message of Check in
// main.cpp, and have to be changed in all these places together.
inline constexpr const char* kCheckUsage =
    "Usage: ravelin check [--home DIR] [--json] [--raw-text] [--first-id N] PATH...\n"
    "\n"
    "Loads DIR/plugins/Sconce.so through its two exports, as the mail filter does,\n"
    "and checks every message of every PATH: IsSpamFunc_HDR with the header\n"
    "fields, then the body callback with the body; the plug-in closes each message\n"
    "itself (MessageDone). Its files in DIR/plugins are read and written as the\n"
    "plug-in does in the mail filter: settings, statistics, the logs.\n"
    "\n"
    "A PATH is a message file (RFC 5322), an mbox file (its first line starts with\n"
    "\"From \"), a Maildir (a folder with cur/ or new/: the files of cur/, then of\n"
    "new/) or a folder of message files. In folders, names starting with \".\" and\n"
    "sub-folders are left out and files are read in natural order (2 before 10).\n"
    "\n"
    "Options:\n"
    "  --home DIR   the home folder (default: $RAVELIN_HOME, else the current folder)\n"
    "  --json       one JSON object per message instead of a line; the summary as a\n"
    "               last object {\"summary\":{...}}\n"
    "  --raw-text   the host's plain-text service hands the body back unchanged,\n"
    "               as the Windows test host does; without it MIME parts are\n"
    "               decoded (GMime) and, where asked, HTML is rendered (gumbo)\n"
    "  --first-id N the message identifier of the first message (1 to 32767,\n"
    "               default 1); identifiers after 32767 start again at 1, since\n"
    "               the host services carry them in 16 bits\n"
    "  -h, --help   show this text\n"
    "\n"
    "Output: one line per message, fields separated by tabs:\n"
    "  VERDICT      spam or clean\n"
    "  PROBABILITY  the host's spam probability after the checks, two decimals\n"
    "  BY           header or body: the check that found the spam; - when clean\n"
    "  REASON       the reason the plug-in reported (\"192.0.2.7 in bl.example\"); -\n"
    "  MESSAGE      the file, with #N for the N-th message of an mbox\n"
    "then a summary: messages checked, spam by header, spam by body, clean,\n"
    "errors, time taken and messages per second (the checks alone, without loading\n"
    "the plug-in).\n"
    "With --json the fields are file, index (position in an mbox, or null), id (the\n"
    "message identifier handed to the plug-in, as its logs show it), verdict, by,\n"
    "probability, reason and notraining (true when the plug-in asked the host to\n"
    "keep the message out of its training area). Summary fields: checked,\n"
    "spam_header, spam_body, clean, errors, seconds, messages_per_second.\n"
    "\n"
    "Errors: a missing path, an unreadable file, a file that is not mail, an mbox\n"
    "message behind a broken \"From \" line, a message over 64 MiB: one line\n"
    "\"ravelin: MESSAGE: TEXT\" on standard error (with --json also an object\n"
    "{\"file\":...,\"index\":...,\"verdict\":\"error\",\"error\":TEXT} in the output),\n"
    "and the run goes on with the next message.\n"
    "A progress bar appears on standard error when it is a terminal and the run\n"
    "takes longer than a second; never otherwise.\n"
    "\n"
    "Exit status: 0 every message was checked (spam or not); 1 a path or a message\n"
    "failed; 2 wrong usage, no DIR/plugins folder, or the plug-in did not load.\n";

// `ravelin config --help`: its list of keys, bounds and defaults is made
// from the settings table (Usage.cpp).
const char* ConfigUsageText();
// Initialised by a call, so this is not a compile-time constant like the two texts above. The
// pointer leads into a string that ConfigUsageText owns: it must not be freed, and it stays valid
// until static objects are destroyed at exit. A program that includes this header has to link
// Usage.cpp even if it prints only the other texts.
inline const char* const kConfigUsage = ConfigUsageText();

}  // namespace ravelin
