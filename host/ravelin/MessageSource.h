#pragma once
// The messages named on the command line, one at a time: a message file
// (RFC 5322), an mbox file, a Maildir (its cur/ and new/ folders) or a folder
// of message files. Nothing is read into memory beyond the current message,
// so an mbox of any size can be checked.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "host/common/FileReader.h"
#include "host/common/MessageFile.h"
#include "host/ravelin/NaturalOrder.h"

namespace ravelin {

using hostcommon::kMaxMessageBytes;

struct MessageItem {
  std::string file;           // as named on the command line, or inside a named folder; "-": standard input
  size_t root = 0;            // the command-line path it came from (its position)
  uint64_t index = 0;         // 1-based position inside an mbox; 0 for a message file
  hostcommon::TextRoom text;  // the whole message (header and body)
  std::string error;          // not empty: this item could not be read; text is empty
  // The item's name for the output: the file, with "#index" inside an mbox.
  std::string Name() const;
  // Empties the item for the next message. The text's room is kept for it
  // (no allocation per message) unless it is large: a large message's
  // memory goes back before the next one is read.
  void Clear();
};

// The text room a MessageItem keeps for the next message.
constexpr size_t kKeptTextBytes = size_t{1} << 20;

// True when line is a valid mbox separator: "From ", a sender without
// blanks, then a date that holds a time of day (h:mm or hh:mm[:ss]) and a
// four-digit year, as every mbox writer puts there. A trailing CR is ignored.
bool IsMboxFromLine(const std::string& line);

// Reads one mbox file message by message. Messages start at a line that
// begins with "From " and is the first line or follows an empty line; the
// empty line before it belongs to the separator. ">From " lines (any number
// of ">") lose one ">" (mboxrd). A separator that is not a valid "From "
// line still starts a new message (where else could it start?), but that
// message is reported as an error and skipped.
class MboxReader {
 public:
  // Takes ownership of file (positioned at the start).
  MboxReader(std::string path, std::FILE* file);
  ~MboxReader();
  MboxReader(const MboxReader&) = delete;
  MboxReader& operator=(const MboxReader&) = delete;

  // The next message, or false at the end of the file.
  bool Next(MessageItem& item);
  // Bytes consumed so far.
  uint64_t Offset() const { return offset_; }
  // Messages read so far.
  uint64_t Messages() const { return index_; }

 private:
  bool ReadLine(std::string& line);  // without its LF; false at the end
  std::string path_;
  std::FILE* file_;
  std::vector<char> buffer_;
  size_t bufferPos_ = 0, bufferEnd_ = 0;
  bool eof_ = false, readError_ = false, finished_ = false;
  uint64_t offset_ = 0;
  uint64_t lineNumber_ = 0;
  uint64_t index_ = 0;
  bool havePending_ = false;  // pendingFrom_ opens the next message
  std::string pendingFrom_;
  uint64_t pendingLine_ = 0;
};

// One input of the run: a file to read, or a path that failed already
// (missing, unreadable folder), reported in its turn.
struct InputFile {
  std::string path;
  uint64_t size = 0;  // when asked for (ExpandPaths)
  std::string error;
  size_t root = 0;             // position of its command-line path
  bool standardInput = false;  // "-": one message from standard input
  uint64_t only = 0;           // FILE#N: the N-th message of the mbox alone; 0: all of them
};

// The name that stands for standard input.
inline constexpr const char* kStandardInputName = "-";

// Expands the command-line paths into the files to read, in order: a file
// as it is; a Maildir (a folder with a cur/ or new/ folder) as the files of
// cur/ and then new/; any other folder as its files. Folders are read in
// natural order (digit runs compared as numbers, so MH folders read 1, 2,
// 10); names starting with "." are left out, and so are sub-folders unless
// recursive: then each sub-folder (a Maildir as such) follows the files of
// its folder, in natural order, and a Maildir's Maildir++ folders (".Spam",
// the Maildirs at its top whose names start with ".") follow its new/;
// links to folders are not followed. "FILE#N", as the records name the
// N-th message of an mbox, is that message alone when FILE is a file and no
// file of the whole name exists. Without recursive, the Maildir++
// folders left out go to leftOut. "-" is standard input. With sizes, each
// file's size is taken (a status call per file, for a progress bar);
// otherwise it is 0, and listing a folder costs no call per file.
std::vector<InputFile> ExpandPaths(const std::vector<std::string>& paths, bool recursive = false, bool sizes = false,
                                   std::vector<std::string>* leftOut = nullptr);

// Every message of the inputs in turn.
class MessageSource {
 public:
  explicit MessageSource(std::vector<InputFile> inputs);
  ~MessageSource();
  MessageSource(const MessageSource&) = delete;
  MessageSource& operator=(const MessageSource&) = delete;

  // The next message or error item; false when everything has been read.
  bool Next(MessageItem& item);
  // Sizes of all inputs, and bytes read so far (for the progress bar).
  uint64_t TotalBytes() const { return totalBytes_; }
  uint64_t BytesDone() const;

 private:
  bool OpenNext(MessageItem& item);  // false when no input is left
  // Reads one whole message from file, up to the size limit.
  static void ReadMessage(std::FILE* file, const InputFile& input, MessageItem& item);
  std::vector<InputFile> inputs_;
  size_t nextInput_ = 0;
  uint64_t totalBytes_ = 0;
  uint64_t doneBytes_ = 0;  // of the inputs finished
  std::unique_ptr<MboxReader> mbox_;
};

}  // namespace ravelin
