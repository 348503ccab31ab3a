// How the window's tree view draws its nodes.
#pragma once

#include <QProxyStyle>
#include <QStyledItemDelegate>
#include <memory>

namespace osmerin {

// Draws a node: the selection shows only while the tree has the focus (the selected node
// keeps its picture of the selected state all the same, and stays the place of the next
// load); line breaks in a label show as spaces on its one line; a label cut off by the
// view's width shows whole in a tooltip.
class NodeItemDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  QString displayText(const QVariant& value, const QLocale& locale) const override;
  bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                 const QModelIndex& index) override;

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};

// The classic look of tree branches: expand buttons as boxed plus and minus signs and
// dotted connecting lines, also at the root level. Everything else is the base style's.
class TreeLineStyle : public QProxyStyle {
  Q_OBJECT

 public:
  TreeLineStyle();
  ~TreeLineStyle() override;

  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;

 private:
  std::unique_ptr<QStyle> classic_;
};

}  // namespace osmerin
