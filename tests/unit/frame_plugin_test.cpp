// The base classes: language file lookup, the header walk with the values it
// stores, the body variants, the scanned mode, the per-message values and
// their bound, MessageDone and the frame's log settings.
#include <gtest/gtest.h>

#include <fstream>

#include "frame_TestSupport.h"
#include "support/IniFile.h"
#include "tests/testlib/PluginSeams.h"
#include "tests/testlib/TestPaths.h"

namespace {

using frametest::FrameTest;
using frametest::HeaderList;
using frametest::HostCall;

// Drives a ScriptedPlugin through the base class's steps and compares the answers with the values
// it stored, the requests the fake host recorded and the lines in the capture log. FrameTest
// installs all three as the frame's globals, so a derived fixture calls its SetUp first and then
// adds a directory or a host answer of its own. In a message's life the header walk comes first:
// it stores values under the message's id, and the scanned check reads them later by that same id.
// Scripted steps capture test locals by reference, so they may run only while those locals live.
void Touch(const std::string& path) { std::ofstream(path) << "x"; }

class LanguageFileTest : public FrameTest {
 protected:
  // The lookup derives its file names from the library's path, so the tests create their language
  // files in the same directory with the stem "Sconce". FrameTest::TearDown clears the path again.
  void SetUp() override {
    FrameTest::SetUp();
    Touch(dir.File("Sconce.dll"));
    testlib::SetLibraryPath(dir.File("Sconce.dll"));
  }
  // A failed lookup answers null, which must not reach the std::string constructor; "(null)"
  // stands for it and cannot equal a path in the directory.
  std::string Lookup(uint16_t language) {
    const char* path = plugin.GetLanguageFile(language);
    return path ? path : "(null)";
  }
  testlib::TempDir dir;
};

TEST_F(LanguageFileTest, FindsTheFileOfTheLanguageBesideTheLibrary) {
  EXPECT_EQ(Lookup(9), "(null)");
  Touch(dir.File("Sconce.english.language"));
  EXPECT_EQ(Lookup(9), dir.File("Sconce.english.language"));
  // Identifier 7 gets no file although the English one exists: a missing language does not fall
  // back to another.
  EXPECT_EQ(Lookup(7), "(null)");
}

TEST_F(LanguageFileTest, IdentifiersWithoutANameLookForTheEmptyName) {
  EXPECT_EQ(Lookup(26), "(null)");
  Touch(dir.File("Sconce..language"));
  // An identifier within 0..255 that has no name puts nothing between the two dots, and such a
  // file is accepted if it exists.
  EXPECT_EQ(Lookup(26), dir.File("Sconce..language"));
}

TEST_F(LanguageFileTest, IdentifiersAbove255FindNoFile) {
  // They once looked for the empty name too and answered "Sconce..language".
  Touch(dir.File("Sconce..language"));
  // The empty name's file exists here, so "(null)" shows that the range is refused, not that a
  // file is missing. 256 is the first value outside the range and 0xFFFF the largest the parameter
  // can hold.
  for (const uint16_t language : {256, 300, 0xFFFF}) EXPECT_EQ(Lookup(language), "(null)") << language;
}

TEST_F(LanguageFileTest, NoPathAfterDone) {
  Touch(dir.File("Sconce.english.language"));
  // The file stays on disk, so the null answer afterwards comes from Done alone.
  plugin.Done();
  EXPECT_EQ(Lookup(9), "(null)");
}

// A host whose MIME decoding marks what it decoded.
class WalkTest : public FrameTest {
 protected:
  void SetUp() override {
    FrameTest::SetUp();
    // The prefix shows in later assertions which decoding a text went through: kind 4 for header
    // text, any other kind for a body. Other services echo their source.
    host.answer = [](const HostCall& c) {
      if (c.code == torvane::SERV_MIMEDECODE) return (c.kind == 4 ? "hdr:" : "b64:") + c.source;
      return c.source;
    };
  }
  // For tests that need just the verdict or the stored values; the probability is dropped. As
  // checkHeaders is not scripted, the call reaches the base class's walk.
  int32_t Walk(int32_t id, const HeaderList& fields) {
    double prob = 0;
    return plugin.CheckHeaders(id, fields.First(), prob);
  }
};

TEST_F(WalkTest, StoresSubjectDecodedAndEncodingsAsReceived) {
  HeaderList fields{{"Subject", "=?utf-8?Q?Hi?="},
                    {"Content-Transfer-Encoding", "BASE64"},
                    {"CONTENT-TYPE", "text/plain; charset=us-ascii"},
                    {"From", "a@b.example"}};
  EXPECT_EQ(Walk(5, fields), 0);
  EXPECT_EQ(plugin.GetMessageValue("subject", 5), "hdr:=?utf-8?Q?Hi?=");
  EXPECT_EQ(plugin.GetMessageValue("content-transfer-encoding", 5), "BASE64");
  EXPECT_EQ(plugin.GetMessageValue("content-type", 5), "text/plain; charset=us-ascii");
  // The walk does not keep From, so the caller's default comes back.
  EXPECT_EQ(plugin.GetMessageValue("from", 5, "none"), "none");
  EXPECT_EQ(plugin.CurrentMessage, 5);

  // The scanned check of that message decodes its body as base64 (compared
  // in lower case) and does not call CheckBody.
  std::string plainChecked;
  plugin.checkText = [&](int32_t, const std::string& text, double&, std::string&) {
    plainChecked = text;
    return false;
  };
  double prob = 0;
  // The id must be the one walked above. The text passed here names no encoding in its own header,
  // so the choice of base64 can only come from the "BASE64" stored for message 5.
  EXPECT_EQ(plugin.CheckScanned(5, "Subject: Hi\r\n\r\nSGk=\r\n", prob), 0);
  EXPECT_EQ(plainChecked, "b64:SGk=\r\n");
  EXPECT_TRUE(plugin.bodiesChecked.empty());
}

TEST_F(WalkTest, SubjectIsCheckedAsTextAndReportedCapitalised) {
  std::vector<std::string> checked;
  plugin.checkText = [&](int32_t, const std::string& text, double& p, std::string& found) {
    checked.push_back(text);
    p = 0.6;
    found = "subject word found";
    return true;
  };
  HeaderList fields{{"Received", "from x"}, {"subject", "Win now"}};
  double prob = 0;
  EXPECT_EQ(plugin.CheckHeaders(8, fields.First(), prob), frame::kSpam);
  // Just the subject reaches CheckText, already decoded; the Received field before it does not.
  EXPECT_EQ(checked, std::vector<std::string>{"hdr:Win now"});
  const auto reports = host.CallsOf(torvane::SERV_FOUNDSPAMWORDS);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].text, "Subject word found");
  EXPECT_EQ(reports[0].wParam, 8);
}

