/*
 * Adds up what the plug-in and the blacklists said about the messages and writes the sums as
 * aligned text or as JSON. Answer codes, times, time-outs and errors come in first, through
 * CountAnswers and direct additions to the lists; then CountVerdicts counts the catches, fills the
 * overlap matrix and sorts the times and codes. The medians, FiguresText and FiguresJson read that
 * finished state, so CountVerdicts has to run before them. A ratio or an answer time that has no
 * value becomes a dash in the text and null in the JSON.
 */
#include "host/ravelin/EvaluateFigures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/AnswerRule.h"
#include "host/ravelin/Output.h"

namespace ravelin {

namespace {

// The value at a fraction of the sorted samples (nearest rank); 0 for none.
double Rank(const std::vector<double>& sorted, double fraction) {
  // The samples must be in ascending order. The rank is the fraction of their number, rounded up
  // and counted from 1: 4 samples at 0.5 give rank 2, so index 1, the second smallest and not a
  // mean of the middle two; 10 samples at 0.95 give rank 10, the largest.
  if (sorted.empty()) return 0.0;
  const size_t rank = static_cast<size_t>(std::ceil(fraction * static_cast<double>(sorted.size())));
  // A rank of 0 is caught before 1 is taken from it, since an unsigned 0 would wrap round to a
  // huge index.
  return sorted[std::min(sorted.size() - 1, rank == 0 ? 0 : rank - 1)];
}

// The format must take exactly one double. A result longer than 63 characters is cut to fit.
std::string Format(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

std::string CountAndPercent(uint64_t count, uint64_t total) {
  return std::to_string(count) + " (" + Format("%.1f", Percent(count, total)) + "%)";
}

// A negative ratio is SoRatio's sign that nothing was hit. The dash keeps it apart from 0.00,
// which a list that hits only ham gets.
std::string Ratio(double ratio) { return ratio < 0 ? "-" : Format("%.2f", ratio); }

// Rank gives 0 when there are no samples, which would read as a very fast list, so the caller says
// through any whether there were some. 3.456 prints as 3.46 and 34.56 as 34.6.
std::string Ms(double ms, bool any) { return any ? Format(ms < 10 ? "%.2f" : "%.1f", ms) : "-"; }

// Text that fills the width or exceeds it comes back whole: a long value pushes the rest of its
// row to the right rather than lose characters. The width counts bytes.
std::string Pad(std::string text, size_t width, bool right = false) {
  if (text.size() >= width) return text;
  const std::string fill(width - text.size(), ' ');
  return right ? fill + text : text + fill;
}

// The percentage is rounded to two decimals, one more than in the text: 1 of 3 gives 33.33.
std::string CountJson(uint64_t count, uint64_t total) {
  return "{\"count\":" + std::to_string(count) +
         ",\"percent\":" + JsonNumber(std::round(Percent(count, total) * 100) / 100) + "}";
}

std::string RatioJson(double ratio) { return ratio < 0 ? "null" : JsonNumber(std::round(ratio * 1000) / 1000); }

std::string MsJson(double ms, bool any) { return any ? JsonNumber(std::round(ms * 1000) / 1000) : "null"; }

}  // namespace

// The caller must have removed duplicates, since an address given twice would count the message
// twice under that code.
void ListFigures::CountAnswers(const std::vector<std::string>& answers, bool spam) {
  bool refused = false;
  for (const std::string& answer : answers) {
    auto code = std::find_if(codes.begin(), codes.end(), [&](const AnswerCount& c) { return c.answer == answer; });
    // The iterator is taken anew from insert, because a vector that grows moves its elements and
    // leaves the old one invalid.
    if (code == codes.end()) code = codes.insert(codes.end(), AnswerCount{answer});
    ++(spam ? code->spam : code->ham);
    if (engine::RefusalOf(answer)) refused = true;
  }
  // Counted after the loop, so a message that got two different refusal codes still adds one
  // refused message, while each code keeps its own count.
  if (refused) ++(spam ? refusedSpam : refusedHam);
}

// Both read answerMs as sorted, which holds once CountVerdicts has run; times added after that
// would make the ranks wrong.
double ListFigures::Median() const { return Rank(answerMs, 0.5); }
double ListFigures::Percentile95() const { return Rank(answerMs, 0.95); }

double Percent(uint64_t count, uint64_t total) {
  return total ? 100.0 * static_cast<double>(count) / static_cast<double>(total) : 0.0;
}

double SoRatio(uint64_t spam, uint64_t spamTotal, uint64_t ham, uint64_t hamTotal) {
  // Shares are compared, not counts, so that unequal amounts of spam and ham do not tilt the
  // ratio: 50 of 100 spam and 50 of 1000 ham give 50 / (50 + 5), about 0.91, where the raw counts
  // would give 0.5.
  const double s = Percent(spam, spamTotal), h = Percent(ham, hamTotal);
  return s + h > 0 ? s / (s + h) : -1.0;
}

// Meant to run once per Figures: the overlap starts from zero, but the message and list counts are
// added to what is already there.
void CountVerdicts(const std::vector<MessageVerdicts>& messages, Figures& figures) {
  const size_t n = figures.lists.size();
  figures.overlap.assign(n, std::vector<uint64_t>(n, 0));
  for (const MessageVerdicts& m : messages) {
    ++(m.spam ? figures.spamMessages : figures.hamMessages);
    if (m.combined) ++(m.spam ? figures.combinedSpam : figures.combinedHam);
    // The number of lists that hit this message and the last of them. When the number is 1, the
    // last is also the sole one, which saves a second pass.
    size_t catching = 0, only = 0;
    for (size_t i = 0; i < n && i < m.listed.size(); ++i) {
      if (!m.listed[i]) continue;
      ++catching;
      only = i;
      // Ham leaves here, so the overlap and the catches below are about spam only.
      if (!m.spam) {
        ++figures.lists[i].hamFlagged;
        continue;
      }
      ++figures.lists[i].spamCaught;
      // Each list that hit adds to its whole row, itself included. Spam listed by 0 and 2 raises
      // [0][0], [0][2], [2][0] and [2][2], which keeps the matrix symmetric and puts each list's
      // own catch on the diagonal.
      for (size_t j = 0; j < n && j < m.listed.size(); ++j)
        if (m.listed[j]) ++figures.overlap[i][j];
    }
    if (m.spam && catching == 1) ++figures.lists[only].spamCaughtAlone;
  }
  for (ListFigures& list : figures.lists) {
    std::sort(list.answerMs.begin(), list.answerMs.end());
    std::sort(list.codes.begin(), list.codes.end(), [](const AnswerCount& a, const AnswerCount& b) {
      // Answers that read as dotted addresses compare by their value and come before those that do
      // not, which compare as text. Mixed pairs need a fixed answer in both directions, or
      // std::sort would not have the strict order it requires.
      const auto x = engine::ReadDottedAddress(a.answer), y = engine::ReadDottedAddress(b.answer);
      return x && y ? *x < *y : x ? true : y ? false : a.answer < b.answer;
    });
  }
}

// Empty when no list refused, which the text and the HTML report use to leave the section out. The
// codes must be in their final order, as the lines follow it.
std::string RefusalLines(const Figures& f) {
  std::string out;
  for (const ListFigures& l : f.lists)
    for (const AnswerCount& c : l.codes)
      if (const auto refusal = engine::RefusalOf(c.answer))
        out += "Refused: " + l.list.zone + " answered " + c.answer + " (" + refusal->meaning + ") for " +
               std::to_string(c.spam) + " spam and " + std::to_string(c.ham) +
               " ham messages, which it left unchecked: " + refusal->remedy + ".\n";
  return out;
}

std::string FiguresText(const Figures& f) {
  // The first column is at least 24 wide and otherwise leaves two blanks after the longest zone,
  // so the later columns stay aligned.
  size_t nameWidth = 24;
  for (const ListFigures& l : f.lists) nameWidth = std::max(nameWidth, l.list.zone.size() + 2);
  std::string out = "Messages: " + std::to_string(f.spamMessages) + " spam, " + std::to_string(f.hamMessages) + " ham";
  // Files refused as not mail were read: "skipped", as standard error says.
  if (f.unreadable)
    out += " (" + std::to_string(f.unreadable) + (f.unreadable == 1 ? " file" : " files") +
           " skipped: not mail or not readable)";
  out += "\n\n";
  out += Pad("list", nameWidth) + Pad("kind", 8) + Pad("spam caught", 16) + Pad("ham flagged", 16) + Pad("S/O", 6) +
         Pad("alone", 7, true) + Pad("median ms", 11, true) + Pad("p95 ms", 9, true) + Pad("timeouts", 10, true) +
         Pad("errors", 8, true) + "\n";
  for (const ListFigures& l : f.lists) {
    const bool any = !l.answerMs.empty();
    out += Pad(l.list.zone, nameWidth) + Pad(l.list.KindName(), 8) +
           Pad(CountAndPercent(l.spamCaught, f.spamMessages), 16) +
           Pad(CountAndPercent(l.hamFlagged, f.hamMessages), 16) +
           Pad(Ratio(SoRatio(l.spamCaught, f.spamMessages, l.hamFlagged, f.hamMessages)), 6) +
           Pad(std::to_string(l.spamCaughtAlone), 7, true) + Pad(Ms(l.Median(), any), 11, true) +
           Pad(Ms(l.Percentile95(), any), 9, true) + Pad(std::to_string(l.timeouts), 10, true) +
           Pad(std::to_string(l.errors), 8, true) + "\n";
  }
  // The lists taken together have no times or failures of their own, so this row ends after the
  // ratio.
  out += Pad("as configured", nameWidth) + Pad("", 8) + Pad(CountAndPercent(f.combinedSpam, f.spamMessages), 16) +
         Pad(CountAndPercent(f.combinedHam, f.hamMessages), 16) +
         Pad(Ratio(SoRatio(f.combinedSpam, f.spamMessages, f.combinedHam, f.hamMessages)), 6) + "\n";
  const std::string refusals = RefusalLines(f);
  if (!refusals.empty()) out += "\n" + refusals;
  bool anyCodes = false;
  for (const ListFigures& l : f.lists) anyCodes = anyCodes || !l.codes.empty();
  if (anyCodes) {
    out += "\nAnswers (messages per answer):\n";
    for (const ListFigures& l : f.lists) {
      if (l.codes.empty()) continue;
      out += "  " + l.list.zone + "\n";
      for (const AnswerCount& c : l.codes) {
        const auto refusal = engine::RefusalOf(c.answer);
        out += "    " + Pad(c.answer, 17) + Pad(std::to_string(c.spam), 7, true) + " spam" +
               Pad(std::to_string(c.ham), 7, true) + " ham" + (refusal ? std::string("  refusal: ") + refusal->meaning : "") +
               "\n";
      }
    }
  }
  // With fewer than two lists there is no pair to compare.
  if (f.lists.size() >= 2) {
    out += "\nOverlap (spam caught by both):\n";
    for (size_t i = 0; i < f.lists.size(); ++i) {
      out += "  " + Pad(std::to_string(i + 1), 3, true) + " " + Pad(f.lists[i].list.zone, nameWidth);
      // The diagonal is a dash here, as the list's own catch already stands in the first table.
      for (size_t j = 0; j < f.lists.size(); ++j) out += Pad(i == j ? "-" : std::to_string(f.overlap[i][j]), 7, true);
      out += "\n";
    }
    // The column numbers go under the matrix. The blanks match what starts each row above: two of
    // indent, three digits, one blank and the name.
    out += "  " + std::string(4 + nameWidth, ' ');
    for (size_t j = 0; j < f.lists.size(); ++j) out += Pad(std::to_string(j + 1), 7, true);
    out += "\n";
  }
  // The rate counts labelled messages only, not the unreadable ones, and is 0 when no time was
  // measured, to avoid a division by zero.
  out += "\n" + Format("%.1f", f.seconds) + " s, " +
         Format("%.1f", f.seconds > 0 ? static_cast<double>(f.spamMessages + f.hamMessages) / f.seconds : 0.0) +
         " messages/s\n";
  return out;
}

// Builds one object on a single line that ends in a newline. Strings go through JsonString, and
// the lists keep the order they have in figures.
std::string FiguresJson(const Figures& f) {
  std::string out = "{\"lists\":[";
  for (size_t i = 0; i < f.lists.size(); ++i) {
    const ListFigures& l = f.lists[i];
    const bool any = !l.answerMs.empty();
    out += std::string(i ? "," : "") + "{\"kind\":" + JsonString(l.list.KindName()) +
           ",\"zone\":" + JsonString(l.list.zone) + ",\"spam_caught\":" + CountJson(l.spamCaught, f.spamMessages) +
           ",\"ham_flagged\":" + CountJson(l.hamFlagged, f.hamMessages) +
           ",\"so_ratio\":" + RatioJson(SoRatio(l.spamCaught, f.spamMessages, l.hamFlagged, f.hamMessages)) +
           ",\"spam_caught_alone\":" + std::to_string(l.spamCaughtAlone) +
           ",\"answer_ms_median\":" + MsJson(l.Median(), any) + ",\"answer_ms_p95\":" + MsJson(l.Percentile95(), any) +
           ",\"answers\":" + std::to_string(l.answerMs.size()) + ",\"timeouts\":" + std::to_string(l.timeouts) +
           ",\"errors\":" + std::to_string(l.errors) + ",\"refused\":{\"spam\":" + std::to_string(l.refusedSpam) +
           ",\"ham\":" + std::to_string(l.refusedHam) + "},\"codes\":[";
    for (size_t c = 0; c < l.codes.size(); ++c) {
      const auto refusal = engine::RefusalOf(l.codes[c].answer);
      out += std::string(c ? "," : "") + "{\"answer\":" + JsonString(l.codes[c].answer) +
             ",\"spam\":" + std::to_string(l.codes[c].spam) + ",\"ham\":" + std::to_string(l.codes[c].ham) +
             ",\"refusal\":" + (refusal ? JsonString(refusal->meaning) : "null") + "}";
    }
    out += "]}";
  }
  out += "],\"combined\":{\"spam_caught\":" + CountJson(f.combinedSpam, f.spamMessages) +
         ",\"ham_flagged\":" + CountJson(f.combinedHam, f.hamMessages) +
         ",\"so_ratio\":" + RatioJson(SoRatio(f.combinedSpam, f.spamMessages, f.combinedHam, f.hamMessages)) + "}";
  out += ",\"overlap\":[";
  // Each pair appears once, with the lower index as a, because the matrix is symmetric; three
  // lists give three pairs. The flag places the commas, as the inner loop can be empty for the
  // last list.
  bool first = true;
  for (size_t i = 0; i < f.lists.size(); ++i)
    for (size_t j = i + 1; j < f.lists.size(); ++j) {
      out += std::string(first ? "" : ",") + "{\"a\":" + JsonString(f.lists[i].list.Name()) +
             ",\"b\":" + JsonString(f.lists[j].list.Name()) +
             ",\"spam_caught_both\":" + std::to_string(f.overlap[i][j]) + "}";
      first = false;
    }
  out += "],\"messages\":{\"spam\":" + std::to_string(f.spamMessages) + ",\"ham\":" + std::to_string(f.hamMessages) +
         ",\"unreadable\":" + std::to_string(f.unreadable) +
         "},\"seconds\":" + JsonNumber(std::round(f.seconds * 1000) / 1000) + "}\n";
  return out;
}

}  // namespace ravelin
