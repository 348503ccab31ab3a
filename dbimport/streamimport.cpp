#include "streamimport.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <thread>
#include <unordered_map>

#include "columnpolicy.h"
#include "loadbounds.h"
#include "platform.h"
#include "textrules.h"

namespace osmerin {

namespace {

std::uint64_t pairKey(std::uint32_t a, std::uint32_t b) { return (std::uint64_t{a} << 32) | b; }
constexpr std::uint64_t kNever = ~std::uint64_t{0};

// A value entry held apart from the node it came from.
struct HeldEntry {
  std::uint32_t column;
  std::uint64_t record;
  bool null;
  std::string value;
};

// Opens the temporary file of rows in $TMPDIR (/tmp without it): unnamed, so that it goes
// with the process however it ends, and readable by its owner only. -1, with `error`, when
// it cannot; a TMPDIR that cannot take it is said so, not passed over for /tmp, since a user
// sets it to keep large files off a small /tmp.
int openRowsFile(std::string& dir, Reason& error) {
  dir = platform::TemporaryFolder();
  const int fd = platform::OpenTemporaryFile(dir);
  if (fd < 0) {
    const std::string why = std::strerror(errno);  // before anything else can change errno
    error = Reason(Why::RowsFileCreate, {}, {dir, why});
  }
  return fd;
}

// How the entries of the temporary file are read back: each column slot's place in the column
// list and, in the nested mode, each table part's table (kNoEntry for a part that names none).
struct ReadBack {
  const std::vector<std::uint32_t>& columnOf;
  const std::vector<std::uint32_t>* tableOfPart = nullptr;
};

// In the nested mode each record's entries begin with an entry of this column, whose value
// holds its numbers: its own, its depth, and the parts and numbers of the elements around it,
// nearest first, as far as the first that was a table's by then (the nearest table is among
// them, whatever the files go on to name).
constexpr std::uint32_t kNumbersSlot = 0xFFFFFFFEu;

// Value entries in a temporary file, under their table part: per table part a buffer in
// memory and the places of the blocks already written. One thread adds entries; another may
// follow a table part's blocks as they are written (see follow()).
class Spool {
 public:
  // `block`: the bytes of a block of the temporary file (0: the usual sizes, from 32 KiB for a
  // table part's first block to 1 MiB from its sixth on); `valueBytes`: the longest value it
  // takes (0: what an entry's length holds).
  explicit Spool(std::size_t block = 0, std::uint64_t valueBytes = 0)
      : blockBytes_(block ? block : kFirstBlock),
        growBlocks_(block == 0),
        valueBytes_(valueBytes ? std::min(valueBytes, kValueBytes) : kValueBytes) {}
  ~Spool() {
    if (fd_ >= 0) platform::CloseFile(fd_);
  }

  void add(std::size_t t, std::uint32_t column, std::uint64_t record, std::string_view value,
           bool null) {
    if (gather_ && column != kNumbersSlot) {
      if (column >= gather_->size()) gather_->resize(column + 1);
      (*gather_)[column].add(value, null);
    }
    if (t >= tables_.size()) {
      std::lock_guard<std::mutex> lock(mutex_);
      tables_.resize(t + 1, PerTable(blockBytes_));
    }
    // Refused, not cut to the length the entry can hold: the reading stops there, with the
    // file and the line. No database takes such a value anyway.
    if (value.size() > valueBytes_)
      throw ReasonError(Reason(Why::ValueTooLong, {value.size(), valueBytes_}));
    PerTable& p = tables_[t];
    const std::size_t need = kMaxHead + value.size();
    if (!p.buffer.empty() && p.buffer.size() + need > p.limit) writeBlock(p);
    if (p.buffer.empty()) p.lastRecord = 0;  // a block is read on its own
    char head[kMaxHead];
    char* q = putNumber(head, column);
    const auto step = static_cast<std::int64_t>(record - p.lastRecord);
    q = putNumber(q, (static_cast<std::uint64_t>(step) << 1) ^ static_cast<std::uint64_t>(step >> 63));
    p.lastRecord = record;
    q = putNumber(q, (std::uint64_t{value.size()} << 1) | (null ? 1 : 0));
    p.buffer.append(head, static_cast<std::size_t>(q - head));
    p.buffer.append(value);
  }

  // Gives `visitor` every entry of table part `t`, in order, until it wants no more; the
  // entries stay in the spool. `columnOf` turns a column's slot into its list position.
  // Nothing is added meanwhile. Returns why the rest could not be given, empty when nothing
  // went wrong.
  Reason visit(std::size_t t, const ReadBack& columnOf, EntryVisitor& visitor) {
    if (t >= tables_.size()) return {};
    const PerTable& p = tables_[t];
    if (p.givenAway)  // the reading has to run again (see read()): never read the gaps
      throw ReasonError(Reason(Why::RowsGone));
    for (std::size_t i = 0; i < p.blocks.size(); ++i) {
      if (i) visitor.textsExpire();  // the block buffer is filled again
      if (Reason error = readBlock(p.blocks[i]); !error.empty()) return error;
      if (entries(block_, columnOf, visitor) != Entries::All) return {};
    }
    entries(p.buffer, columnOf, visitor);
    return {};
  }

  // The end of the adding, and whether what follow() gave stands.
  void close(bool stands) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      closed_ = true;
      stands_ = stands;
    }
    changed_.notify_all();
  }

