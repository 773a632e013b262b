// The body check: the web domains of the message text against the exclude
// list, the include list and the URL/domain blacklists, in that order.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <exception>
#include <string>
#include <utility>

#include "engine/CheckLog.h"
#include "engine/Sconce.h"
#include "frame/BasePlugin.h"
#include "frame/PluginBase.h"
#include "scan/BodyDomains.h"
#include "scan/ScanContext.h"
#include "scan/SortedTextList.h"
#include "scan/SubstringIndex.h"
#include "scan/TextLines.h"
#include "scan/UrlHost.h"
#include "support/ErrorText.h"

namespace engine {

namespace {

constexpr const char* kBodyDashes = "---------------";  // 15
constexpr const char* kIncludeListName = "the Include Domains URL Exceptions config";

// "N" less one as the error block writes it (minus one for none).
std::string LessOne(size_t count) { return std::to_string(static_cast<long long>(count) - 1); }

}  // namespace

void TRavelin::CollectBodyDomains(std::string_view text, scan::TextLines& BodyLines,
                                  scan::SortedTextList& UniqueDomains) {
  // Address hosts meet the relay check's IP exceptions.
  const std::shared_ptr<const scan::IpExcludeIndex> excludeIps = ExcludeIpsIndex.For(ExcludeIps);
  scan::ScanContext ctx(*excludeIps);
  ctx.Logging = Logging;
  ctx.LogLine = [this](const std::string& line) { LogLine(line); };
  ctx.GetPlainText = [](std::string&& source, bool convert) { return frame::GetPlainText(std::move(source), convert); };
  scan::CollectBodyDomains(text, BodyLines, UniqueDomains, ctx);
}

int32_t TRavelin::CheckBody(int32_t id, std::string_view text, double& prob) {
  // The check reads the settings and lists that the dialog and the
  // maintenance change under Lock.
  std::lock_guard<std::recursive_mutex> hold(Lock);
  BeginReportsFor(id);
  // A NUL inside a text of known length reads as a blank: the host's
  // services read up to a NUL, so it would end the text there and hide the
  // links after it.
  std::string withoutNuls;
  if (std::memchr(text.data(), 0, text.size())) {
    withoutNuls.assign(text);
    std::replace(withoutNuls.begin(), withoutNuls.end(), '\0', ' ');
    text = withoutNuls;
  }
  const FilterLogFile::Stage logStage(FilterLog);
  Busy = true;
  // An error that leaves this check reaches the frame, which then does not
  // close the message: clear what MessageDone would, or Busy would keep the
  // dialog, the maintenance and the settings reload away until a later
  // message succeeds.
  struct CloseOnError {
    TRavelin& filter;
    int pending = std::uncaught_exceptions();
    ~CloseOnError() {
      if (std::uncaught_exceptions() > pending) {
        filter.Busy = false;
        filter.HeaderLogStarted = false;
        filter.InterruptionCounted = false;
      }
    }
  } closeOnError{*this};
  int32_t result = frame::kNotSpam;
  if (!UseDomainDNS) return result;
  if (HeaderSpamFound) {
    // The header check has reported this message already.
    HeaderSpamFound = false;
    return frame::kSpam;
  }

  const std::string idText = LogMessageId(id);
  auto closingLine = [&] {
    if (Logging) LogLine(LogStamp() + " END of body processing for message " + idText + kBodyDashes);
  };
  scan::TextLines BodyLines;
  scan::SortedTextList UniqueDomains;
  // A listing in ListedItem / ListedBy must not outlive this call, also when
  // reporting it fails: a header check takes a non-empty pair for a listing
  // of its own message.
  auto dropListing = [&] {
    ListedItem.clear();
    ListedBy.clear();
  };
  // Reports a spam verdict for the domain listed by ListedBy.
  auto report = [&](const std::string& domain) {
    frame::ReportFoundWords(id, frame::TranslateString(domain + " in " + ListedBy));
    if (!SendMessagesTo) frame::NoTraining(id, -1);
  };

  try {
    if (Logging) LogLine(LogStamp() + " Processing body of message " + idText + kBodyDashes);
    CollectBodyDomains(text, BodyLines, UniqueDomains);

    const bool listsApply = EnableIncludeExclude && !UniqueDomains.Empty();
    if (listsApply && !ExcludeDomains.empty()) {
      // The first match with the entries taken in list order and, for each,
      // the domains in order: the match of the lowest entry, and of those
      // the first domain. Found in one pass over the domains, each searched
      // for every entry at once.
      const auto excludes = ExcludeDomainsIndex.For(ExcludeDomains);
      const std::string* excluded = nullptr;
      size_t bestEntry = scan::SubstringIndex::kNoEntry;
      for (const std::string& domain : UniqueDomains) {
        const size_t entry = excludes->FirstEntryIn(domain);
        if (entry >= bestEntry) continue;
        bestEntry = entry;
        excluded = &domain;
        if (bestEntry == 0) break;
      }
      if (excluded) {
        if (Logging) LogLine("Excluded (whitelisted) domain found: " + *excluded + " - Message is not spam");
        prob = 0.0;
        closingLine();
        return frame::kNotSpam;
      }
    }
    LogLine("");

    if (listsApply && !IncludeDomains.empty()) {
      // The first domain in which any entry occurs.
      const auto includes = IncludeDomainsIndex.For(IncludeDomains);
      for (const std::string& domain : UniqueDomains) {
        if (!includes->AnyIn(domain)) continue;
        result = frame::kSpam;
        prob = static_cast<double>(SpamProb) / 100.0;
        ListedBy = kIncludeListName;
        report(domain);
        if (Logging) LogLine("Included (blacklisted) domain found: " + domain + " - Message is spam");
        dropListing();
        closingLine();
        return result;
      }
    }

    BeginLookupStage();
    // What each domain asks the lists: an address host reversed.
    std::vector<std::string> items;
    items.reserve(UniqueDomains.Size());
    for (const std::string& domain : UniqueDomains) items.push_back(scan::UrlBlacklistItem(domain));
    if (ParallelLookups) PrefetchLookups(items, kDomainServerList);
    size_t next = 0;
    for (const std::string& domain : UniqueDomains) {
      const std::string& item = items[next++];
      if (!AdmitLookup(item)) continue;  // past MaxLookupItems for this message
      if (Logging) LogLines({"", "Testing URI: " + domain});
      if (!LookupItem(item, kDomainServerList)) continue;
      result = frame::kSpam;
      prob = 1.0;
      if (SaveStats) {
        CountHit(ListedBy, kDomainServerList);
        SaveStatisticsOfVerdict();
      }
      report(domain);
      dropListing();
      EndLookupStage();
      closingLine();
      return result;
    }
    EndLookupStage();
    closingLine();
    return result;
  } catch (const std::exception& e) {
    dropListing();
    if (Logging) {
      LogLine("MSG (" + idText + ") ERROR: " + support::ErrorText(e));
      LogLine("URL Count: " + LessOne(UniqueDomains.Size()));
      LogLine("M Count: " + LessOne(BodyLines.Count()));
      LogLine("includeURLs Count:" + LessOne(IncludeDomains.size()));
      LogLine("excludeURLs Count:" + LessOne(ExcludeDomains.size()));
    }
    closingLine();
    return result;
  } catch (...) {
    dropListing();
    throw;
  }
}

}  // namespace engine
