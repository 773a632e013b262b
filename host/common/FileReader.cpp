#include "host/common/FileReader.h"

#include <algorithm>
#include <utility>

namespace hostcommon {

namespace {

// What a read asks for beyond what is there already once a file proved
// larger than its size said (at least this, else as much again).
constexpr size_t kGrowth = 64 * 1024;

void Free(std::string& text) {
  text.clear();
  text.shrink_to_fit();
}

// Room for at least n bytes; only what the room grows by is cleared.
void Reserve(std::string& room, size_t n) {
  if (room.size() < n) room.resize(n);
}

}  // namespace

void TextRoom::Clear(size_t keep) {
  if (room_.capacity() > keep) Free(room_);
  length_ = 0;
  if (!room_.empty()) room_[0] = '\0';
}

void TextRoom::Release() {
  Free(room_);
  length_ = 0;
}

std::string TextRoom::TakeRoom() {
  std::string room = std::move(room_);
  room_ = std::string();
  length_ = 0;
  room.clear();
  return room;
}

void TextRoom::Assign(std::string&& text) {
  room_ = std::move(text);
  length_ = room_.size();
}

namespace {

// Reads into room[0, length), a NUL after it; room is freed unless Whole.
ReadOutcome ReadInto(FileReader& file, std::string& room, size_t& length, size_t limit, std::string& error) {
  length = 0;
  if (file.Size() > limit) {
    Free(room);
    return ReadOutcome::TooLarge;
  }
  const size_t expected = static_cast<size_t>(file.Size());
  // One byte beyond the size: it comes only when the file grew. (One byte
  // of room is always left for the NUL after the text.)
  const size_t most = limit >= SIZE_MAX - 1 ? SIZE_MAX - 1 : limit + 1;
  size_t ask = std::min(expected, most - 1) + 1;
  Reserve(room, ask + 1);
  size_t got = 0;
  for (;;) {
    const int64_t n = file.Read(room.data() + got, ask - got, error);
    if (n < 0) {
      Free(room);
      return ReadOutcome::Failed;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
    if (got < ask) {
      // A read short of what was asked ends a file of the size it had
      // when opened; one that shrank (or a short read) reads on to 0.
      if (got == expected) break;
      continue;
    }
    if (got >= most) {
      Free(room);
      return ReadOutcome::TooLarge;
    }
    ask = got + std::min(most - got, std::max(got, kGrowth));
    Reserve(room, ask + 1);
  }
  room[got] = '\0';
  length = got;
  return ReadOutcome::Whole;
}

}  // namespace

ReadOutcome ReadToEnd(FileReader& file, TextRoom& text, size_t limit, std::string& error) {
  return ReadInto(file, text.room_, text.length_, limit, error);
}

ReadOutcome ReadToEnd(FileReader& file, std::string& text, size_t limit, std::string& error) {
  size_t length = 0;
  const ReadOutcome outcome = ReadInto(file, text, length, limit, error);
  if (outcome == ReadOutcome::Whole) text.resize(length);
  return outcome;
}

}  // namespace hostcommon
