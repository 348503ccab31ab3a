/*
 * Edits one connection setting in two shapes at once, as separate fields and as a single line of
 * text, with FForm as the parsed state between them. An edit of a field goes through fieldsEdited
 * into FForm and from there into the line; an edit of the line goes through lineEdited into FForm
 * and from there into the fields. After either, showErrors checks FForm again and decides whether
 * OK and the test button can be pressed. A connection test runs in the background under an attempt
 * number, and testDone takes only the answer that carries the number in FAttempt. The dialog
 * closes with OK only when both the form's check and the line are free of errors.
 */
#include "connectiondialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QSpinBox>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include "backgroundprobe.h"
#include "registry.h"
#include "words.h"
#include "screenscale.h"

namespace osmerin {

namespace {

// The form keeps its texts as UTF-8 in std::string, and the widgets take QString; fromStdString
// decodes UTF-8.
QString q(const std::string& s) { return QString::fromStdString(s); }

// A wrapped text that asks for the height its lines take at the width it has (lines of some
// sixty characters before it has one): a word-wrapped label's own size hint asks for the
// height of a much narrower text, which the form keeps as a gap under it.
class WrappedLabel : public QLabel {
 public:
  explicit WrappedLabel(const QString& text) : QLabel(text) { setWordWrap(true); }
  QSize sizeHint() const override {
    // WA_Resized is set once the label has been given a size, so only then is its width a real
    // one. Before that the width is estimated: with an average character of 7 pixels, 7 * 60 =
    // 420.
    const int width =
        testAttribute(Qt::WA_Resized) ? this->width() : fontMetrics().averageCharWidth() * 60;
    return {width, heightForWidth(width)};
  }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QLabel::resizeEvent(event);
    // The hint depends on the width alone. Asking for a new layout on a change of height too would
    // let the layout's own answer to the hint start another round.
    if (event->size().width() != event->oldSize().width()) updateGeometry();
  }
};

// A line in grey under a control that says what it does.
QLabel* note(const QString& text) {
  auto* label = new WrappedLabel(text);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  label->setStyleSheet(QStringLiteral("color: palette(mid);"));
  return label;
}

// A control with a line under it that says what it does.
QWidget* withNote(QWidget* control, QLabel* line) {
  auto* box = new QWidget;
  auto* v = new QVBoxLayout(box);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(0);
  v->addWidget(control);
  // Indented to the check box's text.
  auto* h = new QHBoxLayout;
  h->setContentsMargins(0, 0, 0, 0);
  // With an indicator of 16 pixels and a label spacing of 6, the line starts 22 pixels in.
  h->addSpacing(control->style()->pixelMetric(QStyle::PM_IndicatorWidth) +
                control->style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing));
  h->addWidget(line, 1);
  v->addLayout(h);
  return box;
}

// A field with the place for its error beneath it.
QWidget* withError(QWidget* field, QLabel*& error, QWidget* extra = nullptr,
                   QLabel* fieldNote = nullptr) {
  // The box becomes the field's parent and is the widget the form layout knows as the row.
  // showKind and rowShown go from a field to its row through that parent.
  auto* box = new QWidget;
  auto* v = new QVBoxLayout(box);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(2);
  // The extra control sits beside the field through a nested layout, not a nested widget, so that
  // the field's parent is still `box`.
  if (extra) {
    auto* h = new QHBoxLayout;
    h->setContentsMargins(0, 0, 0, 0);
    h->addWidget(field, 1);
    h->addWidget(extra);
    v->addLayout(h);
  } else {
    v->addWidget(field);
  }
  if (fieldNote) v->addWidget(fieldNote);
  // `error` refers to the caller's pointer: the label made here is what showErrors later fills and
  // shows through FErrors. It starts hidden, so an empty line takes no room.
  error = new WrappedLabel(QString());
  error->setStyleSheet(QStringLiteral("color: #b00020;"));
  error->hide();
  v->addWidget(error);
  return box;
}

}  // namespace

