/*
 * Filters what MessageSource delivers: an item without an error is tested as mail, then parsed,
 * and the first step that fails leaves its reason in the item's error. Refused items are still
 * handed out, so a caller must check the error before using the parsed fields. Helpers put
 * left-out folders and refusal counts into words.
 */
#include "host/ravelin/MailReader.h"

#include <memory>

#include "host/ravelin/MailTest.h"

namespace ravelin {

namespace {

// Reasons named one by one; the rest are counted together.
constexpr size_t kNamedReasons = 4;

}  // namespace

// leftOut_ must stay declared before source_ in the class: ExpandPaths writes to it while source_
// is being initialised.
MailReader::MailReader(const std::vector<std::string>& paths, bool recursive, bool sizes)
    : source_(std::make_unique<MessageSource>(ExpandPaths(paths, recursive, sizes, &leftOut_))) {}

bool MailReader::Next(MessageItem& item, hostcommon::MailMessage& parsed) {
  if (!source_->Next(item)) return false;
  std::string reason;
  if (item.error.empty() && !LooksLikeMail(item.text.View(), reason)) item.error = "not a mail message (" + reason + ")";
  if (item.error.empty() && !hostcommon::ParseMessage(item.text.View(), parsed, reason, false)) item.error = reason;
  return true;
}

std::string LeftOutText(const std::vector<std::string>& folders) {
  constexpr size_t kNamed = 4;
  std::string text = std::to_string(folders.size()) + (folders.size() == 1 ? " Maildir++ folder" : " Maildir++ folders") +
                     " left out (-r reads them): ";
  for (size_t i = 0; i < folders.size() && i < kNamed; ++i) text += (i ? ", " : "") + folders[i];
  if (folders.size() > kNamed) text += ", ...";
  return text;
}

void RefusedFiles::Add(const std::string& error) {
  ++count_;
  for (auto& [reason, count] : reasons_)
    if (reason == error) {
      ++count;
      return;
    }
  reasons_.emplace_back(error, 1);
}

std::string RefusedFiles::Text() const {
  std::string text = std::to_string(count_) + (count_ == 1 ? " file: " : " files: ");
  uint64_t others = 0;
  // Reasons are named in the order met, not by count: with six of them, the last two counted 2 and
  // 1, the text ends in ", 3 for other reasons".
  for (size_t i = 0; i < reasons_.size(); ++i) {
    if (i >= kNamedReasons) {
      others += reasons_[i].second;
      continue;
    }
    text += (i ? ", " : "") + std::to_string(reasons_[i].second) + " " + reasons_[i].first;
  }
  if (others) text += ", " + std::to_string(others) + " for other reasons";
  return text;
}

}  // namespace ravelin
