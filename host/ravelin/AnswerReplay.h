#pragma once
// The DNS server that the plug-in copies of `ravelin evaluate` ask: on
// 127.0.0.1, it answers from the replies that the evaluation fetched for the
// current message (all lists at once), so the plug-in's own look-ups, one
// after the other, cost no further network delay and get the very answers
// the network gave. A question that was asked and got no usable reply (a
// timeout, a socket error) is answered "server failure", which the plug-in
// takes as "not listed" as it takes a timeout, without waiting again; the
// checker, which replays what the plug-in would have met, leaves a question
// that timed out unanswered instead. A question the evaluation did not fetch goes on to the real DNS server and
// its answer comes back, so the verdicts never depend on what was fetched
// in advance.
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>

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
  // no reply at all, so that the asker waits for its time-out.
  void SetAnswers(std::unordered_map<std::string, std::string> answers,
                  std::unordered_set<std::string> silent = {});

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
  std::mutex mutex_;
  std::unordered_map<std::string, std::string> answers_;
  std::unordered_set<std::string> silent_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace ravelin