// Builds the controls, then the layout, then the connections, and loads the default setting last.
// FLink is shared with the callback of a running probe, which may still need it when the dialog is
// gone.
TConnectionDialog::TConnectionDialog(QWidget* parent)
    : QDialog(parent), FLink(std::make_shared<Link>()) {
  FLink->dialog = this;
  setWindowTitle(tr("Connection Settings"));
  setObjectName(QStringLiteral("ConnectionDialog"));

  Kind = new QComboBox;
  // In the registry's order, which is DatabaseKind's.
  for (const DatabaseEntry& d : Databases())
    Kind->addItem(d.labelTranslated ? QCoreApplication::translate("osmerin::TConnectionDialog", d.label)
                                    : QString::fromUtf8(d.label));
  Host = new QLineEdit;
  Port = new QLineEdit;
  // Five digits are enough for the highest port, 65535.
  Port->setMaxLength(5);
  Instance = new QLineEdit;
  Instance->setPlaceholderText(tr("none (the default instance)"));
  Database = new QLineEdit;
  File = new QLineEdit;
  ChooseFileButton = new QToolButton;
  ChooseFileButton->setText(QStringLiteral("…"));
  ChooseFileButton->setToolTip(tr("Choose the SQLite file, or name a new one"));
  User = new QLineEdit;
  Password = new QLineEdit;
  Password->setEchoMode(QLineEdit::Password);
  RememberPassword = new QCheckBox(tr("Remember password"));
  RememberPassword->setToolTip(
      tr("Keep the password in the system keyring. Otherwise it is asked when needed and kept "
         "only while the window is open. It is never written to the settings file."));
  CommandTimeout = new QSpinBox;
  // The upper end is a day in seconds. The lowest value, 0, is where a spin box shows its special
  // text, so 0 reads as "no limit", and testConnection then starts no deadline.
  CommandTimeout->setRange(0, 86400);
  CommandTimeout->setSuffix(tr(" s"));
  CommandTimeout->setSpecialValueText(tr("no limit"));
  CommandTimeout->setToolTip(tr("How long a statement, and the connection test, may wait for "
                                "the server's answer"));
  // Named as the user's language names them; the setting's keys stay "Unicode Columns" and
  // "Batch Inserts", which the tooltips give.
  UnicodeColumns = new QCheckBox(tr("Unicode columns"));
  UnicodeColumns->setToolTip(tr("In the connection string: Unicode Columns=True"));
  BatchInserts = new QCheckBox(tr("Insert rows in batches"));
  BatchInserts->setToolTip(tr("In the connection string: Batch Inserts=True"));
  FPortNote = note(QString());
  FPortNote->hide();
  Setting = new QLineEdit;
  Setting->setToolTip(tr("The whole setting, in any form the command line takes (OLE DB keys, "
                         "an ODBC string or a URL). The password is never shown here."));

  FLayout = new QFormLayout;
  FLayout->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
  auto addRow = [&](const QString& label, QWidget* field, ConnectionField which,
                    QWidget* extra = nullptr, QLabel* fieldNote = nullptr) {
    // The lookup makes the map entry for this field, and withError fills it through the reference.
    // Rows added to FLayout directly, such as Kind and RememberPassword, have no entry and so no
    // place for an error.
    QLabel*& error = FErrors[which];
    FLayout->addRow(label, withError(field, error, extra, fieldNote));
  };
  FLayout->addRow(tr("Database kind:"), Kind);
  addRow(tr("Server:"), Host, ConnectionField::Host);
  addRow(tr("Port:"), Port, ConnectionField::Port, nullptr, FPortNote);
  addRow(tr("Instance:"), Instance, ConnectionField::Instance);
  addRow(tr("Database:"), Database, ConnectionField::Database);
  addRow(tr("File:"), File, ConnectionField::File, ChooseFileButton);
  addRow(tr("User:"), User, ConnectionField::User);
  addRow(tr("Password:"), Password, ConnectionField::Password);
  FLayout->addRow(QString(), RememberPassword);
  FLayout->addRow(tr("Command Timeout:"), CommandTimeout);
  FLayout->addRow(
      QString(),
      withNote(UnicodeColumns,
               note(tr("The tables get nvarchar columns and the values go as N'…' literals, "
                       "which keep every character, whatever the database's collation. Off, "
                       "the columns are varchar, in the collation's code page."))));
  FLayout->addRow(
      QString(),
      withNote(BatchInserts,
               note(tr("Sends up to 1,000 rows in one request, which is much faster. Off, every "
                       "row goes on its own, for servers or proxies that take one statement "
                       "per request."))));
  addRow(tr("Connection string:"), Setting, ConnectionField::Setting);

  TestButton = new QPushButton(tr("Test Connection"));
  // A push button in a QDialog is auto-default and would take the Enter key while it has the
  // focus; Enter is to stay with OK.
  TestButton->setAutoDefault(false);
  FResult = new WrappedLabel(QString());
  FResult->setTextInteractionFlags(Qt::TextSelectableByMouse);
  FDriverText = new WrappedLabel(QString());
  FDriverText->setTextInteractionFlags(Qt::TextSelectableByMouse);
  FDriverText->setStyleSheet(QStringLiteral("color: palette(mid);"));
  FDriverText->hide();

  auto* buttons = new QDialogButtonBox;
  OkButton = buttons->addButton(tr("OK"), QDialogButtonBox::AcceptRole);
  CancelButton = buttons->addButton(tr("Cancel"), QDialogButtonBox::RejectRole);
  OkButton->setDefault(true);
  connect(buttons, &QDialogButtonBox::accepted, this, &TConnectionDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &TConnectionDialog::reject);

  auto* test = new QHBoxLayout;
  test->addWidget(TestButton, 0, Qt::AlignTop);
  auto* results = new QVBoxLayout;
  results->addWidget(FResult);
  results->addWidget(FDriverText);
  test->addLayout(results, 1);

  auto* top = new QVBoxLayout(this);
  top->addLayout(FLayout);
  top->addLayout(test);
  top->addStretch(1);
  top->addWidget(buttons);
  // The dialog takes the size its rows ask for, at its width, whenever a row shows or hides
  // or a text takes more lines: no line is cut, and no field is squeezed.
  top->addItem(new QSpacerItem(static_cast<int>(520 * ScreenScale()), 0, QSizePolicy::Fixed,
                               QSizePolicy::Fixed));
  top->setSizeConstraint(QLayout::SetFixedSize);

  // The save dialog is used because it accepts the name of a file that does not exist yet, which
  // the open dialog would refuse.
  ChooseFile = [this](const QString& current) {
    // Not confirming an overwrite: the import adds to a file that exists, or makes it.
    return QFileDialog::getSaveFileName(this, tr("SQLite file"), current,
                                        tr("SQLite databases (*.db *.sqlite *.sqlite3);;"
                                           "All files (*)"),
                                        nullptr, QFileDialog::DontConfirmOverwrite);
  };
  connect(ChooseFileButton, &QToolButton::clicked, this, [this] {
    const QString chosen = ChooseFile(File->text());
    if (chosen.isEmpty()) return;
    // setText emits no textEdited, so the steps of a typed edit are done here by hand: mark the
    // field as typed in, then carry it to the form.
    File->setText(chosen);
    FTyped.insert(File);
    fieldsEdited();
  });
  // Unlike textEdited of the line edits, this signal, like those of the spin box and the check
  // boxes, also comes when the code sets the value. FShowing keeps those from being taken for
  // edits.
  connect(Kind, &QComboBox::currentIndexChanged, this, [this] { fieldsEdited(); });
  for (QLineEdit* e : {Host, Port, Instance, Database, File, User, Password})
    connect(e, &QLineEdit::textEdited, this, [this, e] {
      // Marked before fieldsEdited runs, since the showErrors at its end reads FTyped to decide
      // which errors may show.
      FTyped.insert(e);
      fieldsEdited();
    });
  // The file is kept by its full path: the window and osmerin-cli, run from other folders
  // (a cron job from the home folder), then open the same file.
  connect(File, &QLineEdit::editingFinished, this, [this] { makeFileAbsolute(); });
  connect(CommandTimeout, &QSpinBox::valueChanged, this, [this] { fieldsEdited(); });
  for (QCheckBox* c : {UnicodeColumns, BatchInserts})
    connect(c, &QCheckBox::toggled, this, [this] { fieldsEdited(); });
  connect(Setting, &QLineEdit::textEdited, this, [this](const QString& text) {
    FTyped.insert(Setting);
    lineEdited(text);
  });
  connect(Setting, &QLineEdit::editingFinished, this, &TConnectionDialog::lineFinished);
  connect(TestButton, &QPushButton::clicked, this, &TConnectionDialog::testConnection);
  FDeadline.setSingleShot(true);
  FDeadline.setTimerType(Qt::PreciseTimer);  // not a little before the time the user gave
  // Running out of time is reported as if the probe had said so. testDone then sets FAttempt to 0,
  // so the probe's own answer, should it still come, is dropped.
  connect(&FDeadline, &QTimer::timeout, this, [this] {
    ProbeReport late;
    late.failure = ConnectFailure::TimedOut;
    testDone(FAttempt, late);
  });

  // Comes last because it writes to the controls and to the error labels, which must all exist by
  // then.
  setSetting(kDefaultConnectionString, {}, false);
}

