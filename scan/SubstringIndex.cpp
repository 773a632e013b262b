/*
 * Builds a trie of the entries whose failure links let a text be searched in one forward pass. The
 * constructor lays the edges out in flat arrays, then sets the links; Child, Step and Scan only
 * read the result. FirstEntryIn and AnyIn share Scan and differ in when they stop.
 */
#include "scan/SubstringIndex.h"

#include <algorithm>
#include <deque>
#include <utility>

namespace scan {

SubstringIndex::SubstringIndex(const std::vector<std::string>& entries) {
  // The trie, with each node's edges gathered while it grows.
  std::vector<std::vector<std::pair<unsigned char, uint32_t>>> edges(1);
  std::vector<uint32_t> ends(1, UINT32_MAX);
  for (size_t position = 0; position < entries.size(); ++position) {
    const std::string& entry = entries[position];
    if (entry.empty()) continue;
    uint32_t node = 0;
    for (char c : entry) {
      const auto byte = static_cast<unsigned char>(c);
      auto& out = edges[node];
      auto it = std::find_if(out.begin(), out.end(), [byte](const auto& e) { return e.first == byte; });
      if (it != out.end()) {
        node = it->second;
        continue;
      }
      const auto next = static_cast<uint32_t>(edges.size());
      out.emplace_back(byte, next);
      edges.emplace_back();
      ends.push_back(UINT32_MAX);
      node = next;
    }
    // An entry given twice ends at one node, which keeps the lower position.
    ends[node] = std::min(ends[node], static_cast<uint32_t>(position));
  }

  nodes_.resize(edges.size());
  for (uint32_t n = 0; n < edges.size(); ++n) {
    auto& out = edges[n];
    // Child searches these edges by bisection, so they must be in byte order.
    std::sort(out.begin(), out.end());
    nodes_[n].edgesBegin = static_cast<uint32_t>(edgeBytes_.size());
    for (const auto& [byte, target] : out) {
      edgeBytes_.push_back(byte);
      edgeTargets_.push_back(target);
    }
    nodes_[n].edgesEnd = static_cast<uint32_t>(edgeBytes_.size());
    nodes_[n].firstEntry = ends[n];
  }
  for (const auto& [byte, target] : edges[0]) rootNext_[byte] = target;

  // Failure links breadth first, so a node's suffix is done before it; the
  // lowest entry of a node then covers every entry ending at a suffix.
  std::deque<uint32_t> queue;
  // Nodes one byte deep keep the root as their link; a step from the root over their byte would
  // link them to themselves.
  for (const auto& [byte, target] : edges[0]) queue.push_back(target);
  while (!queue.empty()) {
    const uint32_t node = queue.front();
    queue.pop_front();
    for (const auto& [byte, target] : edges[node]) {
      nodes_[target].fail = Step(nodes_[node].fail, byte);
      // With entries "abcd" and "bc", the node for "abc" links to "bc" and takes over its position
      // 1, so "abcx" reports 1 though the walk never stands on "bc".
      nodes_[target].firstEntry = std::min(nodes_[target].firstEntry, nodes_[nodes_[target].fail].firstEntry);
      queue.push_back(target);
    }
  }
}

uint32_t SubstringIndex::Child(uint32_t node, unsigned char byte) const {
  if (node == 0) return rootNext_[byte];
  const Node& n = nodes_[node];
  const auto begin = edgeBytes_.begin() + n.edgesBegin;
  const auto end = edgeBytes_.begin() + n.edgesEnd;
  const auto it = std::lower_bound(begin, end, byte);
  if (it == end || *it != byte) return 0;
  return edgeTargets_[static_cast<size_t>(it - edgeBytes_.begin())];
}

// Each link leads to a shorter suffix, so the loop ends at the root at the latest, where 0 means
// that no entry starts with this byte.
uint32_t SubstringIndex::Step(uint32_t state, unsigned char byte) const {
  for (;;) {
    const uint32_t next = Child(state, byte);
    if (next != 0 || state == 0) return next;
    state = nodes_[state].fail;
  }
}

template <class Stop>
uint32_t SubstringIndex::Scan(std::string_view text, Stop stop) const {
  uint32_t best = UINT32_MAX;
  // A default-built index has no nodes at all, not even the root read below.
  if (empty()) return best;
  uint32_t state = 0;
  for (char c : text) {
    state = Step(state, static_cast<unsigned char>(c));
    best = std::min(best, nodes_[state].firstEntry);
    if (stop(best)) break;
  }
  return best;
}

size_t SubstringIndex::FirstEntryIn(std::string_view text) const {
  // No position is lower than 0, so the rest of the text cannot change the answer.
  const uint32_t best = Scan(text, [](uint32_t found) { return found == 0; });
  return best == UINT32_MAX ? kNoEntry : best;
}

bool SubstringIndex::AnyIn(std::string_view text) const {
  return Scan(text, [](uint32_t found) { return found != UINT32_MAX; }) != UINT32_MAX;
}

}  // namespace scan
