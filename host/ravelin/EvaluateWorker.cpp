/*
 * Runs one worker of the evaluation and reads back what it wrote. The worker opens a plug-in
 * session per directory, takes message numbers from a counter it shares with other workers, looks
 * up all items of a message in one batch, hands the replies to the replay and only then lets the
 * sessions judge. Each message becomes a group of text lines marked M, Q, A or H, and a failure an
 * E line. ReadWorkerOutput adds such a file to the verdicts and figures, so the two functions must
 * agree on the format.
 */
#include "host/ravelin/EvaluateWorker.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <unordered_map>

#include "dns/DnsMessage.h"
#include "dns/DnsRecords.h"
#include "dns/QueryBatch.h"
#include "engine/AnswerRule.h"
#include "engine/QueryPlan.h"
#include "engine/Sconce.h"
#include "host/common/HostServices.h"
#include "host/common/MessageFile.h"
#include "host/common/PluginSession.h"
#include "host/ravelin/Output.h"
#include "scan/HeaderAddresses.h"
#include "scan/UrlHost.h"
#include "support/TextUtils.h"

namespace ravelin {

using hostcommon::PluginSession;

namespace {

// A query that times out is asked this many times more.
constexpr int kTimeOutRetries = 1;

// The A answer's addresses for name, as JSON; listed: one of them lists
// the item, by the entry's rule (only the answer to the very question).
std::string ListingAddresses(const dns::QueryOutcome& outcome, const std::string& name,
                             const engine::AnswerRule& rule, bool& listed) {
  std::string json = "[";
  listed = false;
  // The JSON holds every address of the answer, while listed turns true if the rule accepts at
  // least one. A size above 1 means something follows the opening bracket, so a comma is due.
  for (const dns::TARecord* a : outcome.AnswerAddresses(name)) {
    if (a->IPAddress.empty()) continue;
    if (rule.Judge(a->IPAddress) == engine::AnswerVerdict::Listing) listed = true;
    json += (json.size() > 1 ? "," : "") + JsonString(a->IPAddress);
  }
  return json + "]";
}

// Gives a JSON value: the first TXT record as a string, or null when the question was not asked,
// not answered or brought no such record. A TXT record carries its text in pieces of at most 255
// bytes, so they are joined without a separator.
std::string TxtText(const dns::QueryOutcome* outcome) {
  if (!outcome || !outcome->IsAnswered()) return "null";
  const dns::TQueryResult& records = outcome->Records;
  for (size_t i = 0; i < records.Count(); ++i)
    if (const auto* txt = dynamic_cast<const dns::TTextRecord*>(&records[i])) {
      std::string text;
      for (const std::string& part : txt->TextList) text += part;
      return JsonString(text);
    }
  return "null";
}

QueryEnd EndOf(const dns::QueryOutcome& outcome) {
  switch (outcome.Status) {
    // A name error is how a list says "not listed": an answer like any other.
    case dns::QueryStatus::Answered:
    case dns::QueryStatus::NameError: return QueryEnd::Answered;
    case dns::QueryStatus::TimedOut: return QueryEnd::TimedOut;
    default: return QueryEnd::Failed;
  }
}

}  // namespace

// Splits a configured entry into the zone to ask and the rule that judges its answers. The entry
// itself is kept as written, because the hits name the list by it.
QueryZone QueryZoneOf(ListKind kind, const std::string& entry) {
  const engine::ZoneSpec zoneSpec = engine::EntryZoneSpec(entry);
  return QueryZone{kind, zoneSpec.zone, entry, zoneSpec.rule};
}

// Returns 0 when done, 3 when a plug-in session does not open and 4 when the spool or the output
// file fails. The directories hold one plug-in per evaluated list, in list order, and the plug-in
// as configured last; the M line below depends on that order.
int RunEvaluateWorker(const WorkerSetup& setup) {
  std::FILE* out = std::fopen(setup.outputPath.c_str(), "wb");
  if (!out) return 4;
  std::vector<std::unique_ptr<PluginSession>> sessions;
  for (const std::string& dir : setup.pluginDirs) {
    auto session = std::make_unique<PluginSession>();
    std::string error;
    if (!session->Open(dir, false, error)) {
      std::fprintf(out, "E %s\n", OneLine(error).c_str());
      std::fclose(out);
      return 3;
    }
    sessions.push_back(std::move(session));
  }

  const std::vector<EvaluateMessage>& messages = *setup.messages;
  std::ifstream spool(setup.spoolPath, std::ios::binary);
  if (!spool) {
    std::fprintf(out, "E cannot read %s\n", OneLine(setup.spoolPath).c_str());
    std::fclose(out);
    return 4;
  }
  std::string text;
  hostcommon::MailMessage parsed;
  // One pacer serves the whole run, so its limits carry over from one message to the next.
  dns::QueryPacer pacer(setup.shared->pacing, setup.maxInFlight, setup.queriesPerSecond);
  dns::BatchPacing pacing;
  pacing.pacer = &pacer;
  pacing.retries = kTimeOutRetries;
  for (;;) {
    // The atomic step gives each number to one worker only, so the workers need no lock and a fast
    // one simply takes more messages.
    const uint64_t index = setup.shared->next.fetch_add(1);
    if (index >= messages.size()) break;
    const EvaluateMessage& message = messages[index];
    // The buffer gets exactly the size of the message, so a short read fails and ends the worker
    // rather than judge half a message.
    text.resize(message.size);
    if (!spool.seekg(static_cast<std::streamoff>(message.offset)) ||
        !spool.read(text.data(), static_cast<std::streamsize>(text.size()))) {
      std::fprintf(out, "E cannot read %s\n", OneLine(setup.spoolPath).c_str());
      std::fclose(out);
      return 4;
    }
    std::string error;
    // Keeps the id between 1 and 32767, never 0: index 0 gives 1, 32766 gives 32767 and 32767
    // gives 1 again. The sessions get the same id below.
    const int32_t id = static_cast<int32_t>(index % 32767) + 1;
    // The object is reused between messages, so after a failed parse it is emptied, or the fields
    // of the message before would be judged again.
    if (!hostcommon::ParseMessage(text, parsed, error)) parsed = {};
    hostcommon::State().BeginMessage(id, text, parsed.body);

    // Every item of every zone at once; TXT as well for the hits.
    const std::vector<MessageLookup> items = MessageLookups(*setup.home, parsed);
    std::vector<dns::Question> questions;
    // One item looked up in one zone. The members are positions in zones, items and questions, as
    // pointers would not survive the growth of those vectors; a txt of SIZE_MAX means no TXT
    // question.
    struct Asked {
      size_t zone, item, a, txt;
    };
    std::vector<Asked> asked;
    std::unordered_map<std::string, size_t> byName;  // A questions by lower-case name
    for (size_t z = 0; z < setup.zones.size(); ++z) {
      for (size_t i = 0; i < items.size(); ++i) {
        if (items[i].kind != setup.zones[z].kind) continue;
        const std::string name = engine::QueryName(items[i].text, setup.zones[z].zone);
        // The value is the position the question will have if it is new. A name already there
        // keeps its first position, so two zones with the same name share one query; lower case,
        // because DNS names ignore case.
        const auto [it, added] = byName.emplace(support::LowerCase(name), questions.size());
        if (added) questions.push_back({name, dns::qtA});
        size_t txt = SIZE_MAX;
        // The zones to be measured come first. Those from evaluated on are asked only to supply
        // the replay, so they get no TXT question and no figures.
        if (setup.hits && z < setup.evaluated) {
          txt = questions.size();
          questions.push_back({name, dns::qtTXT});
        }
        asked.push_back({z, i, it->second, txt});
      }
    }
    // Paced with the other workers, and a query that times out asked once
    // more: a query the server dropped must not read as a time-out.
    std::vector<dns::QueryOutcome> outcomes;
    // A message without items asks nothing, but is still judged and recorded below.
    if (!questions.empty())
      outcomes = dns::ResolveBatch(setup.home->dns.host, setup.home->dns.port, questions, setup.home->timeoutMs,
                                   dns::kMaxQueriesInFlight, pacing);

    std::unordered_map<std::string, std::string> replies;
    for (size_t q = 0; q < questions.size() && q < outcomes.size(); ++q) {
      if (questions[q].Type != dns::qtA) continue;
      std::string key = AnswerReplay::KeyOfName(questions[q].Name);
      if (key.empty()) continue;
      // A name error is usable too, as it says the item is not listed. A question that timed out
      // or failed keeps its name in the map, with an empty reply.
      const bool usable = EndOf(outcomes[q]) == QueryEnd::Answered;
      replies[std::move(key)] = usable ? outcomes[q].Reply : std::string();
    }
    // Has to come before the checks, as the replies belong to this message alone.
    setup.replay->SetAnswers(std::move(replies));

    std::vector<char> spam(sessions.size(), 0);
    for (size_t s = 0; s < sessions.size(); ++s)
      spam[s] = sessions[s]->Check(id, text, parsed.fields, parsed.body).Spam() ? 1 : 0;

    // The combined verdict goes first although its session is last. "M 7 1 0 1" means that message
    // 7 is spam as configured, that list 0 did not say so and that list 1 did.
    std::string record = "M " + std::to_string(index) + " " + (spam.back() ? "1" : "0");
    for (size_t s = 0; s + 1 < spam.size(); ++s) record += spam[s] ? " 1" : " 0";
    record += "\n";
    std::string hits;
    // Per evaluated list, the A answers it gave about this message's items.
    std::vector<std::vector<std::string>> answers(setup.evaluated);
    for (const Asked& a : asked) {
      if (a.zone >= setup.evaluated || a.a >= outcomes.size()) continue;
      const dns::QueryOutcome& outcome = outcomes[a.a];
      // A question two lists share (one zone named twice) counts once for each.
      const QueryEnd end = EndOf(outcome);
      char line[96];
      // Failed queries get a line as well, so that they can be counted. "Q 0 1 2000.000" is a
      // time-out of list 0; the number is the value of QueryEnd, so reordering that enum changes
      // the format.
      std::snprintf(line, sizeof line, "Q %zu %d %.3f\n", a.zone, static_cast<int>(end), outcome.Milliseconds);
      record += line;
      if (!outcome.IsAnswered()) continue;
      for (const dns::TARecord* answer : outcome.AnswerAddresses(questions[a.a].Name)) {
        // Several items of a message may get the same address, but it is kept once per list:
        // CountAnswers counts messages and relies on having no duplicates.
        std::vector<std::string>& seen = answers[a.zone];
        if (!answer->IPAddress.empty() && std::find(seen.begin(), seen.end(), answer->IPAddress) == seen.end())
          seen.push_back(answer->IPAddress);
      }
      if (!setup.hits) continue;
      bool listed = false;
      const QueryZone& zone = setup.zones[a.zone];
      const std::string addresses = ListingAddresses(outcome, questions[a.a].Name, zone.rule, listed);
      // Answers that the entry's rule does not count as a listing are in the A line already, but
      // are no hits.
      if (!listed) continue;
      const MessageLookup& item = items[a.item];
      hits += std::string(hits.empty() ? "" : ",") +
              "{\"kind\":" + (zone.kind == ListKind::Ip ? "\"ip\"" : "\"domain\"") +
              ",\"zone\":" + JsonString(zone.entry) +
              (item.kind == ListKind::Ip ? ",\"relay\":" + JsonString(scan::CandidateAddress(item.text)) +
                                               ",\"received\":" + std::to_string(item.received)
                                         : ",\"domain\":" + JsonString(scan::UrlDomainOfItem(item.text))) +
              ",\"a\":" + addresses + ",\"txt\":" + TxtText(a.txt < outcomes.size() ? &outcomes[a.txt] : nullptr) + "}";
    }
    for (size_t z = 0; z < answers.size(); ++z) {
      if (answers[z].empty()) continue;
      record += "A " + std::to_string(index) + " " + std::to_string(z);
      for (const std::string& answer : answers[z]) record += " " + answer;
      record += "\n";
    }
    // Written even without hits, as an empty array, so that a message that was checked differs
    // from one that was not.
    if (setup.hits) record += "H " + std::to_string(index) + " [" + hits + "]\n";
    // The lines of a message are written in one go once it is complete, and done rises only
    // afterwards.
    std::fwrite(record.data(), 1, record.size(), out);
    setup.shared->done.fetch_add(1);
  }
  for (auto& session : sessions) session->Close();
  // Buffered output may reach the disk only at this point, so a full disk can first show up as a
  // failing close.
  return std::fclose(out) == 0 ? 0 : 4;
}

// The verdicts must already have one entry per message with its label, and figures its lists, as
// both set the ranges accepted here. Counts are added, so the files of several workers can be read
// one after the other. When it returns false, what was read before that stays added.
bool ReadWorkerOutput(const std::string& path, std::vector<MessageVerdicts>& verdicts, Figures& figures,
                      std::vector<std::string>& hits, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot read " + path;
    return false;
  }
  std::string line;
  while (std::getline(in, line)) {
    // A shorter line has no fields, and substr(2) would throw on it.
    if (line.size() < 2) continue;
    std::istringstream fields(line.substr(2));
    switch (line[0]) {
      case 'M': {
        uint64_t index = 0;
        int combined = 0;
        fields >> index >> combined;
        if (index >= verdicts.size()) break;
        MessageVerdicts& v = verdicts[index];
        v.combined = combined != 0;
        // Sized to the lists and set to zero first, so a line with too few fields leaves the
        // remaining lists as not hit.
        v.listed.assign(figures.lists.size(), 0);
        int listed = 0;
        for (size_t i = 0; i < figures.lists.size() && fields >> listed; ++i) v.listed[i] = listed != 0;
        break;
      }
      case 'Q': {
        size_t list = 0;
        int end = 0;
        double ms = 0;
        fields >> list >> end >> ms;
        if (list >= figures.lists.size()) break;
        ListFigures& l = figures.lists[list];
        // Only answered queries give a time; the wait of a time-out would distort the median.
        if (end == static_cast<int>(QueryEnd::Answered))
          l.answerMs.push_back(ms);
        else
          ++(end == static_cast<int>(QueryEnd::TimedOut) ? l.timeouts : l.errors);
        break;
      }
      case 'A': {
        uint64_t index = 0;
        size_t list = 0;
        fields >> index >> list;
        if (index >= verdicts.size() || list >= figures.lists.size()) break;
        std::vector<std::string> answers;
        for (std::string answer; fields >> answer;) answers.push_back(answer);
        // The label comes from the caller's verdicts and not from the M line, so the order of the
        // two lines does not matter.
        figures.lists[list].CountAnswers(answers, verdicts[index].spam);
        break;
      }
      case 'H': {
        // The search starts behind the letter and its blank, so it finds the one after the number,
        // and the rest is the JSON. A number beyond the end of hits is ignored, so a caller that
        // does not want them can pass an empty vector.
        const size_t blank = line.find(' ', 2);
        const uint64_t index = std::strtoull(line.c_str() + 2, nullptr, 10);
        if (blank != std::string::npos && index < hits.size()) hits[index] = line.substr(blank + 1);
        break;
      }
      // An E line means the worker gave up, so its text becomes the error and reading stops.
      case 'E': error = line.substr(2); return false;
      default: break;
    }
  }
  return true;
}

}  // namespace ravelin