  // While another thread adds entries: gives `visitor` the entries of table part `t` as their
  // blocks are written, and once the adding is closed and what was given stands, the rest.
  // `columnOf` knows the slots there were when it was made. Failed when an entry has a slot
  // it does not know, the temporary file cannot be read, or what was given does not stand.
  enum class Followed { All, Stopped, Failed };
  Followed follow(std::size_t t, const ReadBack& columnOf, EntryVisitor& visitor) {
    std::size_t i = 0;  // the next block of part t
    // The texts of the block before go once block_ takes the next one: the visitor copies
    // what it still needs first.
    auto expire = [&]() {
      if (i) visitor.textsExpire();
    };
    auto followed = [](Entries e) {
      return e == Entries::All       ? Followed::All
             : e == Entries::Stopped ? Followed::Stopped
                                     : Followed::Failed;
    };
    auto take = [&]() {
      ++i;
      return followed(entries(block_, columnOf, visitor));
    };
    for (;;) {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [&] {
        return closed_ || !handed_.empty() || (t < tables_.size() && tables_[t].blocks.size() > i);
      });
      if (writeFailed_) return Followed::Failed;
      if (t < tables_.size() && tables_[t].blocks.size() > i && !tables_[t].blocks[i].handed &&
          handed_.size() < kHandedAtMost / 2) {
        // Part t's next block is in the file already (written while this thread was behind):
        // read it back, unless so many wait that the reading would soon write them itself.
        const Block b = tables_[t].blocks[i];
        lock.unlock();
        expire();
        if (!readBlock(b).empty()) return Followed::Failed;
        if (const Followed f = take(); f != Followed::All) return f;
      } else if (!handed_.empty()) {
        // Written here, off the reading's thread; part t's next block is taken as it is.
        Handed h = std::move(handed_.front());
        handed_.pop_front();
        if (h.part != t || h.index != i) {
          if (!written(h, lock)) return Followed::Failed;
          continue;
        }
        // The next block of part t goes straight to the import and is not kept: an import
        // that is undone reads the files again instead.
        tables_[t].givenAway = true;
        givenAwayBytes_ += h.bytes.size();
        lock.unlock();
        expire();
        block_.swap(h.bytes);
        if (const Followed f = take(); f != Followed::All) return f;
      } else {
        if (!stands_) return Followed::Failed;
        break;
      }
    }
    // Closed: nothing is added any more.
    if (t >= tables_.size()) return Followed::All;
    return followed(entries(tables_[t].buffer, columnOf, visitor));
  }

  // While set, each value added is gathered into `values`, by its column slot (on the
  // adding thread).
  void gatherValues(std::vector<ColumnValues>* values) { gather_ = values; }

  // From now on full blocks are handed to the thread that follows, which writes them, instead
  // of being written by the reading (unless many wait already).
  void handOver() { handOver_ = true; }
  // Until `ready()` holds, writes the blocks handed over, as follow() would: the thread that
  // is to follow writes them while it waits to begin. Call wake() once ready() holds.
  void writeHandedUntil(const std::function<bool()>& ready) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      changed_.wait(lock, [&] { return ready() || !handed_.empty(); });
      if (ready()) return;
      Handed h = std::move(handed_.front());
      handed_.pop_front();
      if (!written(h, lock)) return;
    }
  }
  void wake() {
    { std::lock_guard<std::mutex> lock(mutex_); }
    changed_.notify_all();
  }
  // Whether follow() took blocks that were never written: visit() cannot give that part.
  bool gaveAway() const {
    for (const PerTable& p : tables_)
      if (p.givenAway) return true;
    return false;
  }
  // Why the file could not be made or written, once that happened.
  Reason writeError() {
    std::lock_guard<std::mutex> lock(mutex_);
    return writeError_;
  }
  // Writes what was handed over and not written yet; false when it cannot.
  bool writeHanded() {
    std::unique_lock<std::mutex> lock(mutex_);
    handOver_ = false;
    while (!handed_.empty() && !writeFailed_) {
      Handed h = std::move(handed_.front());
      handed_.pop_front();
      written(h, lock);
    }
    return !writeFailed_;
  }

 private:
  // An entry: its column slot, the step from the record of the entry before it in its block
  // (signed, folded to a number: entries of records nested in records go back), its length and
  // whether it is null (length * 2 + null), each a number of 7 bits a byte, least first; then
  // the value's bytes. Most entries take three bytes besides their value.
  static constexpr std::size_t kMaxHead = 5 + 10 + 5;
  static char* putNumber(char* q, std::uint64_t v) {
    while (v >= 0x80) {
      *q++ = static_cast<char>(v | 0x80);
      v >>= 7;
    }
    *q++ = static_cast<char>(v);
    return q;
  }
  static std::uint64_t takeNumber(const char*& q) {
    std::uint64_t v = 0;
    for (int shift = 0;; shift += 7) {
      const auto b = static_cast<unsigned char>(*q++);
      v |= std::uint64_t{b & 0x7Fu} << shift;
      if (b < 0x80) return v;
    }
  }
  // A table part's blocks grow to kLastBlock: the blocks of a large table cost few hand-overs
  // (each wakes the thread that writes or follows them), those of many small ones little memory.
  static constexpr std::size_t kFirstBlock = std::size_t{32} << 10;
  static constexpr std::size_t kLastBlock = std::size_t{1} << 20;
  static constexpr std::uint64_t kValueBytes = 0xFFFFFFFFu;
  const std::size_t blockBytes_;
  const bool growBlocks_;
  // What the tables' blocks have grown by altogether, at most kGrowthBudget.
  static constexpr std::size_t kGrowthBudget = std::size_t{32} << 20;
  std::size_t grownBytes_ = 0;
  const std::uint64_t valueBytes_;
  struct Block {
    std::uint64_t offset;
    std::size_t size;
    bool handed = false;  // waits among the handed blocks, not written yet
  };
  struct PerTable {
    explicit PerTable(std::size_t limit = 0) : limit(limit) {}
    std::string buffer;
    std::size_t limit;  // the bytes of its next block
    std::uint64_t lastRecord = 0;  // of the entry last added to the buffer
    std::vector<Block> blocks;
    bool givenAway = false;  // some of its blocks went to follow() without being written
  };
  enum class Entries { All, Stopped, UnknownSlot };

  static Entries entries(const std::string& bytes, const ReadBack& back, EntryVisitor& visitor) {
    std::uint64_t record = 0;
    for (const char *q = bytes.data(), *end = q + bytes.size(); q < end;) {
      const auto column = static_cast<std::uint32_t>(takeNumber(q));
      const std::uint64_t step = takeNumber(q);
      record += (step >> 1) ^ (0 - (step & 1));
      const std::uint64_t sized = takeNumber(q);
      const bool null = (sized & 1) != 0;
      const std::string_view value(q, static_cast<std::size_t>(sized >> 1));
      q += value.size();
      if (column == kNumbersSlot) {
        if (back.tableOfPart) giveNumbers(record, value, *back.tableOfPart, visitor);
        continue;
      }
      if (column >= back.columnOf.size()) return Entries::UnknownSlot;
      if (!visitor.take(back.columnOf[column], record, value, null)) return Entries::Stopped;
    }
    return Entries::All;
  }
  static void giveNumbers(std::uint64_t record, std::string_view v,
                          const std::vector<std::uint32_t>& tableOfPart, EntryVisitor& visitor) {
    RecordNumbers n;
    std::uint32_t depth = 0, around = 0;
    std::memcpy(&n.number, v.data(), 8);
    std::memcpy(&depth, v.data() + 8, 4);
    std::memcpy(&around, v.data() + 12, 4);
    struct Element {
      std::uint32_t part;
      std::uint64_t number;
    };
    std::vector<Element> elements(around);
    for (std::uint32_t i = 0; i < around; ++i) {
      std::memcpy(&elements[i].part, v.data() + 16 + 12 * i, 4);
      std::memcpy(&elements[i].number, v.data() + 20 + 12 * i, 8);
    }
    std::size_t at = 0;
    n.parentTable = NearestTable(elements, [&](const Element& e) {
      return e.part < tableOfPart.size() ? tableOfPart[e.part] : kNoEntry;
    }, &at);
    if (n.parentTable != kNoEntry) n.parentNumber = elements[at].number;
    visitor.numbers(record, depth, n);
  }
  struct Handed;
  // Writes a block taken from the handed ones (`lock` held, and held again on return) and
  // marks it written; false, from then on for every caller, when it cannot be written.
  bool written(const Handed& h, std::unique_lock<std::mutex>& lock) {
    if (writeFailed_) return false;
    lock.unlock();
    Reason error = writeAt(h.offset, h.bytes);
    lock.lock();
    if (error.empty()) {
      tables_[h.part].blocks[h.index].handed = false;
      return true;
    }
    writeFailed_ = true;
    writeError_ = std::move(error);
    return false;
  }
  // Reads a block back into block_; why it could not, or empty.
  Reason readBlock(const Block& b) {
    block_.resize(b.size);
    for (std::size_t done = 0; done < b.size;) {
      const long n = platform::ReadAt(fd_, block_.data() + done, b.size - done, b.offset + done);
      if (n <= 0) {
        const std::string why = std::strerror(errno);
        return n == 0 ? Reason(Why::RowsFileEndsEarly, {}, {dir_})
                      : Reason(Why::RowsFileReadBack, {}, {dir_, why});
      }
      done += static_cast<std::size_t>(n);
    }
    return {};
  }
  Reason writeAt(std::uint64_t offset, const std::string& bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
      const long n = platform::WriteAt(fd_, bytes.data() + done, bytes.size() - done, offset + done);
      if (n <= 0) {
        const std::string why = std::strerror(n == 0 ? ENOSPC : errno);
        return Reason(Why::RowsFileWrite, {}, {dir_, why});
      }
      done += static_cast<std::size_t>(n);
    }
    return {};
  }
  void writeBlock(PerTable& p) {
    if (fd_ < 0) {
      std::string dir;
      Reason error;
      const int fd = openRowsFile(dir, error);
      if (fd < 0) throw ReasonError(std::move(error));
      const MachineBound bound = RowsFileBound(dir);
      std::lock_guard<std::mutex> lock(mutex_);
      fd_ = fd;
      dir_ = std::move(dir);
      bound_ = bound;
    }
    const std::size_t part = static_cast<std::size_t>(&p - tables_.data());
    std::uint64_t offset;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // A file that would fill the disk is refused before it does, with the bound it met, on
      // the reading's thread, so that the reading stops there. Blocks that went straight to an
      // import begun while reading leave holes, which take no room.
      if (end_ - givenAwayBytes_ + p.buffer.size() > bound_.bytes)
        throw ReasonError(
            bound_.fromEnvironment
                ? Reason(Why::RowsFileBound, {bound_.bytes}, {dir_, bound_.variable})
                : Reason(Why::RowsFileBoundOfDisk, {bound_.bytes, bound_.basis},
                         {dir_, bound_.variable}));
      offset = end_;
      end_ += p.buffer.size();
      // Past the budget (many large tables read side by side) blocks stop growing.
      if (growBlocks_ && p.limit < kLastBlock && grownBytes_ + p.limit <= kGrowthBudget) {
        grownBytes_ += p.limit;
        p.limit *= 2;
      }
      if (handOver_ && handed_.size() < kHandedAtMost) {
        // A block is listed once its bytes can be had: from the list of handed blocks until
        // the following thread has written it.
        p.blocks.push_back({offset, p.buffer.size(), true});
        handed_.push_back({part, p.blocks.size() - 1, offset, std::move(p.buffer)});
        p.buffer = std::string();
        p.buffer.reserve(p.limit);
        changed_.notify_all();
        return;
      }
    }
    if (Reason error = writeAt(offset, p.buffer); !error.empty())
      throw ReasonError(std::move(error));
    {
      std::lock_guard<std::mutex> lock(mutex_);
      p.blocks.push_back({offset, p.buffer.size()});
    }
    changed_.notify_all();
    p.buffer.clear();
  }

  std::vector<PerTable> tables_;
  std::vector<ColumnValues>* gather_ = nullptr;
  int fd_ = -1;
  std::string dir_;  // where the file is
  std::uint64_t end_ = 0;  // the file's size
  std::string block_;      // a block read back
  // The bytes the file may take there, and those of blocks that went to follow() unwritten,
  // which left holes.
  MachineBound bound_;
  std::uint64_t givenAwayBytes_ = 0;
  // Guards the blocks and the list of table parts against a thread that follows them.
  std::mutex mutex_;
  std::condition_variable changed_;
  bool closed_ = false, stands_ = false;
  // Full blocks the reading handed over, for the following thread to write, in order.
  struct Handed {
    std::size_t part, index;  // the block's part and its place among the part's blocks
    std::uint64_t offset;
    std::string bytes;
  };
  static constexpr std::size_t kHandedAtMost = 16;  // 16 MiB waiting at most
  bool handOver_ = false;
  bool writeFailed_ = false;  // a handed block could not be written
  Reason writeError_;         // and why
  std::deque<Handed> handed_;
};