TEST_F(WalkTest, HeadersDoneDecidesAfterTheFields) {
  std::vector<std::string> order;
  // No checkText is scripted, so the field itself gives no verdict and the kSpam below must come
  // from this step.
  plugin.headersDone = [&](int32_t, double&, std::string& found) {
    order.push_back("done");
    found = "listed";
    return true;
  };
  HeaderList fields{{"Received", "a"}};
  EXPECT_EQ(Walk(9, fields), frame::kSpam);
  EXPECT_EQ(order.size(), 1u);
  EXPECT_EQ(host.CallsOf(torvane::SERV_FOUNDSPAMWORDS).at(0).text, "Listed");
}

TEST_F(WalkTest, NoFieldsAtAll) {
  double prob = 0;
  EXPECT_EQ(plugin.CheckHeaders(3, nullptr, prob), 0);
  // The message becomes current even when there is no field to walk; a null list is an empty
  // header, not an error.
  EXPECT_EQ(plugin.CurrentMessage, 3);
}

TEST_F(WalkTest, HeaderListThatLoopsIsCutAtItsBound) {
  torvane::HeaderRecord a{"Received", "x", nullptr, nullptr};
  torvane::HeaderRecord b{"Received", "y", nullptr, &a};
  // The link is closed here because b did not exist yet when a was built.
  a.next = &b;  // a host bug: the list never ends
  const torvane::HeaderRecord* cell = &a;
  double prob = 0;
  // This goes through the exported function table, which takes the address of a cell holding the
  // first record. The walk alternates between a and b until the limit, then answers 0 like a
  // header without findings.
  EXPECT_EQ(GetSpamCheckPluginInfo()->IsSpamFunc_HDR(1, &cell, &prob), 0);
  EXPECT_TRUE(log.Has(1, "Header of message 1 cut: the fields after the first 100000 were not checked"));
}

