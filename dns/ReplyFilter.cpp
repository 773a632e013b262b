#include "dns/ReplyFilter.h"

#include <mutex>
#include <set>
#include <utility>

#include "dns/DnsMessage.h"

namespace dns {

namespace {

struct CaseBlind {
  std::mutex lock;
  std::set<std::pair<uint32_t, uint16_t>> servers;
};

CaseBlind& CaseBlindState() {
  static CaseBlind* state = new CaseBlind();  // never destroyed: used from any destructor
  return *state;
}

// True when the server was not known as case-blind until now.
bool MarkCaseBlind(const platform::UdpEndpoint& server) {
  CaseBlind& state = CaseBlindState();
  std::lock_guard<std::mutex> guard(state.lock);
  return state.servers.emplace(server.address, server.port).second;
}

}  // namespace

std::string UnwantedRepliesText() {
  return "Forged replies? " + std::to_string(kUnwantedReplyLimit) +
         " datagrams that do not answer the query came to its socket; the query is given up";
}

bool IsCaseBlindServer(const platform::UdpEndpoint& server) {
  CaseBlind& state = CaseBlindState();
  std::lock_guard<std::mutex> guard(state.lock);
  return state.servers.count({server.address, server.port}) > 0;
}

void ForgetCaseBlindServers() {
  CaseBlind& state = CaseBlindState();
  std::lock_guard<std::mutex> guard(state.lock);
  state.servers.clear();
}

ReplyFilter::ReplyFilter(const platform::UdpEndpoint& server, std::string_view query)
    : server_(server), query_(query) {}

ReplyFilter::Verdict ReplyFilter::Judge(const platform::UdpEndpoint& from, std::string_view datagram) {
  const ReplyMatch match = from == server_ ? MatchReply(datagram, query_) : ReplyMatch::Other;
  if (match == ReplyMatch::Answers) return Verdict::Take;
  if (match == ReplyMatch::CaseDiffers) {
    if (IsCaseBlindServer(server_)) return Verdict::Take;
    if (unwanted_ == 0) {
      if (MarkCaseBlind(server_))
        notice_ = "DNS server " + server_.ToString() +
                  " does not repeat the letter case of the questions: its replies are matched without regard "
                  "to case from now on";
      return Verdict::Take;
    }
  }
  return ++unwanted_ >= kUnwantedReplyLimit ? Verdict::GiveUp : Verdict::Drop;
}

}  // namespace dns
