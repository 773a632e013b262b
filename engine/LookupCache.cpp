#include "engine/LookupCache.h"

#include "support/TextUtils.h"

namespace engine {

bool TLookupCache::NoCaseLess::operator()(std::string_view a, std::string_view b) const {
  return support::CompareText(a, b) < 0;
}

bool TLookupCache::Add(std::string record) {
  auto [it, added] = records_.insert(std::move(record));
  if (added) exact_.insert(std::string_view(*it));
  return added;
}

bool TLookupCache::Probe(std::string_view key) const {
  std::string prefix;
  prefix.reserve(key.size() + 1);
  prefix.append(key);
  prefix.push_back(',');
  // Texts that begin with prefix follow one another in byte order, and the
  // first of them is the first text not below prefix.
  const auto it = exact_.lower_bound(std::string_view(prefix));
  return it != exact_.end() && it->substr(0, prefix.size()) == prefix;
}

void TLookupCache::Clear() {
  exact_.clear();
  records_.clear();
}

}  // namespace engine
