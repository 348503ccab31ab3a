// The three working lists the import reduces the tree to, and the harvest that fills them.
// Entries are kept as data (table part, column part, value source, record) rather than as
// "||"-joined text, so that a label holding "||" can never change what a statement does;
// text() gives the joined form for display and tests.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "nodetree.h"

namespace osmerin {

inline constexpr std::uint32_t kNoEntry = 0xFFFFFFFFu;

// An ordered list that appends in order and answers the membership test (letter case
// ignored in every alphabet) through a hash index, so a harvest stays linear.
template <typename Entry>
class UniqueList {
 public:
  void clear() {
    entries_.clear();
    index_.clear();
  }
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  const Entry& operator[](std::size_t i) const { return entries_[i]; }
  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }
  // Position of the entry whose folded key is `key`, or kNoEntry.
  std::uint32_t indexOfKey(const std::string& key) const {
    auto it = index_.find(key);
    return it == index_.end() ? kNoEntry : it->second;
  }
  // Appends unless an entry with the same folded key is there; gives the entry's position.
  std::uint32_t insert(std::string key, Entry entry) {
    auto [it, inserted] = index_.try_emplace(std::move(key), static_cast<std::uint32_t>(size()));
    if (inserted) entries_.push_back(std::move(entry));
    return it->second;
  }
  Entry& at(std::size_t i) { return entries_[i]; }

 private:
  std::vector<Entry> entries_;
  std::unordered_map<std::string, std::uint32_t> index_;
};

// FTableList: the distinct table names, upper-cased, in order of first appearance.
using TableList = UniqueList<std::string>;

// An entry of FColumnList.
struct ColumnKey {
  std::string table;                    // the column node's parent label, upper-cased
  std::string column;                   // the column node's label, upper-cased
  std::uint32_t tableIndex = kNoEntry;  // the table name it belongs to, if any
  std::string text() const { return table + "||" + column; }
};
using ColumnList = UniqueList<ColumnKey>;

// An entry of FValueList: one per column node, in tree order.
struct ValueEntry {
  std::uint32_t column;  // position of its key in FColumnList
  NodeId node;           // the column node: its parent is the record, its first child the value
};

// Kept in fixed chunks of mapped memory: a list of tens of millions of entries grows without
// copying itself and without a peak of twice its size.
class ValueList {
 public:
  void clear(const NodeTree* tree) {
    tree_ = tree;
    chunks_.clear();
    size_ = 0;
  }
  void push_back(const ValueEntry& e) {
    if ((size_ >> kChunkBits) == chunks_.size())
      chunks_.emplace_back(sizeof(ValueEntry) << kChunkBits, !chunks_.empty());
    entry(size_++) = e;
  }
  std::size_t size() const { return size_; }
  const ValueEntry& operator[](std::size_t i) const {
    return const_cast<ValueList*>(this)->entry(i);
  }
  class const_iterator {
   public:
    const_iterator(const ValueList* list, std::size_t i) : list_(list), i_(i) {}
    const ValueEntry& operator*() const { return (*list_)[i_]; }
    const_iterator& operator++() {
      ++i_;
      return *this;
    }
    bool operator!=(const const_iterator& o) const { return i_ != o.i_; }

   private:
    const ValueList* list_;
    std::size_t i_;
  };
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, size_}; }

  const NodeTree* tree() const { return tree_; }
  // The record the entry belongs to: its column node's parent.
  NodeId record(const ValueEntry& e) const { return tree_->parent(e.node); }
  // The node whose label is the value (the column node's first child), or kNoNode for NULL.
  NodeId source(const ValueEntry& e) const { return tree_->firstChild(e.node); }
  bool isNull(const ValueEntry& e) const { return source(e) == kNoNode; }
  // The first child's label, unquoted (empty for NULL).
  std::string_view rawValue(const ValueEntry& e) const {
    const NodeId s = source(e);
    return s == kNoNode ? std::string_view{} : tree_->label(s);
  }
  // The value part: the quoted label, or NULL.
  std::string valuePart(const ValueEntry& e) const;
  // KEY||VALUEPART, as the entry reads in text form.
  std::string text(const ColumnList& columns, std::size_t i) const;

 private:
  static constexpr unsigned kChunkBits = 18;  // 2 MiB a chunk
  ValueEntry& entry(std::size_t i) {
    return reinterpret_cast<ValueEntry*>(
        chunks_[i >> kChunkBits].data())[i & ((std::size_t{1} << kChunkBits) - 1)];
  }

  const NodeTree* tree_ = nullptr;
  std::vector<MappedBlock> chunks_;
  std::size_t size_ = 0;
};

// The harvest's rules for one node whose role is final: a table node gives a table name; a
// column node under a visible parent gives a column key (the parent's label and its own) and a
// value entry (its first child's label, or NULL without one) of the record that is its
// parent. Both the tree's harvest and the streaming import decide by these.
enum class NodeYield { Nothing, TableName, ValueEntry };
inline NodeYield HarvestRule(Role role, bool hasVisibleParent) {
  if (role == Role::Table) return NodeYield::TableName;
  if (role == Role::Column && hasVisibleParent) return NodeYield::ValueEntry;
  return NodeYield::Nothing;
}
// A table node's entry in FTableList, and the key under which equal names are one entry.
std::string TableName(std::string_view label);
// A value entry's column key from the labels of the column node's parent and its own, and the
// key under which equal keys are one entry of FColumnList.
ColumnKey MakeColumnKey(std::string_view parentLabel, std::string_view label);
std::string ColumnListKey(const ColumnKey& key);
// An entry belongs to the table whose name equals its table part.
void AssignTables(const TableList& tables, ColumnList& columns);

