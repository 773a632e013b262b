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

namespace {

namespace fs = std::filesystem;

constexpr int kDelayMs = 50;                     // each way
constexpr double kAnswerDelay = 2 * kDelayMs;    // ms per answer

// Holds every datagram kDelayMs before passing it on: queries to the
// upstream server (with an identifier of the relay's own, so that the
// queries of many sockets never collide there), answers back to their
// asker with the asker's identifier.
class DelayRelay {
 public:
  explicit DelayRelay(const platform::UdpEndpoint& upstream) : upstream_(upstream) {
    askers_.Open(platform::kLoopbackAddress, 0);
    up_.Open(platform::kLoopbackAddress, 0);
    port_ = askers_.LocalEndpoint().port;
    thread_ = std::thread([this] { Run(); });
  }
  ~DelayRelay() {
    stop_ = true;
    thread_.join();
  }
  std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }

 private:
  struct Pending {
    int64_t due;
    bool toUpstream;
    platform::UdpEndpoint to;
    std::string bytes;
    bool operator>(const Pending& other) const { return due > other.due; }
  };
  struct Asker {
    platform::UdpEndpoint from;
    char id[2];
  };

  void Run() {
    const std::vector<const platform::UdpSocket*> sockets = {&askers_, &up_};
    while (!stop_) {
      int64_t now = platform::MonotonicMilliseconds();
      int wait = 20;
      if (!queue_.empty()) wait = static_cast<int>(std::max<int64_t>(0, std::min<int64_t>(20, queue_.top().due - now)));
      try {
        for (size_t ready : platform::WaitReadable(sockets, wait)) ready == 0 ? FromAskers() : FromUpstream();
        now = platform::MonotonicMilliseconds();
        while (!queue_.empty() && queue_.top().due <= now) {
          const Pending& p = queue_.top();
          (p.toUpstream ? up_ : askers_).SendTo(p.to, p.bytes);
          queue_.pop();
        }
      } catch (const std::exception&) {
      }
    }
  }
  void FromAskers() {
    std::string bytes;
    platform::UdpEndpoint from;
    while (askers_.ReceiveFrom(0, bytes, from)) {
      if (bytes.size() < 12) continue;
      const uint16_t id = nextId_++;
      waiting_[id] = Asker{from, {bytes[0], bytes[1]}};
      bytes[0] = static_cast<char>(id >> 8);
      bytes[1] = static_cast<char>(id & 0xFF);
      queue_.push({platform::MonotonicMilliseconds() + kDelayMs, true, upstream_, bytes});
    }
  }
  void FromUpstream() {
    std::string bytes;
    platform::UdpEndpoint from;
    while (up_.ReceiveFrom(0, bytes, from)) {
      if (bytes.size() < 12) continue;
      const uint16_t id = static_cast<uint16_t>((static_cast<uint8_t>(bytes[0]) << 8) | static_cast<uint8_t>(bytes[1]));
      const auto it = waiting_.find(id);
      if (it == waiting_.end()) continue;
      bytes[0] = it->second.id[0];
      bytes[1] = it->second.id[1];
      queue_.push({platform::MonotonicMilliseconds() + kDelayMs, false, it->second.from, bytes});
      waiting_.erase(it);
    }
  }

  platform::UdpEndpoint upstream_;
  platform::UdpSocket askers_, up_;  // used by the relay's thread only
  uint16_t port_ = 0;
  uint16_t nextId_ = 1;
  std::map<uint16_t, Asker> waiting_;
  std::priority_queue<Pending, std::vector<Pending>, std::greater<Pending>> queue_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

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
    std::string ini = "[Main]\r\nLogging=0\r\nTimeoutInterval=3000\r\nPrimaryDNS=" + dns + "\r\nParallelLookups=" +
                      (parallel ? "1" : "0") + "\r\n";
    ini += "[MailDNS]\r\nMailDNS0=bl.ravelin.test\r\nMailDNS1=bl2.ravelin.test\r\nMailDNS2=empty.ravelin.test\r\n";
    ini += "[DomainDNS]\r\nDomainDNS0=dbl.ravelin.test\r\nDomainDNS1=dbl2.ravelin.test\r\nDomainDNS2=dbl3.ravelin.test\r\n";
    std::FILE* f = std::fopen((dir_ / "plugins" / "Sconce.ini").string().c_str(), "wb");
    if (f) {
      std::fwrite(ini.data(), 1, ini.size(), f);
      std::fclose(f);
    }
    frame::SetLibraryPathForTesting((dir_ / "plugins" / "Sconce.so").string());
    frame::HostService = &EchoHost;
    filter_ = std::make_unique<engine::TRavelin>();
  }
  ~Filter() {
    filter_.reset();
    frame::HostService = nullptr;
    frame::SetLibraryPathForTesting("");
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  engine::TRavelin* operator->() { return filter_.get(); }

 private:
  fs::path dir_;
  std::unique_ptr<engine::TRavelin> filter_;
};

DelayRelay* relay = nullptr;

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
  // Stages: each Received field, and the body when it has domains.
  const int stages = relays + (domains > 0 ? 1 : 0);
  state.counters["queries"] = 3.0 * (relays + domains);
  state.counters["stages"] = stages;
  // Answer delays per stage, from the mean real time per message.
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
  DelayRelay delayRelay(upstream);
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
