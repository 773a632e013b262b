#include "host/ravelin/NaturalOrder.h"

namespace ravelin {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool NaturalLess(const std::string& a, const std::string& b) {
  // The bytes both names share up to the start of the digit run (if any)
  // that holds the first difference compare equal by the rule as well, so
  // the comparison starts there: the names of a folder mostly share a long
  // start ("00001-easy-ham-...", "1700000001.M1...").
  const size_t shorter = a.size() < b.size() ? a.size() : b.size();
  size_t start = 0;
  while (start < shorter && a[start] == b[start]) ++start;
  while (start > 0 && IsDigit(a[start - 1])) --start;
  size_t i = start, j = start;
  while (i < a.size() && j < b.size()) {
    if (IsDigit(a[i]) && IsDigit(b[j])) {
      size_t ie = i, je = j;
      while (ie < a.size() && IsDigit(a[ie])) ++ie;
      while (je < b.size() && IsDigit(b[je])) ++je;
      size_t is = i, js = j;  // leading zeros do not count
      while (is + 1 < ie && a[is] == '0') ++is;
      while (js + 1 < je && b[js] == '0') ++js;
      if (ie - is != je - js) return ie - is < je - js;
      const int c = a.compare(is, ie - is, b, js, je - js);
      if (c != 0) return c < 0;
      i = ie;
      j = je;
      continue;
    }
    if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
    ++i, ++j;
  }
  if ((a.size() - i) != (b.size() - j)) return a.size() - i < b.size() - j;
  return a < b;  // equal by the rule ("01" and "1"): any fixed order
}

// The key: other bytes stand for themselves; a digit run becomes "0"
// (every digit compares with any other byte as "0" does, since the digits
// lie together), its length without leading zeros (one byte below 255,
// else 255 and eight bytes), and those digits: runs of different lengths
// compare by length, runs of one length by their digits. The head is its
// first eight bytes, a shorter key filled with zeros.
uint64_t NaturalHead(std::string_view name) {
  uint64_t head = 0;
  int shift = 56;
  const auto put = [&](uint64_t byte) {
    if (shift < 0) return;
    head |= (byte & 0xFF) << shift;
    shift -= 8;
  };
  const size_t n = name.size();
  for (size_t i = 0; i < n && shift >= 0;) {
    if (!IsDigit(name[i])) {
      put(static_cast<unsigned char>(name[i++]));
      continue;
    }
    size_t end = i;
    while (end < n && IsDigit(name[end])) ++end;
    while (i + 1 < end && name[i] == '0') ++i;
    const uint64_t length = end - i;
    put('0');
    if (length < 255) {
      put(length);
    } else {
      put(255);
      for (int b = 56; b >= 0; b -= 8) put(length >> b);
    }
    for (; i < end && shift >= 0; ++i) put(static_cast<unsigned char>(name[i]));
    i = end;
  }
  return head;
}

}  // namespace ravelin
