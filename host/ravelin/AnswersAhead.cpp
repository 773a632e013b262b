#include "host/ravelin/AnswersAhead.h"

#include <algorithm>
#include <chrono>
#include <unordered_set>
#include <utility>

#include "engine/QueryPlan.h"
#include "engine/LookupCache.h"
#include "platform/Clock.h"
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

// How long a question sent without an answer keeps its message from the
// plug-in when the server has not shown since that it listens: about the
// longest round trip in which "port unreachable" comes back. Capped by the
// time-out.
constexpr int64_t kRefusalGraceMs = 500;
// How often the wait for a message looks whether that time has passed.
constexpr std::chrono::milliseconds kReadyLook{10};
// The weight of each answer's time in the round trip's running mean.
constexpr double kRoundTripWeight = 0.125;
// A server whose answers come faster than this (on this machine) is asked
// by the plug-in itself: the replay's own work per message costs about as
// much as the network then, and the fetch's queries load the server.
constexpr double kLocalRoundTripMs = 0.5;
// While it is that fast, one message in this many is still fetched.
constexpr uint64_t kLocalSampling = 16;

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

AnswersAhead::AnswersAhead(ReadNext read, const HomeSettings& home, AnswerReplay& replay, int window)
    : read_(std::move(read)), home_(home), replay_(replay), window_(static_cast<size_t>(std::max(window, 1))) {
  planner_ = std::thread([this] { RunPlanner(); });
  for (size_t i = 0; i <= window_; ++i) fetchers_.emplace_back([this] { RunFetcher(); });
}

AnswersAhead::~AnswersAhead() {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    stop_ = true;
    if (current_) current_->cancel = true;
  }
  plan_.notify_all();
  ask_.notify_all();
  planner_.join();
  for (std::thread& fetcher : fetchers_) fetcher.join();
}

bool AnswersAhead::Next(MessageItem& item, hostcommon::MailMessage& parsed, bool& replayed) {
  Fill();
  {
    // The plug-in is done with the last message: what its fetch still waits
    // for is of no use.
    std::lock_guard<std::mutex> guard(mutex_);
    if (current_) {
      current_->current = false;
      current_->cancel = true;
      current_.reset();
    }
  }
  if (slots_.empty()) return false;
  const SlotPtr front = slots_.front();
  {
    std::unique_lock<std::mutex> lock(mutex_);
    // Woken by each sending and answer of this message; the short wait is
    // for a question whose refusal's round trip passes. While the server
    // answers as fast as one on this machine, the message goes to the
    // plug-in to ask the server itself.
    const bool direct = Local();
    waitingFor_ = front.get();
    while (!direct && !Ready(*front, platform::MonotonicMilliseconds())) done_.wait_for(lock, kReadyLook);
    waitingFor_ = nullptr;
    replayed = front->replayable && !direct;
    if (replayed) {
      std::unordered_set<std::string> pending;
      if (!front->fetched)
        for (size_t q = 0; q < front->questions.size(); ++q)
          if (!front->settled[q] && !front->keys[q].empty()) pending.insert(front->keys[q]);
      replay_.SetAnswers(std::move(front->answers), std::move(front->silent), std::move(pending));
      front->current = true;
      current_ = front;
    } else {
      replay_.SetAnswers({});
      front->cancel = true;  // the plug-in asks the real server itself
    }
  }
  aheadBytes_ -= front->item.text.Size();
  std::swap(item, front->item);
  std::swap(parsed, front->parsed);
  slots_.pop_front();
  Fill();  // the next fetch starts while the plug-in works on this message
  return true;
}

bool AnswersAhead::Local() const { return roundTripMs_ >= 0 && roundTripMs_ < kLocalRoundTripMs; }

bool AnswersAhead::Ready(const Slot& slot, int64_t now) const {
  if (!slot.planned) return false;
  if (slot.fetched || !slot.replayable) return true;
  const int64_t grace = std::min<int64_t>(kRefusalGraceMs, std::max(home_.timeoutMs, 0));
  for (size_t q = 0; q < slot.questions.size(); ++q) {
    if (slot.settled[q]) continue;
    const int64_t sent = slot.sentAt[q];
    if (sent == 0) return false;
    if (listenedAt_ < sent && now - sent < grace) return false;
  }
  return true;
}

