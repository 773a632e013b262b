#include "engine/LookupCache.h"

#include <charconv>

#include "platform/Locale.h"
#include "support/TextUtils.h"

namespace engine {

std::string FormatStamp(double dateTime) {
  char buffer[512];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, dateTime, std::chars_format::fixed, 15);
  std::string text = result.ec == std::errc() ? std::string(buffer, result.ptr) : std::string("0.000000000000000");
  const char separator = platform::DecimalSeparator();
  for (char& c : text)
    if (c == '.') c = separator;
  return text;
}

namespace {

// Blanks around, an optional sign, digits and at most one decimal separator;
// nothing else. Runs for every record of a purge, so it works in a local
// buffer.
bool ParseStampWith(std::string_view text, char separator, double& dateTime) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= 32) text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 32) text.remove_suffix(1);
  char plain[64];
  if (text.empty() || text.size() >= sizeof plain) return false;
  size_t length = 0;
  bool digits = false;
  bool point = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') {
      digits = true;
      plain[length++] = c;
    } else if (c == separator && !point) {
      point = true;
      plain[length++] = '.';
    } else if ((c == '-' || c == '+') && i == 0) {
      if (c == '-') plain[length++] = c;
    } else {
      return false;
    }
  }
  if (!digits) return false;
  double value = 0;
  const auto result = std::from_chars(plain, plain + length, value, std::chars_format::fixed);
  if (result.ec != std::errc() || result.ptr != plain + length) return false;
  dateTime = value;
  return true;
}

}  // namespace

bool ParseStamp(std::string_view text, double& dateTime) {
  return ParseStampWith(text, platform::DecimalSeparator(), dateTime);
}

bool LookupCacheRecords::Add(std::string record) {
  auto [it, added] = records_.insert(std::move(record));
  if (!added) return false;
  exact_.insert(std::string_view(*it));
  added_.push_back(it);
  while (records_.size() > kMaxRecords) {
    const const_iterator oldest = added_.front();
    added_.pop_front();
    exact_.erase(std::string_view(*oldest));
    records_.erase(oldest);
  }
  return true;
}

bool LookupCacheRecords::Probe(std::string_view key) const {
  if (exact_.empty()) return false;
  std::string prefix;
  prefix.reserve(key.size() + 1);
  prefix.append(key);
  prefix.push_back(',');
  // Texts that begin with prefix follow one another in byte order, and the
  // first of them is the first text not below prefix.
  const auto it = exact_.lower_bound(std::string_view(prefix));
  return it != exact_.end() && it->substr(0, prefix.size()) == prefix;
}

void LookupCacheRecords::Clear() {
  added_.clear();
  exact_.clear();
  records_.clear();
}

size_t LookupCacheRecords::PurgeExpired(double now, double maxAgeSeconds) {
  const char separator = platform::DecimalSeparator();
  return RemoveIf([&](const std::string& record) {
    const size_t comma = record.find(',');
    double stamp = 0;
    // A stamp that does not read (say, after the decimal separator changed)
    // would never expire: such a record goes.
    if (comma == std::string::npos || !ParseStampWith(std::string_view(record).substr(comma + 1), separator, stamp))
      return true;
    const double age = (now - stamp) * 86400;
    return !(age < maxAgeSeconds);
  });
}

}  // namespace engine
