#pragma once
// The look-up cache: text records "item.zone,stamp" (listed by that zone) and
// "item.clean,stamp" (listed by none), kept in ascending order without regard
// to letter case; a record equal to one already held, letter case ignored, is
// not added. The text before the first "," is the record's key.
//
// A probe asks whether some record begins with a key followed by ","
// (case-sensitive), so the key of bl.example.org never matches a record of
// bl.example.org.au and a zone whose name begins with "clean" never looks
// like a clean record. A second index of the same records in byte order
// answers it in O(log n).
//
// The cache holds at most kMaxRecords records: when one more is added, the
// oldest added goes first, so that senders who vary their relays without end
// cannot grow the filter's memory (about 230 bytes a record).
#include <cstddef>
#include <deque>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "support/TextUtils.h"

namespace engine {

class LookupCacheRecords {
 public:
  using Container = std::set<std::string, support::NoCaseLess>;
  using const_iterator = Container::const_iterator;

  static constexpr size_t kMaxRecords = 100000;

  LookupCacheRecords() = default;
  LookupCacheRecords(const LookupCacheRecords&) = delete;
  LookupCacheRecords& operator=(const LookupCacheRecords&) = delete;

  // True when added; past kMaxRecords the oldest record is dropped.
  bool Add(std::string record);
  // True when a record begins with key + "," exactly.
  bool Probe(std::string_view key) const;
  // Removes every record for which drop(record) is true (asked in the order
  // they were added); the others keep their order. Returns the number
  // removed.
  template <class Predicate>
  size_t RemoveIf(Predicate drop) {
    size_t removed = 0;
    std::deque<const_iterator> kept;
    for (const const_iterator it : added_) {
      if (drop(static_cast<const std::string&>(*it))) {
        exact_.erase(std::string_view(*it));
        records_.erase(it);
        ++removed;
      } else {
        kept.push_back(it);
      }
    }
    added_.swap(kept);
    return removed;
  }
  void Clear();
  // Drops the records at least maxAgeSeconds old at now (date-times) and
  // those whose stamp does not read; the others keep their order.
  size_t PurgeExpired(double now, double maxAgeSeconds);

  size_t Size() const { return records_.size(); }
  bool Empty() const { return records_.empty(); }
  // The records in list order.
  const_iterator begin() const { return records_.begin(); }
  const_iterator end() const { return records_.end(); }
  std::vector<std::string> ToVector() const { return {records_.begin(), records_.end()}; }

 private:
  Container records_;
  // Views of the records above (set nodes never move), in byte order.
  std::set<std::string_view> exact_;
  // The records in the order they were added, oldest first.
  std::deque<const_iterator> added_;
};

// A record's time stamp: "%.15f" of the local date-time with the user's
// decimal separator; and its reading (false when the text is not such a
// number: blanks around, an optional sign, digits, one separator).
std::string FormatStamp(double dateTime);
bool ParseStamp(std::string_view text, double& dateTime);

}  // namespace engine