// What the reading finds, node by node as they end. Table names and column keys get the
// pre-order place of their first node: nodes end in another order than they start, so each
// keeps the text of its earliest node. Value entries go to the spool under their table part
// in pre-order: a column node's entry is known at its end, after the entries of its
// descendants, so while a node that may turn out a column under table part K is open, the
// entries under K from inside it are held back, and follow its own. Only records nested in a
// record named alike (a P inside a P) make anything wait.
//
// In the nested mode every element gets its number as it starts (numbers count by name, in
// pre-order), and a record's first entry is preceded by an entry of its numbers (see
// kNumbersSlot), which goes wherever that entry goes.
class Reading final : public NodeObserver {
 public:
  Reading(Spool& spool, bool nested) : spool_(spool), nested_(nested) {}

  void value(const StreamNode& node, const StreamNode*) override {
    childOpened(node);  // a value is no entry and holds none: no frame
    if (++ended_ == hookAt_) hook_();
  }

  void opened(const StreamNode& node, const StreamNode* parent) override {
    childOpened(node);
    if (node.role == Role::Value) return;
    std::uint32_t k = kNoEntry;
    if (parent) k = partOf(*parent);
    if (depth_ == frames_.size()) frames_.emplace_back();
    Frame& f = frames_[depth_++];
    f.part = k;
    f.held.clear();
    f.hasChild = f.firstIsValue = false;
    f.laterValues = 0;
    if (k != kNoEntry) open_[k].push_back(depth_ - 1);
    if (nested_) {
      // Only elements are counted; the others hold nothing, so no record sits in them.
      f.ownPart = kNoEntry;
      f.number = 0;
      f.numbered = false;
      if (node.element) {
        f.ownPart = partOf(node);
        if (numberOfPart_.size() <= f.ownPart) numberOfPart_.resize(f.ownPart + 1, 0);
        f.number = ++numberOfPart_[f.ownPart];
      }
    }
  }

  // Which of its parent's children the node is: a value that is not the first one is no
  // entry's value, and the first one only when the parent turns out a column.
  void childOpened(const StreamNode& node) {
    if (depth_ == 0) return;
    Frame& up = frames_[depth_ - 1];
    if (!up.hasChild) {
      up.hasChild = true;
      up.firstIsValue = node.role == Role::Value;
      up.firstOrder = node.order;
    } else if (node.role == Role::Value && up.laterValues++ == 0) {
      up.laterOrder = node.order;
    }
  }

  void leftOutText(const StreamNode& element, const StreamNode* parent,
                   TextLeftOut why) override {
    // They come in the order of the file: the order of meeting them is theirs.
    (why == TextLeftOut::DoubleSlash ? slashTexts_
     : why == TextLeftOut::Cdata     ? cdataTexts_
                                     : externalEntities_)
        .add(element, parent, 1, textsMet_++);
  }
  void skippedMember(const SkippedMember& member) override {
    if (leftOut_.membersSkipped++ < kPlacesKept) leftOut_.skippedMembers.push_back(member);
  }

