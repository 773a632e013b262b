/*
 * Handles the disabled mark inside an entry's text, where enabling stores the trimmed name back
 * and disabling appends to the text as it stands.
 */
#include "engine/ServerEntry.h"

#include "engine/AnswerRule.h"
#include "support/TextUtils.h"

namespace engine {

namespace {

// Appended to disable an entry; the word alone, anywhere, marks it.
constexpr const char* kDisabledMark = " (DISABLED)";
// Points past the mark's leading blank, so that an entry written without that blank still counts
// as disabled.
constexpr const char* kDisabledWord = kDisabledMark + 1;

}  // namespace

bool ServerEntry::Disabled() const { return text_.find(kDisabledWord) != std::string::npos; }

std::string ServerEntry::Name() const {
  std::string name = text_;
  // The search resumes where it erased, since the rest has moved there: "bl.example
  // (DISABLED)(DISABLED)" loses both words at position 11.
  for (size_t at = name.find(kDisabledWord); at != std::string::npos; at = name.find(kDisabledWord, at))
    name.erase(at, std::char_traits<char>::length(kDisabledWord));
  return support::Trim(name);
}

std::string ServerEntry::Zone() const { return ReadZoneSpec(Name()).zone; }

void ServerEntry::Enable() {
  if (Disabled()) text_ = Name();
}

void ServerEntry::Disable() {
  if (!Disabled()) text_ += kDisabledMark;
}

std::string DisabledEntryText(const std::string& text) {
  ServerEntry entry(text);
  entry.Disable();
  return entry.Text();
}

const char* DisabledMarkText() { return kDisabledMark; }

}  // namespace engine
