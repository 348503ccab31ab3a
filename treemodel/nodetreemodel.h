// A Qt item model over the compact node tree, so that a QTreeView can show millions of
// nodes: an index carries its NodeId, and nothing is kept per node on the Qt side.
#pragma once

#include <QAbstractItemModel>
#include <QIcon>
#include <QList>
#include <QPixmap>
#include <array>
#include <memory>

#include "nodetree.h"
#include "xmlloader.h"

namespace osmerin {

class NodeTreeModel : public QAbstractItemModel {
  Q_OBJECT

 public:
  explicit NodeTreeModel(QObject* parent = nullptr);
  ~NodeTreeModel() override;

  // The tree the model shows. Change its structure only through commitLoad(), so that
  // the views hear of it; labels and roles may be read freely.
  NodeTree& tree() { return *tree_; }
  const NodeTree& tree() const { return *tree_; }
  // Empties the tree (a new one takes its place: hold no reference to the old across it).
  void clear();

  // The pictures of the four roles, by role value. A node shows the picture of its role,
  // and picture 0 (the element arrow) while it is selected, whatever its role.
  void setRolePictures(const QList<QPixmap>& pictures);

  // The node an index stands for; NodeTree::root() for the invalid index.
  NodeId nodeOf(const QModelIndex& index) const;
  QModelIndex indexOf(NodeId node) const;

  // Puts a load that ParseXMLFile staged in place: the new top-level nodes appear as the
  // last children of the load's parent, and the roles the load gave that parent and the
  // node above it are shown.
  void commitLoad(const PendingLoad& pending);

  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  bool hasChildren(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  // An edit changes the label only: the role, and so the picture, stay.
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 private:
  std::unique_ptr<NodeTree> tree_;
  std::array<QIcon, 4> icons_;
};

}  // namespace osmerin
