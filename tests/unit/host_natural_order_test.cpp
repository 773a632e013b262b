// The files of a folder are read in natural order (digit runs as numbers).
// The comparison skips the start two names share; it must order every pair
// as a comparison from the first byte does, digit runs against other bytes,
// leading zeros, runs of different lengths and ends included.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host/ravelin/NaturalOrder.h"

namespace {

using ravelin::NaturalLess;

// Checks NaturalLess against FromTheStart, a plain reference that walks two names in digit runs
// and single bytes and calls nothing from the code under test. The first test compares the two on
// every ordered pair of its list, so both directions and each name against itself are covered. The
// second then takes NaturalLess as the measure for the numbers NaturalHead gives, so its result
// carries weight while the first one holds. The last sorts a short list and expects one exact
// order.
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The rule read from the first byte, token by token.
bool FromTheStart(const std::string& a, const std::string& b) {
  // i and j move apart when equal numbers are written with different numbers of zeros: after "a01"
  // and "a1" they stand at 3 and 2.
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (IsDigit(a[i]) && IsDigit(b[j])) {
      size_t ie = i, je = j;
      while (ie < a.size() && IsDigit(a[ie])) ++ie;
      while (je < b.size() && IsDigit(b[je])) ++je;
      std::string x = a.substr(i, ie - i), y = b.substr(j, je - j);
      // Leading zeros go, but the last digit stays: "010" becomes "10", and "00", where the search
      // finds nothing and gives npos, is cut by size - 1 to "0".
      x.erase(0, std::min(x.find_first_not_of('0'), x.size() - 1));
      y.erase(0, std::min(y.find_first_not_of('0'), y.size() - 1));
      // Without leading zeros the longer run is the larger number, so nothing is converted and no
      // length can overflow: the 21 nines come before the 1 with 21 zeros because 21 digits are
      // fewer than 22.
      if (x.size() != y.size()) return x.size() < y.size();
      if (x != y) return x < y;
      // Equal numbers are passed over whole, zeros included. "a01" and "a1" are still level here,
      // and what follows the run decides first.
      i = ie, j = je;
    } else {
      // Bytes compare unsigned, so "x\x7f" comes before "x\x80" even where char is signed. A digit
      // against another byte also lands here: '/' sorts below the digits and ':' above them.
      if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
      ++i, ++j;
    }
  }
  // At least one name is used up here, so the one with nothing left comes first: "a1" before
  // "a1b".
  if (a.size() - i != b.size() - j) return a.size() - i < b.size() - j;
  // Both names ended level, so they differ at most in leading zeros. Plain byte order settles
  // that, "001" before "01" before "1", and gives false for a name against itself, as a strict
  // order must.
  return a < b;
}

TEST(NaturalOrder, NamesWithACommonStartCompareAsFromTheFirstByte) {
  // Many pairs part inside a digit run, where a comparison resumed at the first differing byte
  // goes wrong. "a1a" and "a10" share "a1", and '0' is below 'a', yet 1 is less than 10, so "a1a"
  // comes first.
  const std::vector<std::string> names = {"",
                                          "0",
                                          "00",
                                          "1",
                                          "01",
                                          "001",
                                          "2",
                                          "9",
                                          "10",
                                          "010",
                                          "99",
                                          "100",
                                          "1000000000000000000000",
                                          "999999999999999999999",
                                          "a",
                                          "a0",
                                          "a1",
                                          "a01",
                                          "a1b",
                                          "a1a",
                                          "a10",
                                          "a2",
                                          "a2b",
                                          "a02b",
                                          "a 1",
                                          "a/1",
                                          "a:1",
                                          "a1.",
                                          "a1/",
                                          "a1:",
                                          "A1",
                                          "b",
                                          "ab",
                                          "a-",
                                          "a~",
                                          "1a",
                                          "1.txt",
                                          "1.10",
                                          "1.9",
                                          "01.9",
                                          "12.5",
                                          "12.50",
                                          "120",
                                          "1200",
                                          "\xc3\xa9",
                                          "x\x7f",
                                          "x\x80",
                                          "x0\xff",
                                          "00001-easy-ham-1-00001.7c53",
                                          "00001-easy-ham-1-00001.7c54",
                                          "00002-easy-ham-1-00002.9c40",
                                          "00010-spam-00010.aa",
                                          "0001-spam",
                                          "cur1700000002.M2.host:2,S",
                                          "cur1700000001.M1.host:2,S",
                                          "cur170000001.M1.host:2,S"};
  for (const std::string& a : names)
    for (const std::string& b : names)
      EXPECT_EQ(NaturalLess(a, b), FromTheStart(a, b)) << '"' << a << "\" vs \"" << b << '"';
}

// A head has 64 bits, so different names must be able to share one, and the long names here are
// chosen to strain that: "abcdefghi" and "abcdefghj" differ in the ninth byte, and the 300-digit
// numbers fit no integer type.
TEST(NaturalOrder, HeadsOrderNamesAsTheNamesCompare) {
  // A head below another's means the name comes first; equal heads leave
  // it to the names.
  const std::vector<std::string> names = {"",
                                          "0",
                                          "00",
                                          "1",
                                          "01",
                                          "2",
                                          "10",
                                          "010",
                                          "1000000000000000000000",
                                          "999999999999999999999",
                                          std::string(300, '7'),
                                          std::string(300, '8'),
                                          "1" + std::string(299, '0'),
                                          "a",
                                          "a1",
                                          "a01b",
                                          "a10",
                                          "a2",
                                          "a/1",
                                          "a:1",
                                          "A1",
                                          "ab",
                                          "abcdefghi",
                                          "abcdefghj",
                                          "abcdefgh1",
                                          "ab1cd2ef3",
                                          "ab1cd2ef10",
                                          "x\x80",
                                          "x0\xff",
                                          std::string("a\0b", 3),
                                          "00001-easy-ham-1-00001.7c53",
                                          "00002-easy-ham-1-00002.9c40",
                                          "00010-spam-00010.aa",
                                          "1700000002.M2.host:2,S",
                                          "1700000001.M1.host:2,S",
                                          "170000001.M1.host"};
  for (const std::string& a : names)
    for (const std::string& b : names) {
      const uint64_t x = ravelin::NaturalHead(a), y = ravelin::NaturalHead(b);
      // Equal heads assert nothing, since the caller then has to compare the names themselves.
      // Unequal ones must agree with NaturalLess in both directions, as each pair also comes up
      // swapped.
      if (x != y) {
        EXPECT_EQ(x < y, NaturalLess(a, b)) << '"' << a << "\" vs \"" << b << '"';
      }
    }
}

TEST(NaturalOrder, FolderOfMessagesSortsAsPeopleNumberThem) {
  // "010" and "10" have the same value, so the tie rule puts "010" first. No two different names
  // are equivalent, so the result is unique although std::sort is not stable.
  std::vector<std::string> names = {"10", "9", "1", "010", "2", "a10", "a9", "b"};
  std::sort(names.begin(), names.end(), NaturalLess);
  EXPECT_EQ(names, (std::vector<std::string>{"1", "2", "9", "010", "10", "a9", "a10", "b"}));
}

}  // namespace
