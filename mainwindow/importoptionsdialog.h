// The import options dialog, from 导入到DB's context menu: what an import does with a table
// that is there (the import mode) and the upsert's key, kept in the settings file's keys
// Import/Mode and Import/Key, which osmerin-cli reads too.
#pragma once

#include <QDialog>
#include <string>

#include "importoptions.h"

class QComboBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;

namespace osmerin {

class TImportOptionsDialog : public QDialog {
  Q_OBJECT

 public:
  explicit TImportOptionsDialog(QWidget* parent = nullptr);

  void setMode(ImportMode mode, const std::string& key);
  ImportMode mode() const;
  std::string key() const;  // as written, trimmed

  QComboBox* ModeBox;
  QLineEdit* KeyEdit;
  QLabel* KeyProblem;  // why OK does not take the key
  QDialogButtonBox* Buttons;

 private:
  void check();
};

}  // namespace osmerin
