/*
 * Turns the bytes of a DNS reply, or an exception raised while asking, into one QueryOutcome. A
 * reply passes through ReadReplyOutcome, which parses it, derives the status from the response
 * code and then lets JudgeTruncation withdraw an answer that was cut off before its records. An
 * exception goes through OutcomeOfError, which sorts socket errors by cause and builds the result
 * with FailedOutcome. Nothing is kept between calls: results live in the objects the caller passes
 * or receives.
 */
#include "dns/QueryOutcome.h"

#include <utility>

#include "dns/DnsErrors.h"
#include "platform/Ascii.h"
#include "platform/UdpClient.h"
#include "platform/WaitCancel.h"
#include "support/ErrorText.h"
#include "support/TextUtils.h"

namespace dns {

std::vector<const TARecord*> QueryOutcome::AnswerAddresses(std::string_view name) const {
  if (!IsAnswered()) return {};
  return dns::AnswerAddresses(Records, name);
}

int ReplyRCode(std::string_view reply) {
  // The code sits in the fourth byte, so a shorter reply has none; -1 cannot clash with a real
  // code. A byte of 0x83 gives 3, a name error.
  if (reply.size() < 4) return -1;
  return static_cast<uint8_t>(reply[3]) & 0x0F;
}

QueryStatus ReplyStatus(std::string_view reply, bool read) {
  switch (ReplyRCode(reply)) {
    // Only code 0 depends on read: a name error stays a name error even when the rest of the reply
    // could not be parsed.
    case 0: return read ? QueryStatus::Answered : QueryStatus::Malformed;
    case 3: return QueryStatus::NameError;
    case 5: return QueryStatus::Refused;
    case -1: return QueryStatus::Malformed;
    default: return QueryStatus::ServerFailure;
  }
}

void ReadReplyOutcome(std::string& reply, std::string_view query, std::string_view asked, TDNSHeader& header,
                      TQueryResult& records, QueryOutcome& outcome) {
  const bool read = ReadReplyMessage(reply, query, header, records, outcome.Error);
  // The question as the caller wrote it, not in the mixed case sent.
  if (read && support::SameText(records.Domain, asked)) records.Domain = std::string(asked);
  outcome.Status = ReplyStatus(reply, read);
  outcome.RCode = ReplyRCode(reply);
  // Moved only now because the two lines above still read reply, and before JudgeTruncation, which
  // looks at outcome.Reply.
  outcome.Reply = std::move(reply);
  JudgeTruncation(outcome, records);
}

QueryOutcome FailedOutcome(QueryStatus status, std::string error) {
  QueryOutcome outcome;
  outcome.Status = status;
  outcome.Error = std::move(error);
  return outcome;
}

void JudgeTruncation(QueryOutcome& outcome, const TQueryResult& records) {
  if (!outcome.IsAnswered() || outcome.Reply.size() < 3 || (static_cast<uint8_t>(outcome.Reply[2]) & 0x02) == 0) return;
  for (const auto& record : records)
    if (record->Section == TRecordSection::Answer) return;
  outcome.Status = QueryStatus::Malformed;
  outcome.Error = TruncatedReplyText();
}

std::string TruncatedReplyText() {
  return "Truncated reply: the answer did not fit in a datagram and came without its records";
}

std::string PortUnreachableText() {
  return "Connection refused: nothing answers at the DNS server's port (the system reports it unreachable)";
}

std::string InterruptedText() { return "Interrupted: the run was stopped before the answer came"; }

QueryOutcome OutcomeOfError(const std::exception& e) {
  const auto* socket = dynamic_cast<const platform::SocketError*>(&e);
  // The specific causes are tested before the general socket case below, which would otherwise
  // report a cancelled wait as Unreachable.
  if (socket && platform::IsWaitCancelled(*socket)) return FailedOutcome(QueryStatus::Interrupted, InterruptedText());
  if (socket && platform::IsPortUnreachable(*socket)) return FailedOutcome(QueryStatus::Unreachable, PortUnreachableText());
  if (socket && platform::IsOutOfPortsOrBuffers(*socket))
    return FailedOutcome(QueryStatus::Unreachable, "Cannot send the query: the system has no free local port or buffer "
                                                   "for it (" + platform::OneLineText(support::ErrorText(e)) + ")");
  QueryOutcome outcome = FailedOutcome(socket ? QueryStatus::Unreachable : QueryStatus::Malformed, support::ErrorText(e));
  outcome.ServerNotFound = socket && socket->Code() == platform::SocketError::kHostNotFound;
  return outcome;
}

QueryOutcome OutcomeOfCurrentError() {
  try {
    // Rethrows the exception being handled so that the handlers below can see its type; with none
    // being handled, this ends the program through std::terminate.
    throw;
  } catch (const std::exception& e) {
    return OutcomeOfError(e);
  } catch (...) {
    return FailedOutcome(QueryStatus::Malformed, support::CurrentErrorText());
  }
}

const char* StatusName(QueryStatus status) {
  switch (status) {
    case QueryStatus::Unsettled: return "unsettled";
    case QueryStatus::Answered: return "answered";
    case QueryStatus::NameError: return "name error";
    case QueryStatus::TimedOut: return "timed out";
    case QueryStatus::Refused: return "refused";
    case QueryStatus::ServerFailure: return "server failure";
    case QueryStatus::Malformed: return "malformed";
    case QueryStatus::Unreachable: return "unreachable";
    case QueryStatus::Interrupted: return "interrupted";
  }
  return "unknown";
}

}  // namespace dns