  // `hook` is called once, when `nodes` nodes have ended.
  void callAt(std::uint64_t nodes, std::function<void()> hook) {
    hookAt_ = nodes;
    hook_ = std::move(hook);
  }

  void finished(const StreamNode& node, const StreamNode* parent,
                const std::string* firstChild) override {
    if (node.role != Role::Value) end(node, parent, firstChild);
    if (++ended_ == hookAt_) hook_();
  }

 private:
  void end(const StreamNode& node, const StreamNode* parent, const std::string* firstChild) {
    Frame& f = frames_[--depth_];
    const NodeYield yield = HarvestRule(node.role, parent != nullptr);
    if (f.hasChild && (f.laterValues > 0 || f.firstIsValue)) {
      const bool firstTaken = ValueTaken(node.role, parent != nullptr, true);
      const std::size_t passed = f.laterValues + (f.firstIsValue && !firstTaken ? 1 : 0);
      if (passed > 0)
        passedOver_.add(node, parent, passed,
                        f.firstIsValue && !firstTaken ? f.firstOrder : f.laterOrder);
    }
    if (yield == NodeYield::TableName) {
      Part& t = parts_[partOf(node)];
      if (node.order < t.tableFirst) {
        t.tableFirst = node.order;
        t.tableName = TableName(node.label);
      }
    }
    const std::uint32_t k = f.part;
    if (k == kNoEntry) return;  // a value, or a node at the top level: no entry
    open_[k].pop_back();
    std::vector<HeldEntry>* into = open_[k].empty() ? nullptr : &frames_[open_[k].back()].held;
    if (yield == NodeYield::ValueEntry) {
      const std::uint32_t c = columnSlot(node, *parent, k);
      const std::string_view value =
          firstChild ? std::string_view(*firstChild) : std::string_view();
      if (nested_ && !frames_[depth_ - 1].numbered) numbersOf(k, parent->order, into);
      if (into)
        into->push_back({c, parent->order, firstChild == nullptr, std::string(value)});
      else
        spool_.add(k, c, parent->order, value, firstChild == nullptr);
    }
    if (!f.held.empty()) {
      if (into) {
        for (HeldEntry& e : f.held) into->push_back(std::move(e));
      } else {
        for (const HeldEntry& e : f.held) spool_.add(k, e.column, e.record, e.value, e.null);
      }
      f.held.clear();
    }
  }

