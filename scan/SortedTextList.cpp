/*
 * Keeps texts in a set ordered without regard to case, and remembers the element AddCopy met last
 * so that a repeated text skips the tree search.
 */
#include "scan/SortedTextList.h"

#include <utility>

#include "support/TextUtils.h"

namespace scan {

bool SortedTextList::Add(std::string text) { return items_.insert(std::move(text)).second; }

bool SortedTextList::AddCopy(std::string_view text) {
  if (lastMet_ && support::SameText(*lastMet_, text)) return false;
  auto at = items_.lower_bound(text);
  // The element found is the first not ordered before text, so text is new exactly when it orders
  // before that element.
  const bool added = at == items_.end() || items_.key_comp()(text, *at);
  if (added) at = items_.emplace_hint(at, text);
  lastMet_ = &*at;
  return added;
}

SortedTextList::const_iterator SortedTextList::Find(std::string_view text) const { return items_.find(text); }

SortedTextList::const_iterator SortedTextList::LowerBound(std::string_view text) const {
  return items_.lower_bound(text);
}

bool SortedTextList::Remove(std::string_view text) {
  auto it = items_.find(text);
  if (it == items_.end()) return false;
  Erase(it);
  return true;
}

SortedTextList::const_iterator SortedTextList::Erase(const_iterator position) {
  // Cleared before the element is freed, or the next AddCopy would read through a dangling
  // pointer.
  if (lastMet_ == &*position) lastMet_ = nullptr;
  return items_.erase(position);
}

}  // namespace scan