TConnectionDialog::~TConnectionDialog() = default;

// Replaces everything shown by `setting`. The form starts fresh, so nothing of the previous
// setting is carried over. A setting that cannot be read still fills the dialog, and its error is
// set after showFields.
void TConnectionDialog::setSetting(const std::string& setting, const std::string& password,
                                   bool remember) {
  ConnectionForm form;
  ConnectionFields f = form.fields();
  f.password = password;
  form.setFields(f);
  std::string error;
  FLineError.clear();
  if (form.read(setting, &error)) {
    FForm = form;
    showFields();
    Setting->setText(q(FForm.text()));
    // Setting a text leaves the cursor at its end, which scrolls a long setting out of sight; at 0
    // its beginning shows.
    Setting->setCursorPosition(0);
  } else {
    // Shown as it is, but for its secrets, so that the user can mend it.
    FForm = form;
    showFields();
    Setting->setText(q(RedactConnectionString(setting)));
    FLineError = q(error);
  }
  RememberPassword->setChecked(remember);
  // What the user has not typed in yet shows no error; a setting that cannot be read is
  // told at once, since the user did not see it written.
  FTyped.clear();
  FShowAllErrors = false;
  // Marking the line as typed in also lets the errors of all other fields show, since showErrors
  // counts a typed line as typing in each of them.
  if (!FLineError.isEmpty()) FTyped.insert(Setting);
  showErrors();
}

