/*
 * Shows each planned table as a checkbox above a read-only grid of its first rows, and reports
 * which tables the user left checked. The constructor builds everything from the plan and keeps
 * the names, so the plan is not needed afterwards. Checks and names_ grow together, one entry per
 * table, and chosen() pairs them by index, both for the caller and to decide whether OK is
 * enabled.
 */
#include "previewdialog.h"

#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace osmerin {

TPreviewDialog::TPreviewDialog(const std::vector<PlannedTable>& tables, QWidget* parent)
    : QDialog(parent) {
  setWindowTitle(tr("Preview Import"));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(
      tr("The tables the import would make, with their first rows; nothing has been written. "
         "The import writes the tables checked."),
      this));
  // Made without a parent because the scroll area takes ownership of it in setWidget below.
  auto* inner = new QWidget;
  auto* list = new QVBoxLayout(inner);
  for (const PlannedTable& t : tables) {
    names_.push_back(t.name);
    // tr fills %n with the full row count and arg then puts in the name: ITEM with 3 rows reads
    // "ZP_ITEM (3 row(s))" when untranslated.
    auto* check = new QCheckBox(tr("ZP_%1 (%n row(s))", nullptr, static_cast<int>(t.rows))
                                    .arg(QString::fromStdString(t.name)),
                                inner);
    check->setChecked(true);
    list->addWidget(check);
    Checks.push_back(check);
    auto* grid = new QTableWidget(static_cast<int>(t.firstRows.size()),
                                  static_cast<int>(t.columns.size()), inner);
    QStringList heads;
    for (const PlannedTable::Column& c : t.columns)
      heads << QStringLiteral("%1\n%2").arg(QString::fromStdString(c.name),
                                            QString::fromStdString(c.typeText));
    grid->setHorizontalHeaderLabels(heads);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // firstRows and firstNulls are indexed alike without a check, so both need the same rows, each
    // with a value for every column.
    for (std::size_t r = 0; r < t.firstRows.size(); ++r)
      for (std::size_t c = 0; c < t.columns.size(); ++c) {
        auto* item = new QTableWidgetItem(
            t.firstNulls[r][c] ? QStringLiteral("NULL") : QString::fromStdString(t.firstRows[r][c]));
        // Grey sets a database null apart from a text that happens to read NULL.
        if (t.firstNulls[r][c]) item->setForeground(Qt::gray);
        grid->setItem(static_cast<int>(r), static_cast<int>(c), item);
      }
    // Makes room for all the sample rows plus twice the header's height: with a header of 40, rows
    // of 30 and 5 rows, 40 * 2 + 30 * 5 = 230 pixels.
    grid->setMinimumHeight(grid->horizontalHeader()->sizeHint().height() * 2 +
                           grid->verticalHeader()->defaultSectionSize() *
                               static_cast<int>(t.firstRows.size()));
    list->addWidget(grid);
    Grids.push_back(grid);
  }
  list->addStretch();
  auto* scroll = new QScrollArea(this);
  scroll->setWidget(inner);
  // Lets the inner widget follow the scroll area's width instead of staying at its own size hint.
  scroll->setWidgetResizable(true);
  layout->addWidget(scroll);
  Buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  Buttons->button(QDialogButtonBox::Ok)->setText(tr("Import the Checked Tables"));
  layout->addWidget(Buttons);
  connect(Buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // Nothing checked is nothing to import.
  for (QCheckBox* check : Checks)
    connect(check, &QCheckBox::toggled, this, [this] {
      Buttons->button(QDialogButtonBox::Ok)->setEnabled(!chosen().empty());
    });
  resize(760, 520);
}

// Returns the names as the plan gave them, without the ZP_ shown on the checkbox, and in the
// plan's order.
std::vector<std::string> TPreviewDialog::chosen() const {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < Checks.size(); ++i)
    if (Checks[i]->isChecked()) out.push_back(names_[i]);
  return out;
}

}  // namespace osmerin
