// `ravelin check --jobs`: the window of messages read ahead and the answers
// the replay gives the plug-in. The messages come out in their order however
// long each one's fetch takes, no more than the window is read ahead, and
// for the message in hand the replay answers a fetched question with the
// server's reply, leaves one whose fetch timed out unanswered, and hands a
// question it did not fetch for that message on to the server; a question
// still being fetched is held until its fetch ends.
#if !defined(_WIN32)
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "dns/DnsMessage.h"
#include "dns/QueryBatch.h"
#include "host/common/MessageFile.h"
#include "host/common/MimeText.h"
#include "host/ravelin/AnswersAhead.h"
#include "tests/testlib/DnsResponder.h"
#include "tests/testlib/DnsRelay.h"

namespace {

using testlib::DnsResponder;

// The fetch renders a message's body as the host does, with the MIME
// library that ravelin starts with its plug-in session.
const bool kMimeStarted = (hostcommon::StartMimeLibrary(), true);

constexpr int kMessages = 12;
constexpr int kWindow = 4;

// The relay of message n: 192.0.2.n.
std::string Relay(int n) { return "192.0.2." + std::to_string(n); }

// Reads messages 1 to kMessages, message n named "n" and relayed by
// Relay(n); read counts the messages read so far.
ravelin::AnswersAhead::ReadNext NumberedMessages(int& read) {
  return [&read](ravelin::MessageItem& item, hostcommon::MailMessage& parsed) {
    if (read == kMessages) return false;
    ++read;
    item.file = std::to_string(read);
    item.text.Assign("Received: from r.example ([" + Relay(read) + "]) by mx.example.org\nFrom: a@example.org\n"
                     "Subject: " + std::to_string(read) + "\n\nHello.\n");
    std::string error;
    EXPECT_TRUE(hostcommon::ParseMessage(item.text.View(), parsed, error, false)) << error;
    return true;
  };
}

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
  const auto next = NumberedMessages(read);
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

// A DNS server that stops listening during the run: the messages fetched
// before still get their answers replayed; those whose fetch met "port
// unreachable", which a replay cannot show, go to the plug-in unreplayed,
// so that it meets the refusal itself, as one at a time it would.
TEST(AnswersAhead, AServerThatStopsListeningIsLeftToThePlugIn) {
  // Answers a few milliseconds late, as over a network (a server that
  // answers at once is left to the plug-in from the start).
  auto server = std::make_unique<DnsResponder>([](const DnsResponder::Query& q) {
    std::vector<DnsResponder::Datagram> reply =
        DnsResponder::Answer(testlib::ReplyBuilder(q.bytes).A(0x7F000002).Bytes());
    reply[0].delayMs = 3;
    return reply;
  });
  const uint16_t port = server->Port();
  ravelin::HomeSettings home;
  home.ipServers = {"bl.test"};
  home.useDomain = false;
  home.timeoutMs = 2000;
  home.dns = {"127.0.0.1", port};
  ravelin::AnswerReplay replay;
  replay.Start(platform::UdpEndpoint{platform::kLoopbackAddress, port});

  int read = 0;
  const auto next = NumberedMessages(read);
  constexpr int kStopAfter = 4, kSmallWindow = 3;
  ravelin::AnswersAhead ahead(next, home, replay, kSmallWindow);
  ravelin::MessageItem item;
  hostcommon::MailMessage parsed;
  bool replayed = false;
  int replayedBefore = 0;
  for (int n = 1; n <= kMessages; ++n) {
    ASSERT_TRUE(ahead.Next(item, parsed, replayed));
    EXPECT_EQ(item.file, std::to_string(n));
    // Before: the first at least (the others may go to the plug-in when
    // their fetch is behind).
    if (n <= kStopAfter) replayedBefore += replayed;
    // Read (and so fetched) after the stop: two windows on at the latest.
    if (n > kStopAfter + 2 * kSmallWindow) {
      EXPECT_FALSE(replayed) << n;
    }
    if (n == kStopAfter) server.reset();  // nothing listens at its port now
  }
  EXPECT_GE(replayedBefore, 1);
}

// A question of the message in hand still being fetched: the replay holds
// its asker, and when the fetch ends answers it with the reply, leaves it
// unanswered after a time-out, or hands it on to the real server; a later
// asker gets the same. The next message's answers drop the askers held.
TEST(AheadQuestions, TheDomainsOfABodyAreThoseThePlugInIsGiven) {
  // The plug-in gets the body's plain text from the host, rendered from the
  // whole message (quoted-printable decoded, HTML read); the scanner hands
  // the body back joined with CR LF. A file with LF breaks once made the
  // fetch render the raw body instead: it asked for "www.usave" and the
  // like, and the plug-in's own question went to the network unfetched.
  const std::string text =
      "From: a@example.org\n"
      "Content-Type: text/html; charset=\"iso-8859-1\"\n"
      "Content-Transfer-Encoding: quoted-printable\n"
      "\n"
      "<p>Save <a href=3D\"http://www.usave=\n"
      "more.net/x\">now</a></p>\n";
  for (const char* breaks : {"\n", "\r\n"}) {
    std::string message;
    for (char c : text) message += c == '\n' ? std::string(breaks) : std::string(1, c);
    hostcommon::MailMessage parsed;
    std::string error;
    ASSERT_TRUE(hostcommon::ParseMessage(message, parsed, error)) << error;
    ravelin::HomeSettings home;
    home.domainServers = {"dbl.test"};
    home.useMail = false;
    std::vector<std::string> names;
    for (const dns::Question& q : ravelin::AheadQuestions(home, parsed, message)) names.push_back(q.Name);
    EXPECT_EQ(names, std::vector<std::string>{"usavemore.net.dbl.test"}) << (breaks[0] == '\r' ? "CR LF" : "LF");
  }
}

TEST(AnswerReplay, HoldsAQuestionUntilItsFetchEnds) {
  // The real server lists everything as 127.0.0.3, the fetch as 127.0.0.2.
  DnsResponder server([](const DnsResponder::Query& q) {
    return DnsResponder::Answer(testlib::ReplyBuilder(q.bytes).A(0x7F000003).Bytes());
  });
  ravelin::AnswerReplay replay;
  replay.Start(platform::UdpEndpoint{platform::kLoopbackAddress, server.Port()});
  const std::string address = replay.Address();
  const platform::UdpEndpoint to{platform::kLoopbackAddress,
                                 static_cast<uint16_t>(std::stoi(address.substr(address.find(':') + 1)))};
  const std::string name = "7.2.0.192.bl.test";
  const std::string key = ravelin::AnswerReplay::KeyOfName(name);
  size_t questionLength = 0;
  const std::string query =
      dns::BuildQueryMessage(0x1234, dns::kRecursionDesired, dns::TQueryType{dns::qtA}, name, questionLength);
  const std::string fetched = testlib::ReplyBuilder(query).A(0x7F000002).Bytes();
  // The last byte of the A record the asker gets within waitMs, or -1.
  const auto ask = [&](platform::UdpSocket& asker, int waitMs) {
    std::string reply;
    platform::UdpEndpoint from;
    if (!asker.ReceiveFrom(waitMs, reply, from) || reply.size() < 16 || reply.substr(0, 2) != query.substr(0, 2))
      return -1;
    return static_cast<int>(static_cast<unsigned char>(reply.back()));
  };
  using Ending = ravelin::AnswerReplay::Ending;
  const struct {
    const char* what;
    Ending ending;
    int answer;  // the last byte of the address the askers get, -1: none
  } cases[] = {{"a reply", Ending::Reply, 2}, {"a time-out", Ending::Silence, -1}, {"not asked", Ending::HandOn, 3}};
  for (const auto& c : cases) {
    replay.SetAnswers({}, {}, {key});
    platform::UdpSocket first;
    first.Open();
    first.SendTo(to, query);
    EXPECT_EQ(ask(first, 200), -1) << c.what << ": answered before its fetch ended";
    replay.Settle(key, c.ending, c.ending == Ending::Reply ? fetched : std::string());
    EXPECT_EQ(ask(first, 500), c.answer) << c.what;
    platform::UdpSocket later;
    later.Open();
    later.SendTo(to, query);
    EXPECT_EQ(ask(later, 500), c.answer) << c.what << ", asked later";
  }

  replay.SetAnswers({}, {}, {key});
  platform::UdpSocket held;
  held.Open();
  held.SendTo(to, query);
  EXPECT_EQ(ask(held, 100), -1);
  replay.SetAnswers({}, {}, {});  // the next message
  replay.Settle(key, Ending::Reply, fetched);
  EXPECT_EQ(ask(held, 300), -1) << "an asker of the last message answered";
}

}  // namespace

#endif
