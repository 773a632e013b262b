// What the checker does per message before and after the plug-in, on every
// message of the real SpamAssassin corpus: reading the message file whole
// (FileReader: open, size, one read, close) and cutting its header into
// fields (ParseMessage) into the buffers of the message before, as
// `ravelin check` does.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/CorpusMessages.h"
#include "host/common/FileReader.h"
#include "host/common/MessageFile.h"

namespace {

void ReportPerMessage(benchmark::State& state, size_t messages, size_t bytes) {
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * messages));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

void BM_ReadMessageFiles(benchmark::State& state) {
  namespace fs = std::filesystem;
  std::vector<std::string> paths;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(bench::CorpusFolder(), ec), end; !ec && it != end; it.increment(ec))
    if (it->is_regular_file() && it->path().extension() == ".txt") paths.push_back(it->path().string());
  std::sort(paths.begin(), paths.end());
  if (paths.empty()) {
    state.SkipWithError("no corpus (bench/bench_corpus.sh fetches it into build/corpus)");
    return;
  }
  std::string text, error;
  size_t bytes = 0;
  for (auto _ : state) {
    bytes = 0;
    for (const std::string& path : paths) {
      hostcommon::FileReader file;
      if (!file.Open(path, error) ||
          hostcommon::ReadToEnd(file, text, hostcommon::kMaxMessageBytes, error) != hostcommon::ReadOutcome::Whole)
        state.SkipWithError(("cannot read " + path).c_str());
      bytes += text.size();
    }
  }
  ReportPerMessage(state, paths.size(), bytes);
}
BENCHMARK(BM_ReadMessageFiles)->Unit(benchmark::kMillisecond);

void BM_ParseMessage(benchmark::State& state) {
  const std::vector<bench::CorpusMessage>& corpus = bench::Corpus();
  if (corpus.empty()) {
    state.SkipWithError("no corpus (bench/bench_corpus.sh fetches it into build/corpus)");
    return;
  }
  hostcommon::MailMessage message;
  std::string error;
  for (auto _ : state)
    for (const bench::CorpusMessage& m : corpus) {
      hostcommon::ParseMessage(m.text, message, error, false);
      benchmark::DoNotOptimize(message.fields.data());
    }
  ReportPerMessage(state, corpus.size(), bench::CorpusBytes());
}
BENCHMARK(BM_ParseMessage)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
