#pragma once
// The report of `ravelin evaluate` as one self-contained HTML page: no
// script, no style sheet or font from elsewhere, the charts as inline SVG.
// Four parts: spam caught against ham flagged per list (bars), the overlap
// of the lists as a heat map, the answer times per list (a histogram on a
// logarithmic time axis with the median and the 95th percentile marked),
// and the table of figures.
#include <string>

#include "host/ravelin/EvaluateFigures.h"

namespace ravelin {

// The chart colours (the report's test looks for them in a rendering).
inline constexpr const char* kSpamColour = "#1f77b4";
inline constexpr const char* kHamColour = "#d62728";
inline constexpr const char* kHeatColour = "#d94801";  // the hottest cell
inline constexpr const char* kTimeColour = "#2ca02c";

std::string ReportHtml(const Figures& figures);
// Writes ReportHtml to path; throws std::runtime_error when it cannot.
void WriteReport(const std::string& path, const Figures& figures);

}  // namespace ravelin
