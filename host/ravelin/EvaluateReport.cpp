/*
 * Draws the finished figures as one HTML page with inline SVG charts and tables, and writes it to
 * a file. ReportHtml puts the sections together: each chart function places its shapes by plain
 * arithmetic through Text, Rect and Line, and Svg wraps the result. The functions only read the
 * figures and share no state, but they need CountVerdicts to have run, since they index the
 * overlap matrix and take the median from sorted times. Names and answers pass through Escape on
 * their way into the markup.
 */
#include "host/ravelin/EvaluateReport.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <stdexcept>

#include "engine/AnswerRule.h"

namespace ravelin {

namespace {

// Replaces the characters that would end a text or a double-quoted attribute value. Single quotes
// pass through unchanged, so attributes built here must use double quotes.
std::string Escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// One decimal is enough for coordinates and percentages; the tables and the SVG sizes pass their
// own format.
std::string Num(double value, const char* format = "%.1f") {
  char text[48];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// Only the text is escaped. The anchor and extra go into the tag as they are, so extra has to be
// ready markup that begins with a blank. In SVG, y is the baseline of the text and not its top,
// hence the small offsets the callers add.
std::string Text(double x, double y, const std::string& text, const char* anchor = "start", const char* extra = "") {
  return "<text x=\"" + Num(x) + "\" y=\"" + Num(y) + "\" text-anchor=\"" + anchor + "\"" + extra + ">" + Escape(text) +
         "</text>";
}

// Negative sizes become 0, because SVG does not allow them. A title becomes a child element, which
// browsers show as a tooltip; without one the tag closes itself.
std::string Rect(double x, double y, double w, double h, const std::string& fill, const std::string& title = "") {
  std::string r = "<rect x=\"" + Num(x) + "\" y=\"" + Num(y) + "\" width=\"" + Num(std::max(0.0, w)) + "\" height=\"" +
                  Num(std::max(0.0, h)) + "\" fill=\"" + fill + "\"";
  return title.empty() ? r + "/>" : r + "><title>" + Escape(title) + "</title></rect>";
}

std::string Line(double x1, double y1, double x2, double y2, const char* stroke, const char* extra = "") {
  return "<line x1=\"" + Num(x1) + "\" y1=\"" + Num(y1) + "\" x2=\"" + Num(x2) + "\" y2=\"" + Num(y2) + "\" stroke=\"" +
         stroke + "\"" + extra + "/>";
}

// The viewBox equals the size, so one unit in the body is one pixel at normal zoom. The body is
// ready markup and is not escaped; the label is.
std::string Svg(double width, double height, const std::string& body, const std::string& label) {
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" role=\"img\" aria-label=\"" + Escape(label) + "\" width=\"" +
         Num(width, "%.0f") + "\" height=\"" + Num(height, "%.0f") + "\" viewBox=\"0 0 " + Num(width, "%.0f") + " " +
         Num(height, "%.0f") + "\" font-family=\"sans-serif\" font-size=\"12\">" + body + "</svg>\n";
}

// The room on the left for the list names. The charts start their plots at this x and end the
// names 8 units before it.
constexpr double kLabelWidth = 220;

// Spam caught (blue) and ham flagged (red) per list, in percent of each.
std::string RatesChart(const Figures& f) {
  const double barWidth = 460, rowHeight = 34, top = 24;
  std::string body;
  // The grid is drawn first so that the bars cover it. The five ticks stand 115 units apart, from
  // x = 220 for 0% to 680 for 100%.
  for (int tick = 0; tick <= 100; tick += 25) {
    const double x = kLabelWidth + barWidth * tick / 100.0;
    body += Line(x, top - 6, x, top + rowHeight * static_cast<double>(f.lists.size() + 1), "#ddd");
    body += Text(x, top - 10, std::to_string(tick) + "%", "middle", " fill=\"#555\"");
  }
  // Draws one list's pair of bars in the row with index i. A list that catches 50% of the spam
  // gets a bar 230 wide. The spam bar covers y + 4 to y + 16 and the ham bar starts at y + 17, so
  // they never touch.
  auto row = [&](size_t i, const std::string& name, uint64_t spam, uint64_t ham) {
    const double y = top + rowHeight * static_cast<double>(i);
    const double s = Percent(spam, f.spamMessages), h = Percent(ham, f.hamMessages);
    body += Text(kLabelWidth - 8, y + 19, name, "end");
    body += Rect(kLabelWidth, y + 4, barWidth * s / 100.0, 12, kSpamColour, "spam caught " + Num(s) + "%");
    body += Rect(kLabelWidth, y + 17, barWidth * h / 100.0, 12, kHamColour, "ham flagged " + Num(h) + "%");
    body += Text(kLabelWidth + barWidth * s / 100.0 + 4, y + 14, Num(s) + "%", "start", " font-size=\"10\"");
    body += Text(kLabelWidth + barWidth * h / 100.0 + 4, y + 27, Num(h) + "%", "start", " font-size=\"10\"");
  };
  for (size_t i = 0; i < f.lists.size(); ++i)
    row(i, f.lists[i].list.zone + " (" + f.lists[i].list.KindName() + ")", f.lists[i].spamCaught,
        f.lists[i].hamFlagged);
  // The combination takes the row after the last list, which is why the grid and the height count
  // one row more than there are lists.
  row(f.lists.size(), "as configured", f.combinedSpam, f.combinedHam);
  // The extra 30 units hold the legend, which is placed from the bottom edge.
  const double height = top + rowHeight * static_cast<double>(f.lists.size() + 1) + 30;
  body += Rect(kLabelWidth, height - 20, 12, 12, kSpamColour) + Text(kLabelWidth + 18, height - 10, "spam caught");
  body +=
      Rect(kLabelWidth + 120, height - 20, 12, 12, kHamColour) + Text(kLabelWidth + 138, height - 10, "ham flagged");
  // The 60 units on the right leave room for the figure written after a bar of 100%.
  return Svg(kLabelWidth + barWidth + 60, height, body, "spam caught and ham flagged per list");
}

// A colour between white and the heat colour.
std::string Heat(double fraction) {
  // A fraction outside the range would give a channel below 0 or above 255, and with it a colour
  // that is not six hex digits.
  fraction = std::clamp(fraction, 0.0, 1.0);
  // Each channel moves in a straight line from a pale tint to the hottest colour, which has to
  // stay equal to kHeatColour. Half way gives #ec9f76.
  const int from[3] = {0xff, 0xf5, 0xeb}, to[3] = {0xd9, 0x48, 0x01};
  char text[8];
  // Adding 0.5 before the cast rounds to the nearest whole number, as the channels are not
  // negative.
  std::snprintf(text, sizeof text, "#%02x%02x%02x", static_cast<int>(from[0] + (to[0] - from[0]) * fraction + 0.5),
                static_cast<int>(from[1] + (to[1] - from[1]) * fraction + 0.5),
                static_cast<int>(from[2] + (to[2] - from[2]) * fraction + 0.5));
  return text;
}

// Spam caught by both lists of a pair, as a share of the spam; the
// diagonal is what the list catches itself.
std::string OverlapChart(const Figures& f) {
  const size_t n = f.lists.size();
  // The matrix aims at 360 units across: up to five lists get cells of 64, six get 60, and from
  // thirteen on the cells stay at 28 and the chart grows instead. Taking at least 1 avoids a
  // division by zero.
  const double cell = std::clamp(360.0 / static_cast<double>(std::max<size_t>(n, 1)), 28.0, 64.0);
  const double top = 30, left = kLabelWidth;
  uint64_t most = 0;
  // The diagonal is enough to find the largest value, since two lists cannot both catch more spam
  // than either catches alone.
  for (size_t i = 0; i < n; ++i) most = std::max(most, f.overlap[i][i]);
  std::string body;
  for (size_t i = 0; i < n; ++i) {
    body += Text(left - 8, top + cell * (static_cast<double>(i) + 0.5) + 4,
                 std::to_string(i + 1) + " " + f.lists[i].list.zone, "end");
    // The columns carry only the number that precedes the zone in the row labels, as full names
    // would not fit above a cell.
    body += Text(left + cell * (static_cast<double>(i) + 0.5), top - 10, std::to_string(i + 1), "middle");
    for (size_t j = 0; j < n; ++j) {
      const uint64_t both = f.overlap[i][j];
      const double x = left + cell * static_cast<double>(j), y = top + cell * static_cast<double>(i);
      // The shade is relative to the best list, not to all spam: with 40 as the most, a pair that
      // shares 10 gets a quarter of the heat. When nothing was caught, the cells stay at the
      // palest tint. The 2 units taken off leave a gap between cells.
      body += Rect(x, y, cell - 2, cell - 2, Heat(most ? static_cast<double>(both) / static_cast<double>(most) : 0.0),
                   f.lists[i].list.zone + " and " + f.lists[j].list.zone + ": " + std::to_string(both) + " spam");
      // White figures on cells hotter than half and dark ones on the rest keep the numbers
      // legible.
      body += Text(x + (cell - 2) / 2, y + cell / 2 + 3, std::to_string(both), "middle",
                   most && both * 2 > most ? " fill=\"#fff\"" : " fill=\"#333\"");
    }
  }
  const double height = top + cell * static_cast<double>(n) + 10;
  return Svg(left + cell * static_cast<double>(n) + 20, height, body, "overlap of the lists");
}

// Histogram per list of the answer times, logarithmic from 0.1 ms to 10 s.
std::string TimesChart(const Figures& f) {
  const double plotWidth = 460, rowHeight = 44, top = 28;
  const double lowLog = -1, highLog = 4;  // 0.1 ms .. 10000 ms
  const int bins = 50;
  // Maps a time to its x on the logarithmic axis, 92 units per power of ten: 10 ms has the
  // logarithm 1, so it lies 2/5 along, at 404. Zero is raised to a small value first, as it has no
  // logarithm, and times beyond the axis land on its ends.
  auto xOf = [&](double ms) {
    const double l = std::clamp(std::log10(std::max(ms, 1e-3)), lowLog, highLog);
    return kLabelWidth + plotWidth * (l - lowLog) / (highLog - lowLog);
  };
  std::string body;
  const char* ticks[] = {"0.1 ms", "1 ms", "10 ms", "100 ms", "1 s", "10 s"};
  for (int t = 0; t <= 5; ++t) {
    const double x = kLabelWidth + plotWidth * t / 5.0;
    body += Line(x, top - 6, x, top + rowHeight * static_cast<double>(f.lists.size()), "#ddd");
    body += Text(x, top - 10, ticks[t], "middle", " fill=\"#555\"");
  }
  for (size_t i = 0; i < f.lists.size(); ++i) {
    const ListFigures& l = f.lists[i];
    const double y = top + rowHeight * static_cast<double>(i);
    body += Text(kLabelWidth - 8, y + 24, l.list.zone, "end");
    body += Line(kLabelWidth, y + rowHeight - 4, kLabelWidth + plotWidth, y + rowHeight - 4, "#999");
    // Without answers there is no tallest bin to scale by and no median to mark, so the row says
    // how the queries ended instead.
    if (l.answerMs.empty()) {
      body += Text(kLabelWidth + 8, y + 24,
                   "no answers (" + std::to_string(l.timeouts) + " timed out, " + std::to_string(l.errors) + " failed)",
                   "start", " fill=\"#555\"");
      continue;
    }
    std::vector<uint64_t> counts(bins, 0);
    // Uses the same scale as xOf, so bars and markers agree. Ten bins cover each power of ten: 20
    // ms has the logarithm 1.301 and goes to bin 23. A time at or above 10 s would come out as bin
    // 50, so the index is held at 49.
    for (double ms : l.answerMs) {
      const double at = (std::clamp(std::log10(std::max(ms, 1e-3)), lowLog, highLog) - lowLog) / (highLog - lowLog);
      ++counts[std::min(bins - 1, static_cast<int>(at * bins))];
    }
    // At least 1, because the list has answers. The bars are scaled to each list's own tallest
    // bin, so heights compare within a row and not between rows.
    const uint64_t most = *std::max_element(counts.begin(), counts.end());
    const double binWidth = plotWidth / bins;
    for (int b = 0; b < bins; ++b) {
      if (!counts[b]) continue;
      const double h = (rowHeight - 10) * static_cast<double>(counts[b]) / static_cast<double>(most);
      body += Rect(kLabelWidth + binWidth * b, y + rowHeight - 4 - h, binWidth - 1, h, kTimeColour,
                   std::to_string(counts[b]) + " answers");
    }
    // The markers come after the bars so that they lie on top of them.
    body += Line(xOf(l.Median()), y + 2, xOf(l.Median()), y + rowHeight - 4, "#000", " stroke-width=\"2\"");
    body += Line(xOf(l.Percentile95()), y + 2, xOf(l.Percentile95()), y + rowHeight - 4, "#000",
                 " stroke-dasharray=\"4 3\"");
  }
  const double height = top + rowHeight * static_cast<double>(f.lists.size()) + 26;
  body += Line(kLabelWidth, height - 12, kLabelWidth + 20, height - 12, "#000", " stroke-width=\"2\"") +
          Text(kLabelWidth + 26, height - 8, "median");
  body += Line(kLabelWidth + 90, height - 12, kLabelWidth + 110, height - 12, "#000", " stroke-dasharray=\"4 3\"") +
          Text(kLabelWidth + 116, height - 8, "95th percentile");
  return Svg(kLabelWidth + plotWidth + 40, height, body, "answer times per list");
}

// Numbers get the class that the page's style aligns to the right. The text is escaped here, so
// callers pass it plain.
std::string Cell(const std::string& text, bool number = true) {
  return std::string(number ? "<td class=\"n\">" : "<td>") + Escape(text) + "</td>";
}

std::string Table(const Figures& f) {
  auto pct = [](uint64_t count, uint64_t total) {
    return std::to_string(count) + " (" + Num(Percent(count, total)) + "%)";
  };
  auto ratio = [](double r) { return r < 0 ? std::string("-") : Num(r, "%.2f"); };
  std::string out =
      "<table><tr><th>list</th><th>kind</th><th>spam caught</th><th>ham flagged</th><th>S/O</th><th>caught alone</th>"
      "<th>median ms</th><th>p95 ms</th><th>timeouts</th><th>errors</th></tr>\n";
  for (const ListFigures& l : f.lists) {
    const bool any = !l.answerMs.empty();
    out += "<tr>" + Cell(l.list.zone, false) + Cell(l.list.KindName(), false) +
           Cell(pct(l.spamCaught, f.spamMessages)) + Cell(pct(l.hamFlagged, f.hamMessages)) +
           Cell(ratio(SoRatio(l.spamCaught, f.spamMessages, l.hamFlagged, f.hamMessages))) +
           Cell(std::to_string(l.spamCaughtAlone)) + Cell(any ? Num(l.Median(), "%.2f") : "-") +
           Cell(any ? Num(l.Percentile95(), "%.2f") : "-") + Cell(std::to_string(l.timeouts)) +
           Cell(std::to_string(l.errors)) + "</tr>\n";
  }
  // The combination has no value for the last five columns; the empty cells keep the row as wide
  // as the header.
  out += "<tr class=\"c\">" + Cell("as configured", false) + Cell("", false) +
         Cell(pct(f.combinedSpam, f.spamMessages)) + Cell(pct(f.combinedHam, f.hamMessages)) +
         Cell(ratio(SoRatio(f.combinedSpam, f.spamMessages, f.combinedHam, f.hamMessages))) +
         "<td></td><td></td><td></td><td></td><td></td></tr>\n</table>\n";
  return out;
}

// Per list, the messages for which it gave each answer; refusals named.
std::string CodesTable(const Figures& f) {
  std::string out = "<table><tr><th>list</th><th>answer</th><th>spam</th><th>ham</th><th>meaning</th></tr>\n";
  for (const ListFigures& l : f.lists)
    for (const AnswerCount& c : l.codes) {
      // An answer that is not a refusal leaves the meaning blank. A refusal shows its remedy next
      // to the counts, since its messages were not judged.
      const auto refusal = engine::RefusalOf(c.answer);
      out += "<tr>" + Cell(l.list.zone, false) + Cell(c.answer, false) + Cell(std::to_string(c.spam)) +
             Cell(std::to_string(c.ham)) +
             Cell(refusal ? std::string("refusal: ") + refusal->meaning + " (" + refusal->remedy + ")" : "", false) +
             "</tr>\n";
    }
  return out + "</table>\n";
}

}  // namespace

std::string ReportHtml(const Figures& f) {
  std::string out =
      "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>Ravelin blacklist evaluation</title>\n"
      "<style>body{font-family:sans-serif;margin:24px;color:#222;max-width:900px}"
      "h1{font-size:22px}h2{font-size:17px;margin-top:28px}p{font-size:14px}"
      "table{border-collapse:collapse;font-size:13px}th,td{border:1px solid #ccc;padding:4px 8px}"
      "th{background:#f4f4f4;text-align:left}td.n{text-align:right}tr.c td{font-weight:bold}p.r{color:#a00}</style></head><body>\n"
      "<h1>Blacklist evaluation</h1>\n<p>" +
      std::to_string(f.spamMessages) + " spam and " + std::to_string(f.hamMessages) +
      " ham messages, each checked by the plug-in with every list alone and with the lists as configured.</p>\n";
  out +=
      "<h2>Spam caught and ham flagged</h2>\n<p>Per list, the share of the spam it catches (blue, the longer the "
      "better) and of the ham it flags (red, the shorter the better).</p>\n" +
      RatesChart(f);
  // Without lists these two charts would be empty frames. The rates chart and the table stay, as
  // they still show the combination.
  if (!f.lists.empty()) {
    out +=
        "<h2>Overlap</h2>\n<p>Spam caught by both lists of a pair; the diagonal is the spam the list catches. "
        "Dark cells off the diagonal: the lists catch the same spam.</p>\n" +
        OverlapChart(f);
    out +=
        "<h2>Answer times</h2>\n<p>How long each list took to answer a query (a histogram on a logarithmic axis; "
        "queries that timed out or failed are counted in the table).</p>\n" +
        TimesChart(f);
  }
  out += "<h2>Figures</h2>\n" + Table(f);
  const std::string refusals = RefusalLines(f);
  if (!refusals.empty()) {
    out += "<p class=\"r\">";
    // RefusalLines ends each line with a newline, so the loop takes one line per newline and stops
    // after the last. The lines are escaped one at a time, so that the break tags added between
    // them remain markup.
    for (size_t start = 0, end; (end = refusals.find('\n', start)) != std::string::npos; start = end + 1)
      out += Escape(refusals.substr(start, end - start)) + "<br>";
    out += "</p>\n";
  }
  bool anyCodes = false;
  for (const ListFigures& l : f.lists) anyCodes = anyCodes || !l.codes.empty();
  if (anyCodes)
    out += "<h2>Answers</h2>\n<p>Per list, the messages for which it gave each answer (to a question about any of "
           "their relays or web domains). A refusal is no answer about the message: the list left it unchecked.</p>\n" +
           CodesTable(f);
  out += "</body></html>\n";
  return out;
}

// Replaces a file that already exists. Binary mode keeps the newlines as written on Windows too.
void WriteReport(const std::string& path, const Figures& figures) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << ReportHtml(figures);
  // One check covers opening, writing and flushing, because the stream keeps its failed state. It
  // has to happen here: the destructor closes the file without reporting an error.
  if (!out.flush()) throw std::runtime_error("cannot write the report " + path);
}

}  // namespace ravelin
