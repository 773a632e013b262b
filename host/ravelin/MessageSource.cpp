/*
 * Turns command-line paths into a flat list of inputs and then hands out their messages one by
 * one. ExpandPaths does the folder walking up front and records a path it cannot use as an input
 * with an error, so failures come out in their place among the messages. MessageSource::Next opens
 * one input at a time: a message file or a failure is an item by itself, while an mbox stays open
 * in an MboxReader that later calls drain first. An item carries either a text or an error; the
 * text buffer travels from item to item to save allocations.
 */
#include "host/ravelin/MessageSource.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "host/common/FileReader.h"
#include "host/common/FolderListing.h"

namespace ravelin {

namespace fs = std::filesystem;

namespace {

constexpr size_t kReadChunk = 64 * 1024;
constexpr size_t kShownLineChars = 60;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::string ErrorText(int error) { return std::strerror(error); }

std::string TooLargeError() { return "message larger than " + std::to_string(kMaxMessageBytes >> 20) + " MiB"; }

// On a line shorter than five characters compare takes what there is, so "From" alone does not
// match.
bool StartsWithFrom(const std::string& line) { return line.compare(0, 5, "From ") == 0; }

// ReadLine strips the LF but leaves a CR, so an empty line of a CR LF file arrives here as "\r".
bool IsEmptyLine(const std::string& line) { return line.empty() || line == "\r"; }

// "h:mm", "hh:mm" or "hh:mm:ss".
bool IsTimeOfDay(const std::string& word) {
  // Splits at the colons and checks the shape alone: "9:05" gives the groups "9" and "05" and
  // passes, "12:" leaves an empty second group and fails.
  std::vector<std::string> groups(1);
  for (char c : word) {
    if (c == ':')
      groups.emplace_back();
    else if (IsDigit(c))
      groups.back() += c;
    else
      return false;
  }
  if (groups.size() < 2 || groups.size() > 3) return false;
  if (groups[0].empty() || groups[0].size() > 2) return false;
  for (size_t g = 1; g < groups.size(); ++g)
    if (groups[g].size() != 2) return false;
  return true;
}

bool IsYear(const std::string& word) { return word.size() == 4 && std::all_of(word.begin(), word.end(), IsDigit); }

// The separator as it is shown in an error: one line, cut.
std::string ShownLine(std::string line) {
  if (!line.empty() && line.back() == '\r') line.pop_back();
  // The cast matters where char is signed: bytes of UTF-8 text would be negative there and turn
  // into blanks.
  for (char& c : line)
    if (static_cast<unsigned char>(c) < 32) c = ' ';
  if (line.size() > kShownLineChars) line = line.substr(0, kShownLineChars) + "...";
  return line;
}

}  // namespace

// For the third message of "box" this gives "box#3", the form that ExpandPaths takes back as a
// path.
std::string MessageItem::Name() const { return index ? file + "#" + std::to_string(index) : file; }

void MessageItem::Clear() {
  file.clear();
  root = 0;
  index = 0;
  error.clear();
  text.Clear(kKeptTextBytes);
}

// The words after "From " are searched from the second on, since the first is the sender and might
// itself look like a year. "From a@b Sat Jan 3 01:05:34 1996" gives six words; the fifth is the
// time and the sixth the year. Their order is left open, so a time zone or a year before the time
// does no harm.
bool IsMboxFromLine(const std::string& text) {
  if (!StartsWithFrom(text)) return false;
  std::string line = text.substr(5);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  std::vector<std::string> words;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    const size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  if (words.size() < 3) return false;  // sender, and a date of at least two words
  bool time = false, year = false;
  for (size_t w = 1; w < words.size(); ++w) {
    time = time || IsTimeOfDay(words[w]);
    year = year || IsYear(words[w]);
  }
  return time && year;
}

// ---- MboxReader -----------------------------------------------------------

MboxReader::MboxReader(std::string path, std::FILE* file) : path_(std::move(path)), file_(file), buffer_(kReadChunk) {}

MboxReader::~MboxReader() {
  if (file_) std::fclose(file_);
}

// Collects a line across as many buffer fills as it takes. The flag any tells an empty line, which
// is a line, from the end of the file, where nothing was read. A read error also ends the input,
// and Next finds it in readError_.
bool MboxReader::ReadLine(std::string& line) {
  line.clear();
  bool any = false;
  for (;;) {
    if (bufferPos_ == bufferEnd_) {
      if (eof_ || readError_) return any;
      bufferEnd_ = std::fread(buffer_.data(), 1, buffer_.size(), file_);
      bufferPos_ = 0;
      if (bufferEnd_ == 0) {
        if (std::ferror(file_)) readError_ = true;
        eof_ = true;
        if (any) ++lineNumber_;  // a last line without LF
        return any;
      }
    }
    any = true;
    const char* start = buffer_.data() + bufferPos_;
    const char* end = buffer_.data() + bufferEnd_;
    const char* lf = static_cast<const char*>(std::memchr(start, '\n', static_cast<size_t>(end - start)));
    const char* stop = lf ? lf : end;
    // A line longer than a message may be is not kept whole: the message is
    // refused for its size anyway.
    const size_t room = kMaxMessageBytes + 2 > line.size() ? kMaxMessageBytes + 2 - line.size() : 0;
    // The two bytes beyond the limit keep a cut line recognisable: even after Next takes one ">"
    // off, it is still over the limit.
    line.append(start, std::min(static_cast<size_t>(stop - start), room));
    // Counts the whole stretch and its LF, including bytes not kept, so that Offset and the buffer
    // position stay true to the file.
    const size_t used = static_cast<size_t>(stop - start) + (lf ? 1 : 0);
    bufferPos_ += used;
    offset_ += used;
    if (lf) {
      ++lineNumber_;
      return true;
    }
  }
}

// A message's end shows only when the next separator has been read, so that line is held in
// pendingFrom_ with its line number and opens the message of the following call.
bool MboxReader::Next(MessageItem& item) {
  item.Clear();
  item.file = path_;
  std::string line;
  if (finished_) return false;
  if (!havePending_) {
    // The first call: the first line is the first separator.
    if (!ReadLine(line)) {
      // An empty file has no messages and ends at once; a read error here is reported as one item,
      // and the call after it returns false.
      finished_ = true;
      if (!readError_) return false;
      item.index = 1;
      item.error = "read error: " + ErrorText(EIO);
      return true;
    }
    pendingFrom_ = line;
    pendingLine_ = lineNumber_;
    havePending_ = true;
  }
  // Messages with errors are numbered too, so that "#N" names the same message whatever is wrong
  // with those before it.
  item.index = ++index_;
  const std::string separator = pendingFrom_;
  const uint64_t separatorLine = pendingLine_;
  // Cleared here so that after the loop it tells whether another separator was found or the input
  // ran out.
  havePending_ = false;

  std::string text = item.text.TakeRoom();
  bool tooLarge = false;
  // Starts as false, so a "From " line directly after the separator is taken as text and opens no
  // new message.
  bool previousEmpty = false;
  size_t lastLineStart = 0;
  while (ReadLine(line)) {
    if (previousEmpty && StartsWithFrom(line)) {
      pendingFrom_ = line;
      pendingLine_ = lineNumber_;
      havePending_ = true;
      break;
    }
    // Updated before the size test below: a message that is too large is still read through to
    // find the next separator.
    previousEmpty = IsEmptyLine(line);
    // mboxrd: ">From ", ">>From ", ... lose one ">".
    size_t quotes = 0;
    while (quotes < line.size() && line[quotes] == '>') ++quotes;
    // With ">>From x" quotes is 2 and "From " follows, so one character is skipped and ">From x"
    // is kept; "> From x" stays as it is.
    const bool quotedFrom = quotes > 0 && line.compare(quotes, 5, "From ") == 0;
    const size_t skip = quotedFrom ? 1 : 0;
    if (tooLarge) continue;
    // The 1 is for the LF added below; a message of exactly the limit still passes.
    if (text.size() + (line.size() - skip) + 1 > kMaxMessageBytes) {
      tooLarge = true;
      text.clear();
      text.shrink_to_fit();
      continue;
    }
    // Remembered for cutting the closing empty line: after "Hi" and an empty line the text is
    // "Hi\n\n", the last line starts at 3, and erasing from there leaves "Hi\n".
    lastLineStart = text.size();
    text.append(line, skip, std::string::npos);
    text += '\n';
  }
  // The empty line before the next separator (or at the end of the file)
  // belongs to the mbox, not to the message.
  if (!tooLarge && previousEmpty && lastLineStart < text.size()) text.erase(lastLineStart);

  if (!havePending_) finished_ = true;
  // The read error comes first because the message may be cut short; a broken separator is
  // reported ahead of the size.
  if (readError_) {
    item.error = "read error: " + ErrorText(EIO);
  } else if (!IsMboxFromLine(separator)) {
    item.error = "broken \"From \" line (line " + std::to_string(separatorLine) + "): " + ShownLine(separator);
  } else if (tooLarge) {
    item.error = TooLargeError();
  } else if (text.empty()) {
    item.error = "not a mail message (empty)";
  }
  if (!item.error.empty()) {
    text.clear();
    text.shrink_to_fit();
  }
  item.text.Assign(std::move(text));
  return true;
}

// ---- Paths ----------------------------------------------------------------

namespace {

// With an error code, a path that is missing or cannot be examined counts as no folder instead of
// throwing. Links are followed.
bool IsFolder(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

// The files of one folder in natural order (and with recursive its
// sub-folders after them); false with an error text when the folder cannot
// be listed.
bool ListFolder(const fs::path& folder, size_t root, bool recursive, bool sizes, std::vector<InputFile>& out,
                std::string& error, std::vector<std::string>* leftOut);

bool IsMaildir(const fs::path& folder) { return IsFolder(folder / "cur") || IsFolder(folder / "new"); }

// The Maildir++ folders of a Maildir: the folders at its top whose names
// start with "." and that are Maildirs themselves (".Spam", ".Archive.2020"),
// in natural order; links are not followed.
std::vector<fs::path> MaildirPlusFolders(const fs::path& maildir) {
  std::vector<std::string> names;
  std::error_code ec;
  // A folder that cannot be listed ends the loop without an exception and yields no names.
  for (fs::directory_iterator it(maildir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() < 2 || name[0] != '.' || name == ".." || it->is_symlink(ec) || !it->is_directory(ec)) continue;
    if (IsMaildir(it->path())) names.push_back(name);
  }
  std::sort(names.begin(), names.end(), NaturalLess);
  std::vector<fs::path> folders;
  for (const std::string& name : names) folders.push_back(maildir / name);
  return folders;
}

// A folder as a whole: a Maildir's cur/ and new/ (and with recursive its
// Maildir++ folders after them), any other folder itself.
void ExpandFolder(const fs::path& folder, size_t root, bool recursive, bool sizes, std::vector<InputFile>& out,
                  std::vector<std::string>* leftOut) {
  // Calls itself for Maildir++ folders and works with ListFolder in turn for sub-folders, so each
  // folder found on the way is again checked for being a Maildir.
  std::vector<fs::path> parts;
  const bool maildir = IsMaildir(folder);
  if (maildir) {
    for (const char* sub : {"cur", "new"})
      if (IsFolder(folder / sub)) parts.push_back(folder / sub);
  } else {
    parts.push_back(folder);
  }
  for (const fs::path& part : parts) {
    // A part that cannot be listed becomes an input with an error, so that the other parts and
    // folders are still read.
    std::string error;
    // A Maildir's cur/ and new/ hold messages only.
    if (!ListFolder(part, root, recursive && !maildir, sizes, out, error, leftOut))
      out.push_back(InputFile{part.string(), 0, error, root, false});
  }
  if (!maildir) return;
  for (const fs::path& plus : MaildirPlusFolders(folder)) {
    if (recursive)
      ExpandFolder(plus, root, true, sizes, out, leftOut);
    else if (leftOut)
      leftOut->push_back(plus.string());
  }
}

bool ListFolder(const fs::path& folder, size_t root, bool recursive, bool sizes, std::vector<InputFile>& out,
                std::string& error, std::vector<std::string>* leftOut) {
  std::vector<hostcommon::FolderEntry> entries;
  const std::string folderPath = folder.string();
  if (!hostcommon::ListFolderEntries(folderPath, entries, error)) {
    error = "cannot read the folder: " + error;
    return false;
  }
  // A file's path as the folder's path and its name joined make it.
  const std::string prefix = folderPath.empty() || folderPath.back() == '/' ? folderPath : folderPath + '/';
  // name points into entries, which therefore must not change until the paths are built. Comparing
  // the heads as numbers first spares most of the work of NaturalLess, which decides between equal
  // heads; the sort relies on both agreeing on the order.
  struct File {
    uint64_t head;  // NaturalHead
    const std::string* name;
  };
  std::vector<File> files;
  std::vector<std::string> folders;
  files.reserve(entries.size());
  for (const hostcommon::FolderEntry& entry : entries) {
    if (entry.kind == hostcommon::FolderEntry::Kind::Folder) {
      if (recursive) folders.push_back(entry.name);
    } else if (entry.kind == hostcommon::FolderEntry::Kind::File) {
      files.push_back(File{NaturalHead(entry.name), &entry.name});
    }
  }
  std::sort(files.begin(), files.end(), [](const File& x, const File& y) {
    return x.head != y.head ? x.head < y.head : NaturalLess(*x.name, *y.name);
  });
  std::sort(folders.begin(), folders.end(), NaturalLess);
  out.reserve(out.size() + files.size());
  for (const File& file : files) {
    std::string path = prefix + *file.name;
    std::error_code sizeError;
    // file_size answers the largest possible value when it fails, which would spoil the byte
    // total, so 0 is stored then. Without sizes sizeError stays clear and the size is 0 too.
    const uintmax_t size = sizes ? fs::file_size(path, sizeError) : 0;
    out.push_back(InputFile{std::move(path), sizeError ? 0 : static_cast<uint64_t>(size), std::string(), root, false});
  }
  for (const std::string& name : folders) ExpandFolder(folder / name, root, recursive, sizes, out, leftOut);
  return true;
}

// "FILE#N" split into FILE and N when FILE is a file; false otherwise.
bool SplitMessageNumber(const std::string& path, std::string& file, uint64_t& number) {
  // The last "#" counts, so FILE may contain others. The length test admits at most 18 digits,
  // which fit in 64 bits: "box#12" has its "#" at 3 and 6 - 3 = 3. file and number may be changed
  // even when the answer is false.
  const size_t hash = path.rfind('#');
  if (hash == std::string::npos || hash == 0 || hash + 1 >= path.size() || path.size() - hash > 19) return false;
  number = 0;
  for (size_t i = hash + 1; i < path.size(); ++i) {
    if (!IsDigit(path[i])) return false;
    number = number * 10 + static_cast<uint64_t>(path[i] - '0');
  }
  file = path.substr(0, hash);
  std::error_code ec;
  // Message 0 is refused because 0 in InputFile::only stands for all messages.
  return number > 0 && fs::is_regular_file(file, ec);
}

}  // namespace

std::vector<InputFile> ExpandPaths(const std::vector<std::string>& paths, bool recursive, bool sizes,
                                   std::vector<std::string>* leftOut) {
  std::vector<InputFile> out;
  for (size_t root = 0; root < paths.size(); ++root) {
    const std::string& path = paths[root];
    // Tested before the file system is asked, so a file of that name has to be given as "./-".
    if (path == kStandardInputName) {
      out.push_back(InputFile{path, 0, std::string(), root, true});
      continue;
    }
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    std::string file;
    uint64_t number = 0;
    if (!fs::exists(status) && SplitMessageNumber(path, file, number)) {
      std::error_code sizeError;
      const uintmax_t size = sizes ? fs::file_size(file, sizeError) : 0;
      out.push_back(InputFile{file, sizeError ? 0 : static_cast<uint64_t>(size), std::string(), root, false, number});
      continue;
    }
    if (ec || !fs::exists(status)) {
      // Whether ec is set for a missing path depends on the library, so both cases count as
      // missing; other errors keep the system's text.
      const bool missing = !ec || ec == std::errc::no_such_file_or_directory;
      out.push_back(InputFile{path, 0, missing ? "no such file or folder" : ec.message(), root, false});
      continue;
    }
    if (fs::is_regular_file(status)) {
      std::error_code sizeError;
      const uintmax_t size = sizes ? fs::file_size(path, sizeError) : 0;
      out.push_back(InputFile{path, sizeError ? 0 : static_cast<uint64_t>(size), std::string(), root, false});
      continue;
    }
    if (!fs::is_directory(status)) {
      out.push_back(InputFile{path, 0, "not a file or folder", root, false});
      continue;
    }
    ExpandFolder(fs::path(path), root, recursive, sizes, out, leftOut);
  }
  return out;
}

// ---- MessageSource --------------------------------------------------------

MessageSource::MessageSource(std::vector<InputFile> inputs) : inputs_(std::move(inputs)) {
  for (const InputFile& input : inputs_) totalBytes_ += input.size;
}

MessageSource::~MessageSource() = default;

// An input's size enters doneBytes_ when its mbox is closed, and the reader's offset drops out at
// the same moment, so nothing is counted twice.
uint64_t MessageSource::BytesDone() const { return doneBytes_ + (mbox_ ? mbox_->Offset() : 0); }

bool MessageSource::Next(MessageItem& item) {
  for (;;) {
    if (mbox_) {
      // OpenNext has already moved nextInput_ on, so the open mbox belongs to the input before it.
      const InputFile& input = inputs_[nextInput_ - 1];
      bool got = mbox_->Next(item);
      while (got && input.only && item.index < input.only) got = mbox_->Next(item);
      if (got) {
        item.root = input.root;
        // The rest of the mbox is not read, yet its full size is added so that the progress can
        // reach the total. The next call goes on with the following input.
        if (input.only) mbox_.reset(), doneBytes_ += input.size;
        return true;
      }
      // Taken before the reader is destroyed. For "box#5" and an mbox of three messages, the error
      // below says that it holds 3.
      const uint64_t held = mbox_->Messages();
      mbox_.reset();
      doneBytes_ += input.size;
      if (input.only) {
        item.Clear();
        item.file = input.path;
        item.root = input.root;
        item.index = input.only;
        item.error = "no such message: the mbox holds " + std::to_string(held) + (held == 1 ? " message" : " messages");
        return true;
      }
    }
    if (nextInput_ >= inputs_.size()) return false;
    // After false an mbox is open, and the next round of the loop takes its first message.
    if (OpenNext(item)) return true;
  }
}

// Opens the next input: fills item for a message file or a failure and
// answers true, or starts an mbox and answers false (its messages follow).
bool MessageSource::OpenNext(MessageItem& item) {
  // Moved on before anything can fail, so a failed input is reported once and not tried again.
  const InputFile& input = inputs_[nextInput_++];
  item.Clear();
  item.file = input.path;
  item.root = input.root;
  if (!input.error.empty()) {
    item.error = input.error;
    return true;
  }
  if (input.standardInput) {
    ReadMessage(stdin, input, item);
    return true;
  }
  // The whole file in one read (an mbox is rare and read again, line by
  // line, whatever its size).
  hostcommon::FileReader file;
  std::string error;
  if (!file.Open(input.path, error)) {
    item.error = "cannot read the file: " + error;
    doneBytes_ += input.size;
    return true;
  }
  bool mbox = false;
  // Five bytes are enough to tell an mbox, which may have any size, from a single message that is
  // too large.
  if (file.Size() > kMaxMessageBytes) {
    char head[5] = {0};
    const int64_t got = file.Read(head, sizeof head, error);
    mbox = got == static_cast<int64_t>(sizeof head) && std::memcmp(head, "From ", 5) == 0;
    if (!mbox) item.error = got < 0 ? "cannot read the file: " + error : TooLargeError();
  } else {
    switch (hostcommon::ReadToEnd(file, item.text, kMaxMessageBytes, error)) {
      case hostcommon::ReadOutcome::Whole: mbox = item.text.View().substr(0, 5) == "From "; break;
      case hostcommon::ReadOutcome::TooLarge: item.error = TooLargeError(); break;
      case hostcommon::ReadOutcome::Failed: item.error = "cannot read the file: " + error; break;
    }
  }
  file.Close();
  // "msg.eml#2" ends here when the file is a plain message: its text is released because an item
  // with an error carries none.
  if (input.only && !mbox && item.error.empty()) {
    item.text.Release();
    item.index = input.only;
    item.error = "not an mbox, so it has no message " + std::to_string(input.only);
  }
  // Stays null for a message file and for any failure, where the item is complete; an open stream
  // means that the mbox's messages follow.
  std::FILE* stream = nullptr;
  if (mbox) {
    item.text.Release();
    stream = std::fopen(input.path.c_str(), "rb");
    if (!stream) item.error = "cannot read the file: " + ErrorText(errno);
  }
  if (!stream) {
    doneBytes_ += input.size;
    return true;
  }
  // The reader owns the stream from here on and closes it in its destructor.
  mbox_ = std::make_unique<MboxReader>(input.path, stream);
  return false;
}

void MessageSource::ReadMessage(std::FILE* file, const InputFile& input, MessageItem& item) {
  std::string text = item.text.TakeRoom();
  // Room for the whole file at once, so that the text is not copied while
  // it grows (a message near the limit would otherwise take twice its size).
  if (input.size > 0) text.reserve(static_cast<size_t>(std::min<uint64_t>(input.size, kMaxMessageBytes)));
  std::vector<char> chunk(kReadChunk);
  bool tooLarge = false, first = true;
  // Reset so that a value found after the loop does not stem from an earlier call; where the
  // failed read sets none, EIO is reported.
  errno = 0;
  while (!std::ferror(file) && !std::feof(file)) {
    size_t n = std::fread(chunk.data(), 1, chunk.size(), file);
    if (n == 0) break;
    size_t skip = 0;
    if (first && input.standardInput && n >= 5 && std::memcmp(chunk.data(), "From ", 5) == 0) {
      // A message piped by a delivery agent (procmail) may start with the
      // mbox "From " line of its envelope: not part of the message.
      const char* lf = static_cast<const char*>(std::memchr(chunk.data(), '\n', n));
      skip = lf ? static_cast<size_t>(lf - chunk.data()) + 1 : n;
    }
    first = false;
    // Tested before appending, so the text does not grow past the limit; the skipped envelope line
    // does not count.
    if (text.size() + (n - skip) > kMaxMessageBytes) {
      tooLarge = true;
      break;
    }
    text.append(chunk.data() + skip, n - skip);
  }
  const bool failed = std::ferror(file) != 0;
  // Saved at once, because the calls that follow may change errno.
  const int error = errno;
  if (failed || tooLarge) {
    text.clear();
    text.shrink_to_fit();
    item.error = failed ? "cannot read the file: " + ErrorText(error ? error : EIO) : TooLargeError();
  }
  item.text.Assign(std::move(text));
}

}  // namespace ravelin
