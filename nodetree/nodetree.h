// The role-marked node tree that loading fills, the window shows and the import reads.
// A compact store meant for tens of millions of nodes: 20-byte node records in chunks
// (no reallocation peaks), each naming its label by number, the role in two spare bits of
// that number, children linked in order, and each node's row in its parent kept so that a
// view can find it at once. A label is stored once in an arena and may be shared by many
// nodes (tag names, and values that repeat).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace osmerin {

// A member of an archive that a load did not read: no XML file by its name, or one so named
// that is a link or another entry that is no file.
struct SkippedMember {
  enum class Kind : std::uint8_t { NotXml, HardLink, SymbolicLink, NotAFile };
  std::string input;  // the input as named ("-": standard input)
  std::string name;   // the member's name in the archive
  Kind kind = Kind::NotXml;
  std::string linkTo;  // where a link points
  bool operator==(const SkippedMember&) const = default;
};

// What a node stands for; the value is also the node's picture index.
enum class Role : std::uint8_t { Element = 0, Table = 1, Column = 2, Value = 3 };

using NodeId = std::uint32_t;
inline constexpr NodeId kNoNode = 0xFFFFFFFFu;

// Why a load left a text of the file out of the tree: it holds "//", it is the content of a
// CDATA section, which shows as a node of its own without it, or it stands behind a reference
// to an external entity, which is never read.
enum class TextLeftOut : std::uint8_t { DoubleSlash, Cdata, ExternalEntity };
struct LeftOutText {
  NodeId element;  // the element that holds it
  TextLeftOut why;
};

// Which stored label a node has; cheap to copy, so that repeated names (tag names) and
// values can share one copy of their bytes. Equal references mean equal labels.
struct LabelRef {
  std::uint32_t lo = 0;  // the label's number (0: the empty label)
  std::uint32_t hi = 0;  // always 0; kept so that a reference is one 64-bit key
};

// Memory mapped straight from the system, aligned so that it can be backed by huge pages:
// it comes zeroed without a pass over it, and a large store costs a few page faults per
// megabyte instead of hundreds. For the big stores of the tree and the import. A store's
// first block asks for no huge pages (`hugePages` false): most stores stay small, and a
// small one then costs the few pages it touches, not a whole huge page zeroed.
class MappedBlock {
 public:
  explicit MappedBlock(std::size_t bytes, bool hugePages = true);
  ~MappedBlock();
  MappedBlock(MappedBlock&& other) noexcept;
  MappedBlock& operator=(MappedBlock&& other) noexcept;
  char* data() const { return data_; }
  std::size_t size() const { return size_; }

 private:
  char* data_ = nullptr;
  std::size_t size_ = 0;
};

// Thrown when the tree cannot take what it is given. what() says it in English; the loader
// words it in the user's language by its reason.
class TreeFull : public std::length_error {
 public:
  enum class Reason { LabelTooLong, LabelSpace, Nodes };
  TreeFull(Reason reason, const char* what) : std::length_error(what), reason_(reason) {}
  Reason reason() const { return reason_; }

 private:
  Reason reason_;
};

class BlocksAhead;

class NodeTree {
 public:
  NodeTree();
  ~NodeTree();
  NodeTree(const NodeTree&) = delete;
  NodeTree& operator=(const NodeTree&) = delete;

  // The invisible root: top-level nodes are its children.
  static constexpr NodeId root() { return 0; }
  // The longest label the tree stores (16 MiB less a byte): the length has 24 bits.
  static constexpr std::size_t kMaxLabelBytes = (std::size_t{1} << 24) - 1;

  // Number of nodes, the root not counted.
  std::size_t nodeCount() const { return count_ - 1; }
  bool empty() const { return count_ == 1; }
  bool isValid(NodeId id) const { return id != kNoNode && id < count_; }

