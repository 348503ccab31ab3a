#include "streamimport.h"

#include <stdio.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <unordered_map>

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

// Value entries in a temporary file, under their table part: per table part a buffer in
// memory and the places of the blocks already written.
class Spool {
 public:
  Spool() = default;
  ~Spool() {
    if (file_) std::fclose(file_);
  }

  void add(std::size_t t, std::uint32_t column, std::uint64_t record, std::string_view value,
           bool null) {
    if (t >= tables_.size()) tables_.resize(t + 1);
    PerTable& p = tables_[t];
    const std::size_t need = kHead + value.size();
    if (!p.buffer.empty() && p.buffer.size() + need > kBlock) writeBlock(p);
    char head[kHead];
    const auto size = static_cast<std::uint32_t>(value.size());
    std::memcpy(head, &column, 4);
    std::memcpy(head + 4, &record, 8);
    head[12] = null ? 1 : 0;
    std::memcpy(head + 13, &size, 4);
    p.buffer.append(head, kHead);
    p.buffer.append(value);
  }

  // Gives `visitor` every entry of table part `t`, in order, until it wants no more; the
  // entries stay in the spool. `columnOf` turns a column's slot into its list position.
  void visit(std::size_t t, const std::vector<std::uint32_t>& columnOf, EntryVisitor& visitor) {
    if (t >= tables_.size()) return;
    const PerTable& p = tables_[t];
    bool first = true;
    for (const Block& b : p.blocks) {
      if (!first) visitor.textsExpire();  // the block buffer is filled again
      first = false;
      block_.resize(b.size);
      if (fseeko(file_, static_cast<off_t>(b.offset), SEEK_SET) != 0 ||
          std::fread(block_.data(), 1, b.size, file_) != b.size)
        throw std::runtime_error("cannot read the temporary file of rows");
      if (!entries(block_, columnOf, visitor)) return;
    }
    entries(p.buffer, columnOf, visitor);
  }

 private:
  static constexpr std::size_t kHead = 17;
  static constexpr std::size_t kBlock = std::size_t{32} << 10;
  struct Block {
    std::uint64_t offset;
    std::size_t size;
  };
  struct PerTable {
    std::string buffer;
    std::vector<Block> blocks;
  };

  static bool entries(const std::string& bytes, const std::vector<std::uint32_t>& columnOf,
                      EntryVisitor& visitor) {
    for (std::size_t i = 0; i < bytes.size();) {
      std::uint32_t column, size;
      std::uint64_t record;
      std::memcpy(&column, bytes.data() + i, 4);
      std::memcpy(&record, bytes.data() + i + 4, 8);
      const bool null = bytes[i + 12] != 0;
      std::memcpy(&size, bytes.data() + i + 13, 4);
      if (!visitor.take(columnOf[column], record, std::string_view(bytes).substr(i + kHead, size),
                        null))
        return false;
      i += kHead + size;
    }
    return true;
  }
  void writeBlock(PerTable& p) {
    if (!file_) {
      file_ = std::tmpfile();
      if (!file_) throw std::runtime_error("cannot create a temporary file for rows");
    }
    if (fseeko(file_, 0, SEEK_END) != 0) throw std::runtime_error("temporary file");
    const off_t offset = ftello(file_);
    if (std::fwrite(p.buffer.data(), 1, p.buffer.size(), file_) != p.buffer.size())
      throw std::runtime_error("cannot write the temporary file of rows (is the disk full?)");
    p.blocks.push_back({static_cast<std::uint64_t>(offset), p.buffer.size()});
    p.buffer.clear();
  }

  std::vector<PerTable> tables_;
  std::FILE* file_ = nullptr;
  std::string block_;  // a block read back
};

// What the reading finds, node by node as they end. Table names and column keys get the
// pre-order place of their first node: nodes end in another order than they start, so each
// keeps the text of its earliest node. Value entries go to the spool under their table part
// in pre-order: a column node's entry is known at its end, after the entries of its
// descendants, so while a node that may turn out a column under table part K is open, the
// entries under K from inside it are held back, and follow its own. Only records nested in a
// record named alike (a P inside a P) make anything wait.
class Reading : public NodeObserver {
 public:
  explicit Reading(Spool& spool) : spool_(spool) {}

