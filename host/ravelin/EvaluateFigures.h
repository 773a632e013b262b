#pragma once
// The figures of `ravelin evaluate`: what each blacklist catches of the spam
// and flags of the ham, what it catches alone, how fast it answers, how
// often it fails to, the combination as configured and the overlap of every
// pair; and their forms on the terminal and in JSON.
#include <cstdint>
#include <string>
#include <vector>

namespace ravelin {

enum class ListKind { Ip, Domain };

struct EvaluatedList {
  ListKind kind = ListKind::Ip;
  std::string zone;
  std::string KindName() const { return kind == ListKind::Ip ? "ip" : "domain"; }
  std::string Name() const { return KindName() + ":" + zone; }
};

// What one message came to.
struct MessageVerdicts {
  bool spam = false;         // its label: given under --spam
  std::vector<char> listed;  // per evaluated list: the plug-in with it alone said spam
  bool combined = false;     // the plug-in as configured said spam
};

// How one blacklist query of the evaluation ended.
enum class QueryEnd : uint8_t { Answered, TimedOut, Failed };

// The messages for which a list gave one A answer (to a question about
// any of their items).
struct AnswerCount {
  std::string answer;  // the dotted address
  uint64_t spam = 0, ham = 0;
};

struct ListFigures {
  EvaluatedList list;
  // Per answer address seen, in address order (CountVerdicts sorts them).
  std::vector<AnswerCount> codes;
  // Messages for which the list refused a query (a refusal answer): these
  // went unchecked by it, whatever its other figures say.
  uint64_t refusedSpam = 0, refusedHam = 0;
  // Counts a message that got these answers (each once) from this list.
  void CountAnswers(const std::vector<std::string>& answers, bool spam);
  uint64_t spamCaught = 0, hamFlagged = 0, spamCaughtAlone = 0;
  uint64_t timeouts = 0, errors = 0;
  std::vector<double> answerMs;  // every answered query, sorted
  double Median() const;
  double Percentile95() const;
};

struct Figures {
  uint64_t spamMessages = 0, hamMessages = 0, unreadable = 0;
  std::vector<ListFigures> lists;
  uint64_t combinedSpam = 0, combinedHam = 0;
  // overlap[i][j]: spam caught by both lists i and j (i == j: by list i).
  std::vector<std::vector<uint64_t>> overlap;
  double seconds = 0.0;
};

// Percent of a count in a total (0 for an empty total).
double Percent(uint64_t count, uint64_t total);
// SpamAssassin's S/O ratio: spam% / (spam% + ham%); -1 when both are 0.
double SoRatio(uint64_t spam, uint64_t spamTotal, uint64_t ham, uint64_t hamTotal);

// Adds up the messages' verdicts (the answer times and failures are added
// by the caller as the queries come in).
void CountVerdicts(const std::vector<MessageVerdicts>& messages, Figures& figures);

// One line per list and refusal code it answered: the code, its meaning,
// the messages it left unchecked and the remedy.
std::string RefusalLines(const Figures& figures);

std::string FiguresText(const Figures& figures);
std::string FiguresJson(const Figures& figures);

}  // namespace ravelin
