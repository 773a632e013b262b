// Per-message check time on a network with real latency, with the blacklist
// queries sent one at a time (ParallelLookups off) and each stage's queries
// sent together (on). A UDP relay of this program's own sits in front of
// the test rbldnsd and holds every datagram 50 ms each way, so an answer
// takes 100 ms, as on a real network. Messages of 1 to 20 relays (one
// Received field each) and 0 to 40 domains, all clean so every query is
// made, against three IP and three domain blacklists.
//
// Run under the test DNS server: tests/testlib/with-rbldnsd.sh
// tests/fixtures/zones build/<dir>/bench/bench_parallel
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <queue>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/Sconce.h"
#include "frame/LibraryStart.h"
#include "frame/PluginBase.h"
#include "frame/Torvane_Plugin.h"
#include "platform/Clock.h"
#include "platform/UdpClient.h"
#include "bench/DelayRelay.h"
#include "tests/testlib/PluginSeams.h"

namespace {

namespace fs = std::filesystem;

constexpr int kDelayMs = 50;                   // each way
constexpr double kAnswerDelay = 2 * kDelayMs;  // ms per answer

torvane::ServiceResult TORVANE_CC EchoHost(torvane::ServiceRecord* record) {
  auto copyBack = [](auto* block) {
    if (!block || !block->source || !block->buffer || block->bufferSize <= 0) return;
    const size_t n = std::min(std::strlen(block->source), static_cast<size_t>(block->bufferSize) - 1);
    std::memcpy(block->buffer, block->source, n);
    block->buffer[n] = 0;
  };
  if (record->code == torvane::SERV_GETPLAINTEXT)
    copyBack(reinterpret_cast<torvane::GetPlainTextBlock*>(record->lParam));
  if (record->code == torvane::SERV_TRANSLATESTRING)
    copyBack(reinterpret_cast<torvane::TranslateStringBlock*>(record->lParam));
  return 0;
}

struct Message {
  std::vector<std::pair<std::string, std::string>> fields;
  std::string body;
  std::vector<torvane::HeaderRecord> records;
};

// relays Received fields of one clean address each, domains clean domains.
std::unique_ptr<Message> MakeMessage(int relays, int domains) {
  auto m = std::make_unique<Message>();
  m->fields.push_back({"Return-Path", "<alice@example.net>"});
  for (int i = 0; i < relays; ++i) {
    const std::string n = std::to_string(i + 1);
    m->fields.push_back({"Received", "from relay" + n + ".example.net (relay" + n + ".example.net [192.0.2." +
                                         std::to_string(101 + i) + "]) by relay" + std::to_string(i) +
                                         ".example.net with ESMTP id 7C2D1" + n});
  }
  m->fields.push_back({"From", "Alice <alice@example.net>"});
  m->fields.push_back({"To", "Bob <bob@example.org>"});
  m->fields.push_back({"Subject", "Minutes"});
  m->body = "Hello,\r\n\r\nthe links of the week:\r\n";
  for (int i = 0; i < domains; ++i) m->body += "http://www.site" + std::to_string(i) + ".example/page\r\n";
  m->body += "\r\nRegards\r\n";
  m->records.resize(m->fields.size());
  for (size_t i = 0; i < m->records.size(); ++i) {
    m->records[i].name = m->fields[i].first.c_str();
    m->records[i].value = m->fields[i].second.c_str();
    m->records[i].reserved = nullptr;
    m->records[i].next = i + 1 < m->records.size() ? &m->records[i + 1] : nullptr;
  }
  return m;
}

// The filter in a temporary plugins folder, asking the relay.
class Filter {
 public:
  Filter(const std::string& dns, bool parallel) {
    dir_ = fs::temp_directory_path() / ("ravelin-bench-parallel-" + std::to_string(reinterpret_cast<uintptr_t>(this)));
    fs::create_directories(dir_ / "plugins");
    std::string ini = "[Main]\r\nLogging=0\r\nTimeoutInterval=3000\r\nPrimaryDNS=" + dns +
                      "\r\nParallelLookups=" + (parallel ? "1" : "0") + "\r\n";
    ini += "[MailDNS]\r\nMailDNS0=bl.ravelin.test\r\nMailDNS1=bl2.ravelin.test\r\nMailDNS2=empty.ravelin.test\r\n";
    ini +=
        "[DomainDNS]\r\nDomainDNS0=dbl.ravelin.test\r\nDomainDNS1=dbl2.ravelin.test\r\nDomainDNS2=dbl3.ravelin."
        "test\r\n";
    std::FILE* f = std::fopen((dir_ / "plugins" / "Sconce.ini").string().c_str(), "wb");
    if (f) {
      std::fwrite(ini.data(), 1, ini.size(), f);
      std::fclose(f);
    }
    testlib::SetLibraryPath((dir_ / "plugins" / "Sconce.so").string());
    frame::HostService = &EchoHost;
    filter_ = std::make_unique<engine::TRavelin>();
  }
  ~Filter() {
    filter_.reset();
    frame::HostService = nullptr;
    testlib::SetLibraryPath("");
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  engine::TRavelin* operator->() { return filter_.get(); }

 private:
  fs::path dir_;
  std::unique_ptr<engine::TRavelin> filter_;
};

bench::DelayRelay* relay = nullptr;

void CheckMessages(benchmark::State& state, bool parallel, int relays, int domains) {
  const std::unique_ptr<Message> message = MakeMessage(relays, domains);
  Filter filter(relay->Address(), parallel);
  int32_t id = 1;
  for (auto _ : state) {
    double prob = 0;
    int32_t result = filter->CheckHeaders(id, &message->records[0], prob);
    if (filter->CheckBody(id, message->body, prob) != 0) result = -1;
    filter->MessageDone(id);
    benchmark::DoNotOptimize(result);
    if (result != 0) state.SkipWithError("a message of the benchmark was found to be spam");
    ++id;
  }
  // Stages: the header (all its Received fields at once), and the body when
  // it has domains.
  const int stages = (relays > 0 ? 1 : 0) + (domains > 0 ? 1 : 0);
  state.counters["queries"] = 3.0 * (relays + domains);
  state.counters["stages"] = stages;
  // Answer delays per message and per stage, from the mean real time per
  // message.
  state.counters["delays_per_message"] = benchmark::Counter(
      kAnswerDelay / 1000.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["delays_per_stage"] = benchmark::Counter(
      kAnswerDelay / 1000.0 * stages, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

}  // namespace

int main(int argc, char** argv) {
  const char* dns = std::getenv("RAVELIN_TEST_DNS");
  platform::UdpEndpoint upstream;
  const std::string address = dns ? dns : "";
  const size_t colon = address.rfind(':');
  if (colon == std::string::npos || !platform::ParseDottedIPv4(address.substr(0, colon), upstream.address)) {
    std::fprintf(stderr, "bench_parallel: run it under tests/testlib/with-rbldnsd.sh (RAVELIN_TEST_DNS)\n");
    return 2;
  }
  upstream.port = static_cast<uint16_t>(std::stoi(address.substr(colon + 1)));
  bench::DelayRelay delayRelay(upstream, kDelayMs);
  relay = &delayRelay;

  const std::pair<int, int> messages[] = {{1, 0}, {1, 14}, {5, 0}, {5, 14}, {5, 40}, {20, 0}, {20, 40}};
  for (const auto& [relays, domains] : messages) {
    for (bool parallel : {false, true}) {
      const std::string name = std::string(parallel ? "Parallel" : "OneAtATime") + "/relays:" + std::to_string(relays) +
                               "/domains:" + std::to_string(domains);
      benchmark::RegisterBenchmark(name.c_str(),
                                   [=](benchmark::State& state) { CheckMessages(state, parallel, relays, domains); })
          ->Iterations(parallel ? 5 : 1)
          ->UseRealTime()
          ->Unit(benchmark::kMillisecond);
    }
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  relay = nullptr;
  return 0;
}
