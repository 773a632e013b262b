// `ravelin check` runs the real Sconce.so from a home folder's plugins
// folder: message files, mbox files, Maildirs and folders of messages, the
// line and JSON output, the summary, the errors a user can make, and the
// progress bar that only a terminal gets.
#include "scan/PublicSuffix.h"
#include "tests/integration/cli_Support.h"
#include "tests/testlib/ChildProcess.h"

namespace {

using namespace clitest;
using testlib::BuildFile;
using testlib::Lines;
using testlib::Quoted;
using testlib::ReadText;
namespace fs = std::filesystem;

// Paths are taken in the order of the command line, and within a folder the order comes from the
// names. The files are written out of that order (cur2 before cur1, 10 before 2), so neither
// creation order nor plain text sorting, which puts "10" before "2", gives the expected list.
TEST_F(CliCheck, MessageFileMboxMaildirAndFolderAreCheckedInOrder) {
  const std::string file = Write("one.eml", Mail("one"));
  // Mail() ends with a line break, so the extra "\n" makes the blank line that stands before a
  // separator. The last message has none, which shows that the end of the file closes a message as
  // well.
  const std::string mbox = Write("box.mbox", std::string(kFromLine) + "\n" + Mail("m1") + "\n" + kFromLine + "\n" +
                                                 Mail("m2") + "\n" + kFromLine + "\n" + Mail("m3"));
  // A Maildir: cur/ before new/, tmp/ and names starting with "." left out.
  Write("Maildir/cur/1700000002.M2.host:2,S", Mail("cur2"));
  Write("Maildir/cur/1700000001.M1.host:2,S", Mail("cur1"));
  Write("Maildir/new/1700000003.M3.host", Mail("new"));
  Write("Maildir/tmp/1700000004.M4.host", Mail("tmp"));
  Write("Maildir/cur/.hidden", Mail("hidden"));
  // A folder of message files (MH style) in natural order; sub-folders are
  // not entered.
  Write("mh/10", Mail("ten"));
  Write("mh/2", Mail("two"));
  Write("mh/1", Mail("one"));
  Write("mh/sub/3", Mail("three"));

  const Outcome run =
      Check(Quoted(file) + " " + Quoted(mbox) + " " + Quoted(Path("Maildir")) + " " + Quoted(Path("mh")));
  EXPECT_EQ(run.status, 0) << run.rawErr;
  EXPECT_TRUE(Diagnostics(run).empty()) << run.rawErr;
  // An mbox message is named by its file and "#" with its number from 1; a message with a file of
  // its own is named by its path alone. The hidden file, the one in tmp/ and mh/sub/3 must not
  // appear, and since whole vectors are compared, one extra line fails the test.
  const std::vector<std::string> expected = {
      Clean(file),
      Clean(mbox + "#1"),
      Clean(mbox + "#2"),
      Clean(mbox + "#3"),
      Clean(Path("Maildir/cur/1700000001.M1.host:2,S")),
      Clean(Path("Maildir/cur/1700000002.M2.host:2,S")),
      Clean(Path("Maildir/new/1700000003.M3.host")),
      Clean(Path("mh/1")),
      Clean(Path("mh/2")),
      Clean(Path("mh/10")),
  };
  EXPECT_EQ(MessageLines(run), expected);
  // The total is 1 single file + 3 from the mbox + 3 from the Maildir + 3 from mh = 10. HasLine
  // compares whole lines, so the padding between label and number is part of what is checked.
  for (const char* line : {"messages checked  10", "spam by header    0", "spam by body      0", "clean             10",
                           "errors            0"})
    EXPECT_TRUE(HasLine(run.err, line)) << line;
}

// A record's message field given back: "FILE#N" is the N-th message of an
// mbox alone, recorded under the same name; a file of the whole name is
// read as itself.
TEST_F(CliCheck, AnMboxMessageIsNamedAsItsRecordNamesIt) {
  const std::string mbox = Write("box.mbox", std::string(kFromLine) + "\n" + Mail("m1") + "\n" + kFromLine + "\n" +
                                                 Mail("m2") + "\n" + kFromLine + "\n" + Mail("m3"));
  const std::string file = Write("one.eml", Mail("one"));
  const std::string literal = Write("odd#2", Mail("odd"));

  Outcome run = Check(Quoted(mbox + "#2") + " " + Quoted(literal) + " " + Quoted(mbox + "#3"));
  EXPECT_EQ(run.status, 0) << run.rawErr;
  EXPECT_EQ(MessageLines(run), (std::vector<std::string>{Clean(mbox + "#2"), Clean(literal), Clean(mbox + "#3")}));

  run = Check("--json " + Quoted(mbox + "#1"));
  ASSERT_FALSE(run.out.empty());
  EXPECT_EQ(run.out[0].rfind("{\"file\":\"" + mbox + "\",\"index\":1,", 0), 0u) << run.out[0];

  run = Check(Quoted(mbox + "#4") + " " + Quoted(file + "#1") + " " + Quoted(mbox + "#0"));
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(run.out.empty());
  EXPECT_EQ(Diagnostics(run), (std::vector<std::string>{
                                  "ravelin: " + mbox + "#4: no such message: the mbox holds 3 messages",
                                  "ravelin: " + file + "#1: not an mbox, so it has no message 1",
                                  "ravelin: " + mbox + "#0: no such file or folder",
                              }));
}

// What the plug-in receives from an mbox: the blank line before a separator
// is not part of the message, and ">From " lines lose one ">". The frame log
// at level 4 records every body text that IsSpamFunc got.
TEST_F(CliCheck, MboxMessagesReachThePluginUnquoted) {
  // This replaces the settings file that SetUp wrote, so the quiet settings have to be repeated in
  // front of the logging section. It must happen before the command runs, as the plug-in reads its
  // settings in that process.
  Write("home/plugins/Sconce.ini", std::string(kQuietSettings) + "[Settings]\r\nlogging=4\r\n");
  // "From mid-line" follows a line of text, not a blank one, and therefore stays in the body
  // instead of being reported as a broken separator. The first message uses bare line feeds and
  // the second CRLF, separator included, so both line endings pass through the reader in one file.
  const std::string mbox =
      Write("quoted.mbox", std::string(kFromLine) +
                               "\nSubject: a\n\nfirst\n>From the start\n>>From deeper\nFrom mid-line\n\n" + kFromLine +
                               "\r\nSubject: b\r\n\r\nsecond\r\n\r\n");
  const Outcome run = Check(Quoted(mbox));
  EXPECT_EQ(run.status, 0) << run.rawErr;
  const std::vector<std::string> log = Lines(ReadText((fs::path(home_) / "plugins" / "Sconce.log").string()));
  // Collects the log lines between the entry "IsSpamFunc(id=N)" and the line that starts with
  // "IsSpamFunc(id=N) ends". The opening line is compared whole, so the closing line cannot be
  // taken for it, and the parenthesis after the number keeps id 1 apart from id 10. An id that was
  // not logged gives an empty vector.
  const auto bodyOf = [&](int id) {
    std::vector<std::string> body;
    bool in = false;
    for (const std::string& line : log) {
      if (line == "IsSpamFunc(id=" + std::to_string(id) + ")") {
        in = true;
      } else if (in && line.rfind("IsSpamFunc(id=" + std::to_string(id) + ") ends", 0) == 0) {
        break;
      } else if (in) {
        body.push_back(line);
      }
    }
    return body;
  };
  // The log ends each entry with a line break of its own: hence the last "".
  EXPECT_EQ(bodyOf(1), (std::vector<std::string>{"first", "From the start", ">From deeper", "From mid-line", ""}));
  // The text of this message ends in "second\r\n\r\n" at the end of the file. The blank line is
  // dropped there too, though no separator follows it; the one "" left is the log's own.
  EXPECT_EQ(bodyOf(2), (std::vector<std::string>{"second", ""}));
}

// Puts one "From " line after a blank line between two good messages. A valid line starts message
// #2. A broken one still ends message #1 and takes number 2, but is reported as an error, so its
// text is neither joined to #1 nor checked.
TEST_F(CliCheck, FromLinesThatSeparateAndBrokenOnes) {
  struct Case {
    const char* line;
    bool valid;
  };
  const Case cases[] = {
      {"From MAILER-DAEMON Fri Jul  8 12:08:34 2011", true},
      {"From user@example.com Sat Jan  3 01:05:34 1996", true},
      {"From - Mon Jan 1 00:00:00 2001", true},  // Thunderbird
      {"From foo@example.org Mon Jan  1 00:00:00 +0000 2001", true},
      {"From foo Wed Dec 31 16:00 1969 -0800", true},
      {"From foo@example.org Mon Jan  1 00:00:00 2001\r", true},
      {"From ", false},
      {"From someone", false},
      {"From the desk of the president", false},
      {"From a@example.org Mon Jan 1 2001", false},      // no time of day
      {"From a@example.org Mon Jan 1 12:00:00", false},  // no year
      {"From a@example.org Mon Jan 1 1:2:3 2001", false},
  };
  for (const Case& c : cases) {
    const std::string mbox =
        Write("case.mbox", std::string(kFromLine) + "\n" + Mail("a") + "\n" + c.line + "\n" + Mail("b"));
    const Outcome run = Check(Quoted(mbox));
    if (c.valid) {
      EXPECT_EQ(run.status, 0) << c.line;
      EXPECT_EQ(MessageLines(run), (std::vector<std::string>{Clean(mbox + "#1"), Clean(mbox + "#2")})) << c.line;
      EXPECT_TRUE(Diagnostics(run).empty()) << c.line << "\n" << run.rawErr;
    } else {
      EXPECT_EQ(run.status, 1) << c.line;
      EXPECT_EQ(MessageLines(run), (std::vector<std::string>{Clean(mbox + "#1")})) << c.line;
      // An assertion that ends the test, because the next line reads element 0, which does not
      // exist when no diagnostic was printed.
      ASSERT_EQ(Diagnostics(run).size(), 1u) << c.line;
      // rfind with position 0 tests for a prefix. The comparison stops after "From" because the
      // rest of the quoted line differs from case to case.
      EXPECT_EQ(Diagnostics(run)[0].rfind("ravelin: " + mbox + "#2: broken \"From \" line (line 8): From", 0), 0u)
          << run.rawErr;
    }
  }
}

// One run over six inputs that fail, each in its own way, and a good file at the end. The good
// file comes last so that its line proves the run went on after the failures; the exit status is 1
// even though some messages were checked.
TEST_F(CliCheck, ErrorsNameTheFileAndTheRunGoesOn) {
  const std::string good = Write("good.eml", Mail("good"));
  const std::string notMail = Write("notes.txt", "just some notes\nno header here\n");
  const std::string empty = Write("empty.eml", "");
  const std::string broken = Write("broken.mbox", std::string(kFromLine) + "\n" + Mail("a") + "\nFrom nowhere\n" +
                                                      Mail("b") + "\n" + kFromLine + "\n" + Mail("c"));
  const std::string onlyFrom = Write("only-from.mbox", std::string(kFromLine) + "\n");
  const std::string fifo = Path("pipe");
  // Opening a pipe for reading waits until somebody writes to it, and nobody does here. The
  // command has to refuse it by its kind before opening it, or this test would hang.
  ASSERT_EQ(std::system(("mkfifo " + Quoted(fifo)).c_str()), 0);
  const std::string missing = Path("no-such-file.eml");

  const Outcome run = Check(Quoted(missing) + " " + Quoted(notMail) + " " + Quoted(empty) + " " + Quoted(fifo) + " " +
                            Quoted(broken) + " " + Quoted(onlyFrom) + " " + Quoted(good));
  EXPECT_EQ(run.status, 1);
  const std::vector<std::string> expectedErrors = {
      "ravelin: " + missing + ": no such file or folder",
      "ravelin: " + notMail + ": not a mail message (the first line is not a header field)",
      "ravelin: " + empty + ": not a mail message (empty file)",
      "ravelin: " + fifo + ": not a file or folder",
      "ravelin: " + broken + "#2: broken \"From \" line (line 8): From nowhere",
      "ravelin: " + onlyFrom + "#1: not a mail message (empty)",
  };
  EXPECT_EQ(Diagnostics(run), expectedErrors);
  EXPECT_EQ(MessageLines(run), (std::vector<std::string>{Clean(broken + "#1"), Clean(broken + "#3"), Clean(good)}));
  // Failed inputs are not counted as checked: 3 are #1 and #3 of the broken mbox and the good
  // file, while the 6 errors match the six diagnostics.
  EXPECT_TRUE(HasLine(run.err, "messages checked  3"));
  EXPECT_TRUE(HasLine(run.err, "errors            6"));
}

// A file larger than a message may be is refused by its size, unread,
// unless it is an mbox, which is read message by message whatever its size.
// (Both files are sparse: the size costs no disk.)
TEST_F(CliCheck, AFileBeyondTheSizeLimitIsRefusedUnlessItIsAnMbox) {
  // The limit is 64 MiB, 64 << 20 = 67108864 bytes; another 4096 bytes put both files just past
  // it. resize_file fills the added part with zero bytes.
  const uintmax_t beyond = (uintmax_t{64} << 20) + 4096;
  const std::string big = Write("big.eml", Mail("big"));
  fs::resize_file(big, beyond);
  const std::string mbox =
      Write("big.mbox", std::string(kFromLine) + "\n" + Mail("m1") + "\n" + kFromLine + "\n" + Mail("m2"));
  fs::resize_file(mbox, beyond);  // the second message holds the rest
  const std::string good = Write("good.eml", Mail("good"));
  const Outcome run = Check(Quoted(big) + " " + Quoted(mbox) + " " + Quoted(good));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(Diagnostics(run), (std::vector<std::string>{"ravelin: " + big + ": message larger than 64 MiB",
                                                        "ravelin: " + mbox + "#2: message larger than 64 MiB"}));
  EXPECT_EQ(MessageLines(run), (std::vector<std::string>{Clean(mbox + "#1"), Clean(good)}));
}

TEST_F(CliCheck, UnreadableFilesAreErrorsOfTheirOwn) {
  const std::string good = Write("good.eml", Mail("good"));
  // A file that opens but fails to read: the reader's own memory from
  // address 0.
  const std::string failing = "/proc/self/mem";
  if (fs::exists(failing)) {
    const Outcome run = Check(Quoted(failing) + " " + Quoted(good));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(Diagnostics(run),
              (std::vector<std::string>{"ravelin: " + failing + ": cannot read the file: Input/output error"}));
    EXPECT_EQ(MessageLines(run), (std::vector<std::string>{Clean(good)}));
  }
  const std::string locked = Write("locked.eml", Mail("locked"));
  fs::permissions(locked, fs::perms::none);
  // The superuser reads any file: the check then runs as nobody, who owns
  // the test's files (and may not read a file of no rights either).
  std::string as;
#if !defined(_WIN32)
  as = testlib::UnprivilegedCommandPrefix();
  testlib::GiveToUnprivileged(dir_.path());
#endif
  if (as.empty() && std::ifstream(locked).good()) GTEST_SKIP() << "running with the right to read any file";
  const Outcome run = Check(Quoted(locked) + " " + Quoted(good), as);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(Diagnostics(run),
            (std::vector<std::string>{"ravelin: " + locked + ": cannot read the file: Permission denied"}));
  EXPECT_EQ(MessageLines(run), (std::vector<std::string>{Clean(good)}));
}

// A home that cannot be used ends the command with status 2 and no output, unlike status 1, which
// stands for a run that finished with errors in some inputs. Command() is used instead of Check()
// because Check() adds --home with the working home of the fixture.
TEST_F(CliCheck, HomeWithoutPluginsOrWithoutThePlugin) {
  const std::string mail = Write("m.eml", Mail("m"));
  const std::string bare = Path("bare");
  fs::create_directories(bare);
  Outcome run = Command(Quoted(tool_) + " check --home " + Quoted(bare) + " " + Quoted(mail));
  EXPECT_EQ(run.status, 2);
  EXPECT_TRUE(run.out.empty());
  EXPECT_EQ(run.err,
            (std::vector<std::string>{"ravelin: " + bare + ": no plugins folder (the plug-in is looked for in " + bare +
                                      "/plugins/Sconce.so)"}));

  fs::create_directories(fs::path(bare) / "plugins");
  run = Command(Quoted(tool_) + " check --home " + Quoted(bare) + " " + Quoted(mail));
  EXPECT_EQ(run.status, 2);
  EXPECT_TRUE(run.out.empty());
  ASSERT_EQ(run.err.size(), 1u);
  // Only the start of the message is compared: after the path comes a reason whose wording this
  // test does not fix.
  EXPECT_EQ(run.err[0].rfind("ravelin: cannot load " + bare + "/plugins/Sconce.so: ", 0), 0u) << run.err[0];

  // The default home is $RAVELIN_HOME.
  run = Command("RAVELIN_HOME=" + Quoted(home_) + " " + Quoted(tool_) + " check " + Quoted(mail));
  EXPECT_EQ(run.status, 0) << run.rawErr;
  EXPECT_EQ(MessageLines(run), (std::vector<std::string>{Clean(mail)}));
}

TEST_F(CliCheck, JsonGivesOneObjectPerMessageAndASummary) {
  const std::string mbox =
      Write("box.mbox", std::string(kFromLine) + "\n" + Mail("m1") + "\nFrom nobody\n" + Mail("m2"));
  // A Latin-1 file name (not UTF-8) and a UTF-8 one.
  const std::string latin = Write("caf\xE9.eml", Mail("latin"));
  const std::string utf8 = Write("caf\xC3\xA9.eml", Mail("utf8"));
  const std::string missing = Path("gone\".eml");
  const Outcome run =
      Check("--json " + Quoted(mbox) + " " + Quoted(latin) + " " + Quoted(utf8) + " " + Quoted(missing));
  EXPECT_EQ(run.status, 1);
  const std::string dir = dir_.path();
  const std::vector<std::string> expected = {
      "{\"file\":\"" + mbox +
          "\",\"index\":1,\"id\":1,\"verdict\":\"clean\",\"by\":null,\"probability\":0,"
          "\"reason\":\"\",\"notraining\":false}",
      "{\"file\":\"" + mbox +
          "\",\"index\":2,\"verdict\":\"error\",\"error\":\"broken \\\"From \\\" line (line 8): "
          "From nobody\"}",
      "{\"file\":\"" + dir +
          "/caf\\u00e9.eml\",\"index\":null,\"id\":2,\"verdict\":\"clean\",\"by\":null,"
          "\"probability\":0,\"reason\":\"\",\"notraining\":false}",
      "{\"file\":\"" + dir +
          "/caf\xC3\xA9.eml\",\"index\":null,\"id\":3,\"verdict\":\"clean\",\"by\":null,"
          "\"probability\":0,\"reason\":\"\",\"notraining\":false}",
      "{\"file\":\"" + dir +
          "/gone\\\".eml\",\"index\":null,\"verdict\":\"error\",\"error\":\"no such file or folder\"}",
  };
  ASSERT_EQ(run.out.size(), expected.size() + 1);
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(run.out[i], expected[i]);
  EXPECT_EQ(
      run.out.back().rfind("{\"summary\":{\"checked\":3,\"spam_header\":0,\"spam_body\":0,\"clean\":3,"
                           "\"unchecked\":0,\"errors\":2,\"lookup_failures\":0,\"file_errors\":0,\"failures\":{"
                           "\"lookup_timeouts\":0,\"lookup_failures\":0,\"not_looked_up\":0,\"settings_read_errors\":0,"
                           "\"settings_write_errors\":0,\"statistics_write_errors\":0,\"log_write_errors\":0,"
                           "\"check_errors\":0,\"checks_cut\":0,\"lookup_refusals\":0},\"interrupted\":false,\"seconds\":",
                           0),
      0u)
      << run.out.back();
  // The errors also go to standard error, as without --json.
  EXPECT_EQ(Diagnostics(run).size(), 2u) << run.rawErr;
}

TEST_F(CliCheck, UsageErrorsAndHelp) {
  struct Case {
    std::string arguments;
    int status;
    std::string firstLine;  // of standard output (help) or standard error
  };
  const std::string mail = Write("m.eml", Mail("m"));
  const Case cases[] = {
      {"", 2, "ravelin: no command given"},
      {"frobnicate", 2, "ravelin: unknown command frobnicate"},
      {"check --home " + Quoted(home_), 2, "ravelin: check: no PATH given"},
      {"check --bogus " + Quoted(mail), 2, "ravelin: check: unknown option --bogus"},
      {"check --home", 2, "ravelin: --home needs a folder"},
      {"config nonsense", 2, "ravelin: config: unknown action nonsense"},
      {"config set UseMailDNS", 2, "ravelin: config set needs KEY VALUE"},
      {"--help", 0, "Usage: ravelin check [--home DIR] [-c] [-r] [--json] [--raw-text] [--no-summary] PATH..."},
      {"help", 0, "Usage: ravelin check [--home DIR] [-c] [-r] [--json] [--raw-text] [--no-summary] PATH..."},
      {"check --help", 0, "Usage: ravelin check [--home DIR] [options] PATH...   (\"-\": standard input)"},
      {"help check", 0, "Usage: ravelin check [--home DIR] [options] PATH...   (\"-\": standard input)"},
      {"-V", 0, std::string("ravelin ") + RAVELIN_VERSION_TEXT},
      {"--version", 0, std::string("ravelin ") + RAVELIN_VERSION_TEXT},
      {"check - - ", 2, "ravelin: check: \"-\" (standard input) may be given once"},
      {"config --help", 0, "Usage: ravelin config [--home DIR]                     show the settings and lists"},
      {"help config", 0, "Usage: ravelin config [--home DIR]                     show the settings and lists"},
  };
  for (const Case& c : cases) {
    const Outcome run = Command(Quoted(tool_) + " " + c.arguments);
    EXPECT_EQ(run.status, c.status) << c.arguments;
    const std::vector<std::string>& lines = c.status == 0 ? run.out : run.err;
    ASSERT_FALSE(lines.empty()) << c.arguments;
    EXPECT_EQ(lines[0], c.firstLine) << c.arguments;
    if (c.status == 2) {
      // One line that says what is wrong, and where to read more.
      EXPECT_EQ(lines, (std::vector<std::string>{c.firstLine, "Try 'ravelin --help'"})) << c.arguments;
    }
    if (c.status == 0 && c.firstLine.rfind("ravelin ", 0) == 0) {
      // The version of the Public Suffix List compiled in, on its own line.
      ASSERT_EQ(run.out.size(), 2u) << c.arguments;
      EXPECT_EQ(run.out[1], std::string("Public Suffix List ") + scan::PublicSuffixListVersion());
    }
    if (c.status == 0) {
      EXPECT_TRUE(run.err.empty()) << c.arguments;
    } else {
      EXPECT_TRUE(run.out.empty()) << c.arguments;
    }
  }
}

// With the bar's delay taken away, a run whose standard error is a file
// still writes nothing there; one on a terminal (script(1) gives it a
// pseudo-terminal) shows the bar and erases it at the end.
TEST_F(CliCheck, ProgressBarOnlyOnATerminal) {
  // Each message is followed by a blank line, so the next "From " line counts as a separator and
  // the file holds exactly 200 messages, the number looked for at the end.
  std::string box;
  for (int i = 0; i < 200; ++i) box += std::string(kFromLine) + "\n" + Mail("m" + std::to_string(i)) + "\n";
  const std::string mbox = Write("many.mbox", box);
  const Outcome plain = Check(Quoted(mbox), "RAVELIN_PROGRESS_AFTER_MS=0");
  EXPECT_EQ(plain.status, 0);
  EXPECT_EQ(plain.rawErr.find('\r'), std::string::npos) << plain.rawErr;

  if (std::system("script --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "script(1) is missing";
  // Standard output is redirected inside the inner command, so only standard error stays on the
  // pseudo-terminal. That shows the bar depends on standard error being a terminal, even when the
  // results go to a file.
  const std::string inner = "RAVELIN_PROGRESS_AFTER_MS=0 " + Quoted(tool_) + " check --home " + Quoted(home_) + " " +
                            Quoted(mbox) + " > " + Quoted(Path("tty-out.txt"));
  // Option -e makes script return the status of the inner command, without which the status check
  // below would say nothing about the tool. What the terminal shows comes out on script's standard
  // output, and Command() stores that in out.txt.
  const Outcome tty = Command("script -qfec " + Quoted(inner) + " /dev/null");
  EXPECT_EQ(tty.status, 0) << tty.rawErr;
  const std::string screen = ReadText(dir_.File("out.txt"));
  const size_t bar = screen.find("\r[");
  ASSERT_NE(bar, std::string::npos) << screen;
  EXPECT_NE(screen.find("%  ", bar), std::string::npos) << screen;
  EXPECT_NE(screen.find(" messages  ", bar), std::string::npos) << screen;
  const size_t summary = screen.find("messages checked");
  ASSERT_NE(summary, std::string::npos) << screen;
  // The bar is drawn with "\r[" and erased with "\r\033[K". The escape character between "\r" and
  // "[" keeps the erasing sequence from matching the search for a bar. Both searches run backwards
  // from the summary, so they compare the last drawing with the last erasing before it.
  EXPECT_LT(screen.rfind("\r[", summary), screen.rfind("\r\033[K", summary)) << "the bar is erased before the summary";
  EXPECT_EQ(screen.find("\r[", summary), std::string::npos) << "and not drawn again";
  // The output file got the lines and the summary, no bar.
  const std::string out = ReadText(Path("tty-out.txt"));
  EXPECT_EQ(out.find('\r'), std::string::npos);
  EXPECT_EQ(out.find("messages checked"), std::string::npos) << "the summary goes to the terminal";
  EXPECT_NE(screen.find("messages checked  200"), std::string::npos);
}

// A spam probability outside 1 to 100, from the settings file or from a
// settings update, reads as the nearest bound: $FFFFFFFF once handed the
// host -0.01 for a listed message.
TEST_F(CliCheck, ASpamProbabilityOutsideItsBoundsReadsAsTheNearestBound) {
  const std::string dns = testlib::TestDnsServer();
  if (dns.empty()) GTEST_SKIP() << "no test DNS server";
  const std::string header = Write("header.eml",
                                   "Received: from relay.example.net (relay.example.net [192.0.2.7]) "
                                   "by mx.example.org with ESMTP id 1\n" +
                                       Mail("relay"));
  const std::string settings = "[Main]\r\nPrimaryDNS=" + dns +
                               "\r\nTimeoutInterval=2000\r\n[MailDNS]\r\n"
                               "MailDNS0=bl.ravelin.test\r\n";
  // $FFFFFFFF is read as a 32-bit two's complement number, which is -1; the nearest bound is 1 and
  // the host shows 0.01. The run needs both the server address from the first [Main] block and the
  // probability from the second.
  Write("home/plugins/Sconce.ini", settings + "[Main]\r\nSpamProb=$FFFFFFFF\r\n");
  Outcome run = Check(Quoted(header));
  EXPECT_EQ(MessageLines(run),
            (std::vector<std::string>{"spam\t0.01\theader\t192.0.2.7 in bl.ravelin.test\t" + header}));

  // Writes the settings again without SpamProb, so that the value in the next run can come from
  // the update file alone. There 250 is brought down to 100, shown as 1.00, and the settings file
  // must hold the corrected number, not the 250.
  Write("home/plugins/Sconce.ini", settings);
  Write("home/plugins/Sconce.inu", "[update.Main]\r\nSpamProb=250\r\n");
  run = Check(Quoted(header));
  EXPECT_EQ(MessageLines(run),
            (std::vector<std::string>{"spam\t1.00\theader\t192.0.2.7 in bl.ravelin.test\t" + header}));
  EXPECT_NE(ReadText((fs::path(home_) / "plugins" / "Sconce.ini").string()).find("SpamProb=100\r\n"), std::string::npos)
      << "written back at the bound";
}

// Against the test blacklists: the verdict, probability, reason and the
// check that found it, as lines and as JSON; the plug-in writes its files in
// the home folder as it would in the mail filter.
TEST_F(CliCheck, VerdictsAndReasonsFromTheTestBlacklists) {
  const std::string dns = testlib::TestDnsServer();
  if (dns.empty()) GTEST_SKIP() << "no test DNS server";
  // SpamProb=85 shows up as 0.85 for the message found by its header, while the one found by its
  // body is reported as 1.00 under the same setting. Logging=1 makes the plug-in write the
  // Sconce2.log read further down.
  Write("home/plugins/Sconce.ini", "[Main]\r\nPrimaryDNS=" + dns +
                                       "\r\nTimeoutInterval=2000\r\nLogging=1\r\nSpamProb=85\r\n[MailDNS]\r\n"
                                       "MailDNS0=bl.ravelin.test\r\n[DomainDNS]\r\nDomainDNS0=dbl.ravelin.test\r\n");
  const std::string received = "Received: from relay.example.net (relay.example.net [";
  const std::string by = "]) by mx.example.org with ESMTP id 1\n";
  const std::string header = Write("header.eml", received + "192.0.2.7" + by + Mail("relay"));
  const std::string body = Write("body.eml", received + "198.51.100.200" + by +
                                                 "From: a@example.org\nSubject: pills\n\n"
                                                 "Order at http://www.cheapmeds.example/now today.\n");
  const std::string clean = Write("clean.eml", received + "198.51.100.200" + by +
                                                   "From: a@example.org\nSubject: hi\n\n"
                                                   "See https://www.example.net/page for the notes.\n");
  Outcome run = Check(Quoted(header) + " " + Quoted(body) + " " + Quoted(clean));
  EXPECT_EQ(run.status, 0) << run.rawErr;
  EXPECT_EQ(MessageLines(run), (std::vector<std::string>{
                                   "spam\t0.85\theader\t192.0.2.7 in bl.ravelin.test\t" + header,
                                   "spam\t1.00\tbody\tcheapmeds.example in dbl.ravelin.test\t" + body,
                                   Clean(clean),
                               }));
  for (const char* line : {"messages checked  3", "spam by header    1", "spam by body      1", "clean             1"})
    EXPECT_TRUE(HasLine(run.err, line)) << line;
  const std::string log = ReadText((fs::path(home_) / "plugins" / "Sconce2.log").string());
  EXPECT_NE(log.find(" Processing header for message 1---"), std::string::npos);
  EXPECT_NE(log.find("Testing URI: cheapmeds.example"), std::string::npos);

  // The same messages in an mbox, as JSON.
  const std::string mbox = Write("three.mbox", std::string(kFromLine) + "\n" + ReadText(header) + "\n" + kFromLine +
                                                   "\n" + ReadText(body) + "\n" + kFromLine + "\n" + ReadText(clean));
  // A new process starts its identifiers at 1 again, so index and id agree for the three messages.
  // Spam carries "notraining":true and clean mail false, and the probability is a plain JSON
  // number: 1 where the line output prints 1.00.
  run = Check("--json " + Quoted(mbox));
  EXPECT_EQ(run.status, 0) << run.rawErr;
  ASSERT_EQ(run.out.size(), 4u);
  EXPECT_EQ(run.out[0], "{\"file\":\"" + mbox +
                            "\",\"index\":1,\"id\":1,\"verdict\":\"spam\",\"by\":\"header\","
                            "\"probability\":0.85,\"reason\":\"192.0.2.7 in bl.ravelin.test\",\"notraining\":true}");
  EXPECT_EQ(run.out[1],
            "{\"file\":\"" + mbox +
                "\",\"index\":2,\"id\":2,\"verdict\":\"spam\",\"by\":\"body\","
                "\"probability\":1,\"reason\":\"cheapmeds.example in dbl.ravelin.test\",\"notraining\":true}");
  EXPECT_EQ(run.out[2], "{\"file\":\"" + mbox +
                            "\",\"index\":3,\"id\":3,\"verdict\":\"clean\",\"by\":null,"
                            "\"probability\":0,\"reason\":\"\",\"notraining\":false}");
}

// The native host decodes MIME parts for the plug-in's plain-text request;
// --raw-text hands the body back as it stands, as the Windows host does, so
// a link inside a base64 part is found only without it.
TEST_F(CliCheck, RawTextHandsTheBodyBackUndecoded) {
  const std::string dns = testlib::TestDnsServer();
  if (dns.empty()) GTEST_SKIP() << "no test DNS server";
  Write("home/plugins/Sconce.ini",
        "[Main]\r\nPrimaryDNS=" + dns + "\r\nTimeoutInterval=2000\r\n[DomainDNS]\r\nDomainDNS0=dbl.ravelin.test\r\n");
  // "Order at http://www.cheapmeds.example/now\r\n" in base64.
  const std::string mail =
      Write("b64.eml",
            "From: a@example.org\nSubject: b64\nMIME-Version: 1.0\nContent-Type: text/plain\n"
            "Content-Transfer-Encoding: base64\n\nT3JkZXIgYXQgaHR0cDovL3d3dy5jaGVhcG1lZHMuZXhhbXBsZS9ub3cNCg==\n");
  Outcome run = Check(Quoted(mail));
  EXPECT_EQ(MessageLines(run),
            (std::vector<std::string>{"spam\t1.00\tbody\tcheapmeds.example in dbl.ravelin.test\t" + mail}));
  // Same file and settings as the run before; the flag is the only difference. Undecoded, the body
  // is a line of base64 with no link in it, and with no mail blacklist set up nothing else could
  // mark the message.
  run = Check("--raw-text " + Quoted(mail));
  EXPECT_EQ(MessageLines(run), (std::vector<std::string>{Clean(mail)}));
}

// The host services carry the message identifier in 16 bits: after 32767
// the identifiers start again at 1, and spam found at the edge is still
// reported with its reason (an identifier past 32767 could not carry one).
TEST_F(CliCheck, IdentifiersStayWithinTheHostRange) {
  const std::string dns = testlib::TestDnsServer();
  if (dns.empty()) GTEST_SKIP() << "no test DNS server";
  Write("home/plugins/Sconce.ini",
        "[Main]\r\nPrimaryDNS=" + dns + "\r\nTimeoutInterval=2000\r\n[MailDNS]\r\nMailDNS0=bl.ravelin.test\r\n");
  std::string box;
  for (int i = 0; i < 3; ++i)
    box += std::string(kFromLine) + "\nReceived: from a.example.net (a.example.net [192.0.2.7]) by mx.example.org id " +
           std::to_string(i) + "\n" + Mail("edge") + "\n";
  const std::string mbox = Write("edge.mbox", box);
  // Starting at 32766, the three messages get 32766, 32767 and then 1, while their index in the
  // mbox runs on as 1, 2, 3.
  const Outcome run = Check("--json --first-id 32766 " + Quoted(mbox));
  EXPECT_EQ(run.status, 0) << run.rawErr;
  ASSERT_EQ(run.out.size(), 4u);
  // The commas around the numbers matter: without the last one, "id":1 would also match an
  // identifier such as 10.
  const char* ids[] = {",\"index\":1,\"id\":32766,", ",\"index\":2,\"id\":32767,", ",\"index\":3,\"id\":1,"};
  for (int i = 0; i < 3; ++i) {
    EXPECT_NE(run.out[i].find(ids[i]), std::string::npos) << run.out[i];
    EXPECT_NE(run.out[i].find("\"reason\":\"192.0.2.7 in bl.ravelin.test\""), std::string::npos) << run.out[i];
  }
  // 32768 is the first number past the range. It is refused as a usage error with status 2, not
  // wrapped round to 1 as the running count is.
  const Outcome bad = Check("--first-id 32768 " + Quoted(mbox));
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(bad.err.at(0), "ravelin: --first-id needs a number from 1 to 32767");
}

}  // namespace