 public:
  // Fills the lists in order of first appearance. `entriesOf` gets each column's number of
  // entries, `columnOfSlot` the list position of each column as the spool numbers it, and
  // `partOfTable` each table's part in the spool.
  void finish(TableList& tables, ColumnList& columns, std::vector<std::size_t>& entriesOf,
              std::vector<std::uint32_t>& columnOfSlot,
              std::vector<std::uint32_t>& partOfTable) const {
    tables.clear();
    columns.clear();
    std::vector<std::uint32_t> order;
    for (std::uint32_t i = 0; i < parts_.size(); ++i)
      if (parts_[i].tableFirst != kNever) order.push_back(i);
    std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
      return parts_[a].tableFirst < parts_[b].tableFirst;
    });
    partOfTable = order;
    for (std::uint32_t i : order) tables.insert(foldKey(parts_[i].tableName), parts_[i].tableName);
    order.resize(columns_.size());
    for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
      return columns_[a].first < columns_[b].first;
    });
    entriesOf.clear();
    columnOfSlot.assign(columns_.size(), kNoEntry);
    for (std::uint32_t i : order) {
      columnOfSlot[i] = columns.insert(ColumnListKey(columns_[i].key), columns_[i].key);
      entriesOf.push_back(columns_[i].entries);
    }
    AssignTables(tables, columns);
  }
  // The nested mode's links: each part's table (kNoEntry for a part that names none), and
  // each table's parent tables.
  void links(const std::vector<std::uint32_t>& partOfTable, std::vector<std::uint32_t>& tableOfPart,
             ParentTables& parents) const {
    tableOfPart.assign(parts_.size(), kNoEntry);
    for (std::uint32_t t = 0; t < partOfTable.size(); ++t) tableOfPart[partOfTable[t]] = t;
    parents.assign(partOfTable.size(), {});
    for (std::uint32_t t = 0; t < partOfTable.size(); ++t) {
      if (partOfTable[t] >= chainsOf_.size()) continue;
      for (const std::vector<std::uint32_t>& chain : chainsOf_[partOfTable[t]]) {
        const std::uint32_t p = NearestTable(chain, [&](std::uint32_t part) {
          return part < tableOfPart.size() ? tableOfPart[part] : kNoEntry;
        });
        if (p != kNoEntry) AddParentTable(parents, t, p);
      }
    }
  }
  // What the files hold that no value entry carries (as a harvest of their tree finds it).
  LeftOut leftOut() const {
    LeftOut out = leftOut_;
    slashTexts_.give(out.slashTexts);
    cdataTexts_.give(out.cdataTexts);
    externalEntities_.give(out.externalEntities);
    passedOver_.give(out.passedOver);
    return out;
  }

 private:
  // Values left out, counted by the places they are in; the places come in another order
  // than the values' (a node ends after its children), so each keeps the order of its first
  // value, and the first few by that order are named at the end. Places are held per pair of
  // names: as many as the files name.
  class Places {
   public:
    void add(const StreamNode& element, const StreamNode* parent, std::size_t n,
             std::uint64_t order) {
      count_ += n;
      const std::string_view parentLabel = parent ? parent->label : std::string_view();
      auto text = [&] { return PlaceOf(parent ? &parentLabel : nullptr, element.label); };
      const bool named = element.name != kNoName && (!parent || parent->name != kNoName);
      std::size_t& at =
          named ? ofPair_.try_emplace(pairKey(parent ? parent->name : kNoName, element.name),
                                      kNone)
                      .first->second
                : ofText_.try_emplace(text(), kNone).first->second;
      if (at == kNone) {
        at = places_.size();
        places_.push_back({text(), order});
      } else if (order < places_[at].first) {
        places_[at].first = order;
      }
    }
    void give(LeftOutValues& out) const {
      out.count = count_;
      std::vector<const Place*> byOrder;
      for (const Place& p : places_) byOrder.push_back(&p);
      std::sort(byOrder.begin(), byOrder.end(),
                [](const Place* a, const Place* b) { return a->first < b->first; });
      for (const Place* p : byOrder) {
        if (out.full()) break;
        out.name(p->text);
      }
    }

   private:
    struct Place {
      std::string text;
      std::uint64_t first;
    };
    std::size_t count_ = 0;
    std::vector<Place> places_;
    std::unordered_map<std::uint64_t, std::size_t> ofPair_;
    std::unordered_map<std::string, std::size_t> ofText_;  // for nodes without a name number
    static constexpr std::size_t kNone = ~std::size_t{0};
  };
  Places slashTexts_, cdataTexts_, externalEntities_, passedOver_;
  std::uint64_t textsMet_ = 0;
  LeftOut leftOut_;  // the skipped members

  // The entry of the numbers of the record whose frame is the innermost open one, in part `k`,
  // put where its first entry goes (`into`, or the spool).
  void numbersOf(std::uint32_t k, std::uint64_t record, std::vector<HeldEntry>* into) {
    Frame& r = frames_[depth_ - 1];
    r.numbered = true;
    std::string& v = numbersScratch_;
    v.assign(16, '\0');
    const auto depth = static_cast<std::uint32_t>(depth_);
    std::memcpy(v.data(), &r.number, 8);
    std::memcpy(v.data() + 8, &depth, 4);
    std::vector<std::uint32_t>& chain = chainScratch_;
    chain.clear();
    for (std::size_t i = depth_ - 1; i-- > 0;) {
      const Frame& a = frames_[i];
      chain.push_back(a.ownPart);
      char element[12];
      std::memcpy(element, &a.ownPart, 4);
      std::memcpy(element + 4, &a.number, 8);
      v.append(element, 12);
      if (parts_[a.ownPart].tableFirst != kNever) break;  // the nearest table is among these
    }
    const auto around = static_cast<std::uint32_t>(chain.size());
    std::memcpy(v.data() + 12, &around, 4);
    if (chainsOf_.size() <= k) {
      chainsOf_.resize(k + 1);
      lastChainOf_.resize(k + 1);
    }
    // Records of one part nearly always sit in the same elements: met before, no lookup.
    if (lastChainOf_[k] != chain) {
      chainsOf_[k].insert(chain);
      lastChainOf_[k] = chain;
    }
    if (into)
      into->push_back({kNumbersSlot, record, false, v});
    else
      spool_.add(k, kNumbersSlot, record, v, false);
  }

 public:
  // Per table part, the parts of the elements around its records as their numbers' entries
  // name them (see numbersOf).
  const std::vector<std::set<std::vector<std::uint32_t>>>& chains() const { return chainsOf_; }

 private:
  bool nested_;
  std::vector<std::uint64_t> numberOfPart_;  // nodes numbered so far, per part
  std::vector<std::set<std::vector<std::uint32_t>>> chainsOf_;
  std::vector<std::vector<std::uint32_t>> lastChainOf_;  // per part, the chain met last
  std::vector<std::uint32_t> chainScratch_;
  std::string numbersScratch_;

  // A table part: the labels that name one table, case folded.
  struct Part {
    std::uint64_t tableFirst = kNever;  // the first table node so named, in pre-order
    std::string tableName;
  };
  struct ColumnSlot {
    std::uint64_t first = kNever;
    ColumnKey key;
    std::size_t entries = 0;
  };
  struct Frame {
    std::uint32_t part = kNoEntry;  // the part the node's entry would go under, if it has one
    std::vector<HeldEntry> held;    // entries under that part from inside it, in pre-order
    bool hasChild = false, firstIsValue = false;
    std::uint64_t firstOrder = 0;  // of the first child
    std::size_t laterValues = 0;   // values after the first child
    std::uint64_t laterOrder = 0;  // of the first of them
    // The nested mode: the node's own part and number, and whether the entry of its numbers
    // is made.
    std::uint32_t ownPart = kNoEntry;
    std::uint64_t number = 0;
    bool numbered = false;
  };

  std::uint32_t partOf(const StreamNode& node) {
    if (node.name != kNoName && node.name < partOfName_.size() &&
        partOfName_[node.name] != kNoEntry)
      return partOfName_[node.name];
    auto [it, inserted] =
        partOfKey_.try_emplace(foldKey(TableName(node.label)), std::uint32_t(parts_.size()));
    if (inserted) {
      parts_.emplace_back();
      open_.emplace_back();
    }
    if (node.name != kNoName) {
      if (node.name >= partOfName_.size()) partOfName_.resize(node.name + 1, kNoEntry);
      partOfName_[node.name] = it->second;
    }
    return it->second;
  }
  std::uint32_t columnSlot(const StreamNode& node, const StreamNode& parent, std::uint32_t) {
    const bool named = node.name != kNoName && parent.name != kNoName;
    const std::uint64_t pk = pairKey(parent.name, node.name);
    std::uint32_t slot = kNoEntry;
    // A record's fields come in the same few pairs of names again and again: a small table
    // keyed by the pair answers most before the hash map is asked.
    NameCache& cached = nameCache_[(pk * 0x9E3779B97F4A7C15ull) >> 56];
    if (named && cached.key == pk) {
      slot = cached.slot;
    } else if (named) {
      auto it = columnOfNames_.find(pk);
      if (it != columnOfNames_.end()) {
        slot = it->second;
        cached = {pk, slot};
      }
    }
    if (slot == kNoEntry) {
      auto [it, inserted] = columnOfKey_.try_emplace(
          ColumnListKey(MakeColumnKey(parent.label, node.label)), std::uint32_t(columns_.size()));
      if (inserted) columns_.emplace_back();
      slot = it->second;
      if (named) columnOfNames_.emplace(pk, slot);
    }
    ColumnSlot& c = columns_[slot];
    ++c.entries;
    if (node.order < c.first) {
      c.first = node.order;
      c.key = MakeColumnKey(parent.label, node.label);
    }
    return slot;
  }

  Spool& spool_;
  std::uint64_t ended_ = 0, hookAt_ = 0;
  std::function<void()> hook_;
  std::vector<Part> parts_;
  std::vector<std::vector<std::size_t>> open_;  // per part: depths of its open nodes
  std::vector<ColumnSlot> columns_;
  std::vector<Frame> frames_;  // per open node; slots are reused
  std::size_t depth_ = 0;
  std::vector<std::uint32_t> partOfName_;
  std::unordered_map<std::string, std::uint32_t> partOfKey_;
  std::unordered_map<std::uint64_t, std::uint32_t> columnOfNames_;
  struct NameCache {
    std::uint64_t key = ~std::uint64_t{0};  // no pair of names: kNoName is never paired here
    std::uint32_t slot = kNoEntry;
  };
  NameCache nameCache_[256];
  std::unordered_map<std::string, std::uint32_t> columnOfKey_;
};

}  // namespace

// The lists a reading gives, at its end or as they stand part way.
struct ReadLists {
  TableList tables;
  ColumnList columns;
  std::vector<std::size_t> entriesOf;
  std::vector<std::uint32_t> columnOfSlot, partOfTable;
  // The nested mode's (see Reading::links), and `parents` is null without it.
  std::vector<std::uint32_t> tableOfPart;
  ParentTables parentTables;
  const ParentTables* parents() const { return nested ? &parentTables : nullptr; }
  bool nested = false;
  ReadBack readBack() const { return {columnOfSlot, nested ? &tableOfPart : nullptr}; }
  // As they stand part way under the typed policy: the values so far, by column slot.
  std::vector<ColumnValues> valuesSoFar;
};

