/*
 * Shows a NodeTree to Qt's views as a one-column model. Each index carries its node's id, so
 * nodeOf() and indexOf() translate between the two without a lookup table, and the tree's root
 * stands for Qt's invalid index. Reads go straight to the tree; clear(), setData() and
 * commitLoad() pair each change with the signal that keeps the views in step.
 */
#include "nodetreemodel.h"

#include <QString>

namespace osmerin {

NodeTreeModel::NodeTreeModel(QObject* parent)
    : QAbstractItemModel(parent), tree_(std::make_unique<NodeTree>()) {}

NodeTreeModel::~NodeTreeModel() = default;

void NodeTreeModel::clear() {
  // The reset must enclose the swap: indexes handed out earlier hold ids of the old tree.
  beginResetModel();
  tree_ = std::make_unique<NodeTree>();  // gives the memory of the old tree back
  endResetModel();
}

void NodeTreeModel::setRolePictures(const QList<QPixmap>& pictures) {
  // A role past the end of the list gets only the selected picture; an empty list leaves every
  // icon null.
  for (std::size_t i = 0; i < icons_.size(); ++i) {
    QIcon icon;
    if (i < static_cast<std::size_t>(pictures.size())) icon.addPixmap(pictures[i], QIcon::Normal);
    // Whatever the role, a selected node shows picture 0.
    if (!pictures.isEmpty()) icon.addPixmap(pictures[0], QIcon::Selected);
    icons_[i] = icon;
  }
  if (!tree_->empty()) {
    // Every node's picture changes: have the views lay out and paint afresh.
    emit layoutAboutToBeChanged();
    emit layoutChanged();
  }
}

NodeId NodeTreeModel::nodeOf(const QModelIndex& index) const {
  if (!index.isValid()) return NodeTree::root();
  return static_cast<NodeId>(index.internalId());
}

QModelIndex NodeTreeModel::indexOf(NodeId node) const {
  if (node == NodeTree::root() || !tree_->isValid(node)) return {};
  return createIndex(static_cast<int>(tree_->row(node)), 0, static_cast<quintptr>(node));
}

QModelIndex NodeTreeModel::index(int row, int column, const QModelIndex& parent) const {
  if (row < 0 || column != 0) return {};
  const NodeId p = nodeOf(parent);
  // The row has no upper check here: the tree answers kNoNode when there is no such child, which
  // becomes an invalid index.
  const NodeId c = tree_->child(p, static_cast<std::uint32_t>(row));
  if (c == kNoNode) return {};
  return createIndex(row, 0, static_cast<quintptr>(c));
}

QModelIndex NodeTreeModel::parent(const QModelIndex& child) const {
  if (!child.isValid()) return {};
  // For a top node the result is invalid whether the tree answers kNoNode or the root, as
  // indexOf() gives the root no index.
  const NodeId p = tree_->visibleParent(nodeOf(child));
  return p == kNoNode ? QModelIndex() : indexOf(p);
}

int NodeTreeModel::rowCount(const QModelIndex& parent) const {
  // An invalid parent has column -1, so it passes and the top nodes are counted.
  if (parent.column() > 0) return 0;
  return static_cast<int>(tree_->childCount(nodeOf(parent)));
}

int NodeTreeModel::columnCount(const QModelIndex&) const { return 1; }

bool NodeTreeModel::hasChildren(const QModelIndex& parent) const {
  if (parent.column() > 0) return false;
  return tree_->hasChildren(nodeOf(parent));
}

QVariant NodeTreeModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  const NodeId id = nodeOf(index);
  switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole: {
      const std::string_view label = tree_->label(id);
      return QString::fromUtf8(label.data(), static_cast<qsizetype>(label.size()));
    }
    case Qt::DecorationRole:
      // The role's number is the position in icons_, in the order setRolePictures() filled it.
      return icons_[static_cast<std::size_t>(tree_->role(id))];
    default:
      return {};
  }
}

bool NodeTreeModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!index.isValid() || role != Qt::EditRole) return false;
  const QByteArray label = value.toString().toUtf8();
  const NodeId id = nodeOf(index);
  // An unchanged label counts as accepted, but no signal is sent.
  if (tree_->label(id) == std::string_view(label.constData(), label.size())) return true;
  tree_->setLabel(id, std::string_view(label.constData(), label.size()));
  emit dataChanged(index, index, {Qt::DisplayRole, Qt::EditRole});
  return true;
}

Qt::ItemFlags NodeTreeModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
}

void NodeTreeModel::commitLoad(const PendingLoad& pending) {
  const QModelIndex parentIndex = indexOf(pending.parent);
  const int first = rowCount(parentIndex);
  const int count = static_cast<int>(pending.tops.size());
  // Qt wants the row range before the rows exist: with 3 children and 2 new tops it is 3 to 4, so
  // CommitLoad() must append the tops last. With no tops the range would end before it starts,
  // hence the test.
  if (count > 0) beginInsertRows(parentIndex, first, first + count - 1);
  CommitLoad(*tree_, pending);
  if (count > 0) endInsertRows();
  // The load may have changed the roles of the node it went under and of that node's parent.
  if (parentIndex.isValid()) {
    emit dataChanged(parentIndex, parentIndex, {Qt::DecorationRole});
    const QModelIndex grand = parentIndex.parent();
    if (grand.isValid()) emit dataChanged(grand, grand, {Qt::DecorationRole});
  }
}

}  // namespace osmerin
