// The settings file object: loading and writing must stay linear in the file
// size (many short lines or one huge line), and the lookups that the filter
// makes after every message must stay cheap.
#include <benchmark/benchmark.h>

#include <string>

#include "support/IniFile.h"

namespace {

// A file of about `bytes` in sections of 50 keys each.
std::string ManyLines(size_t bytes) {
  std::string text;
  int section = 0;
  // The size is tested only between sections, so the text ends on a whole section and can exceed
  // bytes by up to one section.
  while (text.size() < bytes) {
    text += "[Section" + std::to_string(section++) + "]\r\n";
    // The same 50 key names recur in every section; only the section names differ.
    for (int i = 0; i < 50; ++i) text += "Key" + std::to_string(i) + "=value number " + std::to_string(i) + "\r\n";
  }
  return text;
}

// Nearly all the bytes sit in a single value, so any work repeated per character of a line shows
// up here.
std::string OneLine(size_t bytes) { return "[Main]\r\nBig=" + std::string(bytes, 'x') + "\r\n"; }

std::string TypicalSettings() {
  std::string text =
      "[Settings]\r\nlogging=1\r\nlog expire days=1\r\n\r\n[Main]\r\nUseMailDNS=1\r\nUseDomainDNS=1\r\n"
      "Logging=0\r\nSaveStats=1\r\nAutoPerf=1\r\nAutoDisableServers=1\r\nDisableTime=60\r\n"
      "TimeoutInterval=5000\r\nPrimaryDNS=\r\nSpamProb=100\r\nEnableIncludeExclude=1\r\n"
      "SendMessagesTo=0\r\nCacheBlacklistQueries=1\r\nCacheInterval=24\r\n\r\n[MailDNS]\r\n";
  for (int i = 0; i < 20; ++i) text += "MailDNS" + std::to_string(i) + "=bl" + std::to_string(i) + ".example.org\r\n";
  text += "\r\n[DomainDNS]\r\n";
  for (int i = 0; i < 10; ++i)
    text += "DomainDNS" + std::to_string(i) + "=dbl" + std::to_string(i) + ".example.org\r\n";
  return text;
}

void SetBytes(benchmark::State& state, size_t bytes) {
  state.counters["MB/s"] = benchmark::Counter(
      static_cast<double>(bytes) * static_cast<double>(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}

// One object takes the same text again and again, so each load after the first meets an object
// that is already filled. The text is built by the caller before the loop and is not timed.
void Load(benchmark::State& state, const std::string& text) {
  support::TLibIniFile ini("");
  for (auto _ : state) {
    ini.LoadFromText(text);
    benchmark::DoNotOptimize(ini.SectionExists("Main"));
  }
  SetBytes(state, text.size());
  ini.LoadFromText("");
}

void BM_LoadManyLines(benchmark::State& state) { Load(state, ManyLines(static_cast<size_t>(state.range(0)) << 20)); }
void BM_LoadOneLine(benchmark::State& state) { Load(state, OneLine(static_cast<size_t>(state.range(0)) << 20)); }

void BM_WriteManyLines(benchmark::State& state) {
  const std::string text = ManyLines(static_cast<size_t>(state.range(0)) << 20);
  support::TLibIniFile ini("");
  ini.LoadFromText(text);
  for (auto _ : state) benchmark::DoNotOptimize(ini.ToText());
  // The rate is based on the length of the loaded text, not on that of the text written.
  SetBytes(state, text.size());
  ini.LoadFromText("");
}

// What the filter does after every message: write all settings (unchanged),
// read them back, and find there is nothing to write.
void BM_MessageCycle(benchmark::State& state) {
  support::TLibIniFile ini("");
  ini.LoadFromText(TypicalSettings());
  // All of these are present under [Main] in TypicalSettings with whole numbers as values, so the
  // default of 0 is not needed. PrimaryDNS is left out, its value being empty.
  const char* keys[] = {"UseMailDNS",   "UseDomainDNS",         "Logging",        "SaveStats",
                        "AutoPerf",     "AutoDisableServers",   "DisableTime",    "TimeoutInterval",
                        "SpamProb",     "EnableIncludeExclude", "SendMessagesTo", "CacheBlacklistQueries",
                        "CacheInterval"};
  for (auto _ : state) {
    int64_t sum = 0;
    for (const char* key : keys) {
      const int32_t value = ini.ReadInteger("Main", key, 0);
      // Writing back the value just read leaves the settings as they were, so every iteration
      // starts from the same state.
      ini.WriteInteger("Main", key, value);
      // The section is spelled "main" here but "[Main]" in the text, so the lookup has to match
      // across case. When it does, sum comes to 5191 in each iteration, of which TimeoutInterval
      // gives 5000.
      sum += ini.ReadInteger("main", key, 0);
    }
    benchmark::DoNotOptimize(sum);
    // Fetches the 20 server lines that TypicalSettings puts under [MailDNS].
    benchmark::DoNotOptimize(ini.ReadSectionLines("MailDNS"));
    benchmark::DoNotOptimize(ini.Modified());
  }
  ini.LoadFromText("");
}

// The sizes grow fourfold, in units of 1 << 20 bytes. With linear work the time also grows about
// fourfold per step and MB/s stays level; a falling MB/s points to work that grows faster than the
// file.
BENCHMARK(BM_LoadManyLines)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadOneLine)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteManyLines)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MessageCycle)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
