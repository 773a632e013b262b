#pragma once
// A blacklist server entry as sections "MailDNS" and "DomainDNS" hold it:
// the zone, and " (DISABLED)" after it while the server is disabled (the
// mark anywhere in the text disables it). Every reader and writer of an
// entry goes through this, so that the entry's form is known in one place.
// The text is kept as it was read: an entry that is not changed is written
// back byte for byte.
#include <string>

namespace engine {

class ServerEntry {
 public:
  explicit ServerEntry(std::string text) : text_(std::move(text)) {}

  // The entry as the settings file and the dialog's lists hold it.
  const std::string& Text() const { return text_; }
  bool Disabled() const;
  // The entry without its disabled mark, trimmed (an answer rule or option
  // after the zone stays: EntryZoneSpec reads them): what the entry is
  // named by in the statistics, `ravelin config` and `ravelin test`, and
  // what it becomes when it is enabled again.
  std::string Name() const;
  // The zone the server test asks under; blank for an entry that names
  // none.
  std::string Zone() const;

  // The mark taken off: the entry becomes its name. No change when it is
  // enabled.
  void Enable();
  // The mark appended; no change when it is disabled already.
  void Disable();

 private:
  std::string text_;
};

// For lists of entry texts.
inline bool IsDisabledEntry(const std::string& text) { return ServerEntry(text).Disabled(); }
// The text of the entry disabled.
std::string DisabledEntryText(const std::string& text);
// ServerEntry(text).Name(); also the server name of a statistics key.
inline std::string ServerName(const std::string& text) { return ServerEntry(text).Name(); }

// The mark as an entry carries it, for help texts.
const char* DisabledMarkText();

}  // namespace engine
