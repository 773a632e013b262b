#pragma once
// Web domains from a message text: the host renders the text as plain text,
// the lines are tidied, three kinds of escapes are undone, and every address
// with a web or file-transfer scheme gives its host name, reduced to the
// domain a URL blacklist lists. Every step is traced in the filter log.
#include <string>
#include <string_view>

#include "scan/ScanContext.h"
#include "scan/SortedTextList.h"
#include "scan/TextLines.h"

namespace scan {

// Fills BodyLines (the working copy of the text) and adds the domains found
// to UniqueDomains (sorted, no duplicates ignoring case). Runs in time linear
// in the size of the text. Only the log sink and the host service may throw.
void CollectBodyDomains(std::string_view text, TextLines& BodyLines, SortedTextList& UniqueDomains,
                        const ScanContext& ctx);

// The lines of text (split as TextLines splits), cleaned: an empty first
// line, then each line trimmed (codes up to 32), without one final "=" when
// it has two or more characters, and left out when empty.
TextLines CleanBodyLines(std::string_view text);

// The scheme search of one line: "http://", "https://", "ftp://", "ftps://"
// in this order; each occurrence found cuts the line to the trimmed text after
// it, which goes to ExtractUrlDomain when it has two or more characters.
void ScanLineForUrls(std::string_view line, SortedTextList& UniqueDomains, const ScanContext& ctx);

// Takes the host part of the text that follows a scheme (up to the first
// stop character), keeps its letters, digits and dots, reduces a name with
// letters to its domain, and records it when it looks like a dotted name
// (otherwise the log gets a "Possible error" line). Records at most one.
void ExtractUrlDomain(std::string_view text, SortedTextList& UniqueDomains, const ScanContext& ctx);

// True when the text holds none of the letters A to Z and a to z.
bool HasNoLetters(std::string_view text);

// The domain of a host name: three labels under '.co.xx', '.com.xx' and
// '.st' when the name has more, two labels when the name contains none of
// '.co.', '.com.' and '.st', otherwise the whole name. Case-sensitive.
std::string ReduceToDomain(std::string_view name);

}  // namespace scan