// Rewrites the file field as a full, tidy path. From the folder /srv, "data/../x.db" becomes
// "/srv/x.db"; "~/a.db" loses its first character and gets the home folder in front. A form such
// as "~name/a.db" is not expanded but taken as a relative path, and an empty field stays empty.
void TConnectionDialog::makeFileAbsolute() {
  const QString typed = File->text().trimmed();
  if (typed.isEmpty()) return;
  QString path = typed;
  if (path == QLatin1String("~") || path.startsWith(QLatin1String("~/")))
    path = QDir::homePath() + path.mid(1);
  path = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
  // Compared with the field's text before trimming, so a full path with blanks around it is still
  // rewritten without them.
  if (path == File->text()) return;
  File->setText(path);
  fieldsEdited();
}

// Closes the dialog only through QDialog::accept at the end; the early return leaves it open with
// its errors visible.
void TConnectionDialog::accept() {
  // Done before the check, so that the form holds the full path even when editing of the field has
  // not been reported as finished.
  if (!DatabaseOf(FForm.fields().kind).login) makeFileAbsolute();
  if (!FForm.check().empty() || !FLineError.isEmpty()) {
    // Pressed with a field still to be filled in: now every error shows.
    FShowAllErrors = true;
    showErrors();
    return;
  }
  QDialog::accept();
}

bool TConnectionDialog::rememberPassword() const { return RememberPassword->isChecked(); }

