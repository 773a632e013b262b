/*
 * Answers DNS queries with the bytes a test's handler returns, and builds such replies in wire
 * form. Run, on its own thread, takes one query at a time, records it under the mutex and calls
 * the handler after releasing it, so a handler may itself call Queries or QueryCount. ReplyBuilder
 * copies the query's identifier and question, gathers records by section and fills in their counts
 * when Bytes is called.
 */
#include "tests/testlib/DnsResponder.h"

#include <chrono>
#include <stdexcept>

namespace testlib {

DnsResponder::DnsResponder(Handler handler) : handler_(std::move(handler)) {
  socket_.Open(platform::kLoopbackAddress, 0);
  other_.Open(platform::kLoopbackAddress, 0);
  port_ = socket_.LocalEndpoint().port;
  otherPort_ = other_.LocalEndpoint().port;
  thread_ = std::thread([this] { Run(); });
}

DnsResponder::~DnsResponder() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

std::string DnsResponder::Address() const { return "127.0.0.1:" + std::to_string(port_); }

std::vector<std::string> DnsResponder::Queries() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return queries_;
}

size_t DnsResponder::QueryCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return queries_.size();
}

void DnsResponder::Run() {
  while (!stop_) {
    Query query;
    try {
      // Short waits, so that the destructor is never kept long.
      if (!socket_.ReceiveFrom(20, query.bytes, query.from)) continue;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        queries_.push_back(query.bytes);
      }
      for (const Datagram& d : handler_(query)) {
        if (d.delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(d.delayMs));
        (d.fromOtherPort ? other_ : socket_).SendTo(query.from, d.bytes);
        // Counted only once SendTo has returned. An exception leaves the loop, so the remaining
        // datagrams for this query are not sent.
        ++sent_;
      }
    } catch (const std::exception&) {
      // A failing send or a throwing handler only costs this answer.
    }
  }
}

std::string U16Bytes(uint16_t value) {
  return std::string{static_cast<char>(value >> 8), static_cast<char>(value & 0xFF)};
}

std::string U32Bytes(uint32_t value) { return U16Bytes(static_cast<uint16_t>(value >> 16)) + U16Bytes(value & 0xFFFF); }

// One trailing dot is ignored, and an empty name gives the single byte 00. Labels are not checked:
// they must be at most 63 bytes to be valid, and "a..b" puts a zero in the middle, which ends the
// name there.
std::string WireName(std::string_view dotted) {
  std::string out;
  if (!dotted.empty() && dotted.back() == '.') dotted.remove_suffix(1);
  while (!dotted.empty()) {
    const size_t dot = dotted.find('.');
    const std::string_view label = dotted.substr(0, dot);
    out += static_cast<char>(label.size());
    out += label;
    // Without this break npos + 1 would wrap to 0, nothing would be removed and the loop would
    // never end.
    if (dot == std::string_view::npos) break;
    dotted.remove_prefix(dot + 1);
  }
  out += '\0';
  return out;
}

ReplyBuilder::ReplyBuilder(std::string_view query) {
  if (query.size() < 12) throw std::invalid_argument("ReplyBuilder: query shorter than a header");
  // Identifier, flags and question count, then six zero bytes for the three record counts that
  // Bytes writes.
  header_ = std::string(query.substr(0, 2)) + U16Bytes(0x8180) + std::string(query.substr(4, 2)) + std::string(6, '\0');
  question_ = std::string(query.substr(12));
}

ReplyBuilder& ReplyBuilder::Id(uint16_t id) {
  header_.replace(0, 2, U16Bytes(id));
  return *this;
}

ReplyBuilder& ReplyBuilder::Flags(uint16_t flags) {
  header_.replace(2, 2, U16Bytes(flags));
  return *this;
}

// Replaces the low four bits and keeps the rest: 0x8180 with code 3 becomes 0x8183. A later call
// of Flags overwrites the code.
ReplyBuilder& ReplyBuilder::RCode(int rcode) {
  const uint16_t flags =
      static_cast<uint16_t>(((static_cast<uint8_t>(header_[2]) << 8) | static_cast<uint8_t>(header_[3])) & 0xFFF0);
  return Flags(static_cast<uint16_t>(flags | (rcode & 0x0F)));
}

// Record's default owner points at offset 12, where the question no longer stands, so records
// added to such a reply need their own ownerWire.
ReplyBuilder& ReplyBuilder::WithoutQuestion() {
  header_.replace(4, 2, U16Bytes(0));
  question_.clear();
  return *this;
}

ReplyBuilder& ReplyBuilder::Record(Section section, uint16_t type, std::string_view data, uint32_t ttl,
                                   std::string_view ownerWire, uint16_t cls) {
  std::string& out = sections_[section];
  out += ownerWire;
  out += U16Bytes(type) + U16Bytes(cls) + U32Bytes(ttl) + U16Bytes(static_cast<uint16_t>(data.size()));
  out += data;
  ++counts_[section];
  return *this;
}

ReplyBuilder& ReplyBuilder::A(uint32_t address, Section section) { return Record(section, 1, U32Bytes(address)); }

std::string ReplyBuilder::Bytes() const {
  std::string out = header_;
  // Sections 0, 1 and 2 have their counts at offsets 6, 8 and 10. Only the copy is changed, so
  // more records can be added afterwards.
  for (int s = 0; s < 3; ++s) out.replace(6 + 2 * s, 2, U16Bytes(counts_[s]));
  out += question_;
  for (const std::string& s : sections_) out += s;
  return out;
}

}  // namespace testlib
