#include "nodetree.h"

#include "platform.h"

#include <cstring>
#include <new>
#include <stdexcept>
#include <utility>

namespace osmerin {

namespace {
constexpr std::uint64_t kMaxArena = std::uint64_t{1} << 38;

LabelRef makeRef(std::uint64_t offset, std::uint64_t length) {
  return {static_cast<std::uint32_t>(offset), static_cast<std::uint32_t>((offset >> 32) & 0x3F) |
                                                  static_cast<std::uint32_t>(length << 8)};
}
}  // namespace

MappedBlock::MappedBlock(std::size_t bytes, bool hugePages) {
  const platform::Pages pages = platform::MapPages(bytes, hugePages);
  data_ = pages.data;
  size_ = pages.size;
}

MappedBlock::~MappedBlock() { platform::UnmapPages({data_, size_}); }

MappedBlock::MappedBlock(MappedBlock&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

MappedBlock& MappedBlock::operator=(MappedBlock&& other) noexcept {
  if (this != &other) {
    platform::UnmapPages({data_, size_});
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

NodeTree::NodeTree() { appendChild(kNoNode, std::string_view{}, Role::Element); }

LabelRef NodeTree::storeLabel(std::string_view text) {
  const std::uint64_t n = text.size();
  if (n == 0) return makeRef(0, 0);
  if (n > kMaxLabelBytes)
    throw TreeFull(TreeFull::Reason::LabelTooLong, "a label longer than 16 MiB cannot be stored");
  std::uint64_t offset = arenaUsed_;
  const std::uint64_t room = chunks_.size() * kArenaChunk - arenaUsed_;
  if (n > room) {
    const std::size_t windows = static_cast<std::size_t>((n + kArenaChunk - 1) / kArenaChunk);
    if ((chunks_.size() + windows) * kArenaChunk > kMaxArena)
      throw TreeFull(TreeFull::Reason::LabelSpace, "the tree cannot hold more label text");
    Allocation a{chunks_.size(),
                 MappedBlock(windows == 1 ? kArenaChunk : n, !allocations_.empty())};
    offset = chunks_.size() * kArenaChunk;
    for (std::size_t i = 0; i < windows; ++i) chunks_.push_back(a.bytes.data() + i * kArenaChunk);
    allocatedBytes_ += a.bytes.size();
    allocations_.push_back(std::move(a));
  }
  std::memcpy(chunks_[offset >> kArenaChunkBits] + (offset & (kArenaChunk - 1)), text.data(), n);
  arenaUsed_ = offset + n;
  if (n > kArenaChunk)
    arenaUsed_ = chunks_.size() * kArenaChunk;  // the big label fills its windows
  return makeRef(offset, n);
}

void NodeTree::setLabel(NodeId id, std::string_view text) {
  const LabelRef r = storeLabel(text);
  Node& n = node(id);
  n.labelLo = r.lo;
  n.labelHi = (r.hi & ~kRoleBits) | (n.labelHi & kRoleBits);
}

NodeId NodeTree::appendChild(NodeId parent, std::string_view label, Role role) {
  return appendChild(parent, storeLabel(label), role);
}

void NodeTree::addNodeChunk() {
  // The last chunk would hold the id kNoNode: it is never made.
  if (nodes_.size() + 1 >= (std::size_t{1} << (32 - kNodeChunkBits)))
    throw TreeFull(TreeFull::Reason::Nodes, "the tree cannot hold more nodes");
  nodes_.emplace_back(sizeof(Node) << kNodeChunkBits, !nodes_.empty());
}

void NodeTree::indexChild(NodeId parent, NodeId child) {
  if (auto it = childIndex_.find(parent); it != childIndex_.end()) it->second.push_back(child);
}

void NodeTree::attachChildren(NodeId parent, const std::vector<NodeId>& detached) {
  for (NodeId c : detached) link(parent, c);
}

void NodeTree::rollback(const Mark& m) {
  count_ = m.count;
  const std::size_t keep =
      (static_cast<std::size_t>(count_) + (1u << kNodeChunkBits) - 1) >> kNodeChunkBits;
  nodes_.erase(nodes_.begin() + static_cast<std::ptrdiff_t>(keep), nodes_.end());
  while (!allocations_.empty() && allocations_.back().firstWindow >= m.chunkCount) {
    allocatedBytes_ -= allocations_.back().bytes.size();
    chunks_.resize(allocations_.back().firstWindow);
    allocations_.pop_back();
  }
  arenaUsed_ = m.arenaUsed;
  leftOutTexts_.resize(m.leftOutTexts);
  skippedMembers_.resize(m.skippedMembers);
  nonElements_.resize(m.nonElements);
  for (auto it = childIndex_.begin(); it != childIndex_.end();)
    it = it->first >= count_ ? childIndex_.erase(it) : std::next(it);
}

NodeId NodeTree::child(NodeId parent, std::uint32_t row) const {
  const NodeId first = node(parent).firstChild;
  if (first == kNoNode) return kNoNode;
  const NodeId last = node(first).rowOrLast;
  const std::uint32_t lastRow = last == first ? 0 : node(last).rowOrLast;
  if (row > lastRow) return kNoNode;
  if (row == 0) return first;
  if (row == lastRow) return last;
  if (row < kIndexThreshold) {
    NodeId c = first;
    while (row-- > 0) c = node(c).nextSibling;
    return c;
  }
  auto [it, inserted] = childIndex_.try_emplace(parent);
  if (inserted) {
    it->second.reserve(lastRow + 1);
    for (NodeId c = first; c != kNoNode; c = node(c).nextSibling) it->second.push_back(c);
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
