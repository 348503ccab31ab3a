#include "workinglists.h"

#include "textrules.h"

namespace osmerin {

std::string ValueList::valuePart(const ValueEntry& e) const {
  return e.source == kNoNode ? std::string("NULL") : quoteValue(tree_->label(e.source));
}

std::string ValueList::text(const ColumnList& columns, std::size_t i) const {
  return columns[entries_[i].column].text() + "||" + valuePart(entries_[i]);
}

namespace {
// Folded key of a column: table part and column part kept apart by a byte no label holds.
std::string columnKey(const std::string& foldedTable, const std::string& column) {
  std::string key = foldedTable;
  key += '\0';
  key += foldKey(column);
  return key;
}
}  // namespace

void Harvest(const NodeTree& tree, TableList& tables, ColumnList& columns, ValueList& values) {
  tables.clear();
  columns.clear();
  values.clear(&tree);

  // Siblings share a parent: fold its label once per run of siblings.
  NodeId cachedParent = kNoNode;
  std::string parentUpper, parentFolded;

  for (NodeId n = tree.firstChild(NodeTree::root()); n != kNoNode; n = tree.nextPreOrder(n)) {
    const Role role = tree.role(n);
    if (role == Role::Table) {
      std::string name = upperAscii(tree.label(n));
      std::string key = foldKey(name);
      tables.insert(std::move(key), std::move(name));
    } else if (role == Role::Column) {
      const NodeId parent = tree.visibleParent(n);
      if (parent == kNoNode) continue;
      if (parent != cachedParent) {
        cachedParent = parent;
        parentUpper = upperAscii(tree.label(parent));
        parentFolded = foldKey(parentUpper);
      }
      std::string column = upperAscii(tree.label(n));
      std::string key = columnKey(parentFolded, column);
      const std::uint32_t index =
          columns.insert(std::move(key), ColumnKey{parentUpper, std::move(column), kNoEntry});
      values.push_back(ValueEntry{index, parent, tree.firstChild(n)});
    }
  }
  // An entry belongs to the table whose name equals its table part.
  for (std::size_t i = 0; i < columns.size(); ++i)
    columns.at(i).tableIndex = tables.indexOfKey(foldKey(columns[i].table));
}

}  // namespace osmerin
