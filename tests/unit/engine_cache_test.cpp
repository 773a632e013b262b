// The look-up cache: its order, its duplicates, the probe that must match a
// whole key, and the time stamps of its records.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/LookupCache.h"
#include "engine/Sconce.h"
#include "platform/Locale.h"

namespace {

using engine::LookupCacheRecords;

TEST(LookupCache, KeepsCaseInsensitiveOrderAndIgnoresEqualRecords) {
  LookupCacheRecords cache;
  EXPECT_TRUE(cache.Add("b.example.dbl.test,1"));
  EXPECT_TRUE(cache.Add("A.example.dbl.test,1"));
  EXPECT_TRUE(cache.Add("a.example.clean,1"));
  // The refused record does not replace the stored one, so the spelling added first stays.
  EXPECT_FALSE(cache.Add("B.EXAMPLE.DBL.TEST,1")) << "equal without regard to case";
  // A plain byte order would put "A" before "a" and so the dbl record first. Ignoring case, the
  // first difference is "clean" against "dbl", and "c" comes first.
  EXPECT_EQ(cache.ToVector(),
            (std::vector<std::string>{"a.example.clean,1", "A.example.dbl.test,1", "b.example.dbl.test,1"}));
}

// A record is the key, a comma and the stamp. A hit needs the comma right after the key: for
// "7.2.0.192.bl.example.org" the stored record goes on with ".au", so it is a miss.
TEST(LookupCache, ProbeMatchesTheWholeKeyOnly) {
  LookupCacheRecords cache;
  cache.Add("7.2.0.192.bl.example.org.au,45000.5");
  cache.Add("7.2.0.192.cleanlist.example,45000.5");
  cache.Add("9.2.0.192.clean,45000.5");
  cache.Add("Mixed.Example.dbl.test,45000.5");
  struct Case {
    const char* key;
    bool hit;
  } cases[] = {
      // The key of bl.example.org must not take the listing of bl.example.org.au.
      {"7.2.0.192.bl.example.org", false},
      {"7.2.0.192.bl.example.org.au", true},
      // A zone whose name begins with "clean" is no clean record.
      {"7.2.0.192.clean", false},
      {"7.2.0.192.cleanlist.example", true},
      {"9.2.0.192.clean", true},
      {"9.2.0.19", false},
      {"", false},
      // Case-sensitive, as the records are compared character by character.
      {"mixed.example.dbl.test", false},
      {"Mixed.Example.dbl.test", true},
  };
  for (const Case& c : cases) EXPECT_EQ(cache.Probe(c.key), c.hit) << c.key;
}

TEST(LookupCache, ProbeFindsTheOneSpellingAmongManyNeighbours) {
  LookupCacheRecords cache;
  for (int i = 0; i < 2000; ++i) cache.Add("1.2.3." + std::to_string(i) + ".bl.test,45000.5");
  // Differs from number 4 only by the dot before the comma; both must be found, each by its own
  // key.
  cache.Add("1.2.3.4.bl.test.,45000.5");
  EXPECT_TRUE(cache.Probe("1.2.3.4.bl.test"));
  EXPECT_TRUE(cache.Probe("1.2.3.4.bl.test."));
  EXPECT_FALSE(cache.Probe("1.2.3.4.bl.tes"));
  EXPECT_FALSE(cache.Probe("1.2.3.40000.bl.test"));
}

TEST(LookupCache, RemovingKeepsOrderAndTheProbeInStep) {
  LookupCacheRecords cache;
  for (const char* r : {"a.z,1", "b.z,2", "c.z,3", "d.z,4"}) cache.Add(r);
  // The predicate sees the whole record, stamp included, and the return value is the number
  // removed.
  EXPECT_EQ(cache.RemoveIf([](const std::string& r) { return r[0] == 'b' || r[0] == 'd'; }), 2u);
  EXPECT_EQ(cache.ToVector(), (std::vector<std::string>{"a.z,1", "c.z,3"}));
  EXPECT_FALSE(cache.Probe("b.z"));
  EXPECT_TRUE(cache.Probe("c.z"));
  EXPECT_TRUE(cache.Add("b.z,5")) << "a removed record may come back";
  EXPECT_TRUE(cache.Probe("b.z"));
  cache.Clear();
  EXPECT_TRUE(cache.Empty());
  EXPECT_FALSE(cache.Probe("a.z"));
}

TEST(LookupCache, HoldsAtMostItsBoundAndDropsTheOldestFirst) {
  // Regression: the cache grew with every new relay a sender made up (300 000
  // records, 65 MB, for 2 000 messages) for as long as CacheInterval.
  constexpr size_t kBound = LookupCacheRecords::kMaxRecords;
  LookupCacheRecords cache;
  const auto record = [](size_t i) { return std::to_string(i) + ".bl.test,1"; };
  // Added out of list order, so that the oldest is not the first in order.
  const auto nth = [&](size_t i) { return record((i * 7919) % (kBound * 2)); };
  for (size_t i = 0; i < kBound; ++i) ASSERT_TRUE(cache.Add(nth(i)));
  EXPECT_EQ(cache.Size(), kBound);
  EXPECT_FALSE(cache.Add(nth(5))) << "a record held is not added again, nor made younger";
  for (size_t i = kBound; i < kBound + 3; ++i) EXPECT_TRUE(cache.Add(nth(i)));
  EXPECT_EQ(cache.Size(), kBound);
  const auto key = [&](size_t i) { return nth(i).substr(0, nth(i).find(',')); };
  for (size_t i = 0; i < 3; ++i) EXPECT_FALSE(cache.Probe(key(i))) << "the oldest went: " << i;
  for (size_t i : {size_t{3}, size_t{5}, kBound - 1, kBound, kBound + 2}) EXPECT_TRUE(cache.Probe(key(i))) << i;
  // A purge in between keeps the age order of what it leaves.
  EXPECT_EQ(cache.RemoveIf([&](const std::string& r) { return r == nth(3) || r == nth(kBound); }), 2u);
  EXPECT_TRUE(cache.Add(nth(kBound + 3)));
  EXPECT_TRUE(cache.Add(nth(kBound + 4)));
  EXPECT_TRUE(cache.Add(nth(kBound + 5)));
  EXPECT_EQ(cache.Size(), kBound);
  EXPECT_FALSE(cache.Probe(key(4)));
  EXPECT_TRUE(cache.Probe(key(6)));
  EXPECT_TRUE(cache.Probe(key(kBound + 5)));
}

TEST(CacheStamps, FifteenDecimalsWithTheUsersSeparator) {
  const char sep = platform::DecimalSeparator();
  EXPECT_EQ(engine::FormatStamp(45000.5), std::string("45000") + sep + "500000000000000");
  EXPECT_EQ(engine::FormatStamp(0), std::string("0") + sep + "000000000000000");
  // What is written reads back as the same number (for dates of this era).
  for (double d : {45000.123456789, 36526.999999999, 45000 + 1.0 / 3}) {
    // Doubles of this size lie about 7e-12 apart, so fifteen decimals are more than enough to tell
    // neighbours apart and the comparison can be exact.
    double back = -1;
    ASSERT_TRUE(engine::ParseStamp(engine::FormatStamp(d), back)) << d;
    EXPECT_EQ(back, d);
  }
}

// Accepted are surrounding blanks, a leading minus, digits and one separator of the current
// locale. Exponents, hex, nan and inf are refused, although the C function strtod would read them.
TEST(CacheStamps, TextsThatAreNoNumberDoNotRead) {
  const std::string sep(1, platform::DecimalSeparator());
  // Picks whichever of dot and comma the running locale does not use, so the rows hold under
  // either.
  const std::string other = sep == "." ? "," : ".";
  struct Case {
    std::string text;
    bool reads;
    double value;
  } cases[] = {
      {"45000" + sep + "25", true, 45000.25},
      {" 45000" + sep + "25 ", true, 45000.25},
      {"45000", true, 45000},
      {"-1" + sep + "5", true, -1.5},
      {"45000" + other + "25", false, 0},  // the separator of another locale
      {"", false, 0},
      {sep, false, 0},
      {"1" + sep + "2" + sep + "3", false, 0},
      {"1e5", false, 0},
      {"nan", false, 0},
      {"inf", false, 0},
      {"0x10", false, 0},
      {"12abc", false, 0},
  };
  for (const Case& c : cases) {
    // No row expects -7, so a parse that claims success without storing a value is noticed.
    double value = -7;
    EXPECT_EQ(engine::ParseStamp(c.text, value), c.reads) << "'" << c.text << "'";
    if (c.reads) {
      EXPECT_EQ(value, c.value) << c.text;
    }
  }
}

}  // namespace
