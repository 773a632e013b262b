#pragma once
// Which datagram on a query's own socket is its reply, for both the lone
// resolver and the batch. A reply is taken only from the server asked, with
// the query's identifier and its question byte for byte, the random letter
// case included (MixLetterCase).
//
// A reply that differs in nothing but the case is held, not taken: were it
// taken at once, a forger's first datagram would land a listing whenever it
// guessed the identifier (one chance in 65 536 per look-up). The held reply
// is taken only when the query's time is up and nothing else came to the
// socket: a server that echoes the case has answered by then, and a flood
// has sent more. A server that does not echo the case (rare) is known by
// kCaseBlindEvidence such replies in a row, with no query of it in between
// that was answered in its own case or whose first datagram was anything
// else: from then on its replies are matched without regard to case and
// taken at once, for the rest of the process, and the query that finds it
// carries a notice saying so, once. Until then each of its queries waits
// for its time-out.
//
// Datagrams that are not the reply are dropped; once kUnwantedReplyLimit of
// them came to one query, the query is given up as failed (a burst of them
// is somebody trying identifiers), instead of waiting on while every further
// guess has its chance.
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/UdpClient.h"

namespace dns {

inline constexpr int kUnwantedReplyLimit = 8;
inline constexpr int kCaseBlindEvidence = 3;

// The error text of a query given up that way.
std::string UnwantedRepliesText();

class ReplyFilter {
 public:
  ReplyFilter(const platform::UdpEndpoint& server, std::string_view query);

  enum class Verdict { Drop, Take, Hold, GiveUp };
  Verdict Judge(const platform::UdpEndpoint& from, std::string_view datagram);

  // When the query's time is up: the held reply, if it is the only datagram
  // that came (true, and reply set). Counts towards knowing the server as
  // case-blind.
  bool TakeHeld(std::string& reply);

  // Set by the Judge that found the server case-blind (once per server and
  // process): the line to log.
  const std::string& Notice() const { return notice_; }

 private:
  platform::UdpEndpoint server_;
  std::string_view query_;
  int unwanted_ = 0;
  bool held_ = false;
  std::string heldReply_;
  std::string notice_;
};

// Whether replies of the server are matched without regard to letter case
// (tests reset it with Forget).
bool IsCaseBlindServer(const platform::UdpEndpoint& server);
void ForgetCaseBlindServers();

}  // namespace dns
