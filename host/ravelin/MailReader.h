#pragma once
// The mail of the command line's paths as `ravelin check` and `ravelin
// evaluate` both read it: the messages of MessageSource (files, mbox files,
// Maildirs, folders, standard input), each refused unless it reads as mail
// (MailTest) and its header parses, so that both commands take exactly the
// same messages.
#include <string>
#include <vector>

#include "host/common/MessageFile.h"
#include "host/ravelin/MessageSource.h"

namespace ravelin {

class MailReader {
 public:
  // recursive and sizes as for ExpandPaths.
  MailReader(const std::vector<std::string>& paths, bool recursive, bool sizes = false);

  // The next item, or false at the end. An item that is mail comes with its
  // parsed fields and body; any other has its error set (a path or file
  // that could not be read, a file that is not mail, ...).
  bool Next(MessageItem& item, hostcommon::MailMessage& parsed);

  // The Maildir++ folders that a run without recursive leaves out.
  const std::vector<std::string>& LeftOut() const { return leftOut_; }
  uint64_t TotalBytes() const { return source_->TotalBytes(); }
  uint64_t BytesDone() const { return source_->BytesDone(); }

 private:
  std::vector<std::string> leftOut_;
  std::unique_ptr<MessageSource> source_;
};

// The warning for the Maildir++ folders a run without -r leaves out, named
// up to a few.
std::string LeftOutText(const std::vector<std::string>& folders);

// The files a run refused, counted by why (for a line that says how many
// and why instead of one line per file of a large folder).
class RefusedFiles {
 public:
  void Add(const std::string& error);
  uint64_t Count() const { return count_; }
  // "3792 files: 3790 not a mail message (...), 2 cannot read the file: ..."
  std::string Text() const;

 private:
  uint64_t count_ = 0;
  std::vector<std::pair<std::string, uint64_t>> reasons_;  // in the order met
};

}  // namespace ravelin
