/*
 * Carries a plug-in through loading, starting, checking and closing. Load fills the function
 * pointers and info_, which point into the library, so Close sets them to null before unloading
 * it. A check lays the message out as NUL-terminated texts and linked records, begins the message
 * in the shared HostState, runs the plug-in's callbacks and then moves what was noted there into
 * the Verdict.
 */
#include "host/common/PluginSession.h"

#include "host/common/HostServices.h"
#include "host/common/MimeText.h"

namespace hostcommon {

namespace {

constexpr int32_t kLastMessageId = 32767;

torvane::ServiceResult Send(torvane::ReceiveServiceFunc receive, int32_t code, intptr_t lParam) {
  torvane::ServiceRecord record{};
  record.cbSize = static_cast<int32_t>(sizeof record);
  record.name = "Torvane";
  record.code = code;
  record.lParam = lParam;
  return receive(&record);
}

}  // namespace

// 32766 gives 32767 and 32767 gives 1. An id outside the range, such as 0 or 40000, gives 1 too,
// so the result is in range whatever comes in.
int32_t NextMessageId(int32_t id) { return id >= kLastMessageId || id < 1 ? 1 : id + 1; }

PluginSession::~PluginSession() { Close(); }

std::string PluginSession::LibraryPathIn(const std::string& pluginsDir) {
  std::string dir = pluginsDir;
  const char separator = PluginLibrary::PathSeparator();
  // An empty folder stays empty, which leaves the bare file name; with a separator added it would
  // name the root folder.
  if (!dir.empty() && dir.back() != '/' && dir.back() != separator) dir += separator;
  return dir + PluginLibrary::FileName();
}

bool PluginSession::Load(const std::string& pluginsDir, std::string& error) {
  // A plug-in still running from an earlier Load gets its FreeFunc before its pointers are
  // overwritten.
  Close();
  path_ = LibraryPathIn(pluginsDir);
  std::string loadError;
  if (!library_.Load(path_, loadError)) {
    error = "cannot load " + path_ + ": " + loadError;
    return false;
  }
  auto getInfo =
      reinterpret_cast<torvane::GetSpamCheckPluginInfoFunc>(library_.Symbol(torvane::kGetSpamCheckPluginInfoName));
  receive_ = reinterpret_cast<torvane::ReceiveServiceFunc>(library_.Symbol(torvane::kReceiveServiceName));
  if (!getInfo || !receive_) {
    error = path_ + " lacks the exports GetSpamCheckPluginInfo and ReceiveService";
    Close();
    return false;
  }
  // These four exports are optional: a missing one leaves a null pointer, which the methods using
  // it answer with false.
  readCounters_ = reinterpret_cast<RavelinReadCountersFunc>(library_.Symbol(kRavelinReadCountersName));
  reenable_ = reinterpret_cast<RavelinReenableFunc>(library_.Symbol(kRavelinReenableName));
  cancelWaits_ = reinterpret_cast<RavelinCancelWaitsFunc>(library_.Symbol(kRavelinCancelWaitsName));
  redirect_ = reinterpret_cast<RavelinDnsRedirectFunc>(library_.Symbol(kRavelinDnsRedirectName));
  info_ = getInfo();
  return true;
}

bool PluginSession::Start(bool rawText, std::string& error) {
  // IsSpamFunc may be missing, as CheckParts tests for it. A failure here unloads the library, so
  // Load must come again before another Start.
  if (!info_ || !info_->InitFunc || !info_->FreeFunc || !info_->IsSpamFunc_HDR) {
    error = path_ + ": the information record lacks its callbacks";
    Close();
    return false;
  }
  HostState& state = State();
  // Set before SERV_INIT hands over the callback, because the plug-in can call the host from then
  // on.
  state.rawText = rawText;
  StartMimeLibrary();
  initAnswer_ = Send(receive_, torvane::SERV_INIT, reinterpret_cast<intptr_t>(&HostServiceCallback));
  const torvane::ServiceResult language = Send(receive_, torvane::SERV_LANGUAGECHANGED, 9);
  // The answer is a pointer carried as an integer; the text is copied, so it outlives the library.
  languageFile_ = language ? reinterpret_cast<const char*>(language) : "";
  info_->InitFunc();
  // Set after InitFunc, so that Close calls FreeFunc just for a plug-in that was initialised.
  open_ = true;
  return true;
}

bool PluginSession::Open(const std::string& pluginsDir, bool rawText, std::string& error) {
  return Load(pluginsDir, error) && Start(rawText, error);
}

Verdict PluginSession::Check(int32_t id, const std::string& text,
                             const std::vector<std::pair<std::string, std::string>>& fields, const std::string& body) {
  return CheckParts(id, text, fields, body.c_str(), body.size());
}

Verdict PluginSession::CheckBodyOfText(int32_t id, std::string_view text,
                                       const std::vector<std::pair<std::string, std::string>>& fields,
                                       size_t bodyStart) {
  // A bodyStart past the end gives an empty body: with 10 bytes of text and bodyStart 15, body
  // points at the closing NUL and its size is 0.
  const size_t start = bodyStart < text.size() ? bodyStart : text.size();
  return CheckParts(id, text, fields, text.data() + start, text.size() - start);
}

Verdict PluginSession::CheckParts(int32_t id, std::string_view text,
                                  const std::vector<std::pair<std::string, std::string>>& fields, const char* body,
                                  size_t bodySize) {
  Verdict verdict;
  if (!open_) return verdict;
  // The plug-in reads every text up to its first NUL: a NUL in the file
  // would hide the fields' rest and everything of the body after it. Such
  // texts go over with blanks instead (as copies; mail rarely holds one).
  nulFree_.clear();
  // The copy keeps its length, so offsets into the original hold in it too. Its pointer stays
  // valid until the next check clears nulFree_.
  const auto withoutNuls = [this](std::string_view piece) -> const char* {
    std::string& copy = nulFree_.emplace_back(piece);
    BlankNuls(copy.data(), copy.size());
    return copy.c_str();
  };
  if (HoldsNul(text)) {
    // A body that lies inside text moves to the same offset in the blanked copy: a body at byte
    // 400 becomes blanked + 400 and needs no copy of its own.
    const bool bodyInText = body >= text.data() && body <= text.data() + text.size();
    const size_t offset = bodyInText ? static_cast<size_t>(body - text.data()) : 0;
    const char* blanked = withoutNuls(text);
    if (bodyInText) body = blanked + offset;
    text = std::string_view(blanked, text.size());
  }
  if (HoldsNul(std::string_view(body, bodySize))) body = withoutNuls(std::string_view(body, bodySize));
  // Sized before the loop, since the next pointers link elements of this vector and growing it
  // would leave them dangling.
  records_.assign(fields.size(), torvane::HeaderRecord{});
  for (size_t i = 0; i < records_.size(); ++i) {
    const std::string& name = fields[i].first;
    const std::string& value = fields[i].second;
    records_[i].name = HoldsNul(name) ? withoutNuls(name) : name.c_str();
    records_[i].value = HoldsNul(value) ? withoutNuls(value) : value.c_str();
    records_[i].reserved = nullptr;
    records_[i].next = i + 1 < records_.size() ? &records_[i + 1] : nullptr;
  }
  const torvane::HeaderRecord* first = records_.empty() ? nullptr : &records_[0];
  // In scanned mode the body callback takes the whole message.
  const bool scanned = !info_->HtmlFunc && !info_->IsSpamFunc_NOHTML;
  // NUL-terminated: the end of the caller's text.
  const std::string_view bodyText = scanned ? text : std::string_view(body, bodySize);
  HostState& state = State();
  state.BeginMessage(id, text, bodyText);

  double probability = 0.0;
  // -1 means spam; other answers count as not spam. Both callbacks share the probability cell, so
  // the body callback finds what the header callback left there, and it runs even when the headers
  // were spam.
  verdict.headerSpam = info_->IsSpamFunc_HDR(id, &first, &probability) == -1;
  verdict.bodyChecked = info_->IsSpamFunc != nullptr;
  if (info_->IsSpamFunc) verdict.bodySpam = info_->IsSpamFunc(id, bodyText.data(), &probability) == -1;
  state.EndMessage();
  verdict.probability = probability;
  // The next message starts them afresh.
  verdict.reasons = std::move(state.reasons);
  verdict.noTraining = state.noTraining;
  verdict.cut = std::move(state.cut);
  return verdict;
}

void PluginSession::Close() {
  if (open_) {
    // Must precede Unload, as FreeFunc is code inside the library.
    info_->FreeFunc();
    StopMimeLibrary();
    open_ = false;
  }
  info_ = nullptr;
  receive_ = nullptr;
  readCounters_ = nullptr;
  reenable_ = nullptr;
  cancelWaits_ = nullptr;
  redirect_ = nullptr;
  library_.Unload();
}

bool PluginSession::RunReenableStep() { return reenable_ && reenable_() == 1; }

bool PluginSession::SetDnsRedirect(const std::string& hostPort) {
  return redirect_ && redirect_(hostPort.c_str()) == 1;
}

bool PluginSession::ReadCounters(PluginCounters& counters, bool wait) const {
  if (!readCounters_) return false;
  // Room for every kind a plug-in may count at the first reading; a record
  // read again asks for the kinds the plug-in said it counts.
  constexpr size_t kMostKinds = 32;
  if (counters.faults.empty()) counters.faults.resize(kMostKinds);
  for (RavelinFaultRecord& record : counters.faults) record.cbSize = static_cast<int32_t>(sizeof record);
  counters.wait.cbSize = static_cast<int32_t>(sizeof counters.wait);
  const int32_t kinds = readCounters_(counters.faults.data(), static_cast<int32_t>(counters.faults.size()),
                                      wait ? &counters.wait : nullptr);
  if (kinds < 0) return false;
  // If 5 kinds are counted, 32 records shrink to 5 and the next reading offers 5. An answer of 40
  // leaves the 32 that were filled.
  if (static_cast<size_t>(kinds) < counters.faults.size()) counters.faults.resize(static_cast<size_t>(kinds));
  return true;
}

}  // namespace hostcommon
