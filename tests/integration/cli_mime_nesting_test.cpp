// `ravelin check` on MIME parts nested deeper than the host's MIME library
// parses: the text part at the bottom of 10 000 nested multiparts was
// dropped without a word and the message read as clean. It is now reported
// as cut, in its record and in the error count.
#include <gtest/gtest.h>

#include <string>

#include "tests/integration/cli_Support.h"

namespace {

using clitest::CliCheck;
using clitest::Quoted;

// A message whose one text part lies inside depth nested multiparts.
std::string NestedMail(int depth) {
  std::string text =
      "From: a@example.org\nTo: b@example.net\nSubject: nested\nMIME-Version: 1.0\n"
      "Content-Type: multipart/mixed; boundary=\"b0\"\n\n";
  for (int i = 0; i < depth; ++i)
    text +=
        "--b" + std::to_string(i) + "\nContent-Type: multipart/mixed; boundary=\"b" + std::to_string(i + 1) + "\"\n\n";
  text += "--b" + std::to_string(depth) + "\nContent-Type: text/plain\n\nSee http://deep.example/offer\n";
  for (int i = depth; i >= 0; --i) text += "--b" + std::to_string(i) + "--\n";
  return text;
}

TEST_F(CliCheck, MimeNestedTooDeepIsReportedAsCut) {
  const std::string shallow = Write("shallow.eml", NestedMail(1000));
  const std::string deep = Write("deep.eml", NestedMail(10000));
  const auto run = Check(Quoted(shallow) + " " + Quoted(deep) + " --json");
  ASSERT_EQ(run.out.size(), 3u) << run.rawErr;
  EXPECT_EQ(run.out[0].find("\"cut\""), std::string::npos) << "1000 levels are walked: " << run.out[0];
  EXPECT_NE(run.out[0].find("\"verdict\":\"clean\""), std::string::npos) << run.out[0];
  EXPECT_NE(run.out[1].find("\"verdict\":\"unchecked\""), std::string::npos) << run.out[1];
  EXPECT_NE(run.out[1].find("\"cut\":\"MIME nesting deeper than 1024\""), std::string::npos) << run.out[1];
  EXPECT_NE(run.out[1].find("\"reason\":\"MIME nesting deeper than 1024: the parts below were not checked\""),
            std::string::npos)
      << run.out[1];
  EXPECT_NE(run.out[2].find("\"errors\":1,"), std::string::npos) << run.out[2];
  EXPECT_TRUE(HasLine(Diagnostics(run),
                      "ravelin: " + deep + ": MIME nesting deeper than 1024: the parts below were not checked"))
      << run.rawErr;
  EXPECT_EQ(run.status, 1);

  const auto text = Check(Quoted(deep));
  ASSERT_EQ(text.out.size(), 1u) << text.rawErr;
  EXPECT_EQ(text.out[0].rfind("unchecked\t", 0), 0u) << text.out[0];
  EXPECT_EQ(text.status, 1);
}

}  // namespace
