#include "nodetree.h"

#include <cstring>
#include <stdexcept>

namespace osmerin {

namespace {
constexpr std::uint64_t kMaxLabel = (std::uint64_t{1} << 24) - 1;

LabelRef makeRef(std::uint64_t offset, std::uint64_t length) {
  return {static_cast<std::uint32_t>(offset),
          static_cast<std::uint32_t>((offset >> 32) & 0xFF) |
              static_cast<std::uint32_t>(length << 8)};
}
std::uint64_t refOffset(LabelRef r) { return r.lo | (std::uint64_t{r.hi & 0xFF} << 32); }
std::uint64_t refLength(LabelRef r) { return r.hi >> 8; }
}  // namespace

NodeTree::NodeTree() { appendChild(kNoNode, std::string_view{}, Role::Element); }

LabelRef NodeTree::storeLabel(std::string_view text) {
  const std::uint64_t n = text.size();
  if (n == 0) return makeRef(0, 0);
  if (n > kMaxLabel) throw std::length_error("a label longer than 16 MiB cannot be stored");
  std::uint64_t offset = arenaUsed_;
  const std::uint64_t room = chunks_.size() * kArenaChunk - arenaUsed_;
  if (n > room) {
    const std::size_t windows = static_cast<std::size_t>((n + kArenaChunk - 1) / kArenaChunk);
    const std::size_t bytes = windows == 1 ? kArenaChunk : n;
    Allocation a{chunks_.size(), std::make_unique<char[]>(bytes)};
    offset = chunks_.size() * kArenaChunk;
    for (std::size_t i = 0; i < windows; ++i) chunks_.push_back(a.bytes.get() + i * kArenaChunk);
    allocatedBytes_ += bytes;
    allocations_.push_back(std::move(a));
  }
  std::memcpy(chunks_[offset >> kArenaChunkBits] + (offset & (kArenaChunk - 1)), text.data(), n);
  arenaUsed_ = offset + n;
  if (n > kArenaChunk) arenaUsed_ = chunks_.size() * kArenaChunk;  // the big label fills its windows
  return makeRef(offset, n);
}

std::string_view NodeTree::label(NodeId id) const {
  const LabelRef r = node(id).label;
  const std::uint64_t n = refLength(r);
  if (n == 0) return {};
  const std::uint64_t off = refOffset(r);
  return {chunks_[off >> kArenaChunkBits] + (off & (kArenaChunk - 1)), static_cast<std::size_t>(n)};
}

void NodeTree::setLabel(NodeId id, std::string_view text) { node(id).label = storeLabel(text); }

NodeId NodeTree::appendChild(NodeId parent, std::string_view label, Role role) {
  return appendChild(parent, storeLabel(label), role);
}

NodeId NodeTree::appendChild(NodeId parent, LabelRef label, Role role) {
  if (count_ == kNoNode) throw std::length_error("the tree cannot hold more nodes");
  const NodeId id = count_;
  if ((id >> kNodeChunkBits) == nodes_.size())
    nodes_.push_back(std::make_unique<Node[]>(std::size_t{1} << kNodeChunkBits));
  ++count_;
  node(id) = Node{kNoNode, kNoNode, kNoNode, kNoNode, 0, label, role};
  if (parent != kNoNode) link(parent, id);
  return id;
}

void NodeTree::link(NodeId parent, NodeId child) {
  Node& p = node(parent);
  Node& c = node(child);
  c.parent = parent;
  c.nextSibling = kNoNode;
  if (p.lastChild == kNoNode) {
    c.row = 0;
    p.firstChild = child;
  } else {
    c.row = node(p.lastChild).row + 1;
    node(p.lastChild).nextSibling = child;
  }
  p.lastChild = child;
  if (auto it = childIndex_.find(parent); it != childIndex_.end()) it->second.push_back(child);
}

void NodeTree::attachChildren(NodeId parent, const std::vector<NodeId>& detached) {
  for (NodeId c : detached) link(parent, c);
}

void NodeTree::rollback(const Mark& m) {
  count_ = m.count;
  nodes_.resize((static_cast<std::size_t>(count_) + (1u << kNodeChunkBits) - 1) >> kNodeChunkBits);
  while (!allocations_.empty() && allocations_.back().firstWindow >= m.chunkCount) {
    const std::size_t first = allocations_.back().firstWindow;
    const std::size_t windows = chunks_.size() - first;
    allocatedBytes_ -= windows == 1 ? kArenaChunk : windows * kArenaChunk;
    chunks_.resize(first);
    allocations_.pop_back();
  }
  arenaUsed_ = m.arenaUsed;
  for (auto it = childIndex_.begin(); it != childIndex_.end();)
    it = it->first >= count_ ? childIndex_.erase(it) : std::next(it);
}

NodeId NodeTree::child(NodeId parent, std::uint32_t row) const {
  const Node& p = node(parent);
  if (p.lastChild == kNoNode || row > node(p.lastChild).row) return kNoNode;
  if (row == 0) return p.firstChild;
  if (row == node(p.lastChild).row) return p.lastChild;
  if (row < kIndexThreshold) {
    NodeId c = p.firstChild;
    while (row-- > 0) c = node(c).nextSibling;
    return c;
  }
  auto [it, inserted] = childIndex_.try_emplace(parent);
  if (inserted) {
    it->second.reserve(node(p.lastChild).row + 1);
    for (NodeId c = p.firstChild; c != kNoNode; c = node(c).nextSibling) it->second.push_back(c);
  }
  return it->second[row];
}

NodeId NodeTree::nextPreOrder(NodeId id, NodeId top) const {
  if (node(id).firstChild != kNoNode) return node(id).firstChild;
  while (id != top && id != kNoNode) {
    if (node(id).nextSibling != kNoNode) return node(id).nextSibling;
    id = node(id).parent;
  }
  return kNoNode;
}

std::size_t NodeTree::memoryUsed() const {
  std::size_t bytes = nodes_.size() * (sizeof(Node) << kNodeChunkBits) + allocatedBytes_ +
                      chunks_.capacity() * sizeof(char*);
  for (const auto& [k, v] : childIndex_) bytes += v.capacity() * sizeof(NodeId) + 32;
  return bytes;
}

}  // namespace osmerin
