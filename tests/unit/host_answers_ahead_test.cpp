// `ravelin check --jobs`: the window of messages read ahead and the answers
// the replay gives the plug-in. The messages come out in their order however
// long each one's fetch takes, no more than the window is read ahead, and
// for the message in hand the replay answers a fetched question with the
// server's reply, leaves one whose fetch timed out unanswered, and hands a
// question it did not fetch for that message on to the server.
#if !defined(_WIN32)
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "dns/QueryBatch.h"
#include "host/common/MessageFile.h"
#include "host/ravelin/AnswersAhead.h"
#include "tests/testlib/DnsResponder.h"
#include "tests/testlib/DnsRelay.h"

namespace {

using testlib::DnsResponder;

constexpr int kMessages = 12;
constexpr int kWindow = 4;

// The relay of message n: 192.0.2.n.
std::string Relay(int n) { return "192.0.2." + std::to_string(n); }

TEST(AnswersAhead, InOrderWithinTheWindowAndReplayedAsFetched) {
  // bl.test lists every relay, the later the message the sooner it answers
  // (so that fetches end out of order); silent.test never answers.
  DnsResponder server([](const DnsResponder::Query& q) {
    const std::string name = testlib::DnsRelay::QuestionName(q.bytes);
    if (name.find("silent.test") != std::string::npos) return DnsResponder::Silence();
    int delay = 0;
    if (name.find("bl.test") != std::string::npos) delay = 2 * (kMessages - std::stoi(name.substr(0, name.find('.'))));
    std::vector<DnsResponder::Datagram> reply =
        DnsResponder::Answer(testlib::ReplyBuilder(q.bytes).A(0x7F000002).Bytes());
    reply[0].delayMs = delay;
    return reply;
  });
  ravelin::HomeSettings home;
  home.ipServers = {"bl.test", "silent.test"};
  home.useDomain = false;
  home.timeoutMs = 300;
  home.dns = {"127.0.0.1", server.Port()};

  ravelin::AnswerReplay replay;
  replay.Start(platform::UdpEndpoint{platform::kLoopbackAddress, server.Port()});

  int read = 0;
  const auto next = [&](ravelin::MessageItem& item, hostcommon::MailMessage& parsed) {
    if (read == kMessages) return false;
    ++read;
    item.file = std::to_string(read);
    item.text.Assign("Received: from r.example ([" + Relay(read) + "]) by mx.example.org\nFrom: a@example.org\n"
                     "Subject: " + std::to_string(read) + "\n\nHello.\n");
    std::string error;
    EXPECT_TRUE(hostcommon::ParseMessage(item.text.View(), parsed, error, false)) << error;
    return true;
  };
  ravelin::AnswersAhead ahead(next, home, replay, kWindow);
  ravelin::MessageItem item;
  hostcommon::MailMessage parsed;
  bool replayed = false;
  for (int n = 1; n <= kMessages; ++n) {
    ASSERT_TRUE(ahead.Next(item, parsed, replayed));
    EXPECT_TRUE(replayed);
    EXPECT_EQ(item.file, std::to_string(n));
    EXPECT_LE(read - n, kWindow) << "read ahead beyond the window";
    if (n % 4 != 1) continue;
    // What the plug-in would ask about this message, and a question of
    // another message, which the replay does not hold for this one.
    const std::string reversed = std::to_string(n) + ".2.0.192";
    const std::string other = std::to_string(n % kMessages + 1) + ".2.0.192.bl.test";
    const std::string address = replay.Address();
    const std::vector<dns::QueryOutcome> outcomes =
        dns::ResolveBatch("127.0.0.1", std::stoi(address.substr(address.find(':') + 1)),
                          {{reversed + ".bl.test", dns::qtA}, {reversed + ".silent.test", dns::qtA}, {other, dns::qtA}},
                          400);
    ASSERT_EQ(outcomes.size(), 3u);
    EXPECT_EQ(outcomes[0].Status, dns::QueryStatus::Answered) << n;
    EXPECT_EQ(outcomes[1].Status, dns::QueryStatus::TimedOut) << n;
    EXPECT_EQ(outcomes[2].Status, dns::QueryStatus::Answered) << n;
  }
  EXPECT_FALSE(ahead.Next(item, parsed, replayed));
  EXPECT_EQ(read, kMessages);
}

}  // namespace

#endif
