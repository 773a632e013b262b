// The frame's calls into the host: the service requests and the buffers
// their answers are written into. (What the host calls, the exports and the
// callbacks, is in PluginBase.cpp.)
#include "frame/PluginBase.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>

#include "platform/Locale.h"
#include "support/TextUtils.h"

using torvane::ServiceRecord;
using torvane::ServiceResult;

namespace frame {

namespace {

bool IsBlank(const std::string& text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) > 32) return false;
  return true;
}

// The cleared room of an ordinary answer, kept from one text service call
// to the next (a block taken and cleared per call costs a pass over twice
// a body or four times a header value, every call). One block: a call that
// finds it taken by another thread's call takes its own.
class KeptAnswerRoom {
 public:
  // Answers larger than this take a block of their own.
  static constexpr size_t kMostBytes = size_t{1} << 20;

  struct Block {
    std::unique_ptr<char[]> data;  // all zero outside a call
    size_t size = 0;
  };

  constexpr KeptAnswerRoom() = default;
  ~KeptAnswerRoom() { delete slot_.exchange(nullptr); }
  KeptAnswerRoom(const KeptAnswerRoom&) = delete;
  KeptAnswerRoom& operator=(const KeptAnswerRoom&) = delete;

  // A block of at least size cleared bytes.
  Block* Take(size_t size) {
    std::unique_ptr<Block> block(slot_.exchange(nullptr));
    if (!block) block = std::make_unique<Block>();
    if (block->size < size) {
      block->data.reset();
      block->data.reset(new char[size]());
      block->size = size;
    }
    return block.release();
  }
  // Takes a block back, cleared again.
  void Give(Block* block) noexcept { delete slot_.exchange(block); }

 private:
  std::atomic<Block*> slot_{nullptr};
};

KeptAnswerRoom g_answerRoom;

// The destination buffer of a text service: factor x the source length,
// cleared. An ordinary one is the kept room; a large one comes from calloc,
// which hands a large block over as fresh zero pages, so only the part the
// host writes becomes resident: a buffer cleared by hand would hold factor
// x a large body in memory.
class AnswerBuffer {
 public:
  AnswerBuffer(size_t sourceLength, size_t factor) : data_(nullptr, &std::free) {
    if (sourceLength > static_cast<size_t>(std::numeric_limits<int32_t>::max()) / factor)
      throw std::length_error("text of " + std::to_string(sourceLength) + " bytes is too long for a host service");
    size_ = sourceLength * factor;
    if (size_ == 0) return;
    if (size_ <= KeptAnswerRoom::kMostBytes) {
      kept_ = g_answerRoom.Take(size_);
      return;
    }
    data_.reset(static_cast<char*>(std::calloc(size_, 1)));
    if (!data_) throw std::bad_alloc();
  }
  ~AnswerBuffer() { GiveBack(size_); }
  AnswerBuffer(const AnswerBuffer&) = delete;
  AnswerBuffer& operator=(const AnswerBuffer&) = delete;

  char* Address() { return kept_ ? kept_->data.get() : data_.get(); }  // null for an empty source
  int32_t Size() const { return static_cast<int32_t>(size_); }

  // The answer up to its first NUL, never past the end. Frees the buffer.
  std::string TakeText() { return TakeTextInto(std::string()); }

  // The same, written into into's memory when it fits there (a large source
  // makes room for its own answer); otherwise into is freed first, so that
  // the source, the buffer and the answer are never held at once.
  std::string TakeTextInto(std::string&& into) {
    char* data = Address();
    if (!data) return std::string();
    const void* nul = std::memchr(data, 0, size_);
    const size_t n = nul ? static_cast<size_t>(static_cast<const char*>(nul) - data) : size_;
    if (n > into.capacity()) std::string().swap(into);
    into.assign(data, n);
    GiveBack(n);
    return std::move(into);
  }

 private:
  // Clears the kept room where the host wrote (the answer, n bytes, and
  // anything it left after the NUL that ends it) and gives it back;
  // frees a block of its own.
  void GiveBack(size_t n) noexcept {
    data_.reset();
    if (!kept_) return;
    char* data = kept_->data.get();
    std::memset(data, 0, n);
    // Past the answer and its NUL a host writes nothing; should one have,
    // the rest is cleared too (one comparison of it, not a loop per byte).
    const size_t end = n < size_ ? n + 1 : size_;
    if (end < size_) {
      char* after = data + end;
      const size_t rest = size_ - end;
      if (after[0] != 0 || std::memcmp(after, after + 1, rest - 1) != 0) std::memset(after, 0, rest);
    }
    g_answerRoom.Give(kept_);
    kept_ = nullptr;
  }

