#pragma once
// Which datagram on a query's own socket is its reply, for both the lone
// resolver and the batch. A reply is taken only from the server asked, with
// the query's identifier and its question byte for byte, the random letter
// case included (MixLetterCase). A reply that differs in nothing but the case
// is taken while it is the only datagram the socket has seen (a forger must
// then guess the identifier in one datagram: one chance in 65 536). A server
// that does not echo the case (rare) is known by kCaseBlindEvidence such
// replies in a row, with no query of it in between whose first datagram was
// anything else: from then on its replies are matched without regard to case,
// for the rest of the process, and the query that finds it carries a notice
// saying so, once. One lucky guess of a forger never makes a server
// case-blind (it would then have eight guesses on every later query).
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

  enum class Verdict { Drop, Take, GiveUp };
  Verdict Judge(const platform::UdpEndpoint& from, std::string_view datagram);

  // Set by the Judge that found the server case-blind (once per server and
  // process): the line to log.
  const std::string& Notice() const { return notice_; }

 private:
  platform::UdpEndpoint server_;
  std::string_view query_;
  int unwanted_ = 0;
  std::string notice_;
};

// Whether replies of the server are matched without regard to letter case
// (tests reset it with Forget).
bool IsCaseBlindServer(const platform::UdpEndpoint& server);
void ForgetCaseBlindServers();

}  // namespace dns
