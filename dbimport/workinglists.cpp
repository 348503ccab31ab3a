#include "workinglists.h"

#include <algorithm>

#include "textrules.h"

namespace osmerin {

std::string ValueList::valuePart(const ValueEntry& e) const {
  return isNull(e) ? std::string("NULL") : quoteValue(rawValue(e));
}

std::string ValueList::text(const ColumnList& columns, std::size_t i) const {
  return columns[(*this)[i].column].text() + "||" + valuePart((*this)[i]);
}

namespace {
// Folded key of a column: table part and column part kept apart by a byte no label holds.
std::string columnKey(const std::string& foldedTable, const std::string& column) {
  std::string key = foldedTable;
  key += '\0';
  key += foldKey(column);
  return key;
}

std::uint64_t refKey(LabelRef r) { return (std::uint64_t{r.hi} << 32) | r.lo; }

// What the harvest derived from a label, or a pair of labels, kept per label reference: the
// loader stores each tag name once, so a million records reuse a handful of entries instead
// of upper-casing, folding and hashing their names a million times. Labels stored one per
// node (edited in place, say) would only fill it: it stops taking entries at a fixed size,
// and the harvest then derives those afresh.
class RefCache {
 public:
  std::uint32_t find(std::uint64_t a, std::uint64_t b) const {
    if (slots_.empty()) return kNoEntry;
    for (std::size_t i = slotOf(a, b);; i = (i + 1) & (slots_.size() - 1)) {
      const Slot& s = slots_[i];
      if (!s.used) return kNoEntry;
      if (s.a == a && s.b == b) return s.value;
    }
  }
  void put(std::uint64_t a, std::uint64_t b, std::uint32_t value) {
    if (used_ >= kMaxEntries) return;
    if (2 * (used_ + 1) > slots_.size()) {
      std::vector<Slot> old(std::max<std::size_t>(64, slots_.size() * 2));
      old.swap(slots_);
      used_ = 0;
      for (const Slot& s : old)
        if (s.used) insert(s);
    }
    insert({a, b, value, true});
  }

 private:
  static constexpr std::size_t kMaxEntries = std::size_t{1} << 16;
  struct Slot {
    std::uint64_t a = 0, b = 0;
    std::uint32_t value = 0;
    bool used = false;
  };
  std::size_t slotOf(std::uint64_t a, std::uint64_t b) const {
    const std::uint64_t h = (a * 0x9E3779B97F4A7C15ull) ^ (b * 0xC2B2AE3D27D4EB4Full);
    return static_cast<std::size_t>(h >> 29) & (slots_.size() - 1);
  }
  void insert(const Slot& s) {
    std::size_t i = slotOf(s.a, s.b);
    while (slots_[i].used) i = (i + 1) & (slots_.size() - 1);
    slots_[i] = s;
    ++used_;
  }
  std::vector<Slot> slots_;
  std::size_t used_ = 0;
};
}  // namespace

std::string TableName(std::string_view label) { return upperAscii(label); }

ColumnKey MakeColumnKey(std::string_view parentLabel, std::string_view label) {
  return ColumnKey{upperAscii(parentLabel), upperAscii(label), kNoEntry};
}

std::string ColumnListKey(const ColumnKey& key) {
  return columnKey(foldKey(key.table), key.column);
}

void AssignTables(const TableList& tables, ColumnList& columns) {
  for (std::size_t i = 0; i < columns.size(); ++i)
    columns.at(i).tableIndex = tables.indexOfKey(foldKey(columns[i].table));
}

void LeftOutValues::name(std::string place) {
  if (full() || std::find(places.begin(), places.end(), place) != places.end()) return;
  places.push_back(std::move(place));
}

std::string PlaceOf(const std::string_view* parentLabel, std::string_view label) {
  if (!parentLabel) return upperAscii(label);
  return MakeColumnKey(*parentLabel, label).text();
}

namespace {
// Names the places of values left out as they are met, while fewer than enough are named;
// a pair of labels met before is passed over without building its text again.
class TreePlaces {
 public:
  TreePlaces(const NodeTree& tree, LeftOutValues& out) : tree_(tree), out_(out) {}
  // One more value left out in `element`.
  void add(NodeId element) {
    ++out_.count;
    if (out_.full()) return;
    const NodeId parent = tree_.visibleParent(element);
    const std::uint64_t a = parent == kNoNode ? ~std::uint64_t{0} : refKey(tree_.labelRef(parent));
    const std::uint64_t b = refKey(tree_.labelRef(element));
    if (seen_.find(a, b) != kNoEntry) return;
    seen_.put(a, b, 0);
    if (parent == kNoNode) {
      out_.name(PlaceOf(nullptr, tree_.label(element)));
    } else {
      const std::string_view p = tree_.label(parent);
      out_.name(PlaceOf(&p, tree_.label(element)));
    }
  }

