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
// as it would have. A question left unfetched (the network could not be
// asked at all) goes on to the real server through the replay. A message
// with a question that met what a replay cannot show (nothing listens at
// the server's port, the network unreachable, a flood of forged replies) is
// not replayed at all: the plug-in asks the real server itself.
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

// The replay's answers for questions and their outcomes. answers: the
// reply of every question that got one; silent: those that timed out.
// False when an outcome cannot be replayed: settled without a reply, not
// by a time-out.
bool ReplayAnswers(const std::vector<dns::Question>& questions, const std::vector<dns::QueryOutcome>& outcomes,
                   std::unordered_map<std::string, std::string>& answers, std::unordered_set<std::string>& silent);

class AnswersAhead {
 public:
  // Reads the next message into item and parsed (item.error set for one
  // that is not checked); false at the end.
  using ReadNext = std::function<bool(MessageItem& item, hostcommon::MailMessage& parsed)>;

  // window: the messages fetched at once, at least 1. Nothing is read
  // before the first Next.
  AnswersAhead(ReadNext read, const HomeSettings& home, AnswerReplay& replay, int window);
  // Waits for the fetches under way (at most their time-outs).
  ~AnswersAhead();
  AnswersAhead(const AnswersAhead&) = delete;
  AnswersAhead& operator=(const AnswersAhead&) = delete;

  // The next message in order, once its answers are fetched and handed to
  // the replay; false at the end. replayed: whether the plug-in is to ask
  // the replay about it, or the real server.
  bool Next(MessageItem& item, hostcommon::MailMessage& parsed, bool& replayed);

 private:
  struct Slot {
    MessageItem item;
    hostcommon::MailMessage parsed;
    std::unordered_map<std::string, std::string> answers;
    std::unordered_set<std::string> silent;
    std::vector<dns::Question> questions;
    bool fetched = false;
    bool replayable = true;
  };
  void Fill();
  std::vector<dns::Question> Plan(const Slot& slot) const;
  void RunPlanner();
  void RunFetcher();

  ReadNext read_;
  const HomeSettings& home_;
  AnswerReplay& replay_;
  size_t window_;
  bool ended_ = false;  // read_ gave no more
  size_t aheadBytes_ = 0;  // of the texts in slots_
  std::deque<std::unique_ptr<Slot>> slots_;  // in the messages' order
  std::mutex mutex_;
  std::condition_variable plan_, ask_, done_;
  std::deque<Slot*> toPlan_;  // read, its questions not yet found
  std::deque<Slot*> toAsk_;   // its questions found, not yet taken by a fetcher
  bool stop_ = false;
  dns::QueryPacerState pacing_;  // of the fetchers' queries, together
  // One thread finds the questions (the scanning of every message on one
  // thread: a thread's memory arena keeps what a large message took), the
  // fetchers wait for the answers.
  std::thread planner_;
  std::vector<std::thread> fetchers_;
};

}  // namespace ravelin