TEST_F(WalkTest, TenThousandFieldsAreWalked) {
  std::vector<std::string> values(10000, "from relay");
  // Sized once and never grown: each record points at its neighbour and into `values`, so a
  // reallocation of either vector would leave dangling pointers.
  std::vector<torvane::HeaderRecord> records(values.size());
  for (size_t i = 0; i < records.size(); ++i)
    records[i] = {"Received", values[i].c_str(), nullptr, i + 1 < records.size() ? &records[i + 1] : nullptr};
  size_t seen = 0;
  // A local class cannot use the function's local variables, so the counter is reached through a
  // pointer, which must be set before the walk. Returning false from each line lets the walk go on
  // to the next field.
  struct Counting : frametest::ScriptedPlugin {
    size_t* seen;
    bool CheckHeaderLine(int32_t, const torvane::HeaderRecord&, double&, std::string&) override {
      ++*seen;
      return false;
    }
  } counting;
  counting.seen = &seen;
  double prob = 0;
  EXPECT_EQ(counting.CheckHeaders(1, &records[0], prob), 0);
  EXPECT_EQ(seen, 10000u);
}

TEST_F(WalkTest, WalksOfOtherMessagesKeepValuesAndARepeatStartsAfresh) {
  HeaderList five{{"Content-Type", "text/five"}, {"Content-Transfer-Encoding", "7bit"}};
  HeaderList six{{"Content-Type", "text/six"}};
  HeaderList fiveAgain{{"Content-Type", "text/five-again"}};
  Walk(5, five);
  Walk(6, six);
  EXPECT_EQ(plugin.GetMessageValue("content-type", 5), "text/five");
  EXPECT_EQ(plugin.GetMessageValue("content-type", 6), "text/six");
  Walk(5, fiveAgain);
  EXPECT_EQ(plugin.GetMessageValue("content-type", 5), "text/five-again");
  // The second walk of message 5 has no such field. The old "7bit" must be gone, or a body check
  // would apply the encoding of an earlier message that had the same id.
  EXPECT_EQ(plugin.GetMessageValue("content-transfer-encoding", 5, "gone"), "gone");
  EXPECT_EQ(plugin.GetMessageValue("content-type", 6), "text/six");
}

TEST_F(WalkTest, ValuesSurviveMessageDoneUntilTheNextWalkOfThatId) {
  HeaderList first{{"Content-Type", "text/html"}};
  Walk(4, first);
  plugin.MessageDone(4);
  // -1 means that no message is current.
  EXPECT_EQ(plugin.CurrentMessage, -1);
  EXPECT_EQ(plugin.GetMessageValue("content-type", 4), "text/html") << "the body checks still read them";
  HeaderList second{{"Subject", "x"}};
  Walk(4, second);
  EXPECT_EQ(plugin.GetMessageValue("content-type", 4, "gone"), "gone");
}

TEST_F(FrameTest, MessageValueKeys) {
  plugin.SetMessageValue("subject", 17, "hello");
  plugin.SetMessageValue("from", 1, "a@b");
  EXPECT_EQ(plugin.GetMessageValue("SUBJECT", 17), "hello") << "keys ignore letter case";
  plugin.SetMessageValue("Subject", 17, "x=y");
  EXPECT_EQ(plugin.GetMessageValue("subject", 17), "x=y");
  // Setting "Subject" replaced the "subject" entry instead of adding a third one.
  EXPECT_EQ(plugin.MessageValues.size(), 2u);
  // An empty value removes the entry; for a key that was never set, as below, it adds nothing.
  plugin.SetMessageValue("subject", 17, "");
  EXPECT_EQ(plugin.GetMessageValue("subject", 17, "gone"), "gone");
  plugin.SetMessageValue("never", 17, "");
  EXPECT_EQ(plugin.MessageValues, std::vector<std::string>{"1.from=a@b"});
  plugin.SetMessageValue("from", 17, "c@d");
  plugin.SetMessageValue("from", 171, "e@f");
  // Entries have the form "id.key=value", so the match must include the dot: a bare "17" would
  // also remove "171.from".
  plugin.ForgetMessage(17);
  EXPECT_EQ(plugin.MessageValues, (std::vector<std::string>{"1.from=a@b", "171.from=e@f"}));
}

