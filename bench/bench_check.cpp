// Messages per second through the whole header and body check of the filter
// (CheckHeaders: every field, the relay-address scan, HeadersDone; then
// CheckBody: rendering, decoding, the domain scan, the lists), without
// look-ups: no blacklist servers are configured and logging is off. The
// host's services answer their text unchanged. Also every message of the
// real SpamAssassin corpus, with the filter log off and on.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bench/CorpusMessages.h"
#include "engine/Sconce.h"
#include "frame/LibraryStart.h"
#include "frame/PluginBase.h"
#include "frame/Torvane_Plugin.h"
#include "tests/testlib/PluginSeams.h"

namespace {

namespace fs = std::filesystem;

template <class Block>
void CopyBack(intptr_t lParam) {
  auto* block = reinterpret_cast<Block*>(lParam);
  if (!block || !block->source || !block->buffer || block->bufferSize <= 0) return;
  const size_t n = std::min(std::strlen(block->source), static_cast<size_t>(block->bufferSize) - 1);
  std::memcpy(block->buffer, block->source, n);
  block->buffer[n] = 0;
}

torvane::ServiceResult TORVANE_CC EchoHost(torvane::ServiceRecord* record) {
  switch (record->code) {
    case torvane::SERV_GETPLAINTEXT: CopyBack<torvane::GetPlainTextBlock>(record->lParam); break;
    case torvane::SERV_TRANSLATESTRING: CopyBack<torvane::TranslateStringBlock>(record->lParam); break;
    case torvane::SERV_MIMEDECODE: CopyBack<torvane::MimeDecodeBlock>(record->lParam); break;
    default: break;
  }
  return 0;
}

// A deterministic word source, so every run checks the same text.
class Words {
 public:
  std::string Next() {
    static const char* const kWords[] = {"the",  "offer",   "of",      "a",       "meeting", "report", "please",
                                         "find", "details", "regards", "project", "budget",  "team",   "review",
                                         "we",   "will",    "send",    "today",   "your",    "order"};
    return kWords[Step() % (sizeof kWords / sizeof kWords[0])];
  }
  uint32_t Number() { return Step(); }

