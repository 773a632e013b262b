#pragma once
// A sorted list of texts that ignores letter case: kept in ascending order
// by support::CompareText, and a text that compares equal to one already held
// is not added, so the spelling added first stays. Finding, adding and
// removing take O(log n); iteration runs in ascending order.
//
// For texts of letters, digits and dots (domains, addresses) this order is
// the one of the system's locale-aware comparison that ignores case.
#include <cstddef>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/TextUtils.h"

namespace scan {

class SortedTextList {
 public:
  using Container = std::set<std::string, support::NoCaseLess>;
  using const_iterator = Container::const_iterator;

  SortedTextList() = default;
  // A copy or a move holds the same texts; what AddCopy met last is not
  // carried over (it points into the list it came from).
  SortedTextList(const SortedTextList& other) : items_(other.items_) {}
  SortedTextList(SortedTextList&& other) noexcept : items_(std::move(other.items_)) { other.lastMet_ = nullptr; }
  SortedTextList& operator=(const SortedTextList& other) {
    items_ = other.items_;
    lastMet_ = nullptr;
    return *this;
  }
  SortedTextList& operator=(SortedTextList&& other) noexcept {
    items_ = std::move(other.items_);
    lastMet_ = other.lastMet_ = nullptr;
    return *this;
  }

  // True when added; false when a text equal to it, letter case ignored, is
  // already held (that one is kept unchanged).
  bool Add(std::string text);
  // The same for a text held elsewhere: it is copied only when added, so a
  // text already held costs one search and no allocation, and the text this
  // call met last (a link repeated in a message) one comparison.
  bool AddCopy(std::string_view text);
  // The held text equal to text, letter case ignored, or end().
  const_iterator Find(std::string_view text) const;
  bool Contains(std::string_view text) const { return Find(text) != end(); }
  // The first held text not ordered before text (for prefix walks), or end().
  const_iterator LowerBound(std::string_view text) const;
  // Removes the text equal to text, letter case ignored; false when none.
  bool Remove(std::string_view text);
  // Removes the held text at position; returns the next position.
  const_iterator Erase(const_iterator position);
  // Removes every held text for which drop(text) is true; keeps the order.
  template <class Predicate>
  size_t RemoveIf(Predicate drop) {
    size_t removed = 0;
    lastMet_ = nullptr;
    for (auto it = items_.begin(); it != items_.end();) {
      if (drop(static_cast<const std::string&>(*it))) {
        it = items_.erase(it);
        ++removed;
      } else {
        ++it;
      }
    }
    return removed;
  }
  void Clear() {
    lastMet_ = nullptr;
    items_.clear();
  }

  size_t Size() const { return items_.size(); }
  bool Empty() const { return items_.empty(); }
  const_iterator begin() const { return items_.begin(); }
  const_iterator end() const { return items_.end(); }
  // The texts in ascending order.
  std::vector<std::string> ToVector() const { return {items_.begin(), items_.end()}; }

 private:
  Container items_;
  const std::string* lastMet_ = nullptr;  // held: added or found by AddCopy last
};

}  // namespace scan