  std::unique_ptr<char, void (*)(void*)> data_;
  KeptAnswerRoom::Block* kept_ = nullptr;
  size_t size_ = 0;
};

bool CarriesMessageId(int32_t id) { return id >= 0 && id <= kMaxHostMessageId; }

void LogIdOutOfRange(const char* service, int32_t id) {
  WriteLog(1, std::string(service) + "(id=" + std::to_string(id) + "): message id outside 0.." +
                  std::to_string(kMaxHostMessageId) + ", not sent to the host");
}

}  // namespace

ServiceResult CallHost(int32_t code, int16_t wParam, intptr_t lParam) {
  const torvane::HostServiceFunc service = HostService;
  if (!service) return 0;
  ServiceRecord record{};
  record.cbSize = static_cast<int32_t>(sizeof(ServiceRecord));
  record.name = "Torvane";
  record.code = code;
  record.wParam = wParam;
  record.zero = 0;
  record.lParam = lParam;
  return service(&record);
}

void TranslateWindow(intptr_t window) { CallHost(torvane::SERV_TRANSLATEWINDOW, 0, window); }

std::string TranslateString(const std::string& text) {
  if (!HostService || IsBlank(text)) return text;
  AnswerBuffer buffer(text.size(), 4);
  torvane::TranslateStringBlock block{};
  block.source = text.c_str();
  block.buffer = buffer.Address();
  block.bufferSize = buffer.Size();
  CallHost(torvane::SERV_TRANSLATESTRING, 0, reinterpret_cast<intptr_t>(&block));
  return buffer.TakeText();
}

void ReportFoundWords(int32_t id, const std::string& text, bool capitalise) {
  if (IsBlank(text)) return;
  std::string cleaned = support::TranslateChars(text, "\t\n\r", "  ");
  if (capitalise && !cleaned.empty()) cleaned[0] = platform::UpperChar(cleaned[0]);
  if (!CarriesMessageId(id)) {
    LogIdOutOfRange("ReportFoundWords", id);
    return;
  }
  CallHost(torvane::SERV_FOUNDSPAMWORDS, static_cast<int16_t>(id), reinterpret_cast<intptr_t>(cleaned.c_str()));
}

uint32_t GetHostVersion() { return static_cast<uint32_t>(CallHost(torvane::SERV_GETTORVANEVER, 0, 0)); }

namespace {

void AskPlainText(const std::string& text, bool convert, AnswerBuffer& buffer) {
  torvane::GetPlainTextBlock block{};
  block.source = text.c_str();
  block.buffer = buffer.Address();
  block.bufferSize = buffer.Size();
  block.convert = convert ? -1 : 0;
  CallHost(torvane::SERV_GETPLAINTEXT, 0, reinterpret_cast<intptr_t>(&block));
}

}  // namespace

std::string GetPlainText(const std::string& text, bool convert) {
  if (!HostService) return std::string();
  AnswerBuffer buffer(text.size(), 2);
  AskPlainText(text, convert, buffer);
  return buffer.TakeText();
}

std::string GetPlainText(std::string&& text, bool convert) {
  if (!HostService) return std::string();
  AnswerBuffer buffer(text.size(), 2);
  AskPlainText(text, convert, buffer);
  return buffer.TakeTextInto(std::move(text));
}

std::string MimeDecode(const std::string& text, int16_t kind) {
  if (!HostService) return std::string();
  AnswerBuffer buffer(text.size(), 4);
  torvane::MimeDecodeBlock block{};
  block.source = text.c_str();
  block.buffer = buffer.Address();
  block.bufferSize = buffer.Size();
  block.kind = kind;
  CallHost(torvane::SERV_MIMEDECODE, 0, reinterpret_cast<intptr_t>(&block));
  return buffer.TakeText();
}

int32_t NoTraining(int32_t id, int32_t value) {
  if (!CarriesMessageId(id)) {
    LogIdOutOfRange("NoTraining", id);
    return 0;
  }
  return static_cast<int32_t>(CallHost(torvane::SERV_NOTRAINING, static_cast<int16_t>(id), value));
}

}  // namespace frame
