#pragma once
// A list of texts searched for in other texts in one pass (Aho-Corasick):
// which entries occur somewhere in a domain, in time linear in the domain's
// length whatever the list holds. The comparison is byte for byte (letter
// case counts); an empty entry occurs nowhere. The include and exclude
// lists of the body check use it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace scan {

class SubstringIndex {
 public:
  static constexpr size_t kNoEntry = SIZE_MAX;

  SubstringIndex() = default;
  explicit SubstringIndex(const std::vector<std::string>& entries);

  bool empty() const { return nodes_.size() <= 1; }

  // The position of the first entry in list order that occurs in text;
  // kNoEntry when none does.
  size_t FirstEntryIn(std::string_view text) const;
  // Whether any entry occurs in text (stops at the first one found).
  bool AnyIn(std::string_view text) const;

 private:
  struct Node {
    uint32_t fail = 0;                 // the longest proper suffix that is a node
    uint32_t firstEntry = UINT32_MAX;  // lowest entry ending here or at a suffix
    uint32_t edgesBegin = 0;           // this node's edges in edgeBytes_/edgeTargets_
    uint32_t edgesEnd = 0;
  };
  // The node reached from node by byte; 0 (the root) when it has no edge.
  uint32_t Child(uint32_t node, unsigned char byte) const;
  // One step of the automaton from state over byte.
  uint32_t Step(uint32_t state, unsigned char byte) const;
  template <class Stop>
  uint32_t Scan(std::string_view text, Stop stop) const;

  std::vector<Node> nodes_;  // nodes_[0] is the root
  // Edges sorted by byte within each node, in two arrays for the search.
  std::vector<unsigned char> edgeBytes_;
  std::vector<uint32_t> edgeTargets_;
  uint32_t rootNext_[256] = {};  // the root's edges, one per byte
};

}  // namespace scan
