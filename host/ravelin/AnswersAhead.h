#pragma once
// `ravelin check --jobs N`: the answers of the next messages fetched ahead
// while the plug-in checks the messages one after the other, in order. A
// window of N messages is read ahead; for each, every item that its stages
// admit is asked of every enabled entry of its list at once (the query plan
// of the item, the cache left out: the cache is the plug-in's), on threads
// of their own. When the plug-in's turn comes to a message, its answers go
// to the checker's AnswerReplay, which the plug-in asks, and the window
// moves on by one: no more than N messages and their answers are held,
// however long the run, and no more than 8 MiB of their texts but for the
// next one's.
//
// What the plug-in sees is what the network gave: a reply is replayed as
// it came (listed, not listed, refused, a server failure), a question that
// timed out is replayed as silence, so that the plug-in waits its time-out
// as it would have. The plug-in need not wait for a message's whole fetch:
// a question still being fetched is held by the replay until its answer
// comes (a list that never answers costs the plug-in its own time-out, as
// one at a time, not the fetch's time-out and retry). A question left
// unfetched (the network could not be asked at all) goes on to the real
// server through the replay. A message with a question that met what a
// replay cannot show (nothing listens at the server's port, the network
// unreachable, a flood of forged replies) is not replayed at all: the
// plug-in asks the real server itself. So that a refusal is not missed, a
// message goes to the plug-in once each of its questions is answered, or
// was sent no later than another that the server answered (it listens), or
// has waited a refusal's round trip. Every message goes to the plug-in
// unreplayed, to ask the server itself, while the server answers within
// half a millisecond (on this machine, where the replay's own work costs as
// much as the network and fetching ahead gains nothing; one message in 16 is
// still fetched to see whether it stays so).
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "dns/QueryBatch.h"
#include "dns/QueryPacer.h"
#include "host/common/MessageFile.h"
#include "host/ravelin/AnswerReplay.h"
#include "host/ravelin/MessageLookups.h"
#include "host/ravelin/MessageSource.h"

namespace ravelin {

// The type A questions the plug-in may ask about a message: every item of
// every enabled entry of its list (the lists whose stage is on), each once;
// text: the whole message.
std::vector<dns::Question> AheadQuestions(const HomeSettings& home, const hostcommon::MailMessage& message,
                                          std::string_view text);

class AnswersAhead {
 public:
  // Reads the next message into item and parsed (item.error set for one
  // that is not checked); false at the end.
  using ReadNext = std::function<bool(MessageItem& item, hostcommon::MailMessage& parsed)>;

  // window: the messages fetched at once, at least 1. Nothing is read
  // before the first Next.
  AnswersAhead(ReadNext read, const HomeSettings& home, AnswerReplay& replay, int window);
  // Waits for the fetches under way of the messages read ahead (at most
  // their time-outs); that of the message in hand ends at once.
  ~AnswersAhead();
  AnswersAhead(const AnswersAhead&) = delete;
  AnswersAhead& operator=(const AnswersAhead&) = delete;

  // The next message in order, its answers handed to the replay (those
  // fetched so far; the rest follow as they come); false at the end.
  // replayed: whether the plug-in is to ask the replay about it, or the
  // real server.
  bool Next(MessageItem& item, hostcommon::MailMessage& parsed, bool& replayed);

 private:
  struct Slot {
    MessageItem item;
    hostcommon::MailMessage parsed;
    std::vector<dns::Question> questions;
    std::vector<std::string> keys;   // of the questions (AnswerReplay::KeyOfName)
    std::vector<int64_t> sentAt;     // monotonic ms of each first sending, 0: not yet
    std::vector<char> settled;       // each question's fetch has ended
    std::unordered_map<std::string, std::string> answers;
    std::unordered_set<std::string> silent;
    bool planned = false;     // its questions are found
    bool fetched = false;     // its fetch has ended (or there is none)
    bool replayable = true;   // no outcome that a replay cannot show
    bool current = false;     // the replay serves it: later outcomes go there
    std::atomic<bool> cancel{false};
  };
  using SlotPtr = std::shared_ptr<Slot>;
  void Fill();
  bool Ready(const Slot& slot, int64_t now) const;  // under mutex_
  bool Local() const;  // under mutex_: the server answers as one on this machine
  void Settled(Slot& slot, size_t question, const dns::QueryOutcome& outcome);  // under mutex_
  void Finish(Slot& slot);  // under mutex_: its fetch has ended
  std::vector<dns::Question> Plan(const Slot& slot) const;
  void RunPlanner();
  void RunFetcher();

  ReadNext read_;
  const HomeSettings& home_;
  AnswerReplay& replay_;
  size_t window_;
  bool ended_ = false;  // read_ gave no more
  size_t aheadBytes_ = 0;  // of the texts in slots_
  std::deque<SlotPtr> slots_;  // in the messages' order
  SlotPtr current_;            // the plug-in's, until the next Next
  std::mutex mutex_;
  std::condition_variable plan_, ask_, done_;
  std::deque<SlotPtr> toPlan_;  // read, its questions not yet found
  std::deque<SlotPtr> toAsk_;   // its questions found, not yet taken by a fetcher
  bool stop_ = false;
  int64_t listenedAt_ = -1;  // the latest sending (monotonic ms) of a question the server answered
  double roundTripMs_ = -1;   // the running mean of its answers' times, -1: none yet
  const Slot* waitingFor_ = nullptr;  // the message Next waits for
  uint64_t unfetched_ = 0;  // messages read while the server was that fast
  dns::QueryPacerState pacing_;  // of the fetchers' queries, together
  // One thread finds the questions (the scanning of every message on one
  // thread: a thread's memory arena keeps what a large message took), the
  // fetchers wait for the answers: one per message of the window and one
  // for the message in hand, whose fetch may still run.
  std::thread planner_;
  std::vector<std::thread> fetchers_;
};

}  // namespace ravelin