 private:
  const NodeTree& tree_;
  LeftOutValues& out_;
  RefCache seen_;
};
}  // namespace

void Harvest(const NodeTree& tree, TableList& tables, ColumnList& columns, ValueList& values,
             LeftOut* leftOut) {
  tables.clear();
  columns.clear();
  values.clear(&tree);
  LeftOut unused;
  LeftOut& out = leftOut ? *leftOut : unused;
  out = LeftOut{};
  TreePlaces passedOver(tree, out.passedOver);
  {
    TreePlaces slashTexts(tree, out.slashTexts), cdataTexts(tree, out.cdataTexts),
        externalEntities(tree, out.externalEntities);
    for (const LeftOutText& t : tree.leftOutTexts())
      (t.why == TextLeftOut::DoubleSlash ? slashTexts
       : t.why == TextLeftOut::Cdata     ? cdataTexts
                                         : externalEntities)
          .add(t.element);
  }
  out.membersSkipped = tree.skippedMembers().size();
  for (std::size_t i = 0; i < tree.skippedMembers().size() && i < kPlacesKept; ++i)
    out.skippedMembers.push_back(tree.skippedMembers()[i]);

  RefCache tableOf, columnOf;
  // Siblings share a parent: fold its label once per run of siblings.
  NodeId cachedParent = kNoNode;
  std::string parentUpper, parentFolded;

  for (NodeId n = tree.firstChild(NodeTree::root()); n != kNoNode; n = tree.nextPreOrder(n)) {
    const NodeId parent = tree.visibleParent(n);
    const Role role = tree.role(n);
    if (role == Role::Value) {
      if (leftOut && parent != kNoNode &&
          !ValueTaken(tree.role(parent), tree.visibleParent(parent) != kNoNode,
                      tree.firstChild(parent) == n))
        passedOver.add(parent);
      continue;
    }
    const NodeYield yield = HarvestRule(role, parent != kNoNode);
    if (yield == NodeYield::TableName) {
      const std::uint64_t ref = refKey(tree.labelRef(n));
      if (tableOf.find(ref, 0) != kNoEntry) continue;
      std::string name = TableName(tree.label(n));
      std::string key = foldKey(name);
      tableOf.put(ref, 0, tables.insert(std::move(key), std::move(name)));
    } else if (yield == NodeYield::ValueEntry) {
      const std::uint64_t parentRef = refKey(tree.labelRef(parent));
      const std::uint64_t ref = refKey(tree.labelRef(n));
      std::uint32_t index = columnOf.find(parentRef, ref);
      if (index == kNoEntry) {
        if (parent != cachedParent) {
          cachedParent = parent;
          parentUpper = TableName(tree.label(parent));
          parentFolded = foldKey(parentUpper);
        }
        ColumnKey column = MakeColumnKey({}, tree.label(n));
        column.table = parentUpper;
        std::string key = columnKey(parentFolded, column.column);
        index = columns.insert(std::move(key), std::move(column));
        columnOf.put(parentRef, ref, index);
      }
      values.push_back(ValueEntry{index, n});
    }
  }
  AssignTables(tables, columns);
}

std::string ParentNumberColumn(std::string_view table) {
  std::string name(table);
  name += kRowNumberColumn;
  return name;
}

void AddParentTable(ParentTables& parents, std::uint32_t table, std::uint32_t parent) {
  if (parents.size() <= table) parents.resize(table + 1);
  std::vector<std::uint32_t>& of = parents[table];
  const auto at = std::lower_bound(of.begin(), of.end(), parent);
  if (at == of.end() || *at != parent) of.insert(at, parent);
}

void RecordNumbering::build(const NodeTree& tree, const TableList& tables,
                            const ColumnList& columns, const ValueList& values) {
  tree_ = &tree;
  tables_ = &tables;
  tableOfLabel_.clear();
  numbers_.emplace((tree.nodeCount() + 1) * sizeof(std::uint32_t));
  auto* numbers = reinterpret_cast<std::uint32_t*>(numbers_->data());
  // Names as table names go; a label met before (tag names are stored once) is not folded
  // again.
  std::unordered_map<std::string, std::uint32_t> counterOfName;
  std::vector<std::uint32_t> counters;
  RefCache counterOf;
  // Only elements are counted: a DOCTYPE or a processing instruction named like a table takes
  // no number of its elements.
  constexpr std::uint32_t kNoElement = ~std::uint32_t{0};
  for (const NodeId n : tree.nonElements()) numbers[n] = kNoElement;
  for (NodeId n = tree.firstChild(NodeTree::root()); n != kNoNode; n = tree.nextPreOrder(n)) {
    if (tree.role(n) == Role::Value) continue;
    if (numbers[n] == kNoElement) {
      numbers[n] = 0;
      continue;
    }
    const std::uint64_t ref = refKey(tree.labelRef(n));
    std::uint32_t c = counterOf.find(ref, 0);
    if (c == kNoEntry) {
      auto [it, inserted] = counterOfName.try_emplace(foldKey(TableName(tree.label(n))),
                                                      static_cast<std::uint32_t>(counters.size()));
      if (inserted) counters.push_back(0);
      c = it->second;
      counterOf.put(ref, 0, c);
    }
    numbers[n] = ++counters[c];
  }
  parents_.assign(tables.size(), {});
  NodeId last = kNoNode;
  for (const ValueEntry& e : values) {
    const NodeId record = values.record(e);
    if (record == last) continue;
    last = record;
    const std::uint32_t t = columns[e.column].tableIndex;
    if (t == kNoEntry) continue;
    const RecordNumbers r = of(record);
    if (r.parentTable != kNoEntry) AddParentTable(parents_, t, r.parentTable);
  }
}

std::uint32_t RecordNumbering::tableOf(NodeId id) const {
  const std::uint64_t ref = refKey(tree_->labelRef(id));
  auto it = tableOfLabel_.find(ref);
  if (it != tableOfLabel_.end()) return it->second;
  const std::uint32_t t = tables_->indexOfKey(foldKey(TableName(tree_->label(id))));
  // Labels stored once per node (edited in place) are not kept: they would only fill it.
  if (tableOfLabel_.size() < (std::size_t{1} << 16)) tableOfLabel_.emplace(ref, t);
  return t;
}

RecordNumbers RecordNumbering::of(NodeId record) const {
  RecordNumbers r;
  r.number = numberOf(record);
  // The elements around the record, nearest first.
  struct Around {
    const NodeTree* tree;
    NodeId from;
    struct It {
      const NodeTree* tree;
      NodeId at;
      NodeId operator*() const { return at; }
      It& operator++() {
        at = tree->visibleParent(at);
        return *this;
      }
      bool operator!=(const It& o) const { return at != o.at; }
    };
    It begin() const { return {tree, tree->visibleParent(from)}; }
    It end() const { return {tree, kNoNode}; }
  } around{tree_, record};
  NodeId at = kNoNode;
  r.parentTable = NearestTable(around, [&](NodeId a) {
    // A node that is no element (a load put under a comment, say) has no number to give.
    if (numberOf(a) == 0) return kNoEntry;
    const std::uint32_t t = tableOf(a);
    if (t != kNoEntry) at = a;
    return t;
  });
  if (at != kNoNode) r.parentNumber = numberOf(at);
  return r;
}

}  // namespace osmerin
