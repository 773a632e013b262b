#include "dns/ReplyFilter.h"

#include <map>
#include <mutex>
#include <set>
#include <utility>

#include "dns/DnsMessage.h"

namespace dns {

namespace {

struct CaseBlind {
  std::mutex lock;
  std::set<std::pair<uint32_t, uint16_t>> servers;
  // Per server, its lone replies in a row that differed only in case.
  std::map<std::pair<uint32_t, uint16_t>, int> streaks;
};

CaseBlind& CaseBlindState() {
  static CaseBlind* state = new CaseBlind();  // never destroyed: used from any destructor
  return *state;
}

// Adds to the server's streak of queries whose only datagram was their
// reply but for the case (caseDiffers), or ends it. True when this one
// completed the evidence and the server is case-blind from now on.
bool CountCaseEvidence(const platform::UdpEndpoint& server, bool caseDiffers) {
  CaseBlind& state = CaseBlindState();
  std::lock_guard<std::mutex> guard(state.lock);
  const std::pair<uint32_t, uint16_t> key{server.address, server.port};
  if (state.servers.count(key)) return false;
  if (!caseDiffers) {
    state.streaks.erase(key);
    return false;
  }
  if (++state.streaks[key] < kCaseBlindEvidence) return false;
  state.streaks.erase(key);
  return state.servers.insert(key).second;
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
  state.streaks.clear();
}

ReplyFilter::ReplyFilter(const platform::UdpEndpoint& server, std::string_view query)
    : server_(server), query_(query) {}

ReplyFilter::Verdict ReplyFilter::Judge(const platform::UdpEndpoint& from, std::string_view datagram) {
  const ReplyMatch match = from == server_ ? MatchReply(datagram, query_) : ReplyMatch::Other;
  const bool first = unwanted_ == 0 && !held_;
  if (match == ReplyMatch::Answers) {
    CountCaseEvidence(server_, false);  // the server echoes the case
    return Verdict::Take;
  }
  if (match == ReplyMatch::CaseDiffers && IsCaseBlindServer(server_)) return Verdict::Take;
  if (match == ReplyMatch::CaseDiffers && first) {
    held_ = true;
    heldReply_.assign(datagram.data(), datagram.size());
    return Verdict::Hold;
  }
  // A query whose first datagram from the server is neither its reply nor
  // that reply but for the case tells nothing of a case-blind server.
  if (first && from == server_) CountCaseEvidence(server_, false);
  return ++unwanted_ >= kUnwantedReplyLimit ? Verdict::GiveUp : Verdict::Drop;
}

bool ReplyFilter::TakeHeld(std::string& reply) {
  if (!held_ || unwanted_ > 0) return false;
  held_ = false;
  if (CountCaseEvidence(server_, true))
    notice_ = "DNS server " + server_.ToString() +
              " does not repeat the letter case of the questions: its replies are matched without regard "
              "to case from now on";
  reply = std::move(heldReply_);
  return true;
}

}  // namespace dns
