// The three working lists the import reduces the tree to, and the harvest that fills them.
// Entries are kept as data (table part, column part, value source, record) rather than as
// "||"-joined text, so that a label holding "||" can never change what a statement does;
// text() gives the joined form for display and tests.
#pragma once

#include <cstdint>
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
  std::string table;   // the column node's parent label, upper-cased
  std::string column;  // the column node's label, upper-cased
  std::uint32_t tableIndex = kNoEntry;  // the table name it belongs to, if any
  std::string text() const { return table + "||" + column; }
};
using ColumnList = UniqueList<ColumnKey>;

// An entry of FValueList: one per column node, in tree order.
struct ValueEntry {
  std::uint32_t column;  // position of its key in FColumnList
  NodeId record;         // the column node's parent: the record it belongs to
  NodeId source;         // the column node's first child, or kNoNode for NULL
};

class ValueList {
 public:
  void clear(const NodeTree* tree) {
    tree_ = tree;
    entries_.clear();
  }
  void push_back(const ValueEntry& e) { entries_.push_back(e); }
  std::size_t size() const { return entries_.size(); }
  const ValueEntry& operator[](std::size_t i) const { return entries_[i]; }
  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }
  bool isNull(const ValueEntry& e) const { return e.source == kNoNode; }
  // The first child's label, unquoted (empty for NULL).
  std::string_view rawValue(const ValueEntry& e) const {
    return e.source == kNoNode ? std::string_view{} : tree_->label(e.source);
  }
  // The value part: the quoted label, or NULL.
  std::string valuePart(const ValueEntry& e) const;
  // KEY||VALUEPART, as the entry reads in text form.
  std::string text(const ColumnList& columns, std::size_t i) const;

 private:
  const NodeTree* tree_ = nullptr;
  std::vector<ValueEntry> entries_;
};

// Walks the whole tree in pre-order and refills the three lists: table nodes give table
// names, column nodes give column keys (once each) and value entries (always). A column node
// at the top level has no parent and so gives neither. The value list refers to `tree`,
// which must outlive its use.
void Harvest(const NodeTree& tree, TableList& tables, ColumnList& columns, ValueList& values);

}  // namespace osmerin
