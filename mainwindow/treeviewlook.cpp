#include "treeviewlook.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QStyleFactory>
#include <QToolTip>

namespace osmerin {

namespace {
// The selection is drawn only while the tree has the keyboard focus.
bool hidesSelection(const QStyleOption* option, const QWidget* view) {
  return (option->state & QStyle::State_Selected) && view && !view->hasFocus();
}
}  // namespace

QString NodeItemDelegate::displayText(const QVariant& value, const QLocale& locale) const {
  QString text = QStyledItemDelegate::displayText(value, locale);
  for (QChar& c : text)
    if (c == u'\n' || c == u'\r' || c == QChar::LineSeparator) c = u' ';
  return text;
}

void NodeItemDelegate::initStyleOption(QStyleOptionViewItem* option,
                                       const QModelIndex& index) const {
  QStyledItemDelegate::initStyleOption(option, index);
  if (hidesSelection(option, option->widget)) {
    // Not drawn as selected, but still with the picture of the selected state.
    option->icon = QIcon(option->icon.pixmap(option->decorationSize, QIcon::Selected));
    option->state &= ~QStyle::State_Selected;
  }
}

bool NodeItemDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                 const QStyleOptionViewItem& option, const QModelIndex& index) {
  if (event->type() != QEvent::ToolTip || !view || !index.isValid())
    return QStyledItemDelegate::helpEvent(event, view, option, index);
  QStyleOptionViewItem opt = option;
  initStyleOption(&opt, index);
  const QStyle* style = view->style();
  const QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, view);
  const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
  const int needed = opt.fontMetrics.horizontalAdvance(opt.text) + 2 * margin;
  // The visible part of the row: the view may show only part of the item's rectangle.
  const int visibleRight = std::min(textRect.right(), view->viewport()->rect().right());
  if (needed <= visibleRight - textRect.left() + 1) {
    QToolTip::hideText();
    return true;
  }
  // As plain text, whatever the label holds.
  const QString label = index.data(Qt::DisplayRole).toString();
  QToolTip::showText(
      event->globalPos(),
      QStringLiteral("<p style='white-space:pre-wrap'>%1</p>").arg(label.toHtmlEscaped()),
      view->viewport(), view->visualRect(index));
  return true;
}

TreeLineStyle::TreeLineStyle() : classic_(QStyleFactory::create(QStringLiteral("Windows"))) {}

TreeLineStyle::~TreeLineStyle() = default;

void TreeLineStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                                  QPainter* painter, const QWidget* widget) const {
  if (element == PE_IndicatorBranch && classic_) {
    classic_->drawPrimitive(element, option, painter, widget);
    return;
  }
  // The row's background beside the node, under the branch lines.
  if (element == PE_PanelItemViewRow && hidesSelection(option, widget)) {
    if (const auto* row = qstyleoption_cast<const QStyleOptionViewItem*>(option)) {
      QStyleOptionViewItem plain = *row;
      plain.state &= ~State_Selected;
      QProxyStyle::drawPrimitive(element, &plain, painter, widget);
      return;
    }
  }
  QProxyStyle::drawPrimitive(element, option, painter, widget);
}

}  // namespace osmerin