  // Appends a node as the last child of `parent`. `parent` may be kNoNode: the node is then
  // detached until attachChildren() links it (a load stages its nodes that way).
  NodeId appendChild(NodeId parent, std::string_view label, Role role);
  NodeId appendChild(NodeId parent, LabelRef label, Role role) {
    const NodeId id = count_;
    if ((id >> kNodeChunkBits) == nodes_.size()) addNodeChunk();
    ++count_;
    node(id) =
        Node{kNoNode, kNoNode, kNoNode, 0, (label.lo << 2) | static_cast<std::uint32_t>(role)};
    if (parent != kNoNode) link(parent, id);
    return id;
  }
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
    std::uint32_t labelCount;
    std::size_t leftOutTexts, skippedMembers, nonElements;
  };
  Mark mark() const {
    return {count_,
            arenaUsed_,
            chunks_.size(),
            labelCount_,
            leftOutTexts_.size(),
            skippedMembers_.size(),
            nonElements_.size()};
  }
  void rollback(const Mark& m);

  // What loads read but did not put into the tree, so that an import from it can say so: the
  // texts left out (one entry per text, in the order of loading), and the archive members
  // skipped as not XML.
  void noteLeftOutText(NodeId element, TextLeftOut why) { leftOutTexts_.push_back({element, why}); }
  const std::vector<LeftOutText>& leftOutTexts() const { return leftOutTexts_; }
  void noteSkippedMember(SkippedMember m) { skippedMembers_.push_back(std::move(m)); }
  const std::vector<SkippedMember>& skippedMembers() const { return skippedMembers_; }
  // The nodes that stand for no element of a file (the XML declaration, a DOCTYPE, a
  // processing instruction, a comment, a CDATA section), in the order of loading: the nested
  // mode's numbers count elements only.
  void noteNonElement(NodeId id) { nonElements_.push_back(id); }
  const std::vector<NodeId>& nonElements() const { return nonElements_; }
  // Whether a load in the nested mode put nodes into the tree: an import from it numbers its
  // records.
  void noteNestedLoad() { nestedLoad_ = true; }
  bool holdsNestedLoad() const { return nestedLoad_; }

  std::string_view label(NodeId id) const { return labelText(labelRef(id)); }
  // The text of a stored label.
  std::string_view labelText(LabelRef ref) const {
    const Span s = span(ref.lo);
    const std::size_t n = s.hi >> 8;
    if (n == 0) return {};
    const std::uint64_t off = s.lo | (std::uint64_t{s.hi & 0x3F} << 32);
    return {chunks_[off >> kArenaChunkBits] + (off & (kArenaChunk - 1)), n};
  }
  void setLabel(NodeId id, std::string_view text);
  Role role(NodeId id) const { return static_cast<Role>(node(id).label & kRoleBits); }
  void setRole(NodeId id, Role r) {
    Node& n = node(id);
    n.label = (n.label & ~kRoleBits) | static_cast<std::uint32_t>(r);
  }
  // Which label the node has: nodes whose labels were stored once and shared (tag names,
  // repeated values) give equal references, so a reader may cache what it derives from a
  // label.
  LabelRef labelRef(NodeId id) const { return {node(id).label >> 2, 0}; }

  // kNoNode for the root and for detached nodes; root() for top-level nodes.
  NodeId parent(NodeId id) const { return node(id).parent; }
  // The parent as the tree shows it: kNoNode for top-level nodes.
  NodeId visibleParent(NodeId id) const {
    NodeId p = node(id).parent;
    return p == root() ? kNoNode : p;
  }
  NodeId firstChild(NodeId id) const { return node(id).firstChild; }
  NodeId lastChild(NodeId id) const {
    const NodeId first = node(id).firstChild;
    return first == kNoNode ? kNoNode : node(first).rowOrLast;
  }
  NodeId nextSibling(NodeId id) const { return node(id).nextSibling; }
  bool hasChildren(NodeId id) const { return node(id).firstChild != kNoNode; }
  std::uint32_t childCount(NodeId id) const {
    const NodeId first = node(id).firstChild;
    if (first == kNoNode) return 0;
    const NodeId last = node(first).rowOrLast;
    return last == first ? 1 : node(last).rowOrLast + 1;
  }
  // Position of a node among its parent's children.
  std::uint32_t row(NodeId id) const {
    const Node& n = node(id);
    return n.parent != kNoNode && node(n.parent).firstChild == id ? 0 : n.rowOrLast;
  }
  // The child at `row`, or kNoNode. Constant time for parents with many children (an index
  // is built on first use and kept up to date), a short walk for the others.
  NodeId child(NodeId parent, std::uint32_t row) const;

  // Pre-order successor within the subtree of `top` (kNoNode past its end). Walking from
  // firstChild(root()) visits the whole tree in the order the import reads it.
  NodeId nextPreOrder(NodeId id, NodeId top = 0) const;

  // Bytes held by the store (nodes, arena, indexes), for benchmarks.
  std::size_t memoryUsed() const;

 private:
  // A first child's row is 0 by definition, so its `rowOrLast` holds the parent's last
  // child instead; every other child's holds its row.
  struct Node {
    NodeId parent;
    NodeId firstChild;
    NodeId nextSibling;
    NodeId rowOrLast;
    std::uint32_t label;  // the label's number in bits 2-31, the role in bits 0-1
  };
  static_assert(sizeof(Node) == 20);
  static constexpr std::uint32_t kRoleBits = 3;

  // Where a label's bytes are in the arena: the low 32 bits of the offset; bits 32-37 of
  // it and the length in bits 8-31.
  struct Span {
    std::uint32_t lo;
    std::uint32_t hi;
  };
  const Span& span(std::uint32_t label) const {
    return reinterpret_cast<const Span*>(
        spans_[label >> kSpanChunkBits].data())[label & ((1u << kSpanChunkBits) - 1)];
  }

  // 2^19 nodes of 20 bytes: 10 MiB, five huge pages.
  static constexpr unsigned kNodeChunkBits = 19;
  // 2^18 label spans of 8 bytes: 2 MiB, one huge page.
  static constexpr unsigned kSpanChunkBits = 18;
  static constexpr unsigned kArenaChunkBits = 22;
  static constexpr std::uint64_t kArenaChunk = std::uint64_t{1} << kArenaChunkBits;
  static constexpr std::uint32_t kIndexThreshold = 32;

  Node& node(NodeId id) {
    return reinterpret_cast<Node*>(
        nodes_[id >> kNodeChunkBits].data())[id & ((1u << kNodeChunkBits) - 1)];
  }
  const Node& node(NodeId id) const {
    return reinterpret_cast<const Node*>(
        nodes_[id >> kNodeChunkBits].data())[id & ((1u << kNodeChunkBits) - 1)];
  }
  void link(NodeId parent, NodeId child) {
    Node& p = node(parent);
    Node& c = node(child);
    c.parent = parent;
    c.nextSibling = kNoNode;
    if (p.firstChild == kNoNode) {
      p.firstChild = child;
      c.rowOrLast = child;  // the first child is the last one too
    } else {
      Node& first = node(p.firstChild);
      const NodeId last = first.rowOrLast;
      c.rowOrLast = last == p.firstChild ? 1 : node(last).rowOrLast + 1;
      node(last).nextSibling = child;
      first.rowOrLast = child;
    }
    if (!childIndex_.empty()) indexChild(parent, child);  // none while a file loads
  }
  void addNodeChunk();
  void indexChild(NodeId parent, NodeId child);

  std::vector<MappedBlock> nodes_;
  NodeId count_ = 0;

  // Arena: fixed windows of kArenaChunk bytes; a label never spans two allocations, and
  // a label larger than a window gets one allocation covering several windows.
  struct Allocation {
    std::size_t firstWindow;
    MappedBlock bytes;
  };
  std::vector<Allocation> allocations_;
  std::vector<char*> chunks_;  // window index -> its first byte
  std::uint64_t arenaUsed_ = 0;
  // Label number -> its span; number 0 is the empty label.
  std::vector<MappedBlock> spans_;
  std::uint32_t labelCount_ = 0;
  std::size_t allocatedBytes_ = 0;

  mutable std::unordered_map<NodeId, std::vector<NodeId>> childIndex_;

  // Once a store grows past its first blocks, a thread maps its next ones and touches their
  // pages in advance: the system's work of handing out fresh pages, most of a large load's
  // time otherwise, then leaves the parse alone.
  MappedBlock nextBlock(int kind, std::size_t bytes);
  std::unique_ptr<BlocksAhead> ahead_;

  std::vector<LeftOutText> leftOutTexts_;
  std::vector<SkippedMember> skippedMembers_;
  std::vector<NodeId> nonElements_;
  bool nestedLoad_ = false;
};

}  // namespace osmerin
