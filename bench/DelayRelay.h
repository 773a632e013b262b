#pragma once
// A UDP relay on 127.0.0.1 in front of a DNS server that holds every
// datagram a while each way, so that answers take as long as on a real
// network (bench_parallel, and delay_relay for the scripts), and drops the
// queries of the zones it is given, lists that never answer.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <queue>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/Clock.h"
#include "platform/UdpClient.h"

namespace bench {

// Holds every datagram delayMs before passing it on: queries to the
// upstream server (with an identifier of the relay's own, so that the
// queries of many sockets never collide there), answers back to their
// asker with the asker's identifier. A query for a name in one of the
// silent zones (lower case) is dropped.
class DelayRelay {
 public:
  DelayRelay(const platform::UdpEndpoint& upstream, int delayMs, std::vector<std::string> silentZones = {})
      : upstream_(upstream), delayMs_(delayMs), silentZones_(std::move(silentZones)) {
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
  // The query's name, dotted, in lower case ("" when it cannot be read).
  static std::string QuestionName(const std::string& bytes) {
    std::string name;
    for (size_t at = 12; at < bytes.size();) {
      const size_t length = static_cast<unsigned char>(bytes[at]);
      if (length == 0) return name;
      if (length > 63 || at + 1 + length > bytes.size()) return {};
      if (!name.empty()) name += '.';
      for (size_t i = at + 1; i <= at + length; ++i)
        name += static_cast<char>(bytes[i] >= 'A' && bytes[i] <= 'Z' ? bytes[i] - 'A' + 'a' : bytes[i]);
      at += 1 + length;
    }
    return {};
  }
  bool Silent(const std::string& bytes) const {
    if (silentZones_.empty()) return false;
    const std::string name = QuestionName(bytes);
    for (const std::string& zone : silentZones_)
      if (name == zone || (name.size() > zone.size() && name.compare(name.size() - zone.size(), zone.size(), zone) == 0 &&
                           name[name.size() - zone.size() - 1] == '.'))
        return true;
    return false;
  }
  void FromAskers() {
    std::string bytes;
    platform::UdpEndpoint from;
    while (askers_.ReceiveFrom(0, bytes, from)) {
      if (bytes.size() < 12 || Silent(bytes)) continue;
      const uint16_t id = nextId_++;
      waiting_[id] = Asker{from, {bytes[0], bytes[1]}};
      bytes[0] = static_cast<char>(id >> 8);
      bytes[1] = static_cast<char>(id & 0xFF);
      queue_.push({platform::MonotonicMilliseconds() + delayMs_, true, upstream_, bytes});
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
      queue_.push({platform::MonotonicMilliseconds() + delayMs_, false, it->second.from, bytes});
      waiting_.erase(it);
    }
  }

  platform::UdpEndpoint upstream_;
  int delayMs_;
  std::vector<std::string> silentZones_;
  platform::UdpSocket askers_, up_;  // used by the relay's thread only
  uint16_t port_ = 0;
  uint16_t nextId_ = 1;
  std::map<uint16_t, Asker> waiting_;
  std::priority_queue<Pending, std::vector<Pending>, std::greater<Pending>> queue_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace bench
