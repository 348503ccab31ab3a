// 预览导入…: each table the import would make, as a grid of its first rows under its columns'
// names and types, with its row count and a check box; the import then writes the tables
// checked.
#pragma once

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QTableWidget>
#include <string>
#include <vector>

#include "plantarget.h"

namespace osmerin {

class TPreviewDialog : public QDialog {
  Q_OBJECT

 public:
  TPreviewDialog(const std::vector<PlannedTable>& tables, QWidget* parent = nullptr);

  // One per table, in the import's order.
  std::vector<QCheckBox*> Checks;
  std::vector<QTableWidget*> Grids;
  QDialogButtonBox* Buttons;

  // The tables checked, without ZP_.
  std::vector<std::string> chosen() const;

 private:
  std::vector<std::string> names_;
};

}  // namespace osmerin
