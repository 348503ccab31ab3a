/*
 * Lets the user choose what an import does with tables that exist and which columns key an upsert,
 * and holds OK back while an upsert's key cannot be read. The widgets are the only state:
 * setMode() fills them, mode() and key() read them back. Every change of either widget runs
 * check(), which decides from those two getters whether the key can be edited, what problem is
 * shown and whether OK is enabled. Nothing here stores the choice, so a caller sets it before
 * showing the dialog and reads it after acceptance.
 */
#include "importoptionsdialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "settings.h"

namespace osmerin {

TImportOptionsDialog::TImportOptionsDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle(tr("Import Options"));
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  // Each entry carries its ImportMode as item data, so mode() and setMode() go by that value and
  // not by the entry's position or its translated text.
  ModeBox = new QComboBox(this);
  ModeBox->addItem(tr("Replace: drop each table and create it anew"),
                   static_cast<int>(ImportMode::Replace));
  ModeBox->addItem(tr("Append: keep the table and its rows, add the columns it lacks"),
                   static_cast<int>(ImportMode::Append));
  ModeBox->addItem(tr("Truncate: keep the table, delete its rows, add the columns it lacks"),
                   static_cast<int>(ImportMode::Truncate));
  ModeBox->addItem(tr("Upsert: a row whose key is there replaces that row"),
                   static_cast<int>(ImportMode::Upsert));
  form->addRow(tr("Tables that are there:"), ModeBox);
  KeyEdit = new QLineEdit(this);
  KeyEdit->setPlaceholderText(tr("COLUMN[,COLUMN] or ZP_TABLE=COLUMN;ZP_OTHER=COLUMN"));
  form->addRow(tr("Key of the upsert:"), KeyEdit);
  layout->addLayout(form);
  KeyProblem = new QLabel(this);
  KeyProblem->setWordWrap(true);
  layout->addWidget(KeyProblem);
  auto* where = new QLabel(tr("They hold for every import from now on, and are kept in the "
                              "settings file %1.")
                               .arg(QString::fromStdString(SettingsFilePath())),
                           this);
  where->setWordWrap(true);
  layout->addWidget(where);
  Buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  Buttons->button(QDialogButtonBox::Ok)->setText(tr("OK"));
  Buttons->button(QDialogButtonBox::Cancel)->setText(tr("Cancel"));
  connect(Buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(Buttons);
  // Connected only now because adding the first item already changes the current index, and
  // check() uses KeyProblem and Buttons, which must exist by then. The call below sets the state
  // for the mode first selected.
  connect(ModeBox, &QComboBox::currentIndexChanged, this, [this] { check(); });
  connect(KeyEdit, &QLineEdit::textChanged, this, [this] { check(); });
  check();
}

void TImportOptionsDialog::setMode(ImportMode mode, const std::string& key) {
  // findData gives -1 for a mode not in the list; that clears the selection, and mode() would then
  // read 0 from the missing data.
  ModeBox->setCurrentIndex(ModeBox->findData(static_cast<int>(mode)));
  KeyEdit->setText(QString::fromStdString(key));
  check();
}

ImportMode TImportOptionsDialog::mode() const {
  return static_cast<ImportMode>(ModeBox->currentData().toInt());
}

std::string TImportOptionsDialog::key() const { return KeyEdit->text().trimmed().toStdString(); }

// The upsert needs a key that reads; the other modes take none.
void TImportOptionsDialog::check() {
  const bool upsert = mode() == ImportMode::Upsert;
  // Disabling keeps the text, so a key typed for an upsert is still there after switching away and
  // back, and key() returns it in every mode.
  KeyEdit->setEnabled(upsert);
  QString problem;
  if (upsert) {
    UpsertKeys keys;
    std::string wrong;
    // key() is trimmed, so a field of spaces counts as empty and gets this message, not the one
    // quoting the part ReadUpsertKey refused.
    if (key().empty())
      problem = tr("The upsert needs the columns that name a row.");
    else if (!ReadUpsertKey(key(), keys, wrong))
      problem = tr("\"%1\" names no column.").arg(QString::fromStdString(wrong));
  }
  KeyProblem->setText(problem);
  KeyProblem->setVisible(!problem.isEmpty());
  Buttons->button(QDialogButtonBox::Ok)->setEnabled(problem.isEmpty());
}

}  // namespace osmerin
