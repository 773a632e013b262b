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

// Add (taking the text) and AddCopy (copying it only when added) keep the
// same list.
TEST(SortedTextList, AscendingIgnoringCaseFirstSpellingKept) {
  using Adder = bool (*)(scan::SortedTextList&, const std::string&);
  const Adder adders[] = {
      [](scan::SortedTextList& list, const std::string& text) { return list.Add(text); },
      [](scan::SortedTextList& list, const std::string& text) { return list.AddCopy(text); },
  };
  for (const Adder add : adders) {
    scan::SortedTextList list;
    EXPECT_TRUE(add(list, "example.org"));
    EXPECT_TRUE(add(list, "Beta.example"));
    EXPECT_TRUE(add(list, "alpha.example"));
    EXPECT_FALSE(add(list, "EXAMPLE.ORG"));
    EXPECT_FALSE(add(list, "example.org"));
    EXPECT_TRUE(add(list, "10.example"));
    EXPECT_TRUE(add(list, "a.example"));  // '.' before letters
    EXPECT_FALSE(add(list, "A.EXAMPLE"));
    EXPECT_TRUE(add(list, "zz.example"));  // after every held text
    EXPECT_EQ(list.ToVector(),
              (Lines{"10.example", "a.example", "alpha.example", "Beta.example", "example.org", "zz.example"}));
    EXPECT_EQ(list.Size(), 6u);
  }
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

// AddCopy compares with the text it met last first: that must not outlive
// the text's removal, the list's clearing or the list itself.
TEST(SortedTextList, AddCopyAfterRemovalAndCopies) {
  scan::SortedTextList list;
  EXPECT_TRUE(list.AddCopy("example.org"));
  EXPECT_TRUE(list.Remove("EXAMPLE.org"));
  EXPECT_TRUE(list.AddCopy("Example.org"));
  EXPECT_FALSE(list.AddCopy("example.ORG"));
  EXPECT_EQ(list.RemoveIf([](const std::string&) { return true; }), 1u);
  EXPECT_TRUE(list.AddCopy("example.org"));
  list.Erase(list.begin());
  EXPECT_TRUE(list.AddCopy("example.org"));
  list.Clear();
  EXPECT_TRUE(list.AddCopy("example.org"));

  scan::SortedTextList copy = list;
  list.Clear();
  EXPECT_FALSE(copy.AddCopy("EXAMPLE.ORG"));
  EXPECT_TRUE(list.AddCopy("example.org"));
  scan::SortedTextList moved = std::move(copy);
  EXPECT_FALSE(moved.AddCopy("example.org"));
  EXPECT_EQ(moved.ToVector(), Lines{"example.org"});
  copy = list;
  EXPECT_FALSE(copy.AddCopy("example.org"));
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