TEST_F(FrameTest, MessageValuesStaySmallWhenIdentifiersAreNeverReused) {
  frame::HostService = nullptr;  // nothing to decode; keeps the test quick
  log.Level = 0;
  HeaderList fields{{"Content-Type", "text/plain"}};
  size_t largest = 0;
  for (int32_t id = 1; id <= 1000000; ++id) {
    double prob = 0;
    // The qualified call skips ScriptedPlugin's overrides; its MessageDone would record a million
    // ids.
    plugin.TSpamPlugin::CheckHeaders(id, fields.First(), prob);
    // 1000000 is a multiple of 1000, so the last message holds two values, and both are checked
    // below. No message has more than two, hence the bound of twice the remembered messages.
    if (id % 1000 == 0) plugin.SetMessageValue("log-message", id, "checked");
    plugin.TSpamPlugin::MessageDone(id);
    largest = std::max(largest, plugin.MessageValues.size());
  }
  EXPECT_LE(largest, 2 * frame::TSpamPlugin::kRememberedMessages);
  EXPECT_EQ(plugin.GetMessageValue("content-type", 1000000), "text/plain");
  EXPECT_EQ(plugin.GetMessageValue("log-message", 1000000), "checked");
  // The last 16 ids, 999985 to 1000000, are still remembered; 999984 is the first one forgotten.
  EXPECT_EQ(plugin.GetMessageValue("content-type", 1000000 - 15), "text/plain");
  EXPECT_EQ(plugin.GetMessageValue("content-type", 1000000 - 16, "forgotten"), "forgotten");
  EXPECT_EQ(plugin.GetMessageValue("content-type", 1, "forgotten"), "forgotten");
}

TEST_F(FrameTest, MessageDoneWritesTheLogMessage) {
  // The translation adds %d and %n, which have no argument. They must come out literally: just the
  // two %s are filled, sender first, so a language file cannot act as a printf format.
  host.answer = [](const HostCall& c) {
    return c.source == "Mail from: %s; subject: %s" ? std::string("Von: %s %d %n; Betreff: %s") : c.source;
  };
  plugin.SetMessageValue("from", 3, "a@b.example");
  plugin.SetMessageValue("subject", 3, "Hi");
  plugin.TSpamPlugin::MessageDone(3);
  EXPECT_TRUE(log.entries.empty()) << "nothing without a log-message";
  plugin.SetMessageValue("log-message", 3, "listed by bl.example");
  plugin.TSpamPlugin::MessageDone(3);
  ASSERT_EQ(log.entries.size(), 2u);
  EXPECT_EQ(log.entries[0].text, "Von: a@b.example %d %n; Betreff: Hi");
  EXPECT_EQ(log.entries[0].level, 1);
  EXPECT_EQ(log.entries[1].text, "listed by bl.example");
  EXPECT_EQ(log.entries[1].level, 1);
}

TEST_F(FrameTest, PlainAndHtmlBodies) {
  std::vector<std::string> checked;
  plugin.checkText = [&](int32_t, const std::string& text, double&, std::string& found) {
    checked.push_back(text);
    found = "body word";
    return text.find("spam") != std::string::npos;
  };
  // Marks a text that went through the host, so `checked` shows that the HTML body was rendered
  // and the plain one was not.
  host.answer = [](const HostCall& c) { return "rendered " + c.source; };
  double prob = 0;
  EXPECT_EQ(plugin.CheckHtmlBody(1, "<p>spam</p>", prob), 0) << "HtmlCheck is off";
  EXPECT_TRUE(host.calls.empty());
  plugin.HtmlCheck = true;
  EXPECT_EQ(plugin.CheckHtmlBody(1, "<p>spam</p>", prob), frame::kSpam);
  EXPECT_EQ(host.CallsOf(torvane::SERV_GETPLAINTEXT).at(0).convert, -1);
  EXPECT_EQ(plugin.CheckPlainBody(1, "ham", prob), 0);
  EXPECT_EQ(checked, (std::vector<std::string>{"rendered <p>spam</p>", "ham"}));
  const auto reports = host.CallsOf(torvane::SERV_FOUNDSPAMWORDS);
  // The callback sets `found` for "ham" too, but a text is reported just when the check answers
  // true.
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].text, "body word") << "bodies report without capitalising";
}

