#include "host/ravelin/AnswersAhead.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "engine/QueryPlan.h"
#include "engine/LookupCache.h"
#include "support/TextUtils.h"

namespace ravelin {

namespace {

// A question that times out is asked once more: a datagram lost on the way
// must not become a time-out that the plug-in then waits for.
constexpr int kTimeOutRetries = 1;

// The texts read ahead are held to this much (but for the next message,
// which is always read): a folder of large messages costs no more memory
// than a few of them, whatever the window.
constexpr size_t kAheadBytes = size_t{8} << 20;

}  // namespace

std::vector<dns::Question> AheadQuestions(const HomeSettings& home, const hostcommon::MailMessage& message,
                                          std::string_view text) {
  static const engine::LookupCacheRecords kNoCache;
  std::vector<dns::Question> questions;
  std::unordered_set<std::string> seen;
  for (const MessageLookup& item : MessageLookups(home, message, &text)) {
    const bool ip = item.kind == ListKind::Ip;
    if (!(ip ? home.useMail : home.useDomain)) continue;
    // Every enabled entry, also those the plug-in asks about the first
    // relay only: the item may be that relay.
    const engine::ItemPlan plan = engine::PlanItem(item.text, ip ? home.ipServers : home.domainServers, kNoCache, true);
    for (const engine::PlannedQuery& step : plan.steps)
      if (!step.skipped && seen.insert(support::LowerCase(step.name)).second)
        questions.push_back({step.name, dns::qtA});
  }
  return questions;
}

bool ReplayAnswers(const std::vector<dns::Question>& questions, const std::vector<dns::QueryOutcome>& outcomes,
                   std::unordered_map<std::string, std::string>& answers, std::unordered_set<std::string>& silent) {
  bool replayable = true;
  for (size_t q = 0; q < questions.size() && q < outcomes.size(); ++q) {
    std::string key = AnswerReplay::KeyOfName(questions[q].Name);
    if (key.empty()) continue;
    const dns::QueryOutcome& outcome = outcomes[q];
    if (outcome.Status == dns::QueryStatus::TimedOut)
      silent.insert(std::move(key));
    else if (!outcome.Reply.empty())
      answers[std::move(key)] = outcome.Reply;
    else if (outcome.Settled())
      replayable = false;
  }
  return replayable;
}

AnswersAhead::AnswersAhead(ReadNext read, const HomeSettings& home, AnswerReplay& replay, int window)
    : read_(std::move(read)), home_(home), replay_(replay), window_(static_cast<size_t>(std::max(window, 1))) {
  planner_ = std::thread([this] { RunPlanner(); });
  for (size_t i = 0; i < window_; ++i) fetchers_.emplace_back([this] { RunFetcher(); });
}

AnswersAhead::~AnswersAhead() {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    stop_ = true;
  }
  plan_.notify_all();
  ask_.notify_all();
  planner_.join();
  for (std::thread& fetcher : fetchers_) fetcher.join();
}

bool AnswersAhead::Next(MessageItem& item, hostcommon::MailMessage& parsed, bool& replayed) {
  Fill();
  if (slots_.empty()) return false;
  Slot& front = *slots_.front();
  {
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [&] { return front.fetched; });
  }
  replayed = front.replayable;
  if (replayed)
    replay_.SetAnswers(std::move(front.answers), std::move(front.silent));
  else
    replay_.SetAnswers({});
  aheadBytes_ -= front.item.text.Size();
  std::swap(item, front.item);
  std::swap(parsed, front.parsed);
  slots_.pop_front();
  Fill();  // the next fetch starts while the plug-in works on this message
  return true;
}

void AnswersAhead::Fill() {
  while (!ended_ && slots_.size() < window_ && (slots_.empty() || aheadBytes_ < kAheadBytes)) {
    auto slot = std::make_unique<Slot>();
    if (!read_(slot->item, slot->parsed)) {
      ended_ = true;
      break;
    }
    Slot* added = slot.get();
    aheadBytes_ += added->item.text.Size();
    slots_.push_back(std::move(slot));
    std::lock_guard<std::mutex> guard(mutex_);
    if (!added->item.error.empty()) {
      added->fetched = true;  // nothing to ask: the message is not checked
    } else {
      toPlan_.push_back(added);
      plan_.notify_one();
    }
  }
}

std::vector<dns::Question> AnswersAhead::Plan(const Slot& slot) const {
  const std::string_view text = slot.item.text.View();
  if (slot.parsed.body.empty() && slot.parsed.bodyStart < text.size()) {
    // Read without its body, which the plug-in gets from the text.
    hostcommon::MailMessage withBody;
    withBody.fields = slot.parsed.fields;
    withBody.body.assign(text.substr(slot.parsed.bodyStart));
    withBody.bodyStart = slot.parsed.bodyStart;
    return AheadQuestions(home_, withBody, text);
  }
  return AheadQuestions(home_, slot.parsed, text);
}

void AnswersAhead::RunPlanner() {
  for (;;) {
    Slot* slot = nullptr;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      plan_.wait(lock, [&] { return stop_ || !toPlan_.empty(); });
      if (stop_) return;
      slot = toPlan_.front();
      toPlan_.pop_front();
    }
    std::vector<dns::Question> questions;
    try {
      questions = Plan(*slot);
    } catch (...) {
      // Nothing fetched: the replay hands the plug-in's questions on.
    }
    {
      std::lock_guard<std::mutex> guard(mutex_);
      slot->questions = std::move(questions);
      if (slot->questions.empty()) {
        slot->fetched = true;
      } else {
        toAsk_.push_back(slot);
        ask_.notify_one();
      }
    }
    done_.notify_all();
  }
}

void AnswersAhead::RunFetcher() {
  dns::QueryPacer pacer(pacing_, dns::kDefaultQueriesInFlight, dns::kDefaultQueriesPerSecond);
  // Paced with the window's other fetches: a DNS server drops what
  // overflows its receive buffer, and a dropped query would be replayed as
  // a time-out that the one-at-a-time run never met.
  dns::BatchPacing pacing;
  pacing.pacer = &pacer;
  pacing.retries = kTimeOutRetries;
  for (;;) {
    Slot* slot = nullptr;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      ask_.wait(lock, [&] { return stop_ || !toAsk_.empty(); });
      if (stop_) return;
      slot = toAsk_.front();
      toAsk_.pop_front();
    }
    try {
      slot->replayable = ReplayAnswers(slot->questions,
                                       dns::ResolveBatch(home_.dns.host, home_.dns.port, slot->questions,
                                                         home_.timeoutMs, dns::kMaxQueriesInFlight, pacing),
                                       slot->answers, slot->silent);
    } catch (...) {
      // Unfetched answers: the replay hands the plug-in's questions on.
      slot->answers.clear();
      slot->silent.clear();
    }
    {
      std::lock_guard<std::mutex> guard(mutex_);
      slot->fetched = true;
    }
    done_.notify_all();
  }
}

}  // namespace ravelin
