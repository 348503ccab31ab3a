// The connection dialog: the kind of database and its fields, the whole setting as one
// advanced line kept in step with them both ways (never showing the password), a value the
// import would refuse marked at its field, and a test that connects off the user-interface
// thread and says what it found or why it failed.
#pragma once

#include <QDialog>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "connectionform.h"
#include "connectionprobe.h"

class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QToolButton;

namespace osmerin {

class TConnectionDialog : public QDialog {
  Q_OBJECT

 public:
  explicit TConnectionDialog(QWidget* parent = nullptr);
  ~TConnectionDialog() override;

  // Fills the fields and the line from `setting`; `password` stands in when the setting
  // names none. A setting the import cannot read is shown in the line with its error.
  void setSetting(const std::string& setting, const std::string& password, bool remember);
  // Shows why an import could not connect, as the test would show it.
  void showFailure(const std::string& driverText, ConnectFailure kind, const std::string& package);
  // The same from a driver's own words alone.
  void showFailure(const std::string& driverText);

  const ConnectionForm& form() const { return FForm; }
  // The setting as it is to be saved: never holding the password.
  std::string setting() const { return FForm.text(); }
  std::string password() const { return FForm.fields().password; }
  bool rememberPassword() const;

  // True while 测试连接 waits for the server.
  bool testRunning() const { return FAttempt != 0; }
  // The texts the last test (or failure) left: what it found, and the driver's own words.
  QString resultText() const;
  QString driverText() const;
  // The error shown beside `field` (empty when none).
  QString errorText(ConnectionField field) const;
  // Whether `field`'s row is shown for the kind chosen.
  bool rowShown(QWidget* field) const;

  // The controls, in the order of the form.
  QComboBox* Kind;
  QLineEdit* Host;
  QLineEdit* Port;
  QLineEdit* Instance;
  QLineEdit* Database;
  QLineEdit* File;
  QToolButton* ChooseFileButton;
  QLineEdit* User;
  QLineEdit* Password;
  QCheckBox* RememberPassword;
  QSpinBox* CommandTimeout;
  QCheckBox* UnicodeColumns;
  QCheckBox* BatchInserts;
  QLineEdit* Setting;
  QPushButton* TestButton;
  QPushButton* OkButton;
  QPushButton* CancelButton;

  // The SQLite file chooser: the path chosen (it may name a new file), or empty when the user
  // cancels. Tests replace it.
  std::function<QString(const QString& current)> ChooseFile;

 signals:
  // A test has ended: found, failed, timed out or cancelled.
  void testEnded();

 public slots:
  // Starts 测试连接, or ends the test under way.
  void testConnection();
  void cancelTest();

 public slots:
  // 确定: refused while a field holds what the import cannot take; those errors then show.
  void accept() override;

 protected:
  void reject() override;

 private:
  void fieldsEdited();
  void lineEdited(const QString& text);
  void lineFinished();
  void showFields();
  void showKind();
  void showPortDefault();
  void showErrors();
  void showResult(const ProbeReport& report, bool testing);
  void testDone(unsigned attempt, const ProbeReport& report);
  ConnectionFields fieldsShown() const;
  // The SQLite file's name as its full path (relative to the working folder, or ~).
  void makeFileAbsolute();

  QFormLayout* FLayout;
  QLabel* FResult;
  QLabel* FDriverText;
  std::map<ConnectionField, QLabel*> FErrors;
  QLabel* FPortNote;
  // The fields the user has typed in since the setting was shown, and whether every error
  // is to show (确定 was pressed).
  std::set<QWidget*> FTyped;
  bool FShowAllErrors = false;
  ConnectionForm FForm;
  QString FLineError;  // the reader's refusal of what the line holds, while it does
  bool FShowing = false;
  unsigned FAttempt = 0;  // the test under way, 0 when none
  unsigned FAttempts = 0;
  int FTestSeconds = 0;
  QTimer FDeadline;
  // What a test's thread reaches the dialog through: cleared when the dialog goes.
  struct Link {
    QPointer<TConnectionDialog> dialog;
  };
  std::shared_ptr<Link> FLink;
};

}  // namespace osmerin
