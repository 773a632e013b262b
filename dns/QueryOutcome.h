#pragma once
// What one DNS question came to, as a value that callers switch on: the
// lone resolver (TIdDNSResolver::Ask) and the batch of questions in flight
// together (ResolveBatch) end every question in one of these.
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "dns/DnsMessage.h"
#include "dns/DnsRecords.h"

namespace dns {

enum class QueryStatus : uint8_t {
  Unsettled,      // no outcome: a repeat of an earlier question of its batch, or the wait itself failed
  Answered,       // a reply without an error code, read whole: Records holds it
  NameError,      // response code 3, the name does not exist (a blacklist's "not listed")
  TimedOut,       // no reply within the time
  Refused,        // response code 5
  ServerFailure,  // any other response code: 2 (server failure) above all, also 1, 4 and 6 to 15
  Malformed,      // the question could not be written, or the reply could not be read
  Unreachable,    // the server could not be asked: its host unknown (ServerNotFound), a bad port, a socket error
  Interrupted,    // the wait was cut short (platform/WaitCancel.h), or the query not sent for it: says
                  // nothing about the server
};

struct QueryOutcome {
  QueryStatus Status = QueryStatus::Unsettled;
  // The reply's response code (0 to 15); -1 without a reply.
  int RCode = -1;
  // Unreachable because the DNS server's host name could not be resolved
  // ("Socket Error # 11001"): every question to it fails alike.
  bool ServerNotFound = false;
  // The text Resolve raises for this outcome ("TimedOut", the response
  // code's text, a socket error, ...); empty when answered.
  std::string Error;
  // Every record of an answered reply; empty otherwise.
  TQueryResult Records;
  // The reply's bytes as they came (empty without a reply) and the
  // milliseconds from sending to the reply or to the end of the wait.
  std::string Reply;
  double Milliseconds = 0.0;
  // A line for the logs that this question brought to light about the
  // server, once per process (see ReplyFilter); usually empty.
  std::string Notice;

  bool Settled() const { return Status != QueryStatus::Unsettled; }
  bool IsAnswered() const { return Status == QueryStatus::Answered; }
  // The A records of the answer to a question for name (see
  // AnswerAddresses); none unless answered.
  std::vector<const TARecord*> AnswerAddresses(std::string_view name) const;
};

// The status of a reply that ReplyAnswersQuery accepted, by its response
// code; read: whether ReadReplyMessage read it without an error. The reply
// is at least a header long.
QueryStatus ReplyStatus(std::string_view reply, bool read);
// Reads a reply that ReplyAnswersQuery accepted for query, as both the lone
// resolver and the batch do: ReadReplyMessage into header (expected.Id
// set) and records, then outcome's Status, RCode, Error and Reply (the
// reply, moved). Raises only what ReadReplyMessage raises (out of memory).
// asked: the question's name as the caller wrote it, which records.Domain
// takes (the query carried it in mixed letter case); a truncated reply is
// judged (JudgeTruncation).
void ReadReplyOutcome(std::string& reply, std::string_view query, std::string_view asked, TDNSHeader& header,
                      TQueryResult& records, QueryOutcome& outcome);
// A reply's response code: the low four bits of its fourth byte; -1 for a
// reply shorter than that.
int ReplyRCode(std::string_view reply);

// A reply with the truncation bit (TC) and no record in its answer section
// says nothing about the question: an answered outcome of one (records:
// what was read of it) becomes Malformed with TruncatedReplyText. A listing
// in a truncated reply counts.
void JudgeTruncation(QueryOutcome& outcome, const TQueryResult& records);
std::string TruncatedReplyText();
// The Error of a query whose socket learnt from the system that nothing
// listens at the server's port (connection refused, WSAECONNRESET).
std::string PortUnreachableText();

// The Error of a query whose wait was cut short, or that was not sent
// because the waits were cut short.
std::string InterruptedText();

// The outcome of an error raised while asking: a socket's (Unreachable,
// ServerNotFound for 11001, Interrupted for a cancelled wait), the
// resolver's own, such as a name that cannot
// be encoded (Malformed), anything else (Malformed). Error is its text.
QueryOutcome OutcomeOfError(const std::exception& e);
// Only inside a catch block: OutcomeOfError for the exception handled.
QueryOutcome OutcomeOfCurrentError();
// A failure of the given status with its text.
QueryOutcome FailedOutcome(QueryStatus status, std::string error);

// The status's name for logs of the program's own and test messages
// ("answered", "name error", ...).
const char* StatusName(QueryStatus status);

}  // namespace dns