namespace {


// Fills `l` from what `reading` found so far.
void finishLists(const Reading& reading, bool nested, ReadLists& l) {
  reading.finish(l.tables, l.columns, l.entriesOf, l.columnOfSlot, l.partOfTable);
  l.nested = nested;
  if (nested) reading.links(l.partOfTable, l.tableOfPart, l.parentTables);
}

// Whether the first table of `guess` is sent exactly as by `final`: the same table part and
// name, the same columns in the same order, each column slot under the same name, and in the
// nested mode the same linked tables, each record of it linked as by `final`.
bool firstTableAgrees(const ReadLists& guess, const ReadLists& final, const Reading& reading) {
  if (final.nested && !guess.tables.empty() && !final.tables.empty() &&
      guess.partOfTable[0] == final.partOfTable[0]) {
    auto linkedName = [](const ReadLists& l, std::uint32_t part) -> std::string {
      const std::uint32_t t = part < l.tableOfPart.size() ? l.tableOfPart[part] : kNoEntry;
      return t == kNoEntry ? std::string() : l.tables[t];
    };
    const std::uint32_t first = final.partOfTable[0];
    if (first < reading.chains().size())
      for (const std::vector<std::uint32_t>& chain : reading.chains()[first]) {
        auto nearest = [&](const ReadLists& l) {
          for (std::uint32_t part : chain)
            if (std::string name = linkedName(l, part); !name.empty()) return name;
          return std::string();
        };
        if (nearest(guess) != nearest(final)) return false;
      }
    auto parentNames = [](const ReadLists& l) {
      std::vector<std::string> names;
      if (!l.parentTables.empty())
        for (std::uint32_t p : l.parentTables[0]) names.push_back(l.tables[p]);
      return names;
    };
    if (parentNames(guess) != parentNames(final)) return false;
  }
  if (guess.tables.empty() || final.tables.empty() ||
      guess.partOfTable[0] != final.partOfTable[0] || guess.tables[0] != final.tables[0])
    return false;
  auto namesOfFirst = [](const ColumnList& columns) {
    std::vector<std::string_view> names;
    for (const ColumnKey& c : columns)
      if (c.tableIndex == 0) names.push_back(c.column);
    return names;
  };
  if (namesOfFirst(guess.columns) != namesOfFirst(final.columns)) return false;
  for (std::size_t slot = 0; slot < guess.columnOfSlot.size(); ++slot) {
    const ColumnKey& g = guess.columns[guess.columnOfSlot[slot]];
    const ColumnKey& f = final.columns[final.columnOfSlot[slot]];
    if ((g.tableIndex == 0) != (f.tableIndex == 0)) return false;
    if (g.tableIndex == 0 && g.column != f.column) return false;
  }
  return true;
}

// Reads the files, in order, into `reading`; `read(bytes)` hears now and then how many bytes
// of all files have been read.
bool readAll(const std::vector<std::string>& files, const StreamImportOptions& options,
             Reading& reading, const std::function<void(std::uint64_t)>& read, LoadError& error) {
  StreamContext context;
  std::uint64_t before = 0;  // bytes of the files already read
  for (const std::string& f : files) {
    LoadOptions lo;
    static_cast<LoadModes&>(lo) = options;
    lo.cancel = options.cancel;
    lo.threads = options.threads;
    lo.partBytes = options.partBytes;
    std::uint64_t size = 0;
    if (options.progress || read)
      lo.progress = [&](std::uint64_t done, std::uint64_t total) {
        size = total;
        if (options.progress) options.progress(f, done, total);
        if (read) read(before + done);
      };
    if (!ParseXMLStream(f, context, reading, lo, error)) return false;
    before += size;
  }
  return true;
}

// No entries: for the code page check of a sink that needs none.
class NoEntries : public ValueEntries {
 public:
  Reason visit(std::size_t, EntryVisitor&) override { return {}; }
};

// The bytes the files hold; none for standard input or another stream, whose size is not
// known before it is read.
std::optional<std::uint64_t> inputBytes(const std::vector<std::string>& files) {
  std::uint64_t bytes = 0;
  for (const std::string& f : files) {
    const std::optional<std::uint64_t> size =
        f == kStandardInput ? std::nullopt : platform::RegularFileSize(f);
    if (!size) return std::nullopt;
    bytes += *size;
  }
  return bytes;
}

// Files this small are read and written on one thread: a second one would cost more than the
// writing it takes over.
constexpr std::uint64_t kSmallInputBytes = 1u << 20;

}  // namespace

struct ReadState {
  ReadLists lists;
  LeftOut leftOut;
  std::unique_ptr<Spool> spool;
};

StreamReading::StreamReading() : state_(std::make_unique<ReadState>()) {}
StreamReading::~StreamReading() = default;
const TableList& StreamReading::tables() const { return state_->lists.tables; }
const ColumnList& StreamReading::columns() const { return state_->lists.columns; }

namespace {

// The first table's entries, followed in the spool while the reading puts them there. A
// failure here is no failure of the import: it is undone and runs again.
class FollowingEntries : public ValueEntries {
 public:
  FollowingEntries(Spool& spool, const ReadLists& g) : spool_(spool), g_(g) {}
  Reason visit(std::size_t, EntryVisitor& visitor) override {
    result = spool_.follow(g_.partOfTable[0], g_.readBack(), visitor);
    return {};
  }
  Spool::Followed result = Spool::Followed::Failed;

 private:
  Spool& spool_;
  const ReadLists& g_;
};

// Table t's entries, waiting in the spool under its table part.
class SpoolEntries : public ValueEntries {
 public:
  explicit SpoolEntries(const ReadState& read) : read_(read) {}
  Reason visit(std::size_t t, EntryVisitor& visitor) override {
    if (!read_.spool) return {};
    return read_.spool->visit(read_.lists.partOfTable[t], read_.lists.readBack(), visitor);
  }

 private:
  const ReadState& read_;
};

// The first table of `g` as the table loop will tell it to the target: its number columns
// (held in `numberNames`) in the nested mode, then its own.
std::vector<TargetColumn> firstTableColumns(const ReadLists& g, std::vector<std::string>& numberNames) {
  numberNames.clear();
  if (g.nested) {
    numberNames.emplace_back(kRowNumberColumn);
    if (!g.parentTables.empty())
      for (std::uint32_t p : g.parentTables[0]) numberNames.push_back(ParentNumberColumn(g.tables[p]));
  }
  std::vector<TargetColumn> columns;
  for (const std::string& n : numberNames) columns.push_back({n, ColumnTypeOf(n)});
  for (const ColumnKey& c : g.columns)
    if (c.tableIndex == 0) columns.push_back({c.column, ColumnTypeOf(c.column)});
  return columns;
}

// The values so far of the first table's columns, in list order; none when none were gathered.
std::vector<ColumnValues> firstTableValues(const ReadLists& g) {
  std::vector<ColumnValues> values;
  if (g.valuesSoFar.empty()) return values;
  std::vector<const ColumnValues*> byPlace(g.columns.size(), nullptr);
  for (std::size_t slot = 0; slot < g.columnOfSlot.size() && slot < g.valuesSoFar.size(); ++slot)
    if (g.columnOfSlot[slot] < byPlace.size()) byPlace[g.columnOfSlot[slot]] = &g.valuesSoFar[slot];
  const ColumnValues none;
  for (std::size_t c = 0; c < g.columns.size(); ++c)
    if (g.columns[c].tableIndex == 0) values.push_back(byPlace[c] ? *byPlace[c] : none);
  return values;
}

bool readsStandardInput(const std::vector<std::string>& files) {
  return std::find(files.begin(), files.end(), kStandardInput) != files.end();
}

// What the reading's thread tells the importing one, under `mutex`.
struct ReadingSignals {
  std::mutex mutex;
  bool guessed = false;  // the lists as they stand part way are in `guess`
  bool done = false;     // the reading has ended
  ReadLists guess;
};

}  // namespace