TEST_F(FrameTest, ScannedMessageChecksItsBodyThenTheWholeText) {
  // The body starts after the first blank line; further blank lines before its text are dropped.
  // CR, LF and CRLF each end a line, and each line comes out with CRLF, also a last one that had
  // none. So "\r\r\rbody" ends the header line, gives two blank lines and leaves "body\r\n". A
  // body of nothing but white space becomes empty.
  const struct {
    const char* text;
    const char* body;
  } cases[] = {
      {"Subject: x\r\nFrom: y\r\n\r\n\r\n\r\nline\r\n", "line\r\n"},
      {"Subject: x\n\nfirst\n\nsecond\n", "first\r\n\r\nsecond\r\n"},
      {"Subject: x\r\r\rbody", "body\r\n"},
      {"Subject: x\r\nno blank line\r\n", ""},
      {"Subject: x\r\n\r\n \t \r\n", ""},
      {"", ""},
      {"\r\nstarts with a blank line", "starts with a blank line\r\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> checked;
    // Set anew in each round, because the lambda refers to a `checked` that ends with the round.
    plugin.checkText = [&](int32_t, const std::string& text, double&, std::string&) {
      checked.push_back(text);
      return false;
    };
    plugin.bodiesChecked.clear();
    double prob = 0;
    EXPECT_EQ(plugin.CheckScanned(2, c.text, prob), 0) << c.text;
    // Exactly one check runs, even for an empty body.
    EXPECT_EQ(checked, std::vector<std::string>{c.body}) << c.text;
    EXPECT_EQ(plugin.bodiesChecked, std::vector<std::string>{c.text}) << "not base64: CheckBody gets the text";
    EXPECT_EQ(frame::ExtractBody(c.text), c.body) << c.text;
  }
}

TEST_F(FrameTest, ScannedSpamStopsAtTheFirstVerdict) {
  plugin.checkText = [](int32_t, const std::string&, double&, std::string&) { return true; };
  double prob = 0;
  EXPECT_EQ(plugin.CheckScanned(2, "A: b\r\n\r\nbody", prob), frame::kSpam);
  // The body text already gave the verdict, so the whole text is not passed on to CheckBody.
  EXPECT_TRUE(plugin.bodiesChecked.empty());
}

class SettingsTest : public FrameTest {
 protected:
  // Binary mode keeps "\r\n" as written on Windows too. Each call replaces the whole file, and the
  // temporary stream closes it before the settings are read.
  void Write(const std::string& text) { std::ofstream(dir.File("Sconce.ini"), std::ios::binary) << text; }
  testlib::TempDir dir;
};

TEST_F(SettingsTest, LoadSettingsReadsTheLogSettings) {
  Write("[Settings]\r\nlogging=3\r\nlog expire days=7\r\n");
  support::TLibIniFile settings(dir.File("Sconce.ini"));
  frame::FrameSettings = &settings;
  // Differs from the value in the file, so the 3 below must have been loaded by Init.
  log.Level = 0;
  EXPECT_EQ(plugin.Init(), 0);
  EXPECT_EQ(log.Level, 3);
  EXPECT_EQ(log.ExpireDays, 7);

  // Another writer changed the file (the filter, an editor): read again.
  Write("[settings]\r\nLOGGING=2\r\n");
  plugin.LoadSettings();
  EXPECT_EQ(log.Level, 2);
  // The second file lacks this key, so the value returns to the default instead of keeping the 7
  // read earlier.
  EXPECT_EQ(log.ExpireDays, 1) << "default";
  EXPECT_FALSE(settings.Modified());
}

TEST_F(SettingsTest, DefaultsWithoutAFile) {
  support::TLibIniFile settings(dir.File("Sconce.ini"));
  frame::FrameSettings = &settings;
  // Neither value is a default, so the 1s below show that a missing file resets the settings
  // rather than leaving them alone.
  log.Level = 4;
  log.ExpireDays = 9;
  plugin.LoadSettings();
  EXPECT_EQ(log.Level, 1);
  EXPECT_EQ(log.ExpireDays, 1);
}

}  // namespace
