// The role-marked node tree that loading fills, the window shows and the import reads.
// A compact store meant for tens of millions of nodes: fixed-size node records in chunks
// (no reallocation peaks), label bytes in an arena, the role as a byte, children linked
// in order, and each node's row in its parent kept so that a view can find it at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace osmerin {

// What a node stands for; the value is also the node's picture index.
enum class Role : std::uint8_t { Element = 0, Table = 1, Column = 2, Value = 3 };

using NodeId = std::uint32_t;
inline constexpr NodeId kNoNode = 0xFFFFFFFFu;

// Where the label of a node lives in the arena; cheap to copy, so that repeated
// names (tag names) can share one copy of their bytes.
struct LabelRef {
  std::uint32_t lo = 0;  // low 32 bits of the arena offset
  std::uint32_t hi = 0;  // high 8 bits of the offset, then the length in the upper 24 bits
};

class NodeTree {
 public:
  NodeTree();
  NodeTree(const NodeTree&) = delete;
  NodeTree& operator=(const NodeTree&) = delete;

  // The invisible root: top-level nodes are its children.
  static constexpr NodeId root() { return 0; }

  // Number of nodes, the root not counted.
  std::size_t nodeCount() const { return count_ - 1; }
  bool empty() const { return count_ == 1; }
  bool isValid(NodeId id) const { return id != kNoNode && id < count_; }

  // Appends a node as the last child of `parent`. `parent` may be kNoNode: the node is then
  // detached until attachChildren() links it (a load stages its nodes that way).
  NodeId appendChild(NodeId parent, std::string_view label, Role role);
  NodeId appendChild(NodeId parent, LabelRef label, Role role);
  // Stores bytes in the arena once, for labels that many nodes share.
  LabelRef storeLabel(std::string_view text);

  // Links detached nodes, in order, as the last children of `parent`.
  void attachChildren(NodeId parent, const std::vector<NodeId>& detached);

  // A point to go back to: rollback() forgets every node and label byte added since,
  // provided none of those nodes was linked under an older node.
  struct Mark {
    NodeId count;
    std::uint64_t arenaUsed;
    std::size_t chunkCount;
  };
  Mark mark() const { return {count_, arenaUsed_, chunks_.size()}; }
  void rollback(const Mark& m);

  std::string_view label(NodeId id) const;
  void setLabel(NodeId id, std::string_view text);
  Role role(NodeId id) const { return node(id).role; }
  void setRole(NodeId id, Role r) { node(id).role = r; }

  // kNoNode for the root and for detached nodes; root() for top-level nodes.
  NodeId parent(NodeId id) const { return node(id).parent; }
  // The parent as the tree shows it: kNoNode for top-level nodes.
  NodeId visibleParent(NodeId id) const {
    NodeId p = node(id).parent;
    return p == root() ? kNoNode : p;
  }
  NodeId firstChild(NodeId id) const { return node(id).firstChild; }
  NodeId lastChild(NodeId id) const { return node(id).lastChild; }
  NodeId nextSibling(NodeId id) const { return node(id).nextSibling; }
  bool hasChildren(NodeId id) const { return node(id).firstChild != kNoNode; }
  std::uint32_t childCount(NodeId id) const {
    NodeId last = node(id).lastChild;
    return last == kNoNode ? 0 : node(last).row + 1;
  }
  // Position of a node among its parent's children.
  std::uint32_t row(NodeId id) const { return node(id).row; }
  // The child at `row`, or kNoNode. Constant time for parents with many children (an index
  // is built on first use and kept up to date), a short walk for the others.
  NodeId child(NodeId parent, std::uint32_t row) const;

  // Pre-order successor within the subtree of `top` (kNoNode past its end). Walking from
  // firstChild(root()) visits the whole tree in the order the import reads it.
  NodeId nextPreOrder(NodeId id, NodeId top = 0) const;

  // Bytes held by the store (nodes, arena, indexes), for benchmarks.
  std::size_t memoryUsed() const;

 private:
  struct Node {
    NodeId parent;
    NodeId firstChild;
    NodeId lastChild;
    NodeId nextSibling;
    std::uint32_t row;
    LabelRef label;
    Role role;
  };
  static constexpr unsigned kNodeChunkBits = 16;
  static constexpr unsigned kArenaChunkBits = 22;
  static constexpr std::uint64_t kArenaChunk = std::uint64_t{1} << kArenaChunkBits;
  static constexpr std::uint32_t kIndexThreshold = 32;

  Node& node(NodeId id) {
    return nodes_[id >> kNodeChunkBits][id & ((1u << kNodeChunkBits) - 1)];
  }
  const Node& node(NodeId id) const {
    return nodes_[id >> kNodeChunkBits][id & ((1u << kNodeChunkBits) - 1)];
  }
  void link(NodeId parent, NodeId child);

  std::vector<std::unique_ptr<Node[]>> nodes_;
  NodeId count_ = 0;

  // Arena: fixed windows of kArenaChunk bytes; a label never spans two allocations, and
  // a label larger than a window gets one allocation covering several windows.
  struct Allocation {
    std::size_t firstWindow;
    std::unique_ptr<char[]> bytes;
  };
  std::vector<Allocation> allocations_;
  std::vector<char*> chunks_;  // window index -> its first byte
  std::uint64_t arenaUsed_ = 0;
  std::size_t allocatedBytes_ = 0;

  mutable std::unordered_map<NodeId, std::vector<NodeId>> childIndex_;
};

}  // namespace osmerin