// The import's own state: what it was asked, and the table loop of an import begun while the
// files were read, with the lists that loop went by (its own copy, as the reading's go on).
struct StreamImport::State {
  State(ImportTarget& t, const ImportOptions& o, const std::atomic<bool>* c)
      : target(t), options(o), cancel(c) {}
  ImportTarget& target;
  const ImportOptions options;
  const std::atomic<bool>* cancel;
  ReadLists begunBy;
  std::unique_ptr<TableLoop> loop;
  bool goOn = false;  // the first table went through, so the rest may follow
  bool staged = false;  // the target stages the first table (ImportTarget::stage())
};

namespace {

// The reading goes on another thread, which sets the pace; this one writes the blocks it
// hands over. What the reading throws is thrown here, as if it had read on this thread.
bool readOnAThread(const std::vector<std::string>& files, const StreamImportOptions& options,
                   Reading& reading, ReadState& s, LoadError& error) {
  ReadingSignals told;
  std::exception_ptr thrown;
  bool ok = false;
  s.spool->handOver();
  std::thread reader([&] {
    try {
      ok = readAll(files, options, reading, {}, error);
    } catch (...) {
      thrown = std::current_exception();
    }
    {
      std::lock_guard<std::mutex> lock(told.mutex);
      told.done = true;
    }
    s.spool->wake();
  });
  s.spool->writeHandedUntil([&] {
    std::lock_guard<std::mutex> lock(told.mutex);
    return told.done;
  });
  reader.join();
  if (thrown) std::rethrow_exception(thrown);
  if (ok && !s.spool->writeHanded()) {  // as in the reading that imports meanwhile
    ok = false;
    error.line = 0;
    error.reason = s.spool->writeError();
  }
  return ok;
}

// The reading's thread of readAlongside(): reads to the end, putting the lists as they stand
// part way into `told` on the way, and says at the end whether they send the first table as
// the lists at the end do (`stands`).
bool readGuessing(const std::vector<std::string>& files, const StreamImportOptions& options,
                  Reading& reading, ReadState& s, ReadingSignals& told, LoadError& error,
                  bool& stands) {
  // A stream among the files (a named pipe) leaves the size unknown: the guess comes at 1 MiB.
  const std::uint64_t bytes = inputBytes(files).value_or(0);
  const std::uint64_t guessAt = std::max<std::uint64_t>(std::uint64_t{1} << 20, bytes / 16);
  bool guessMade = false, ok = false;
  // Under the typed policy the values up to the guess tell the first table's types so far.
  std::vector<ColumnValues> soFar;
  if (options.columns == ColumnPolicy::Typed) s.spool->gatherValues(&soFar);
  auto guess = [&] {
    if (guessMade) return;
    guessMade = true;
    ReadLists g;
    finishLists(reading, options.nested, g);
    s.spool->gatherValues(nullptr);
    g.valuesSoFar = std::move(soFar);
    {
      std::lock_guard<std::mutex> lock(told.mutex);
      told.guess = std::move(g);
      told.guessed = true;
    }
    s.spool->wake();
  };
  if (options.beginAfterNodes > 0) reading.callAt(options.beginAfterNodes, guess);
  try {
    ok = readAll(
        files, options, reading,
        [&](std::uint64_t read) {
          if (options.beginAfterNodes == 0 && read >= guessAt) guess();
        },
        error);
    if (ok) {
      finishLists(reading, options.nested, s.lists);
      s.leftOut = reading.leftOut();
      stands = guessMade && firstTableAgrees(told.guess, s.lists, reading);
    }
  } catch (const std::exception& e) {
    ok = false;
    error.line = 0;
    const auto* ours = dynamic_cast<const ReasonError*>(&e);
    error.reason = ours ? Because(Why::ReadingStopped, ours->reason)
                        : Reason(Why::ReadingStopped, {}, {e.what()});
  }
  s.spool->gatherValues(nullptr);  // `soFar` goes now
  {
    std::lock_guard<std::mutex> lock(told.mutex);
    told.done = true;
  }
  s.spool->close(stands);  // wakes the importing thread as well
  return ok;
}

}  // namespace

bool StreamReading::read(const std::vector<std::string>& files, const StreamImportOptions& options,
                         LoadError& error, StreamImport* early) {
  // Standard input cannot be read again when what was begun must be undone.
  StreamImport* import =
      early && early->beginsWhileReading() && !readsStandardInput(files) ? early : nullptr;
  for (;;) {
    ReadState& s = *state_;
    s = ReadState{};
    s.spool = std::make_unique<Spool>(options.spoolBlockBytes, options.valueBytesAtMost);
    if (!import) return readWholly(files, options, error);
    switch (readAlongside(files, options, error, *import)) {
      case Alongside::Failed:
        return false;
      case Alongside::Done:
        return true;
      case Alongside::ReadAgain:
        // Rows the undone import took as they were read were not kept: the files are read
        // again, this time to the end before anything is sent.
        import = nullptr;
        break;
    }
  }
}

bool StreamReading::readWholly(const std::vector<std::string>& files,
                               const StreamImportOptions& options, LoadError& error) {
  ReadState& s = *state_;
  Reading reading(*s.spool, options.nested);
  bool ok = false;
  // A test that sets the block size means the hand-over too, which small files skip.
  const std::optional<std::uint64_t> bytes = inputBytes(files);
  if (options.spoolBlockBytes == 0 && bytes && *bytes <= kSmallInputBytes)
    ok = readAll(files, options, reading, {}, error);
  else
    ok = readOnAThread(files, options, reading, s, error);
  if (!ok) {
    s.spool.reset();
    return false;
  }
  finishLists(reading, options.nested, s.lists);
  s.leftOut = reading.leftOut();
  return true;
}

