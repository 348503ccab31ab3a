/*
 * Offers the load modes as checkboxes, with a note naming the settings file. setModes() copies a
 * LoadModes into the boxes and modes() builds one from them, so the boxes hold the whole state
 * between the two calls. OK and Cancel only close the dialog with their result; saving the modes
 * is left to the caller.
 */
#include "loadoptionsdialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "settings.h"

namespace osmerin {

TLoadOptionsDialog::TLoadOptionsDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle(tr("Load Options"));
  auto* layout = new QVBoxLayout(this);
  AttributesBox = new QCheckBox(tr("Attributes become fields (columns @NAME)"), this);
  NestedBox = new QCheckBox(tr("Nested records keep tables of their own (#ROW, P#ROW)"), this);
  KeepSlashesBox = new QCheckBox(tr("Load texts holding \"//\" (web addresses, say)"), this);
  KeepSlashesBox->setToolTip(
      tr("Without it the load's rule leaves a text holding \"//\" out of the tree, and its "
         "field stays empty."));
  for (QCheckBox* b : {AttributesBox, NestedBox, KeepSlashesBox}) layout->addWidget(b);
  auto* where = new QLabel(tr("They hold for every load from now on, and are kept in the settings "
                              "file %1.")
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
}

// Until this is called the boxes are unchecked, Qt's default, so the dialog would show all modes
// off whatever is in force.
void TLoadOptionsDialog::setModes(const LoadModes& modes) {
  AttributesBox->setChecked(modes.attributes);
  NestedBox->setChecked(modes.nested);
  KeepSlashesBox->setChecked(modes.keepSlashes);
}

LoadModes TLoadOptionsDialog::modes() const {
  // The values are matched to the members of LoadModes by position: attributes, nested,
  // keepSlashes. Keep this order in step with the struct, since swapped booleans would still
  // compile.
  return {AttributesBox->isChecked(), NestedBox->isChecked(), KeepSlashesBox->isChecked()};
}

}  // namespace osmerin
