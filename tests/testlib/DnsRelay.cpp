/*
 * Passes DNS queries from local askers to one upstream server and hands each answer back, swapping
 * identifiers on the way out and again on the way back. The constructor opens both sockets and
 * starts a thread that does the receiving and sending until the destructor stops it. That thread
 * alone uses the table of waiting askers and the identifier counter, so they need no lock; the
 * recorded names are also read by callers and are guarded by the mutex.
 */
#include "tests/testlib/DnsRelay.h"

#include <stdexcept>

namespace testlib {

DnsRelay::DnsRelay(const std::string& upstream, std::vector<std::string> droppedZones)
    : dropped_(std::move(droppedZones)) {
  const size_t colon = upstream.rfind(':');
  if (colon == std::string::npos || !platform::ParseDottedIPv4(upstream.substr(0, colon), upstream_.address))
    throw std::invalid_argument("DnsRelay: upstream is not address:port: " + upstream);
  upstream_.port = static_cast<uint16_t>(std::stoi(upstream.substr(colon + 1)));
  askers_.Open(platform::kLoopbackAddress, 0);
  upstreamSocket_.Open(platform::kLoopbackAddress, 0);
  port_ = askers_.LocalEndpoint().port;
  // Started last, because Run reads the sockets and the upstream endpoint set above.
  thread_ = std::thread([this] { Run(); });
}

DnsRelay::~DnsRelay() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

std::string DnsRelay::Address() const { return "127.0.0.1:" + std::to_string(port_); }

std::vector<std::string> DnsRelay::Names() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return names_;
}

std::string DnsRelay::QuestionName(const std::string& query) {
  std::string name;
  // Labels start after the 12-byte header: 01 61 01 62 00 gives "a.b". Only the zero byte ends a
  // name; running out of bytes gives an empty string.
  for (size_t pos = 12; pos < query.size();) {
    const size_t length = static_cast<uint8_t>(query[pos]);
    if (length == 0) return name;
    if (length > 63 || pos + 1 + length > query.size()) return std::string();
    if (!name.empty()) name += '.';
    // In lower case: the resolver mixes the letter case of what it asks.
    for (size_t k = pos + 1; k < pos + 1 + length; ++k)
      name += static_cast<char>(query[k] >= 'A' && query[k] <= 'Z' ? query[k] | 0x20 : query[k]);
    pos += 1 + length;
  }
  return std::string();
}

// Matches names below a zone, at a label boundary: with "silent.test", "a.silent.test" matches,
// but "silent.test" and "xsilent.test" do not. Zones must be in lower case, as QuestionName lowers
// the names.
bool DnsRelay::Dropped(const std::string& name) const {
  for (const std::string& zone : dropped_)
    if (name.size() > zone.size() && name.compare(name.size() - zone.size(), zone.size(), zone) == 0 &&
        name[name.size() - zone.size() - 1] == '.')
      return true;
  return false;
}

void DnsRelay::Run() {
  const std::vector<const platform::UdpSocket*> sockets = {&askers_, &upstreamSocket_};
  while (!stop_) {
    try {
      // Short waits, so that the destructor is never kept long.
      for (size_t ready : platform::WaitReadable(sockets, 20)) {
        if (ready == 0) FromAskers();
        if (ready == 1) FromUpstream();
      }
    } catch (const std::exception&) {
      // A failing socket call only costs the datagram at hand.
    }
  }
}

void DnsRelay::FromAskers() {
  std::string bytes;
  platform::UdpEndpoint from;
  while (askers_.ReceiveFrom(0, bytes, from)) {
    if (bytes.size() < 12) continue;
    const std::string name = QuestionName(bytes);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      names_.push_back(name);
    }
    if (Dropped(name)) continue;
    uint16_t id = nextId_++;
    // After 65535 the counter wraps to 0, which is skipped.
    if (nextId_ == 0) nextId_ = 1;
    Asker asker{from, {bytes[0], bytes[1]}};
    waiting_[id] = asker;
    bytes[0] = static_cast<char>(id >> 8);
    bytes[1] = static_cast<char>(id & 0xFF);
    upstreamSocket_.SendTo(upstream_, bytes);
  }
}

void DnsRelay::FromUpstream() {
  std::string bytes;
  platform::UdpEndpoint from;
  while (upstreamSocket_.ReceiveFrom(0, bytes, from)) {
    if (bytes.size() < 12 || !(from == upstream_)) continue;
    const uint16_t id = static_cast<uint16_t>((static_cast<uint8_t>(bytes[0]) << 8) | static_cast<uint8_t>(bytes[1]));
    const auto it = waiting_.find(id);
    if (it == waiting_.end()) continue;
    bytes[0] = it->second.id[0];
    bytes[1] = it->second.id[1];
    // Copied before the erase, which destroys the entry; a repeated answer then finds no asker and
    // is ignored.
    const platform::UdpEndpoint asker = it->second.from;
    waiting_.erase(it);
    askers_.SendTo(asker, bytes);
  }
}

}  // namespace testlib