void AnswersAhead::Settled(Slot& slot, size_t question, const dns::QueryOutcome& outcome) {
  if (question >= slot.questions.size()) return;
  slot.settled[question] = 1;
  if (!outcome.Reply.empty()) {
    // The server listened when this question reached it: a refusal of one
    // sent before could not come after this reply.
    listenedAt_ = std::max(listenedAt_, slot.sentAt[question]);
    if (outcome.Milliseconds <= home_.timeoutMs)  // answered at the first try
      roundTripMs_ = roundTripMs_ < 0 ? outcome.Milliseconds
                                      : roundTripMs_ + kRoundTripWeight * (outcome.Milliseconds - roundTripMs_);
  }
  const std::string& key = slot.keys[question];
  if (key.empty()) return;  // the plug-in cannot ask it either
  AnswerReplay::Ending ending = AnswerReplay::Ending::HandOn;
  if (outcome.Status == dns::QueryStatus::TimedOut)
    ending = AnswerReplay::Ending::Silence;
  else if (!outcome.Reply.empty())
    ending = AnswerReplay::Ending::Reply;
  if (slot.current) {
    replay_.Settle(key, ending, outcome.Reply);
  } else if (ending == AnswerReplay::Ending::Silence) {
    slot.silent.insert(key);
  } else if (ending == AnswerReplay::Ending::Reply) {
    slot.answers[key] = outcome.Reply;
  } else if (outcome.Settled()) {
    slot.replayable = false;
  }
}

void AnswersAhead::Finish(Slot& slot) {
  slot.fetched = true;
  // What the fetch left open (cancelled, or its wait failed) the real
  // server answers.
  if (slot.current)
    for (size_t q = 0; q < slot.questions.size(); ++q)
      if (!slot.settled[q] && !slot.keys[q].empty()) replay_.Settle(slot.keys[q], AnswerReplay::Ending::HandOn);
}

void AnswersAhead::Fill() {
  while (!ended_ && slots_.size() < window_ && (slots_.empty() || aheadBytes_ < kAheadBytes)) {
    auto slot = std::make_shared<Slot>();
    if (!read_(slot->item, slot->parsed)) {
      ended_ = true;
      break;
    }
    aheadBytes_ += slot->item.text.Size();
    slots_.push_back(slot);
    std::lock_guard<std::mutex> guard(mutex_);
    if (!slot->item.error.empty()) {
      slot->planned = slot->fetched = true;  // nothing to ask: the message is not checked
    } else if (Local() && ++unfetched_ % kLocalSampling != 0) {
      // The plug-in asks the server itself; one message in kLocalSampling
      // is still fetched, to see whether the server stays that fast.
      slot->planned = slot->fetched = true;
      slot->replayable = false;
    } else {
      toPlan_.push_back(slot);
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
    SlotPtr slot;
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
    std::vector<std::string> keys;
    keys.reserve(questions.size());
    for (const dns::Question& question : questions) keys.push_back(AnswerReplay::KeyOfName(question.Name));
    {
      std::lock_guard<std::mutex> guard(mutex_);
      slot->questions = std::move(questions);
      slot->keys = std::move(keys);
      slot->sentAt.assign(slot->questions.size(), 0);
      slot->settled.assign(slot->questions.size(), 0);
      slot->planned = true;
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
    SlotPtr slot;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      ask_.wait(lock, [&] { return stop_ || !toAsk_.empty(); });
      if (stop_) return;
      slot = toAsk_.front();
      toAsk_.pop_front();
    }
    // Each sending and each outcome as it comes: the plug-in may be asking
    // already.
    dns::BatchEvents events;
    // Only the message that Next waits for wakes it (a sign from another
    // message's answer that the server listens is seen at the next look).
    events.sent = [&](size_t q) {
      bool wake = false;
      {
        std::lock_guard<std::mutex> guard(mutex_);
        if (q < slot->sentAt.size()) slot->sentAt[q] = std::max<int64_t>(platform::MonotonicMilliseconds(), 1);
        wake = waitingFor_ == slot.get();
      }
      if (wake) done_.notify_all();
    };
    events.settled = [&](size_t q, const dns::QueryOutcome& outcome) {
      bool wake = false;
      {
        std::lock_guard<std::mutex> guard(mutex_);
        Settled(*slot, q, outcome);
        wake = waitingFor_ == slot.get();
      }
      if (wake) done_.notify_all();
    };
    events.cancel = &slot->cancel;
    try {
      dns::ResolveBatch(home_.dns.host, home_.dns.port, slot->questions, home_.timeoutMs, dns::kMaxQueriesInFlight,
                        pacing, &events);
    } catch (...) {
      // What is left open the replay hands on.
    }
    {
      std::lock_guard<std::mutex> guard(mutex_);
      Finish(*slot);
    }
    done_.notify_all();
  }
}

}  // namespace ravelin
