// A message file is read into header fields and body the way the hosts hand
// a message to the plug-in: folded lines unfolded (the whitespace kept), a
// value's leading blanks dropped, even when they run on to a folded line,
// lines without a valid name skipped with their folded lines, and text that
// is not mail refused. One MailMessage serves every case, as it serves
// message after message in the hosts.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "host/common/MessageFile.h"

namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

TEST(MessageFile, FieldsAndBodyAsTheHostsHandThemOver) {
  struct Case {
    const char* what;
    std::string text;
    bool mail;
    Fields fields;
    std::string body;
    std::string error;
  };
  const Case cases[] = {
      {"LF lines", "From: a@b\nSubject: hi\n\nbody\n", true, {{"From", "a@b"}, {"Subject", "hi"}}, "body\n", ""},
      {"CR LF lines",
       "From: a@b\r\nTo:  c@d \r\n\r\nbody\r\n",
       true,
       {{"From", "a@b"}, {"To", "c@d "}},
       "body\r\n",
       ""},
      {"folded value", "Subject: one\r\n two\r\n\tthree\r\n\r\nx", true, {{"Subject", "one two\tthree"}}, "x", ""},
      {"value starts on a folded line", "Subject:  \r\n   late\r\n more\n\n", true, {{"Subject", "late more"}}, "", ""},
      {"value of blanks only", "A:   \nB:\n \t\n\n", true, {{"A", ""}, {"B", ""}}, "", ""},
      {"no body", "From: a@b", true, {{"From", "a@b"}}, "", ""},
      {"colon in the value", "X-Time: 10:20:30\n\n", true, {{"X-Time", "10:20:30"}}, "", ""},
      {"later line without a name is skipped with its folds",
       "From: a\nnot a field\n folded on it\nBad Name: x\nTo: b\n cont\n\n",
       true,
       {{"From", "a"}, {"To", "b cont"}},
       "",
       ""},
      {"empty name is skipped", "From: a\n: x\n\n", true, {{"From", "a"}}, "", ""},
      {"CR alone at the end is a line", "From: a\n\r", true, {{"From", "a"}}, "", ""},
      {"first line not a field",
       "hello world\nFrom: a\n\n",
       false,
       {},
       "",
       "not a mail message (the first line is not a header field)"},
      {"first line folded", " From: a\n\n", false, {}, "", "not a mail message (the first line is not a header field)"},
      {"first line's name runs on to a folded line",
       "Subj\n ect: x\n\n",
       false,
       {},
       "",
       "not a mail message (the first line is not a header field)"},
      {"empty", "", false, {}, "", "not a mail message (empty file)"},
      {"empty line first", "\nFrom: a\n", false, {}, "", "not a mail message (no header fields)"},
  };
  hostcommon::MailMessage message;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string error;
    ASSERT_EQ(hostcommon::ParseMessage(c.text, message, error), c.mail) << error;
    if (!c.mail) {
      EXPECT_EQ(error, c.error);
      continue;
    }
    EXPECT_EQ(message.fields, c.fields);
    EXPECT_EQ(message.body, c.body);
    EXPECT_EQ(c.text.substr(message.bodyStart), c.body);
  }
}

}  // namespace
