// SERV_MIMEDECODE of a header value: RFC 2047 encoded words decoded, the
// whitespace between two of them dropped, everything else (plain text, a
// lone "=", words that are not well formed) kept as it stands.
#include <gtest/gtest.h>

#include <string>

#include "host/common/MimeDecode.h"

namespace {

TEST(MimeDecode, EncodedWordsInAHeaderValue) {
  struct Case {
    const char* text;
    const char* decoded;
  };
  const Case cases[] = {
      {"plain subject", "plain subject"},
      {"=?utf-8?q?caf=C3=A9_noir?=", "caf\xc3\xa9 noir"},
      {"=?UTF-8?B?w6k=?=", "\xc3\xa9"},
      {"a =?utf-8?q?b?= c", "a b c"},
      {"=?utf-8?q?a?= \t =?utf-8?q?b?=", "ab"},
      {"=?utf-8?q?a?=\r\n =?utf-8?q?b?=", "ab"},
      {"=?utf-8?q?a?= x =?utf-8?q?b?=", "a x b"},
      {"=?utf-8?q?a?= =", "a ="},
      {"1 = 2 == 3", "1 = 2 == 3"},
      {"=?utf-8?x?a?= =?broken", "=?utf-8?x?a?= =?broken"},
      {"x==?utf-8?q?y?=", "x=y"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(hostcommon::DecodeEncodedWords(c.text), c.decoded) << c.text;
}

}  // namespace
