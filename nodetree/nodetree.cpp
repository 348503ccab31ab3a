/*
 * Keeps a tree whose node records, label spans and label text lie in separately mapped blocks,
 * found by shifting an id or offset down to a block's index. Text is copied into the arena and its
 * span recorded, and a node then holds only the label's number. A store's first block is mapped
 * directly; later ones, save those for labels larger than a window, come from a background thread
 * that shares its slots with the caller under one mutex. Going back to a mark cuts the stores down
 * together, so that ids, label numbers and arena bytes can be handed out again.
 */
#include "nodetree.h"

#include "platform.h"

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <stdexcept>
#include <thread>
#include <utility>

namespace osmerin {

namespace {
// 2^38 bytes is as far as a span's offset reaches: 32 bits in lo and 6 more in hi.
constexpr std::uint64_t kMaxArena = std::uint64_t{1} << 38;
// Label numbers take 30 bits of a node.
constexpr std::uint32_t kMaxLabels = std::uint32_t{1} << 30;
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
  // Without this test a self-move would unmap the pages and go on pointing at them.
  if (this != &other) {
    platform::UnmapPages({data_, size_});
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

// One block ready in advance for each kind of store (nodes, label spans, arena windows), made
// on a thread of its own. A kind is served ahead from its second request on: its first block
// the caller makes itself, so that a small tree never waits for nor starts the thread.
class BlocksAhead {
 public:
  static constexpr int kKinds = 3;
  ~BlocksAhead() {
    {
      // Setting the flag under the mutex keeps run() from missing it between testing its condition
      // and falling asleep.
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

  MappedBlock take(int kind, std::size_t bytes) {
    std::unique_lock<std::mutex> lock(mutex_);
    Slot& s = slots_[kind];
    if (s.bytes == bytes && (s.wanted || s.making || s.ready)) {
      // The wait also ends on failure: the caller then makes the block itself below, where a
      // bad_alloc can reach it.
      changed_.wait(lock, [&] { return s.ready.has_value() || s.failed; });
      if (s.ready) {
        MappedBlock b = std::move(*s.ready);
        s.ready.reset();
        s.wanted = true;  // the next one
        changed_.notify_all();
        return b;
      }
    }
    // The first request of this size, or the thread could not make it: made here, with
    // the next one asked for.
    s.bytes = bytes;
    s.failed = false;
    s.wanted = true;
    if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
    changed_.notify_all();
    // Mapped outside the lock, so that the thread can begin on the next block meanwhile.
    lock.unlock();
    return MappedBlock(bytes, true);
  }

 private:
  struct Slot {
    std::size_t bytes = 0;
    bool wanted = false;  // asked for, not begun
    bool making = false;  // being made
    bool failed = false;
    std::optional<MappedBlock> ready;
  };

  void run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      Slot* todo = nullptr;
      changed_.wait(lock, [&] {
        for (Slot& s : slots_)
          if (s.wanted && !s.ready && !s.failed) todo = &s;
        return stop_ || todo;
      });
      if (stop_) return;
      const std::size_t bytes = todo->bytes;
      todo->wanted = false;
      todo->making = true;
      lock.unlock();
      std::optional<MappedBlock> made;
      try {
        made.emplace(bytes, true);
        volatile char* p = made->data();
        // One write in every 4096 bytes has the pages handed out now; volatile keeps the writes
        // from being optimized away, and writing 0 leaves the block zeroed.
        for (std::size_t i = 0; i < made->size(); i += 4096) p[i] = 0;
      } catch (const std::bad_alloc&) {
        made.reset();
      }
      lock.lock();
      todo->making = false;
      // take() may have asked for another size while the lock was free; this block is then dropped
      // and the new request stands.
      if (todo->bytes == bytes) {
        if (made)
          todo->ready = std::move(made);
        else
          todo->failed = true;
      }
      changed_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  Slot slots_[kKinds];
  bool stop_ = false;
  std::thread thread_;
};

MappedBlock NodeTree::nextBlock(int kind, std::size_t bytes) {
  if (!ahead_) ahead_ = std::make_unique<BlocksAhead>();
  return ahead_->take(kind, bytes);
}

// Defined here, where BlocksAhead is complete, as unique_ptr needs to delete it.
NodeTree::~NodeTree() = default;

NodeTree::NodeTree() {
  spans_.emplace_back(sizeof(Span) << kSpanChunkBits, false);
  labelCount_ = 1;  // the empty label: offset 0, length 0
  // count_ is still 0, so this node gets id 0, which root() relies on.
  appendChild(kNoNode, LabelRef{}, Role::Element);
}

// Equal texts are not looked up: each non-empty text gets a new number, so sharing is up to the
// caller, who passes the returned reference on.
LabelRef NodeTree::storeLabel(std::string_view text) {
  const std::uint64_t n = text.size();
  if (n == 0) return {};
  if (labelCount_ == kMaxLabels)
    throw TreeFull(TreeFull::Reason::LabelSpace, "the tree cannot hold more labels");
  if (n > kMaxLabelBytes)
    throw TreeFull(TreeFull::Reason::LabelTooLong, "a label longer than 16 MiB cannot be stored");
  std::uint64_t offset = arenaUsed_;
  const std::uint64_t room = chunks_.size() * kArenaChunk - arenaUsed_;
  // A label that does not fit the rest of the last window starts a new one. With one window and
  // 4194000 bytes used, 304 are left, so a label of 500 bytes goes to offset 4194304.
  if (n > room) {
    const std::size_t windows = static_cast<std::size_t>((n + kArenaChunk - 1) / kArenaChunk);
    if ((chunks_.size() + windows) * kArenaChunk > kMaxArena)
      throw TreeFull(TreeFull::Reason::LabelSpace, "the tree cannot hold more label text");
    Allocation a{chunks_.size(), windows > 1            ? MappedBlock(n)
                                 : allocations_.empty() ? MappedBlock(kArenaChunk, false)
                                                        : nextBlock(2, kArenaChunk)};
    offset = chunks_.size() * kArenaChunk;
    for (std::size_t i = 0; i < windows; ++i) chunks_.push_back(a.bytes.data() + i * kArenaChunk);
    allocatedBytes_ += a.bytes.size();
    allocations_.push_back(std::move(a));
  }
  std::memcpy(chunks_[offset >> kArenaChunkBits] + (offset & (kArenaChunk - 1)), text.data(), n);
  arenaUsed_ = offset + n;
  // The block may end before its last window does, so nothing more is placed there: a label of
  // 5000000 bytes takes two windows, 8388608 bytes of offsets.
  if (n > kArenaChunk)
    arenaUsed_ = chunks_.size() * kArenaChunk;  // the big label fills its windows
  const std::uint32_t number = labelCount_;
  if ((number >> kSpanChunkBits) == spans_.size())
    spans_.push_back(nextBlock(1, sizeof(Span) << kSpanChunkBits));
  // Offset 2^32 + 5 with length 3 gives lo = 5 and hi = 1 | 3 << 8 = 769.
  reinterpret_cast<Span*>(
      spans_[number >> kSpanChunkBits].data())[number & ((1u << kSpanChunkBits) - 1)] =
      Span{static_cast<std::uint32_t>(offset),
           static_cast<std::uint32_t>((offset >> 32) & 0x3F) | static_cast<std::uint32_t>(n << 8)};
  ++labelCount_;
  return {number, 0};
}

// Only this node changes: others sharing its former label keep it, and the former bytes stay in
// the arena.
void NodeTree::setLabel(NodeId id, std::string_view text) {
  const LabelRef r = storeLabel(text);
  Node& n = node(id);
  n.label = (r.lo << 2) | (n.label & kRoleBits);
}

NodeId NodeTree::appendChild(NodeId parent, std::string_view label, Role role) {
  return appendChild(parent, storeLabel(label), role);
}

void NodeTree::addNodeChunk() {
  // The last chunk would hold the id kNoNode: it is never made.
  if (nodes_.size() + 1 >= (std::size_t{1} << (32 - kNodeChunkBits)))
    throw TreeFull(TreeFull::Reason::Nodes, "the tree cannot hold more nodes");
  if (nodes_.empty())
    nodes_.emplace_back(sizeof(Node) << kNodeChunkBits, false);
  else
    nodes_.push_back(nextBlock(0, sizeof(Node) << kNodeChunkBits));
}

// A parent without an index is left alone, as child() builds one from the whole sibling chain.
// Pushing at the end is right because link() only appends.
void NodeTree::indexChild(NodeId parent, NodeId child) {
  if (auto it = childIndex_.find(parent); it != childIndex_.end()) it->second.push_back(child);
}

void NodeTree::attachChildren(NodeId parent, const std::vector<NodeId>& detached) {
  for (NodeId c : detached) link(parent, c);
}

void NodeTree::rollback(const Mark& m) {
  count_ = m.count;
  // Rounded up, so that a partly used chunk stays: 524289 nodes keep two chunks.
  const std::size_t keep =
      (static_cast<std::size_t>(count_) + (1u << kNodeChunkBits) - 1) >> kNodeChunkBits;
  nodes_.erase(nodes_.begin() + static_cast<std::ptrdiff_t>(keep), nodes_.end());
  while (!allocations_.empty() && allocations_.back().firstWindow >= m.chunkCount) {
    allocatedBytes_ -= allocations_.back().bytes.size();
    chunks_.resize(allocations_.back().firstWindow);
    allocations_.pop_back();
  }
  arenaUsed_ = m.arenaUsed;
  labelCount_ = m.labelCount;
  const std::size_t keepSpans =
      (static_cast<std::size_t>(labelCount_) + (1u << kSpanChunkBits) - 1) >> kSpanChunkBits;
  spans_.erase(spans_.begin() + static_cast<std::ptrdiff_t>(keepSpans), spans_.end());
  leftOutTexts_.resize(m.leftOutTexts);
  skippedMembers_.resize(m.skippedMembers);
  nonElements_.resize(m.nonElements);
  // Ids from count_ on will be given out again, and a new node must not find a former one's list.
  // Older parents keep theirs, since no removed node was linked under them.
  for (auto it = childIndex_.begin(); it != childIndex_.end();)
    it = it->first >= count_ ? childIndex_.erase(it) : std::next(it);
}

NodeId NodeTree::child(NodeId parent, std::uint32_t row) const {
  const NodeId first = node(parent).firstChild;
  if (first == kNoNode) return kNoNode;
  const NodeId last = node(first).rowOrLast;
  // A lone child's rowOrLast holds its own id, not a row, hence the separate case.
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

// Goes down first, then climbs until an ancestor has a next sibling. The test against top comes
// before the sibling is read, so the walk never leaves the subtree.
NodeId NodeTree::nextPreOrder(NodeId id, NodeId top) const {
  if (node(id).firstChild != kNoNode) return node(id).firstChild;
  while (id != top && id != kNoNode) {
    if (node(id).nextSibling != kNoNode) return node(id).nextSibling;
    id = node(id).parent;
  }
  return kNoNode;
}

std::size_t NodeTree::memoryUsed() const {
  std::size_t bytes = nodes_.size() * (sizeof(Node) << kNodeChunkBits) +
                      spans_.size() * (sizeof(Span) << kSpanChunkBits) + allocatedBytes_ +
                      chunks_.capacity() * sizeof(char*);
  // The index is an estimate, with a flat 32 bytes for each entry's overhead.
  for (const auto& [k, v] : childIndex_) bytes += v.capacity() * sizeof(NodeId) + 32;
  return bytes;
}

}  // namespace osmerin