// A value node is the value of its parent's value entry when it is the parent's first child
// and the parent gives a value entry; every other value node reaches no row.
inline bool ValueTaken(Role parentRole, bool parentHasVisibleParent, bool isFirstChild) {
  return isFirstChild &&
         HarvestRule(parentRole, parentHasVisibleParent) == NodeYield::ValueEntry;
}

// Values of one cause that reach no row: how many, and the first few places, each named as a
// column key is (the labels of the element holding them and of its parent, upper-cased;
// the element's alone at the top level).
inline constexpr std::size_t kPlacesKept = 5;
struct LeftOutValues {
  std::size_t count = 0;
  std::vector<std::string> places;  // distinct, in order of their first value
  bool full() const { return places.size() >= kPlacesKept; }
  // Names `place` unless it is named already or enough are.
  void name(std::string place);
  bool operator==(const LeftOutValues&) const = default;
};
std::string PlaceOf(const std::string_view* parentLabel, std::string_view label);

// What the files hold that no value entry carries, by cause.
struct LeftOut {
  LeftOutValues slashTexts;  // texts the "//" rule kept out of the tree
  LeftOutValues cdataTexts;  // texts of CDATA sections, whose nodes show without them
  LeftOutValues externalEntities;  // references to external entities, whose texts are not read
  LeftOutValues passedOver;  // value nodes that are no value entry's value (see ValueTaken)
  // Archive members not read, not being XML by their names or not files: how many, the
  // first few.
  std::size_t membersSkipped = 0;
  std::vector<SkippedMember> skippedMembers;
  bool operator==(const LeftOut&) const = default;
};

// The nested mode's numbers. Every element has a number: its place, from 1, among the
// elements of the same name (as table names go: letter case ignored) in the order of the files.
// A record's rows carry its number in the column #ROW, and the number of the nearest element
// around it whose name is a table's in the column <THAT TABLE>#ROW. No element name holds '#',
// so neither can be the name of a column the files give.
inline constexpr std::string_view kRowNumberColumn = "#ROW";
std::string ParentNumberColumn(std::string_view table);

// What the rows of one record carry in the nested mode.
struct RecordNumbers {
  std::uint64_t number = 0;
  std::uint32_t parentTable = kNoEntry;  // the table it links to, if any
  std::uint64_t parentNumber = 0;
};

// Per table (by its place in the table list), the tables its records link to, in list order.
using ParentTables = std::vector<std::vector<std::uint32_t>>;

// The link of a record, from the elements around it, nearest first: the first whose name is a
// table's. `tableOf(element)` gives that table, or kNoEntry. Both imports link by this rule.
template <typename Elements, typename TableOf>
std::uint32_t NearestTable(const Elements& around, const TableOf& tableOf,
                           std::size_t* at = nullptr) {
  std::size_t i = 0;
  for (const auto& element : around) {
    if (const std::uint32_t t = tableOf(element); t != kNoEntry) {
      if (at) *at = i;
      return t;
    }
    ++i;
  }
  return kNoEntry;
}

// Adds `parent` to the tables `table` links to, unless it is there.
void AddParentTable(ParentTables& parents, std::uint32_t table, std::uint32_t parent);

// The numbers of a tree's nodes, for an import from the tree in the nested mode.
class RecordNumbering {
 public:
  // Numbers the nodes of `tree` and finds, through the records of `values`, each table's parent
  // tables. The tree and the lists must outlive the numbering.
  void build(const NodeTree& tree, const TableList& tables, const ColumnList& columns,
             const ValueList& values);
  // The numbers the rows of `record` carry.
  RecordNumbers of(NodeId record) const;
  const ParentTables& parents() const { return parents_; }

 private:
  std::uint32_t numberOf(NodeId id) const {
    return reinterpret_cast<const std::uint32_t*>(numbers_->data())[id];
  }
  std::uint32_t tableOf(NodeId id) const;

  const NodeTree* tree_ = nullptr;
  const TableList* tables_ = nullptr;
  std::optional<MappedBlock> numbers_;  // per node
  ParentTables parents_;
  mutable std::unordered_map<std::uint64_t, std::uint32_t> tableOfLabel_;  // by label reference
};

// Walks the whole tree in pre-order and refills the three lists: table nodes give table
// names, column nodes give column keys (once each) and value entries (always). A column node
// at the top level has no parent and so gives neither. The value list refers to `tree`,
// which must outlive its use. `leftOut`, when given, gets what the tree's loads left out and
// the value nodes that are no entry's value.
void Harvest(const NodeTree& tree, TableList& tables, ColumnList& columns, ValueList& values,
             LeftOut* leftOut = nullptr);

}  // namespace osmerin
