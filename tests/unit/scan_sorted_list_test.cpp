// The sorted text list that ignores letter case (UniqueDomains, and reusable
// for any list kept in that order).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <random>
#include <string>
#include <vector>

#include "scan/SortedTextList.h"

namespace {

using Lines = std::vector<std::string>;

TEST(SortedTextList, AscendingIgnoringCaseFirstSpellingKept) {
  scan::SortedTextList list;
  EXPECT_TRUE(list.Add("example.org"));
  EXPECT_TRUE(list.Add("Beta.example"));
  EXPECT_TRUE(list.Add("alpha.example"));
  EXPECT_FALSE(list.Add("EXAMPLE.ORG"));
  EXPECT_FALSE(list.Add("example.org"));
  EXPECT_TRUE(list.Add("10.example"));
  EXPECT_TRUE(list.Add("a.example"));  // '.' before letters
  EXPECT_EQ(list.ToVector(), (Lines{"10.example", "a.example", "alpha.example", "Beta.example", "example.org"}));
  EXPECT_EQ(list.Size(), 5u);
}

TEST(SortedTextList, FindAndRemoveIgnoreCase) {
  scan::SortedTextList list;
  list.Add("Example.com");
  list.Add("other.net");
  auto it = list.Find("EXAMPLE.COM");
  ASSERT_NE(it, list.end());
  EXPECT_EQ(*it, "Example.com");
  EXPECT_TRUE(list.Contains("example.com"));
  EXPECT_FALSE(list.Contains("example.co"));
  EXPECT_FALSE(list.Remove("missing"));
  EXPECT_TRUE(list.Remove("example.COM"));
  EXPECT_EQ(list.ToVector(), Lines{"other.net"});
  list.Clear();
  EXPECT_TRUE(list.Empty());
}

// A walk from LowerBound visits every held text that begins with a prefix,
// as a cache probe by key needs.
TEST(SortedTextList, LowerBoundStartsAPrefixWalk) {
  scan::SortedTextList list;
  for (const char* s : {"1.2.0.192.bl.example,1", "1.2.0.192.bl.example.au,2", "1.2.0.192.clean,3",
                        "1.2.0.19.bl.example,4", "2.2.0.192.bl.example,5"})
    list.Add(s);
  Lines hits;
  const std::string key = "1.2.0.192.bl.example";
  for (auto it = list.LowerBound(key); it != list.end() && it->compare(0, key.size(), key) == 0; ++it)
    hits.push_back(*it);
  EXPECT_EQ(hits, (Lines{"1.2.0.192.bl.example,1", "1.2.0.192.bl.example.au,2"}));
}

TEST(SortedTextList, RemoveIfAndErase) {
  scan::SortedTextList list;
  for (const char* s : {"a,1", "b,2", "c,3", "d,4"}) list.Add(s);
  EXPECT_EQ(list.RemoveIf([](const std::string& s) { return s.back() == '2' || s.back() == '4'; }), 2u);
  EXPECT_EQ(list.ToVector(), (Lines{"a,1", "c,3"}));
  auto next = list.Erase(list.begin());
  ASSERT_NE(next, list.end());
  EXPECT_EQ(*next, "c,3");
}

// 10 000 texts in random order and random case come out sorted and once each.
TEST(SortedTextList, ManyTexts) {
  std::mt19937 rng(3);
  Lines texts;
  for (int i = 0; i < 10000; ++i) texts.push_back("host" + std::to_string(i) + ".example");
  Lines shuffled = texts;
  std::shuffle(shuffled.begin(), shuffled.end(), rng);
  scan::SortedTextList list;
  for (const std::string& t : shuffled) EXPECT_TRUE(list.Add(t));
  for (std::string t : shuffled) {
    for (char& c : t)
      if (rng() % 2) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_FALSE(list.Add(t)) << t;
  }
  std::sort(texts.begin(), texts.end());
  EXPECT_EQ(list.ToVector(), texts);
}

}  // namespace