// The reading goes on another thread; this one hands the first table and its rows to
// `import` as they are read. It begins once a sixteenth of the bytes is read, by the lists as
// they stand then: by then a file has nearly always named its first table's columns. When the
// lists at the end say otherwise, what was sent is undone, and the files are read again.
StreamReading::Alongside StreamReading::readAlongside(const std::vector<std::string>& files,
                                                      const StreamImportOptions& options,
                                                      LoadError& error, StreamImport& import) {
  ReadState& s = *state_;
  Reading reading(*s.spool, options.nested);
  ReadingSignals told;
  bool ok = false, stands = false;
  s.spool->handOver();
  std::thread reader([&] { ok = readGuessing(files, options, reading, s, told, error, stands); });
  // Until the guess or the end, the blocks the reading hands over are written here, off its
  // thread.
  bool begin = false;
  s.spool->writeHandedUntil([&] {
    std::lock_guard<std::mutex> lock(told.mutex);
    begin = told.guessed;
    return told.guessed || told.done;
  });
  bool followed = false;
  if (begin) {
    FollowingEntries following(*s.spool, told.guess);
    followed = import.beginFirstTable(told.guess, following) &&
               following.result != Spool::Followed::Failed;
  }
  reader.join();
  return settle(ok, stands && followed, error, import);
}

StreamReading::Alongside StreamReading::settle(bool ok, bool firstTableStands, LoadError& error,
                                               StreamImport& import) {
  ReadState& s = *state_;
  if (ok && !s.spool->writeHanded()) {
    ok = false;
    error.line = 0;
    error.reason = s.spool->writeError();
  }
  // A database that could not go on ended the import already: it is not sent again, and its
  // report stands, whatever the lists at the end say.
  if (import.begun() && !(ok && (firstTableStands || import.endedByDatabase())))
    import.abandon();  // the files did not load, or the first table is not what was sent
  // Every value is known now: a first table sent with provisional types gets the policy's.
  if (ok && import.begun() && !import.settleFirstTable()) import.abandon();
  if (!ok) {
    s.spool.reset();
    return Alongside::Failed;
  }
  return !import.begun() && s.spool->gaveAway() ? Alongside::ReadAgain : Alongside::Done;
}

ReadFiles::ReadFiles() = default;
ReadFiles::~ReadFiles() = default;
ReadFiles::ReadFiles(ReadFiles&&) noexcept = default;
ReadFiles& ReadFiles::operator=(ReadFiles&&) noexcept = default;

ReadFiles StreamReading::handOver() {
  ReadFiles read;
  read.state_ = std::move(state_);
  state_ = std::make_unique<ReadState>();
  return read;
}

StreamImport::StreamImport(ImportTarget& target, const ImportOptions& options,
                           const std::atomic<bool>* cancel)
    : state_(std::make_unique<State>(target, options, cancel)) {}
StreamImport::~StreamImport() = default;

bool StreamImport::beginsWhileReading() const {
  // Only an import that is one transaction, undone whole when the files turn out bad, may
  // begin before they are read to the end. Under a column policy other than the default a
  // table's create waits for every value of its columns, which only the end of the reading
  // knows: such an import begins then, unless its target can give a table it made other types
  // afterwards, which takes the first table with provisional types while the files are read
  // and the policy's once every value is known (in the replace mode, where the import makes
  // every table it sends rows to). An import told which tables to write begins at the end
  // too, as their names are checked against the files' first.
  // A target that stages the first table instead (its drops and creates commit by
  // themselves) begins so only where the first table is dropped and made afresh.
  const State& s = *state_;
  const ImportTarget::Capabilities can = s.target.capabilities();
  const bool typesKnown = s.options.columns == ColumnPolicy::Fixed ||
                          (can.retypesMadeTables && s.options.mode == ImportMode::Replace);
  const bool stages = can.stagesWhileReading && s.options.mode == ImportMode::Replace &&
                      s.options.columns == ColumnPolicy::Fixed;
  return ((can.beginsWhileReading && typesKnown) || stages) && !s.options.tables.any();
}

bool StreamImport::beginFirstTable(const ReadLists& guess, ValueEntries& rows) {
  State& s = *state_;
  if (guess.tables.empty()) return false;
  std::vector<std::string> numberNames;
  const std::vector<TargetColumn> columns = firstTableColumns(guess, numberNames);
  // A first table whose name cannot be sent is counted with all its values: not now.
  if (!s.target.plan(TargetTable{guess.tables[0], columns, {}}).nameProblem.empty()) return false;
  s.begunBy = guess;  // the loop goes by these until run() gives it the lists at the end
  const ReadLists& g = s.begunBy;
  // A target that stages gets the first table's rows in a table of its own until the end.
  s.staged = !s.target.capabilities().beginsWhileReading;
  if (s.staged) s.target.stage();
  s.loop = std::make_unique<TableLoop>(s.target, s.cancel, s.options);
  s.loop->useLists(g.tables, g.columns, g.entriesOf, g.parents());
  NoEntries none;
  if (!s.loop->check(none)) return false;
  s.goOn = s.options.columns == ColumnPolicy::Fixed
               ? s.loop->table(0, rows)
               : s.loop->tableProvisionally(0, rows, firstTableValues(g));
  return true;
}

bool StreamImport::settleFirstTable() {
  State& s = *state_;
  if (!s.loop) return true;
  if (s.staged) {
    // A staged first table takes the table's place now, its rows sent; where it cannot, the
    // import starts afresh, as after a guess that did not stand. One the database ended, or
    // that ended otherwise, stays as its report says, and goes at the import's end.
    if (endedByDatabase() || !s.loop->sendKept()) return true;
    s.staged = false;
    return s.target.unstage();
  }
  return s.loop->settleProvisional();
}

bool StreamImport::begun() const { return state_->loop != nullptr; }

bool StreamImport::endedByDatabase() const {
  // Not one sent with provisional types: its report would name their statements.
  return state_->loop && state_->options.columns == ColumnPolicy::Fixed &&
         state_->loop->report().fault != DatabaseFault::None;
}

void StreamImport::abandon() {
  State& s = *state_;
  if (s.loop) s.loop->abandon();
  s.loop.reset();
  s.goOn = false;
  // A staging that was not put in place ends here, whatever it got to: an import that
  // starts afresh sends the first table as it is.
  if (s.staged) s.target.unstage();
  s.staged = false;
}

ImportReport StreamImport::run(ReadFiles read, const ImportProgress& progress) {
  State& s = *state_;
  const ReadState empty;
  const ReadState& r = read.state_ ? *read.state_ : empty;
  SpoolEntries entries(r);
  const ReadLists& l = r.lists;
  ImportReport report;
  if (s.loop) {
    // The first table is sent: the rest follow.
    s.loop->setProgress(progress);
    s.loop->useLists(l.tables, l.columns, l.entriesOf, l.parents());
    for (std::size_t t = 1; s.goOn && t < l.tables.size(); ++t) s.goOn = s.loop->table(t, entries);
    report = s.loop->finish();
    s.loop.reset();
  } else {
    report = RunImport(l.tables, l.columns, l.entriesOf, entries, s.target, progress, s.cancel,
                       l.parents(), s.options);
  }
  report.leftOut = r.leftOut;
  read.state_.reset();  // its rows are sent: the temporary file goes
  return report;
}

StreamImportResult ImportFilesStreaming(const std::vector<std::string>& files, ImportTarget& sink,
                                        const StreamImportOptions& options) {
  StreamImportResult result;
  StreamReading reading;
  StreamImport import(sink, options, options.cancel);
  result.loaded = reading.read(files, options, result.error, &import);
  if (result.loaded) result.report = import.run(reading.handOver());
  return result;
}

}  // namespace osmerin
