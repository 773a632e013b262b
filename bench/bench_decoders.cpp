// Throughput of the three escape decoders on mail-like text and on hostile
// text built to make a naive decoder quadratic. The hostile figures should
// stay within a small factor of the typical ones.
#include <benchmark/benchmark.h>

#include <map>
#include <random>
#include <string>

#include "support/TextUtils.h"

namespace {

// The benchmarks in this file pair one escape decoder with one kind of input text and report
// decoded megabytes per second. Run gets its text from Input, which builds it through Typical or
// Repeat on first use and keeps it for later benchmarks of the same kind and size. Generating text
// therefore stays outside the timed loop, which holds only the decoder call and the release of its
// result.
enum Kind { kTypical, kAmpHashRuns, kPercentRuns, kEqualsRuns, kAmpChain };

// Mail-like text: words, line breaks, links, and now and then an escape of
// each kind.
std::string Typical(size_t size) {
  static const char* const kWords[] = {
      "the",  "offer",    "click", "here",    "to",    "unsubscribe", "http://www.example.com/path?id=42",
      "Dear", "customer", "your",  "account", "=\r\n", "price",       "today",
      "only", "with"};
  static const char* const kEscapes[] = {"%20", "=3D", "&#65;", "&#x42;", "%41%42", "=E9", "&amp;", "50%"};
  // The fixed seed yields the same text on every run, so figures can be compared.
  std::mt19937 random(1);
  std::string s;
  // The last piece can overshoot size by less than 64 bytes (the longest is the 33-character link
  // plus a line break), so the string never grows again.
  s.reserve(size + 64);
  while (s.size() < size) {
    if (random() % 40 == 0) {
      s += kEscapes[random() % std::size(kEscapes)];
    } else {
      s += kWords[random() % std::size(kWords)];
    }
    s += random() % 12 == 0 ? "\r\n" : " ";
  }
  // The cut gives exactly size bytes and may split the last word or escape.
  s.resize(size);
  return s;
}

std::string Repeat(const std::string& piece, size_t size) {
  std::string s;
  s.reserve(size + piece.size());
  while (s.size() < size) s += piece;
  s.resize(size);
  return s;
}

const std::string& Input(Kind kind, size_t size) {
  static std::map<std::pair<int, size_t>, std::string> cache;
  // References into a std::map survive later insertions, so callers may hold this one while other
  // inputs are added.
  std::string& s = cache[{kind, size}];
  if (s.empty()) {
    switch (kind) {
      case kTypical: s = Typical(size); break;
      case kAmpHashRuns: s = Repeat("&#", size) + ";"; break;
      case kPercentRuns: s = Repeat("%", size); break;
      case kEqualsRuns: s = Repeat("=", size); break;
      // Decoding "&#38;" gives "&", which joins the following "#38;" into a new reference, and so
      // on down to "&#65;"; a decoder that rescans its own output would walk the whole chain.
      case kAmpChain: s = "&#38;" + Repeat("#38;", size) + "#65;"; break;
    }
  }
  return s;
}

template <std::string (*Decode)(std::string_view)>
void Run(benchmark::State& state, Kind kind) {
  const std::string& input = Input(kind, static_cast<size_t>(state.range(0)) << 20);
  for (auto _ : state) {
    std::string out = Decode(input);
    benchmark::DoNotOptimize(out.data());
  }
  // The actual input length is used because some kinds run a few bytes past size. A megabyte here
  // is 1e6 bytes, while the argument counts units of 1 << 20.
  state.counters["MB/s"] = benchmark::Counter(
      static_cast<double>(input.size()) / 1e6 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void CharRefs_Typical(benchmark::State& s) { Run<support::DecodeCharRefs>(s, kTypical); }
void CharRefs_AmpHashRuns(benchmark::State& s) { Run<support::DecodeCharRefs>(s, kAmpHashRuns); }
void CharRefs_AmpChain(benchmark::State& s) { Run<support::DecodeCharRefs>(s, kAmpChain); }
void PercentHex_Typical(benchmark::State& s) { Run<support::DecodePercentHex>(s, kTypical); }
void PercentHex_PercentRuns(benchmark::State& s) { Run<support::DecodePercentHex>(s, kPercentRuns); }
void EqualsHex_Typical(benchmark::State& s) { Run<support::DecodeEqualsHex>(s, kTypical); }
void EqualsHex_EqualsRuns(benchmark::State& s) { Run<support::DecodeEqualsHex>(s, kEqualsRuns); }

#define DECODER_BENCH(name) BENCHMARK(name)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond)
DECODER_BENCH(CharRefs_Typical);
DECODER_BENCH(CharRefs_AmpHashRuns);
DECODER_BENCH(CharRefs_AmpChain);
DECODER_BENCH(PercentHex_Typical);
DECODER_BENCH(PercentHex_PercentRuns);
DECODER_BENCH(EqualsHex_Typical);
DECODER_BENCH(EqualsHex_EqualsRuns);

}  // namespace

BENCHMARK_MAIN();
