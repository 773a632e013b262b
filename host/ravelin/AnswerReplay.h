#pragma once
// The DNS server that the plug-in copies of `ravelin evaluate` ask: on
// 127.0.0.1, it answers from the replies that the evaluation fetched for the
// current message (all lists at once), so the plug-in's own look-ups, one
// after the other, cost no further network delay and get the very answers
// the network gave. A question that was asked and got no usable reply (a
// timeout, a socket error) is answered "server failure", which the plug-in
// takes as "not listed" as it takes a timeout, without waiting again; the
// checker, which replays what the plug-in would have met, leaves a question
// that timed out unanswered instead, and holds one still being fetched
// until its answer comes. A question the evaluation did not fetch goes on to
// the real DNS server and its answer comes back, so the verdicts never
// depend on what was fetched in advance.
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/UdpClient.h"

namespace ravelin {

class AnswerReplay {
 public:
  // Binds the socket at once (so that its port can go into settings files);
  // the serving starts with Start. Throws platform::SocketError.
  AnswerReplay();
  ~AnswerReplay();
  AnswerReplay(const AnswerReplay&) = delete;
  AnswerReplay& operator=(const AnswerReplay&) = delete;

  // "127.0.0.1:PORT" (read once: callable while the replay serves)
  std::string Address() const;
  // Serves on a thread of its own; upstream is the real DNS server.
  void Start(const platform::UdpEndpoint& upstream);
  void Stop();

  // The answers for the next message, replacing those of the last one.
  // Key: QuestionKey of the question; value: the reply's bytes, or empty
  // for a question that got no usable reply. The questions of silent get
  // no reply at all, so that the asker waits for its time-out. Those of
  // pending are still being fetched: their askers are held until Settle.
  void SetAnswers(std::unordered_map<std::string, std::string> answers,
                  std::unordered_set<std::string> silent = {}, std::unordered_set<std::string> pending = {});
  // The fetch of a pending question of this message ended: with a reply
  // (its bytes), in silence (a time-out), or neither (it could not be asked:
  // the real server answers). Its askers so far get that, as do later ones.
  enum class Ending { Reply, Silence, HandOn };
  void Settle(const std::string& key, Ending ending, const std::string& reply = {});

  // The key of a message's first question: its name in lower case, type and
  // class; empty when the message holds no readable question.
  static std::string QuestionKey(const std::string& message);
  // The key of the type A question the plug-in asks about name; empty for
  // a name that cannot be encoded (the plug-in fails on it alike).
  static std::string KeyOfName(const std::string& name);

 private:
  void Run();
  void FromAskers();
  void FromUpstream();
  // Under mutex_: the fetched reply to query (whose question ends at end),
  // and a question handed on to the real server.
  void Answer(const platform::UdpEndpoint& to, const std::string& query, size_t end, std::string reply);
  void HandOn(const platform::UdpEndpoint& from, std::string query);

  platform::UdpSocket askers_;
  std::string address_;
  platform::UdpSocket upstreamSocket_;
  platform::UdpEndpoint upstream_;
  uint16_t nextId_ = 1;
  struct Asker {
    platform::UdpEndpoint from;
    char id[2];
  };
  std::map<uint16_t, Asker> waiting_;  // forwarded questions by our identifier
  // Guards what follows, waiting_ and the sending on both sockets (the
  // serving thread and Settle's callers both answer).
  std::mutex mutex_;
  std::unordered_map<std::string, std::string> answers_;
  std::unordered_set<std::string> silent_;
  std::unordered_set<std::string> pending_;
  struct Held {
    platform::UdpEndpoint from;
    std::string query;
  };
  std::unordered_map<std::string, std::vector<Held>> held_;  // askers of pending questions
  size_t heldCount_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace ravelin