  void opened(const StreamNode& node, const StreamNode* parent) override {
    std::uint32_t k = kNoEntry;
    if (parent && node.role != Role::Value) k = partOf(*parent);
    if (depth_ == frames_.size()) frames_.emplace_back();
    Frame& f = frames_[depth_++];
    f.part = k;
    f.held.clear();
    if (k != kNoEntry) open_[k].push_back(depth_ - 1);
  }

  void finished(const StreamNode& node, const StreamNode* parent,
                const std::string* firstChild) override {
    Frame& f = frames_[--depth_];
    const NodeYield yield = HarvestRule(node.role, parent != nullptr);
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

  // Fills the lists in order of first appearance. `entriesOf` gets each column's number of
  // entries, `columnOfSlot` the list position of each column as the spool numbers it, and
  // `partOfTable` each table's part in the spool.
  void finish(TableList& tables, ColumnList& columns, std::vector<std::size_t>& entriesOf,
              std::vector<std::uint32_t>& columnOfSlot, std::vector<std::uint32_t>& partOfTable) {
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

 private:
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
    if (named) {
      auto it = columnOfNames_.find(pk);
      if (it != columnOfNames_.end()) slot = it->second;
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
  std::vector<Part> parts_;
  std::vector<std::vector<std::size_t>> open_;  // per part: depths of its open nodes
  std::vector<ColumnSlot> columns_;
  std::vector<Frame> frames_;  // per open node; slots are reused
  std::size_t depth_ = 0;
  std::vector<std::uint32_t> partOfName_;
  std::unordered_map<std::string, std::uint32_t> partOfKey_;
  std::unordered_map<std::uint64_t, std::uint32_t> columnOfNames_;
  std::unordered_map<std::string, std::uint32_t> columnOfKey_;
};

}  // namespace

struct StreamReading::State {
  TableList tables;
  ColumnList columns;
  std::vector<std::size_t> entriesOf;
  std::vector<std::uint32_t> columnOfSlot, partOfTable;
  std::unique_ptr<Spool> spool;
};

StreamReading::StreamReading() : state_(std::make_unique<State>()) {}
StreamReading::~StreamReading() = default;
const TableList& StreamReading::tables() const { return state_->tables; }
const ColumnList& StreamReading::columns() const { return state_->columns; }

bool StreamReading::read(const std::vector<std::string>& files, const StreamImportOptions& options,
                         LoadError& error) {
  State& s = *state_;
  s = State{};
  s.spool = std::make_unique<Spool>();
  Reading reading(*s.spool);
  StreamContext context;
  for (const std::string& f : files) {
    LoadOptions lo;
    lo.attributes = options.attributes;
    lo.cancel = options.cancel;
    if (options.progress)
      lo.progress = [&](std::uint64_t done, std::uint64_t total) {
        options.progress(f, done, total);
      };
    if (!ParseXMLStream(f, context, reading, lo, error)) {
      s.spool.reset();
      return false;
    }
  }
  reading.finish(s.tables, s.columns, s.entriesOf, s.columnOfSlot, s.partOfTable);
  return true;
}

ImportReport StreamReading::import(StatementSink& sink, const ImportProgress& progress,
                                   const std::atomic<bool>* cancel) {
  State& s = *state_;
  // Table t's entries wait in the spool under its table part.
  class SpoolEntries : public ValueEntries {
   public:
    explicit SpoolEntries(State& s) : s_(s) {}
    void visit(std::size_t t, EntryVisitor& visitor) override {
      if (s_.spool) s_.spool->visit(s_.partOfTable[t], s_.columnOfSlot, visitor);
    }

   private:
    State& s_;
  } entries(s);
  ImportReport report =
      RunImport(s.tables, s.columns, s.entriesOf, entries, sink, progress, cancel);
  s.spool.reset();  // its rows are sent: the temporary file goes
  return report;
}

StreamImportResult ImportFilesStreaming(const std::vector<std::string>& files, StatementSink& sink,
                                        const StreamImportOptions& options) {
  StreamImportResult result;
  StreamReading reading;
  result.loaded = reading.read(files, options, result.error);
  if (result.loaded) result.report = reading.import(sink);
  return result;
}

}  // namespace osmerin