 private:
  uint32_t Step() {
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<uint32_t>(state_ >> 33);
  }
  uint64_t state_ = 7;
};

struct Message {
  std::vector<std::pair<std::string, std::string>> fields;
  std::string body;
  size_t Size() const {
    size_t n = body.size();
    for (const auto& f : fields) n += f.first.size() + f.second.size() + 4;
    return n;
  }
};

// The header of a message that four servers handled.
std::vector<std::pair<std::string, std::string>> TypicalHeader() {
  return {
      {"Return-Path", "<alice@example.net>"},
      {"Received",
       "from smtp-out.example.net (smtp-out.example.net [203.0.113.20])\tby mx.example.org (Postfix) "
       "with ESMTPS id 7C2D11E3\tfor <bob@example.org>; Tue, 16 Jan 2024 08:12:44 +0100 (CET)"},
      {"Received", "from localhost (localhost [127.0.0.1])\tby smtp-out.example.net (Postfix) with ESMTP id 1A2B3C"},
      {"Received", "from relay.example.net (relay.example.net [198.51.100.80])\tby smtp-out.example.net with ESMTP"},
      {"Received", "from [198.51.100.44] (port=51234 helo=[192.0.2.200])\tby relay.example.net with esmtpsa"},
      {"From", "Alice <alice@example.net>"},
      {"To", "Bob <bob@example.org>"},
      {"Subject", "Minutes of Monday's meeting"},
      {"Date", "Tue, 16 Jan 2024 08:12:40 +0100"},
      {"Message-ID", "<minutes-0116@example.net>"},
      {"MIME-Version", "1.0"},
      {"Content-Type", "text/plain; charset=us-ascii"},
  };
}

// Plain mail text of about size bytes: 72-character lines, paragraphs, a
// link every dozen lines.
std::string PlainBody(size_t size) {
  Words words;
  std::string text;
  for (size_t lineNo = 0; text.size() < size; ++lineNo) {
    std::string line;
    while (line.size() < 68) line += words.Next() + " ";
    if (lineNo % 12 == 5) line += "http://www.site" + std::to_string(words.Number() % 500) + ".example.com/page";
    text += line + "\r\n";
    if (lineNo % 9 == 8) text += "\r\n";
  }
  return text;
}

// Quoted-printable HTML of about size bytes.
std::string HtmlBody(size_t size) {
  Words words;
  std::string text = "<html><body>\r\n";
  for (size_t lineNo = 0; text.size() < size; ++lineNo) {
    std::string line = "<p style=3D\"margin:0\">";
    while (line.size() < 60) line += words.Next() + "&nbsp;";
    if (lineNo % 4 == 1)
      line += "<a href=3D\"https://news" + std::to_string(words.Number() % 300) + ".example.net/c?id=3D" +
              std::to_string(words.Number()) + "\">read&#8230;</a>";
    line += "</p>";
    for (size_t at = 0; at < line.size(); at += 75)
      text += line.substr(at, 75) + (at + 75 >= line.size() ? "\r\n" : "=\r\n");
  }
  return text + "</body></html>\r\n";
}

std::string Repeat(const std::string& piece, size_t size) {
  std::string text;
  text.reserve(size + piece.size());
  while (text.size() < size) text += piece;
  return text;
}

// The filter in a temporary plugins folder, with no servers and no log.
class Filter {
 public:
  Filter() {
    dir_ = fs::temp_directory_path() / ("ravelin-bench-check-" + std::to_string(reinterpret_cast<uintptr_t>(this)));
    fs::create_directories(dir_ / "plugins");
    testlib::SetLibraryPath((dir_ / "plugins" / "Sconce.so").string());
    frame::HostService = &EchoHost;
    filter_ = std::make_unique<engine::TRavelin>();
    filter_->Logging = false;
    filter_->IpServers.clear();
    filter_->DomainServers.clear();
  }
  ~Filter() {
    filter_.reset();
    frame::HostService = nullptr;
    testlib::SetLibraryPath("");
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  engine::TRavelin& operator*() { return *filter_; }
  engine::TRavelin* operator->() { return filter_.get(); }

 private:
  fs::path dir_;
  std::unique_ptr<engine::TRavelin> filter_;
};

// The header and body check of one message, as the frame runs them.
int32_t CheckMessage(engine::TRavelin& filter, const std::vector<torvane::HeaderRecord>& records,
                     const std::string& body, int32_t id) {
  double prob = 0;
  int32_t result = filter.CheckHeaders(id, records.empty() ? nullptr : &records[0], prob);
  if (filter.CheckBody(id, body, prob) != 0) result = -1;
  return result;
}

// The host's records of the fields; they point into fields.
std::vector<torvane::HeaderRecord> Records(const std::vector<std::pair<std::string, std::string>>& fields) {
  std::vector<torvane::HeaderRecord> records(fields.size());
  for (size_t i = 0; i < records.size(); ++i) {
    records[i].name = fields[i].first.c_str();
    records[i].value = fields[i].second.c_str();
    records[i].reserved = nullptr;
    records[i].next = i + 1 < records.size() ? &records[i + 1] : nullptr;
  }
  return records;
}

void RunChecks(benchmark::State& state, const Message& message, bool cleanUp, bool lists = false,
               const std::function<void(engine::TRavelin&)>& settings = {}) {
  Filter filter;
  if (settings) settings(*filter);
  if (lists) {
    filter->EnableIncludeExclude = true;
    for (int i = 0; i < 10; ++i) {
      filter->ExcludeDomains.push_back("trusted" + std::to_string(i) + ".example.org");
      filter->IncludeDomains.push_back("spammer" + std::to_string(i) + ".example.net");
    }
  }
  const auto records = Records(message.fields);
  int32_t id = 1;
  for (auto _ : state) {
    benchmark::DoNotOptimize(CheckMessage(*filter, records, message.body, id));
    if (cleanUp) {
      filter->MessageDone(id);
    } else {
      // What the clean-up resets for the next message.
      filter->Busy = false;
      filter->HeaderLogStarted = false;
    }
    id = id % 30000 + 1;
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * message.Size()));
}

void BM_PlainMessage(benchmark::State& state) {
  RunChecks(state, Message{TypicalHeader(), PlainBody(static_cast<size_t>(state.range(0)) << 10)}, false);
}
BENCHMARK(BM_PlainMessage)->Arg(10)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

void BM_HtmlMessage(benchmark::State& state) {
  Message message{TypicalHeader(), HtmlBody(static_cast<size_t>(state.range(0)) << 10)};
  message.fields.back().second = "text/html; charset=us-ascii";
  RunChecks(state, message, false);
}
BENCHMARK(BM_HtmlMessage)->Arg(10)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// The same with the per-message clean-up of the frame (MessageDone: the
// settings written and read back).
void BM_PlainMessageWithCleanUp(benchmark::State& state) {
  RunChecks(state, Message{TypicalHeader(), PlainBody(10 << 10)}, true);
}
BENCHMARK(BM_PlainMessageWithCleanUp)->Unit(benchmark::kMicrosecond);

// Hostile messages.
// A Received value of N words, a tenth of them addresses.
void BM_ReceivedOfWords(benchmark::State& state) {
  Words words;
  std::string value = "from x";
  for (int64_t i = 0; i < state.range(0); ++i)
    value += i % 10 == 3 ? " [198.51." + std::to_string(words.Number() % 250) + "." + std::to_string(i % 250) + "]"
                         : " " + words.Next();
  Message message{TypicalHeader(), PlainBody(10 << 10)};
  message.fields.insert(message.fields.begin() + 1, {"Received", value + " by mx.example.org"});
  RunChecks(state, message, false);
}
BENCHMARK(BM_ReceivedOfWords)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// N links to different domains on one line, each domain then tested
// against ten exclude and ten include entries and "looked up".
void BM_LinksOnOneLine(benchmark::State& state) {
  Words words;
  std::string body;
  for (int64_t i = 0; i < state.range(0); ++i) body += "http://www.s" + std::to_string(words.Number()) + ".example/ ";
  RunChecks(state, Message{TypicalHeader(), body + "\r\n"}, false, state.range(1) != 0);
}
BENCHMARK(BM_LinksOnOneLine)
    ->Args({10000, 0})
    ->Args({100000, 0})
    ->Args({10000, 1})
    ->Args({100000, 1})
    ->Unit(benchmark::kMillisecond);

// The IP exceptions and the URL include and exclude lists at their size:
// one Received value of 1 M addresses, and 1 M links to different domains,
// with the lists empty (/0) and holding 10 000 entries each (/10000). No
// entry covers an address or occurs in a domain, so every one is tested
// against the whole list; the entries share the addresses' first parts and
// the domains' letters, so the index is walked deep.
void BM_ListsMillionAddresses(benchmark::State& state) {
  Words words;
  std::string value = "from x";
  for (int i = 0; i < 1000000; ++i)
    value += " [198.51." + std::to_string(words.Number() % 250) + "." + std::to_string(i % 250) + "]";
  Message message{TypicalHeader(), PlainBody(10 << 10)};
  message.fields.insert(message.fields.begin() + 1, {"Received", value + " by mx.example.org"});
  RunChecks(state, message, false, false, [&](engine::TRavelin& f) {
    for (int64_t i = 0; i < state.range(0); ++i) {
      const std::string n = std::to_string(i % 250);
      switch (i % 4) {
        case 0: f.ExcludeIps.push_back("198.51." + n + "." + std::to_string(251 + i % 4)); break;  // whole
        case 1: f.ExcludeIps.push_back("198." + std::to_string(52 + i / 4 % 200) + "." + n); break;
        case 2: f.ExcludeIps.push_back("10." + n); break;
        default: f.ExcludeIps.push_back(std::to_string(i / 4 % 250) + "." + n + ".0.1"); break;
      }
    }
  });
}
BENCHMARK(BM_ListsMillionAddresses)->Arg(0)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_ListsMillionLinks(benchmark::State& state) {
  Words words;
  std::string body;
  for (int i = 0; i < 1000000; ++i) body += "http://www.s" + std::to_string(words.Number()) + ".example/ ";
  RunChecks(state, Message{TypicalHeader(), body + "\r\n"}, false, false, [&](engine::TRavelin& f) {
    f.EnableIncludeExclude = true;
    for (int64_t i = 0; i < state.range(0); ++i) {
      f.ExcludeDomains.push_back("s" + std::to_string(words.Number()) + ".example.org");
      f.IncludeDomains.push_back("s" + std::to_string(words.Number()) + ".exampl.e");
    }
  });
}
BENCHMARK(BM_ListsMillionLinks)->Arg(0)->Arg(10000)->Unit(benchmark::kMillisecond);

// Every message of the corpus per iteration (whole text as the body, as in
// the hosts' scanned mode), with the filter log off (/0) and on (/1); the
// log is emptied between iterations, untimed. items_per_second is messages.
void BM_Corpus(benchmark::State& state) {
  const std::vector<bench::CorpusMessage>& corpus = bench::Corpus();
  if (corpus.empty()) {
    state.SkipWithError(("no corpus under " + bench::CorpusFolder()).c_str());
    return;
  }
  std::vector<std::vector<torvane::HeaderRecord>> records;
  for (const bench::CorpusMessage& message : corpus) records.push_back(Records(message.fields));
  Filter filter;
  filter->Logging = state.range(0) != 0;
  const fs::path log = fs::path(frame::LibraryPath()).parent_path() / "Sconce2.log";
  int32_t id = 1;
  for (auto _ : state) {
    for (size_t m = 0; m < corpus.size(); ++m) {
      benchmark::DoNotOptimize(CheckMessage(*filter, records[m], corpus[m].text, id));
      filter->Busy = false;
      filter->HeaderLogStarted = false;
      id = id % 30000 + 1;
    }
    state.PauseTiming();
    std::error_code ec;
    fs::remove(log, ec);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * corpus.size()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bench::CorpusBytes()));
}
BENCHMARK(BM_Corpus)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_10MBOfSchemes(benchmark::State& state) {
  RunChecks(state, Message{TypicalHeader(), Repeat("http://", 10 << 20)}, false);
}
BENCHMARK(BM_10MBOfSchemes)->Unit(benchmark::kMillisecond);

void BM_20MBLine(benchmark::State& state) {
  RunChecks(state, Message{TypicalHeader(), Repeat("lorem ipsum dolor sit amet ", 20 << 20)}, false);
}
BENCHMARK(BM_20MBLine)->Unit(benchmark::kMillisecond);

void BM_10MBOfEscapes(benchmark::State& state) {
  RunChecks(state, Message{TypicalHeader(), Repeat("%41=41&#65;", 10 << 20)}, false);
}
BENCHMARK(BM_10MBOfEscapes)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