ConnectionFields TConnectionDialog::fieldsShown() const {
  // Starts from the form's own fields, so that whatever has no control here keeps its value.
  ConnectionFields f = FForm.fields();
  // The position in the list is the enum value, which holds because the list was filled in that
  // order. A combo box without a choice gives -1, which is raised to 0.
  f.kind = static_cast<DatabaseKind>(std::max(0, Kind->currentIndex()));
  f.host = Host->text().trimmed().toStdString();
  f.port = Port->text().trimmed().toStdString();
  f.instance = Instance->text().trimmed().toStdString();
  // From here the texts are taken as typed, not trimmed: a blank can be part of a name, a path or
  // a password.
  f.database = Database->text().toStdString();
  f.file = File->text().toStdString();
  f.user = User->text().toStdString();
  f.password = Password->text().toStdString();
  f.commandTimeout = CommandTimeout->value();
  f.unicodeColumns = UnicodeColumns->isChecked();
  f.batchInserts = BatchInserts->isChecked();
  return f;
}

// Carries the controls into FForm, then brings the line up to date. FForm may adjust what it was
// given, and in that case the fields are written back from it.
void TConnectionDialog::fieldsEdited() {
  if (FShowing) return;
  // A copy, because setFields replaces the form's values and the old kind is still needed below.
  const ConnectionFields before = FForm.fields();
  const ConnectionFields typed = fieldsShown();
  FForm.setFields(typed);
  // The line is about to be rewritten from the form, so an error in its previous text no longer
  // applies.
  FLineError.clear();
  // A new kind may have changed other fields (its own default port, no instance).
  if (FForm.fields() != typed) showFields();
  // An equal text is left alone, so that the cursor in the line moves only when there is something
  // new to show.
  if (Setting->text() != q(FForm.text())) {
    Setting->setText(q(FForm.text()));
    Setting->setCursorPosition(0);
  }
  // Needed when the new kind changed no other field: showFields, which would have shown the right
  // rows, has then not run.
  if (before.kind != FForm.fields().kind) showKind();
  // The note and the placeholder depend on host, port and instance as well as on the kind, so they
  // are worked out again after each edit.
  showPortDefault();
  showErrors();
}

// Reads into a copy, so that a half-typed line leaves FForm and the fields at the last setting
// that could be read. The line is not rewritten here, which would move the cursor under the user's
// hands; lineFinished does that.
void TConnectionDialog::lineEdited(const QString& text) {
  ConnectionForm form = FForm;
  std::string error;
  bool named = false;
  if (!form.read(text.toStdString(), &error, &named)) {
    FLineError = q(error);
    showErrors();
    return;
  }
  FLineError.clear();
  FForm = form;
  showFields();
  showErrors();
}

// A line that cannot be read is left as typed, so that the user can mend it.
void TConnectionDialog::lineFinished() {
  // Once the user is done with it, the line shows the setting as it will be saved: a
  // password typed into it has gone to the password field.
  if (FLineError.isEmpty() && Setting->text() != q(FForm.text())) {
    Setting->setText(q(FForm.text()));
    Setting->setCursorPosition(0);
  }
}

void TConnectionDialog::showFields() {
  // Setting the kind, the timeout or a check box emits its change signal. Without this flag the
  // first one would call fieldsEdited, which would read the controls not yet written and put their
  // old values back into FForm.
  FShowing = true;
  const ConnectionFields& f = FForm.fields();
  Kind->setCurrentIndex(static_cast<int>(f.kind));
  auto set = [](QLineEdit* e, const std::string& v) {
    // setText moves the cursor to the end, so a field that already holds the value is not touched;
    // otherwise typing in the middle of a text would jump.
    if (e->text() != q(v)) e->setText(q(v));
  };
  set(Host, f.host);
  set(Port, f.port);
  set(Instance, f.instance);
  set(Database, f.database);
  set(File, f.file);
  set(User, f.user);
  set(Password, f.password);
  CommandTimeout->setValue(f.commandTimeout);
  UnicodeColumns->setChecked(f.unicodeColumns);
  BatchInserts->setChecked(f.batchInserts);
  FShowing = false;
  showKind();
}

