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

// Every address of one line, left to right: each "://" that ends a scheme
// "http", "https", "ftp" or "ftps" in any letter case hands the trimmed text
// after it to ExtractUrlDomain when that has two or more characters.
void ScanLineForUrls(std::string_view line, SortedTextList& UniqueDomains, const ScanContext& ctx);

// Takes the host of the address the text starts with (UrlHostPart) and
// records what a URL blacklist is asked about it (ReduceUrlHost): the
// registered domain of a name, an IPv4 address in four decimal parts unless
// the IP exceptions hold it. A host that is not asked gets a log line.
// Records at most one.
void ExtractUrlDomain(std::string_view text, SortedTextList& UniqueDomains, const ScanContext& ctx);

}  // namespace scan
