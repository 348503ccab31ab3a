// The load options dialog, from 载入XML's context menu: the three load modes the window's
// loads take (attributes as fields, nested records, texts holding "//"), kept in the settings
// file's keys Load/Attributes, Load/Nested and Load/KeepDoubleSlash.
#pragma once

#include <QDialog>

#include "xmlloader.h"  // LoadModes

class QCheckBox;
class QDialogButtonBox;

namespace osmerin {

class TLoadOptionsDialog : public QDialog {
  Q_OBJECT

 public:
  explicit TLoadOptionsDialog(QWidget* parent = nullptr);

  void setModes(const LoadModes& modes);
  LoadModes modes() const;

  QCheckBox* AttributesBox;
  QCheckBox* NestedBox;
  QCheckBox* KeepSlashesBox;
  QDialogButtonBox* Buttons;
};

}  // namespace osmerin