// Shows the rows the kind has a use for. A kind without a login, SQLite, gets the File row in
// place of server, port, database, user and password. Hidden fields keep their values.
void TConnectionDialog::showKind() {
  const DatabaseKind kind = FForm.fields().kind;
  const DatabaseEntry& database = DatabaseOf(kind);
  const bool server = database.login;
  // The layout finds a row by the widget it was given, which is the box around the field.
  // RememberPassword was added without a box, so its parent is the dialog, and it is passed as it
  // is.
  auto rowOf = [](QWidget* w) { return w->parentWidget() ? w->parentWidget() : w; };
  for (QWidget* w : {Host, Port, Database, User, Password})
    FLayout->setRowVisible(rowOf(w), server);
  FLayout->setRowVisible(RememberPassword, server);
  FLayout->setRowVisible(rowOf(Instance), database.instances);
  FLayout->setRowVisible(rowOf(UnicodeColumns), database.codePageKeys);
  FLayout->setRowVisible(rowOf(BatchInserts), database.codePageKeys);
  FLayout->setRowVisible(rowOf(File), !server);
  showPortDefault();
}

void TConnectionDialog::showPortDefault() {
  // The default port appears only as a placeholder: the form's port stays empty, which keeps "no
  // port given" apart from the same number typed in.
  const ConnectionFields& f = FForm.fields();
  // The MariaDB client reaches "localhost" through the local socket, where no port counts;
  // a port given is a request for TCP, which the import then uses.
  const bool local = DatabaseOf(f.kind).localhostSocket && f.host == "localhost";
  FPortNote->setText(!local           ? QString()
                     : f.port.empty() ? tr("On localhost without a port, the connection goes "
                                           "through the server's local socket.")
                                      : tr("A port given: the connection goes over TCP to "
                                           "127.0.0.1, not through the local socket."));
  FPortNote->setVisible(local);
  // A named instance without a port is found through the server's browser service.
  Port->setPlaceholderText(!DatabaseOf(f.kind).login ? QString()
                           : DatabaseOf(f.kind).instances && !f.instance.empty()
                               ? tr("the instance's own")
                               : QString::number(DefaultPort(f.kind)));
}

// A field added without a box has the dialog itself as its parent and is then its own row.
bool TConnectionDialog::rowShown(QWidget* field) const {
  QWidget* row = field->parentWidget() && field->parentWidget() != this ? field->parentWidget()
                                                                        : field;
  return FLayout->isRowVisible(row);
}

// Matches the errors of the form and of the line to their labels. It goes through every label, not
// just those with an error, so that a mended field loses its message.
void TConnectionDialog::showErrors() {
  std::map<ConnectionField, QString> messages;
  // One message fits under a field: when check() gives several for the same one, the last stands.
  for (const FieldError& e : FForm.check()) messages[e.field] = q(e.message);
  if (!FLineError.isEmpty()) messages[ConnectionField::Setting] = FLineError;
  const std::map<ConnectionField, QWidget*> fieldOf = {
      {ConnectionField::Host, Host},         {ConnectionField::Port, Port},
      {ConnectionField::Instance, Instance}, {ConnectionField::Database, Database},
      {ConnectionField::File, File},         {ConnectionField::User, User},
      {ConnectionField::Password, Password}, {ConnectionField::Setting, Setting}};
  bool shown = false;
  for (auto& [field, label] : FErrors) {
    const auto it = messages.find(field);
    const auto f = fieldOf.find(field);
    // A field's error waits until the user has typed in it (or in the line, which fills it),
    // or has pressed 确定.
    const bool typed = FShowAllErrors || FTyped.count(Setting) != 0 ||
                       (f != fieldOf.end() && FTyped.count(f->second) != 0);
    const bool show = it != messages.end() && typed;
    label->setText(show ? it->second : QString());
    label->setVisible(show);
    shown = shown || show;
  }
  // Only a visible error disables OK. One still held back leaves it enabled: if check() names Host
  // and nothing has been typed, OK can be pressed, and accept then sets FShowAllErrors and the
  // message appears.
  OkButton->setEnabled(!shown);
  // During a test this button is its Cancel, so it must stay usable even if the user edits a field
  // into an error meanwhile.
  TestButton->setEnabled(!shown || testRunning());
}

QString TConnectionDialog::errorText(ConnectionField field) const {
  const auto it = FErrors.find(field);
  // isHidden tells whether the label itself was hidden. isVisible would also be false while the
  // dialog is not on screen, and the text would be lost then.
  return it == FErrors.end() || it->second->isHidden() ? QString() : it->second->text();
}

QString TConnectionDialog::resultText() const { return FResult->text(); }
QString TConnectionDialog::driverText() const {
  return FDriverText->isHidden() ? QString() : FDriverText->text();
}

// One button starts and cancels: pressed during a test, it ends the wait. A setting with errors
// starts nothing and shows them all instead.
void TConnectionDialog::testConnection() {
  if (testRunning()) {
    cancelTest();
    return;
  }
  if (!FForm.check().empty() || !FLineError.isEmpty()) {
    FShowAllErrors = true;
    showErrors();
    return;
  }
  // Counted up before use, so the first attempt is 1, and 0 is left to mean that no answer is
  // awaited.
  const unsigned attempt = ++FAttempts;
  FAttempt = attempt;
  // Kept apart from the form, so that the timeout message names the time this test was given even
  // if the field is changed while it runs.
  FTestSeconds = FForm.fields().commandTimeout;
  TestButton->setText(tr("Cancel"));
  FResult->setText(tr("Connecting…"));
  FDriverText->hide();
  // The probe works on copies; its answer reaches the dialog only while the dialog exists and
  // still waits for that attempt.
  StartProbe(FForm.text(), FForm.fields().password, [link = FLink, attempt](const ProbeReport& r) {
    if (link->dialog) link->dialog->testDone(attempt, r);
  });
  // The timer counts in milliseconds: 30 s become 30000, and the largest value, 86400 s, gives
  // 86,400,000, which still fits an int. With 0 the test waits until it is answered or cancelled.
  if (FTestSeconds > 0) FDeadline.start(FTestSeconds * 1000);
}

// Ends the wait, not the probe itself: with FAttempt at 0 its answer no longer matches and is
// dropped. Without a running test nothing happens and testEnded is not emitted.
void TConnectionDialog::cancelTest() {
  if (!testRunning()) return;
  FAttempt = 0;
  FDeadline.stop();
  TestButton->setText(tr("Test Connection"));
  FResult->setText(tr("The test was cancelled."));
  FDriverText->hide();
  // Called once FAttempt is 0, since the test button was kept enabled for the test and now depends
  // on the visible errors again.
  showErrors();
  emit testEnded();
}

// Takes the answer of the probe or of the deadline, whichever comes first. If attempt 1 is
// cancelled and attempt 2 started, a late answer to 1 finds FAttempt at 2 and changes nothing.
void TConnectionDialog::testDone(unsigned attempt, const ProbeReport& report) {
  if (attempt == 0 || attempt != FAttempt) return;  // cancelled, or timed out already
  FAttempt = 0;
  FDeadline.stop();
  TestButton->setText(tr("Test Connection"));
  showResult(report, true);
  showErrors();
  // Emitted last, when the buttons and the result texts are already in their final state for
  // whoever listens.
  emit testEnded();
}

// Works out the kind of failure, and the package to install if one is missing, from the driver's
// text alone.
void TConnectionDialog::showFailure(const std::string& driverText) {
  const ClassifiedFailure c = ClassifyConnectionError(driverText);
  showFailure(driverText, c.kind, c.package);
}

void TConnectionDialog::showFailure(const std::string& driverText, ConnectFailure kind,
                                    const std::string& package) {
  ProbeReport report;
  // There is a failure to show, so None is turned into Other, for which showResult gives its
  // general message.
  report.failure = kind == ConnectFailure::None ? ConnectFailure::Other : kind;
  report.package = package;
  report.driverText = driverText;
  showResult(report, false);
}

// Turns a report into the result text, one line for each finding, with the driver's own words
// beneath. `testing` is false when an import failed and not a test; that changes the wording of a
// timeout and adds an opening line.
void TConnectionDialog::showResult(const ProbeReport& r, bool testing) {
  const ConnectionFields& f = FForm.fields();
  QStringList lines;
  if (r.found()) {
    if (!DatabaseOf(f.kind).login) {
      lines << (r.fileExists
                    ? tr("SQLite %1 opens the file %2.").arg(q(r.version), q(r.database))
                    : tr("The file %1 does not exist yet: the import will create it.")
                          .arg(q(r.database)));
    } else {
      const QString product = r.version.empty() ? q(r.product) : q(r.product + " " + r.version);
      lines << tr("Connected: %1.").arg(product.isEmpty() ? q(r.where) : product);
      if (!r.database.empty()) lines << tr("Database: %1").arg(q(r.database));
    }
    // At most one of the three branches speaks, and the Chinese warning is decided separately. For
    // an asked code page of 1252 that cannot hold Chinese, two lines appear: the page, then the
    // advice.
    if (DatabaseOf(f.kind).codePageKeys) {
      if (r.unicodeColumns) {
        lines << tr("Unicode Columns is on: the tables keep every character, whatever the "
                    "database's collation.");
      } else if (r.codePageAsked && r.codePage == 0) {
        lines << tr("The server did not say which code page the database's collation uses "
                    "(%1), so only ASCII text is sure to be kept.")
                     .arg(q(r.codePageWhy.empty() ? r.codePageError : ReasonText(r.codePageWhy)));
      } else if (r.codePageAsked) {
        lines << tr("The database's collation keeps text in code page %1.").arg(r.codePage);
      }
      if (r.codePageAsked && !r.codePageHoldsChinese)
        lines << tr("That code page cannot hold Chinese: an import of Chinese text would stop "
                    "before sending anything. Tick Unicode Columns (nvarchar columns and "
                    "N'...' values keep every character), or use a database whose collation "
                    "holds these characters, such as the Chinese collation Chinese_PRC_CI_AS "
                    "(code page 936).");
    }
  } else {
    // A named instance is shown after a backslash and any port is left out: host db1 with instance
    // SALES gives db1\SALES. Otherwise the port follows, the default one when none was given: db1
    // with port 1500 gives db1:1500.
    const QString host =
        q(f.host) + (DatabaseOf(f.kind).instances && !f.instance.empty()
                         ? "\\" + q(f.instance)
                         : ":" + (f.port.empty() ? QString::number(DefaultPort(f.kind))
                                                 : q(f.port)));
    switch (r.failure) {
      case ConnectFailure::HostUnreachable:
        lines << tr("The server cannot be reached: nothing answers at %1, or the name is "
                    "unknown.")
                     .arg(host);
        break;
      case ConnectFailure::LoginRefused:
        lines << tr("The server refused the login of user %1: the user name or the password "
                    "is wrong.")
                     .arg(q(f.user));
        break;
      case ConnectFailure::DatabaseMissing:
        // For a file there is no server to lack the database, so the same failure is told as a
        // missing folder.
        lines << (!DatabaseOf(f.kind).login
                      ? tr("The folder of the file %1 does not exist.").arg(q(f.file))
                      : tr("The database %1 does not exist on the server, or user %2 may not "
                           "open it.")
                            .arg(q(f.database), q(f.user)));
        break;
      case ConnectFailure::DriverMissing:
        lines << tr("The database driver is not installed: install the Debian package %1.")
                     .arg(q(r.package));
        break;
      case ConnectFailure::TimedOut:
        // The limit in seconds is named only for a test that had one; a failed import, or a test
        // without a limit, gets the general sentence.
        lines << (testing && FTestSeconds > 0
                      ? tr("No answer within %n second(s) (Command Timeout).", nullptr,
                           FTestSeconds)
                      : tr("The server gave no answer in time."));
        break;
      case ConnectFailure::InvalidSetting:
        lines << tr("The setting cannot be read.");
        break;
      default:
        lines << tr("The connection failed.");
        break;
    }
    // Put in front of the cause, so that the user first learns that the import changed nothing.
    if (!testing) lines.prepend(tr("The import could not connect, and changed nothing."));
  }
  FResult->setText(lines.join(QLatin1Char('\n')));
  // A reason given in driverWhy takes precedence over the driver's plain text. When both are
  // empty, the line is hidden and takes no room.
  const std::string driverSaid = r.driverWhy.empty() ? r.driverText : ReasonText(r.driverWhy);
  FDriverText->setText(q(driverSaid));
  FDriverText->setVisible(!driverSaid.empty());
}

// Escape and closing the window come here as well as Cancel. The test is cancelled first, so that
// a late answer is not shown in a dialog already dismissed.
void TConnectionDialog::reject() {
  cancelTest();
  QDialog::reject();
}

}  // namespace osmerin
