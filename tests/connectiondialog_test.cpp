// The connection dialog on Qt's offscreen platform: its fields for each kind, the advanced
// line and the fields kept in step both ways, refusals at their field; and the window's
// ways to it: the first import with nothing set, an import that cannot connect, the context
// menu and the shortcut, the tooltip, the settings file it writes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHelpEvent>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>
#include <QToolButton>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "UXMLToDB.h"
#include "connectiondialog.h"
#include "connectionstring.h"
#include "settings.h"
#include "testutil.h"

namespace osmerin {
namespace {

using testing::TempDir;

// Types `text` into `edit` as the user would (through the input method, as Chinese text
// arrives), replacing what it held, and leaves the field.
void type(QLineEdit* edit, const QString& text) {
  edit->setFocus();
  edit->selectAll();
  // Delete clears the selected text. For an empty `text` this is the whole edit, since the commit
  // below then adds nothing.
  QTest::keyClick(edit, Qt::Key_Delete);
  QInputMethodEvent commit;
  commit.setCommitString(text);
  QApplication::sendEvent(edit, &commit);
  // Focus stays in the field, so the signal Qt sends on Return or on loss of focus has to be
  // emitted by hand. The tests rely on it, for instance to have a password moved out of the line.
  emit edit->editingFinished();
}

// Returns the first column of the rows of `table` in a SQLite file, read over a named connection
// of its own. A query that fails yields no rows, so a caller that expects a count sees the failure
// there.
std::vector<std::string> rowsIn(const std::string& file, const char* table) {
  std::vector<std::string> rows;
  {
    // The query and the database handle live in an inner block: both must be gone before
    // removeDatabase(), or Qt warns that the connection is still in use.
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "dialog-check");
    db.setDatabaseName(QString::fromStdString(file));
    EXPECT_TRUE(db.open());
    QSqlQuery q(db);
    q.exec(QStringLiteral("select * from %1").arg(table));
    while (q.next()) rows.push_back(q.value(0).toString().toStdString());
  }
  QSqlDatabase::removeDatabase("dialog-check");
  return rows;
}

// --- The dialog alone ---

TEST(ConnectionDialog, EachKindShowsItsOwnFields) {
  // One dialog serves all four cases, and it must exist before the table, which holds pointers to
  // its widgets.
  TConnectionDialog d;
  d.show();
  // `port` is the placeholder shown in the port field, not a value in it, so no line here carries
  // a port. `line` is what remains of the default setting after the switch: user, database and
  // server carry over, while SQLite, with no file named yet, is down to its provider.
  const struct {
    const char* kind;
    std::vector<QWidget*> shown, hidden;
    const char* port;
    const char* line;
  } cases[] = {
      {"SQL Server",
       {d.Host, d.Port, d.Instance, d.Database, d.User, d.Password, d.RememberPassword,
        d.CommandTimeout, d.UnicodeColumns, d.BatchInserts},
       {d.File},
       "1433",
       kDefaultConnectionString},
      {"PostgreSQL",
       {d.Host, d.Port, d.Database, d.User, d.Password, d.RememberPassword, d.CommandTimeout},
       {d.Instance, d.File, d.UnicodeColumns, d.BatchInserts},
       "5432",
       "Provider=PostgreSQL;Persist Security Info=True;User ID=sa;Initial Catalog=VantrelHrDT;"
       "Data Source=localhost"},
      {"MariaDB",
       {d.Host, d.Port, d.Database, d.User, d.Password, d.RememberPassword, d.CommandTimeout},
       {d.Instance, d.File, d.UnicodeColumns, d.BatchInserts},
       "3306",
       "Provider=MariaDB;Persist Security Info=True;User ID=sa;Initial Catalog=VantrelHrDT;"
       "Data Source=localhost"},
      {"SQLite",
       {d.File, d.CommandTimeout},
       {d.Host, d.Port, d.Instance, d.Database, d.User, d.Password, d.RememberPassword,
        d.UnicodeColumns, d.BatchInserts},
       "",
       "Provider=SQLite"},
  };
  // The index is also the row in the Kind box, so the cases must stand in the order of its
  // entries.
  for (int i = 0; i < 4; ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.kind);
    // Back to the default setting first, so that a switch starts from the same values and not from
    // what the kind before it left behind.
    d.setSetting(kDefaultConnectionString, "", false);
    d.Kind->setCurrentIndex(i);
    for (QWidget* w : c.shown) EXPECT_TRUE(d.rowShown(w)) << w->metaObject()->className();
    for (QWidget* w : c.hidden) EXPECT_FALSE(d.rowShown(w)) << w->metaObject()->className();
    EXPECT_EQ(d.Port->placeholderText(), QString::fromLatin1(c.port));
    EXPECT_EQ(d.Setting->text(), QString::fromLatin1(c.line));
    EXPECT_EQ(d.CommandTimeout->value(), kDefaultCommandTimeoutSeconds);
    // Rendering the dialog to a pixmap makes each layout actually paint, which checking the rows
    // alone would not do.
    EXPECT_FALSE(d.grab().isNull());
  }
  // A new SQLite file is named through the file chooser, which may name a file not there.
  d.ChooseFile = [](const QString&) { return QStringLiteral("/tmp/new hr.db"); };
  // The dialog is still on SQLite, the last kind of the loop. The click takes its path from the
  // ChooseFile hook, so no real file chooser opens; the blank in the path needs no quotes in the
  // line.
  d.ChooseFileButton->click();
  EXPECT_EQ(d.Setting->text(), QStringLiteral("Provider=SQLite;Data Source=/tmp/new hr.db"));
  EXPECT_TRUE(d.OkButton->isEnabled());
}

// Values typed into the fields make the line; the password never appears in it.
TEST(ConnectionDialog, FieldsWriteTheLine) {
  // The fields are pointers to members because each case builds its own dialog. The expected lines
  // show the quoting: a value with a semicolon or a leading brace stands in double quotes, while
  // o'neil "x", with its quotes further in, stays bare. Host db1, instance SQLEXPRESS and port
  // 1500 join to db1\SQLEXPRESS,1500.
  const struct {
    const char* name;
    int kind;
    std::vector<std::pair<QLineEdit* TConnectionDialog::*, QString>> typed;
    QString line;
  } cases[] = {
      {"sql server instance, port and a database with a semicolon",
       0,
       {{&TConnectionDialog::Host, "db1"},
        {&TConnectionDialog::Instance, "SQLEXPRESS"},
        {&TConnectionDialog::Port, "1500"},
        {&TConnectionDialog::Database, QStringLiteral("人事;库")},
        {&TConnectionDialog::Password, "p;w\"d"}},
       QStringLiteral("Provider=SQLOLEDB.1;Persist Security Info=True;User ID=sa;"
                      "Initial Catalog=\"人事;库\";Data Source=db1\\SQLEXPRESS,1500")},
      {"postgres ipv6 host, braces and quotes",
       1,
       {{&TConnectionDialog::Host, "::1"},
        {&TConnectionDialog::Port, "5433"},
        {&TConnectionDialog::Database, "{hr}"},
        {&TConnectionDialog::User, "o'neil \"x\""},
        {&TConnectionDialog::Password, "s3cret"}},
       "Provider=PostgreSQL;Persist Security Info=True;User ID=o'neil \"x\";"
       "Initial Catalog=\"{hr}\";Data Source=::1,5433"},
      {"mariadb empty password", 2, {{&TConnectionDialog::Password, ""}},
       "Provider=MariaDB;Persist Security Info=True;User ID=sa;Initial Catalog=VantrelHrDT;"
       "Data Source=localhost"},
      {"sqlite file", 3, {{&TConnectionDialog::File, "/data/hr;2.db"}},
       "Provider=SQLite;Data Source=\"/data/hr;2.db\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TConnectionDialog d;
    d.show();
    // The kind is chosen before any typing, so the fields typed into are those of that kind.
    // Fields a case does not name keep their defaults, hence User ID=sa in the MariaDB line.
    d.Kind->setCurrentIndex(c.kind);
    for (const auto& [field, text] : c.typed) type(d.*field, text);
    EXPECT_EQ(d.Setting->text(), c.line);
    // What the dialog hands to its caller is the visible line, without the password; the caller
    // has to fetch that separately through password().
    EXPECT_EQ(d.setting(), c.line.toStdString());
    EXPECT_TRUE(d.OkButton->isEnabled()) << d.errorText(ConnectionField::Setting).toStdString();
    for (const auto& [field, text] : c.typed) {
      if (field != &TConnectionDialog::Password) continue;
      EXPECT_EQ(d.password(), text.toStdString());
      // An empty string is contained in any text, so the search makes sense only for a password
      // that has characters.
      if (!text.isEmpty()) {
        EXPECT_FALSE(d.Setting->text().contains(text));
      }
    }
  }
}

// A setting typed into the line fills the fields; once the user leaves the line, a
// password typed into it has moved to the password field.
TEST(ConnectionDialog, TheLineFillsTheFields) {
  const struct {
    const char* typed;
    int kind;
    const char *host, *port, *instance, *database, *user, *password, *file;
    int timeout;
    bool unicode;
    const char* after;
  } cases[] = {
      {"postgresql://me:s3cret@[::1]:5433/%E4%BA%BA?connect_timeout=4", 1, "::1", "5433", "",
       "人", "me", "s3cret", "", 30, false,
       "postgresql://me@[::1]:5433/%E4%BA%BA?connect_timeout=4"},
      {"Driver={FreeTDS};Server=h\\INST;Database={a;b};UID=u;PWD={};TDS_Version=7.4", 0, "h", "",
       "INST", "a;b", "u", "", "", 30, false,
       "Driver={FreeTDS};Server=h\\INST;Database={a;b};UID=u;TDS_Version=7.4"},
      {"Provider=SQLOLEDB;Data Source=tcp:10.1.1.5,1444;User ID=sa;Password='p;w';Initial "
       "Catalog=HR;Command Timeout=0;Unicode Columns=True",
       0, "10.1.1.5", "1444", "", "HR", "sa", "p;w", "", 0, true,
       "Provider=SQLOLEDB;Data Source=tcp:10.1.1.5,1444;User ID=sa;Initial Catalog=HR;Command "
       "Timeout=0;Unicode Columns=True"},
      {"mysql://u@db/x", 2, "db", "", "", "x", "u", "", "", 30, false, "mysql://u@db/x"},
      {"Provider=SQLite;Data Source=/tmp/x y.db", 3, "", "", "", "", "", "", "/tmp/x y.db", 30,
       false, "Provider=SQLite;Data Source=/tmp/x y.db"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    TConnectionDialog d;
    d.show();
    // Besides entering the text, type() signals the end of editing, and it is on that signal that
    // the password leaves the line.
    type(d.Setting, QString::fromUtf8(c.typed));
    EXPECT_EQ(d.Kind->currentIndex(), c.kind);
    EXPECT_EQ(d.Host->text(), QString::fromUtf8(c.host));
    EXPECT_EQ(d.Port->text(), QString::fromUtf8(c.port));
    EXPECT_EQ(d.Instance->text(), QString::fromUtf8(c.instance));
    EXPECT_EQ(d.Database->text(), QString::fromUtf8(c.database));
    EXPECT_EQ(d.User->text(), QString::fromUtf8(c.user));
    EXPECT_EQ(d.Password->text(), QString::fromUtf8(c.password));
    EXPECT_EQ(d.File->text(), QString::fromUtf8(c.file));
    // A line that names no command timeout gives 30. The connect_timeout=4 of the first case is
    // another setting and must not end up here, and an explicit 0 must stay 0 instead of falling
    // back to 30.
    EXPECT_EQ(d.CommandTimeout->value(), c.timeout);
    EXPECT_EQ(d.UnicodeColumns->isChecked(), c.unicode);
    EXPECT_EQ(d.Setting->text(), QString::fromUtf8(c.after));
    EXPECT_TRUE(d.errorText(ConnectionField::Setting).isEmpty());
  }
}

// What the import would refuse is said beside the field it concerns, and 确定 waits until
// it is mended; a line the reader refuses leaves the fields as they were.
TEST(ConnectionDialog, RefusalsAreShownBesideTheirField) {
  const struct {
    const char* name;
    int kind;
    QLineEdit* TConnectionDialog::*field;
    const char* value;
    ConnectionField where;
    const char* message;
  } cases[] = {
      {"no server", 0, &TConnectionDialog::Host, "", ConnectionField::Host, "没有指定 Data Source"},
      {"port not a number", 1, &TConnectionDialog::Port, "54x", ConnectionField::Port,
       "必须是 1 到 65535 之间的数字"},
      {"database the driver cannot take", 0, &TConnectionDialog::Database, "a};b",
       ConnectionField::Database, "无法交给 ODBC 驱动"},
      {"password the driver cannot take", 0, &TConnectionDialog::Password, "x};y",
       ConnectionField::Password, "密码含有“};”"},
      {"no sqlite file", 3, &TConnectionDialog::File, "", ConnectionField::File,
       "需要 Data Source=文件"},
      {"a line the reader refuses", 0, &TConnectionDialog::Setting,
       "Provider=SQLOLEDB;Data Source=h;Password={x;y", ConnectionField::Setting, "花括号"},
      // Neither taken into the database field nor saved: 确定 stays off.
      {"a password after a url", 0, &TConnectionDialog::Setting,
       "postgresql://u@h/hr;Password=x};y", ConnectionField::Setting, "URL 中含有“;Password=”"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TConnectionDialog d;
    d.show();
    d.Kind->setCurrentIndex(c.kind);
    if (c.kind == 3) type(d.File, "/tmp/a.db");
    const std::string before = d.setting();
    QLineEdit* edit = d.*c.field;
    type(edit, QString::fromUtf8(c.value));
    const QString error = d.errorText(c.where);
    EXPECT_TRUE(error.contains(QString::fromUtf8(c.message))) << error.toStdString();
    EXPECT_FALSE(error.contains(QStringLiteral("x};y")));
    EXPECT_FALSE(d.OkButton->isEnabled());
    EXPECT_FALSE(d.TestButton->isEnabled());
    if (c.where == ConnectionField::Setting) {
      EXPECT_EQ(d.setting(), before);
      EXPECT_EQ(d.Host->text(), QStringLiteral("localhost"));
    }
    // Mended, the error goes and 确定 may be pressed.
    type(edit, c.where == ConnectionField::Setting ? QString::fromStdString(before)
                : c.kind == 3                       ? QStringLiteral("/tmp/b.db")
                                                    : QStringLiteral("1"));
    EXPECT_TRUE(d.errorText(c.where).isEmpty());
    EXPECT_TRUE(d.OkButton->isEnabled());
  }
}

// A field shows its error only once the user has typed in it, or has pressed 确定 (which
// then keeps the dialog open); the fields keep their size when errors show.
TEST(ConnectionDialog, NoErrorBeforeTheUserTypes) {
  TConnectionDialog d;
  d.show();
  d.Kind->setCurrentIndex(static_cast<int>(DatabaseKind::SQLite));
  EXPECT_TRUE(d.errorText(ConnectionField::File).isEmpty());
  EXPECT_TRUE(d.OkButton->isEnabled());
  QApplication::processEvents();
  const int fieldHeight = d.File->height();
  const int dialogHeight = d.height();

  d.OkButton->click();
  QApplication::processEvents();
  EXPECT_TRUE(d.isVisible());
  EXPECT_NE(d.result(), QDialog::Accepted);
  EXPECT_TRUE(d.errorText(ConnectionField::File).contains(QStringLiteral("需要 Data Source=文件")));
  EXPECT_FALSE(d.OkButton->isEnabled());
  EXPECT_EQ(d.File->height(), fieldHeight);
  EXPECT_GT(d.height(), dialogHeight);  // the error takes room of its own

  type(d.File, QStringLiteral("/tmp/hr.db"));
  EXPECT_TRUE(d.errorText(ConnectionField::File).isEmpty());
  EXPECT_TRUE(d.OkButton->isEnabled());

  // A server field typed wrong shows its error at once.
  d.Kind->setCurrentIndex(static_cast<int>(DatabaseKind::PostgreSQL));
  type(d.Port, QStringLiteral("54x"));
  EXPECT_FALSE(d.errorText(ConnectionField::Port).isEmpty());
  EXPECT_EQ(d.Port->height(), d.Host->height());
}

// A file named without its folder, or under ~, is kept by its full path: the window and a
// cron job run from other folders open the same file.
TEST(ConnectionDialog, SqliteFileIsKeptByItsFullPath) {
  TempDir dir;
  const QString before = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(QString::fromStdString(dir.path(""))));
  const QString cwd = QDir::currentPath();
  const struct {
    const char* typed;
    QString saved;
  } cases[] = {
      {"hr.db", cwd + "/hr.db"},
      {"data/../hr.db", cwd + "/hr.db"},
      {"~/hr.db", QDir::homePath() + "/hr.db"},
      {"/srv/hr.db", "/srv/hr.db"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    TConnectionDialog d;
    d.show();
    d.Kind->setCurrentIndex(static_cast<int>(DatabaseKind::SQLite));
    type(d.File, QString::fromUtf8(c.typed));
    EXPECT_EQ(d.File->text(), c.saved);
    EXPECT_EQ(QString::fromStdString(d.setting()), "Provider=SQLite;Data Source=" + c.saved);
  }
  QDir::setCurrent(before);
}

// MariaDB's client takes localhost as its local socket; a port given asks for TCP. The
// dialog says which, under the port.
TEST(ConnectionDialog, SaysHowMariadbReachesLocalhost) {
  TConnectionDialog d;
  d.show();
  QLabel* note = nullptr;
  for (QLabel* l : d.Port->parentWidget()->findChildren<QLabel*>())
    if (l->styleSheet().contains(QStringLiteral("palette(mid)"))) note = l;
  ASSERT_NE(note, nullptr);
  const struct {
    const char* setting;
    const char* says;  // empty: no note
  } cases[] = {
      {"Provider=MariaDB;Data Source=localhost;User ID=me", "本地套接字连接"},
      {"Provider=MariaDB;Data Source=localhost,3307;User ID=me", "通过 TCP 连接 127.0.0.1"},
      {"Provider=MariaDB;Data Source=dbhost,3307;User ID=me", ""},
      {"Provider=PostgreSQL;Data Source=localhost,5433;User ID=me", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting);
    d.setSetting(c.setting, "", false);
    EXPECT_EQ(note->isVisible(), *c.says != 0);
    if (*c.says) EXPECT_TRUE(note->text().contains(QString::fromUtf8(c.says))) << note->text().toStdString();
  }
  // Typing the port changes what it says.
  d.setSetting("Provider=MariaDB;Data Source=localhost;User ID=me", "", false);
  type(d.Port, QStringLiteral("3307"));
  EXPECT_TRUE(note->text().contains(QStringLiteral("TCP")));
}

// SQL Server's two options speak the user's language, each with a line on what it does; the
// setting keeps its keys.
TEST(ConnectionDialog, OptionsInTheUsersLanguageWithWhatTheyDo) {
  TConnectionDialog d;
  d.show();
  EXPECT_EQ(d.UnicodeColumns->text(), QStringLiteral("Unicode 列"));
  EXPECT_EQ(d.BatchInserts->text(), QStringLiteral("批量插入记录"));
  for (QCheckBox* c : {d.UnicodeColumns, d.BatchInserts}) {
    const QList<QLabel*> lines = c->parentWidget()->findChildren<QLabel*>();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0]->isVisible());
    EXPECT_GT(lines[0]->text().size(), 20);
  }
  d.UnicodeColumns->setChecked(true);
  EXPECT_NE(d.setting().find("Unicode Columns=True"), std::string::npos) << d.setting();
}

// --- The window's ways to the dialog ---

// The settings file of the tests (window_test.cpp's main points XDG_CONFIG_HOME at a
// folder of its own), emptied before and after each test.
class WindowConnection : public ::testing::Test {
 protected:
  // Clears the two environment variables, so that the surroundings of the test run supply neither
  // setting nor password, and replaces the window's blocking dialogs with hooks that record or
  // answer at once.
  WindowConnection() {
    qunsetenv("OSMERIN_CONNECTION");
    qunsetenv("OSMERIN_PASSWORD");
    std::filesystem::remove(SettingsFilePath());
    window.ShowMessageBox = [this](const TMessage& m) { messages.push_back(m); };
    window.OpenDialog1 = [] {
      return std::optional<std::string>(testing::sourcePath("examples/staff.xml"));
    };
    // Stands in for running the dialog modally: it is shown, `answer` works its fields, and the
    // result counts as 确定 (true) or cancelled (false). Without an `answer` the dialog counts as
    // cancelled.
    window.ExecConnectionDialog = [this](TConnectionDialog& d) {
      ++dialogs;
      d.show();
      return answer ? answer(d) : false;
    };
    // Nobody is there to type a password: the prompt is counted and comes back without one.
    window.AskPassword = [this](const QString&) -> std::optional<std::string> {
      ++prompts;
      return std::nullopt;
    };
  }
  ~WindowConnection() override { std::filesystem::remove(SettingsFilePath()); }

  void saveSetting(const std::string& setting, unsigned mode = 0600) {
    {
      // The inner block ends the QSettings object, whose destructor writes the file out. Only
      // after that does chmod set the mode; done earlier, it could miss the file.
      QSettings s(QString::fromStdString(SettingsFilePath()), QSettings::IniFormat);
      s.setValue(QStringLiteral("Qry_My/ConnectionString"), QString::fromStdString(setting));
    }
    ::chmod(SettingsFilePath().c_str(), mode);
  }
  // Reads through a QSettings of its own, so it tells what was stored and not what the window
  // holds in memory.
  std::string savedSetting() {
    QSettings s(QString::fromStdString(SettingsFilePath()), QSettings::IniFormat);
    return s.value(QStringLiteral("Qry_My/ConnectionString")).toString().toStdString();
  }

  // Declared before the window and so destroyed after it: the folder outlasts the window that
  // imports into it.
  TempDir dir;
  TFrmXMLToDB window;
  std::vector<TMessage> messages;
  int dialogs = 0, prompts = 0;
  // Set by each test before the click that opens the dialog; it may check the dialog as well as
  // fill it in.
  std::function<bool(TConnectionDialog&)> answer;
};

TEST_F(WindowConnection, FirstImportWithNothingSetAsksWhereItGoes) {
  const std::string db = dir.path("hr.db");
  const struct {
    const char* name;
    bool ok;
  } cases[] = {{"cancelled: nothing happens", false}, {"a new SQLite file", true}};
  // Loads the staff file once; the tree stays in the window for the imports of both cases.
  window.Button1->click();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    messages.clear();
    dialogs = 0;
    answer = [&](TConnectionDialog& d) {
      // With nothing saved, the dialog opens on the built-in default, which is only offered: the
      // import waits for the answer.
      EXPECT_EQ(d.setting(), kDefaultConnectionString);
      if (!c.ok) return false;
      d.Kind->setCurrentIndex(static_cast<int>(DatabaseKind::SQLite));
      type(d.File, QString::fromStdString(db));
      return true;
    };
    window.Button2->click();
    EXPECT_EQ(dialogs, 1);
    // No wait cursor may be left over, whether the import ran or was cancelled.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    if (!c.ok) {
      EXPECT_TRUE(messages.empty());
      EXPECT_FALSE(std::filesystem::exists(db));
      // Cancelling must not write the settings file either, and the next case depends on it: it
      // needs the window to find nothing set once more.
      EXPECT_FALSE(std::filesystem::exists(SettingsFilePath()));
      continue;
    }
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].icon, QMessageBox::Information) << messages[0].text.toStdString();
    // The staff file holds two persons, so two rows show that the import went on by itself after
    // the dialog, without a second click.
    EXPECT_EQ(rowsIn(db, "ZP_PERSON").size(), 2u);
    EXPECT_EQ(savedSetting(), "Provider=SQLite;Data Source=" + db);
    // The file was created by the window here, not by saveSetting(), so the owner-only mode is the
    // window's own doing.
    EXPECT_EQ(testing::FileMode(SettingsFilePath()), 0600u);
  }
  // Saved now: the next import goes there without asking.
  dialogs = 0;
  window.Button2->click();
  EXPECT_EQ(dialogs, 0);
}

// With nothing loaded the import says so before it opens the dialog or asks for a password.
TEST_F(WindowConnection, NothingLoadedIsSaidBeforeTheDialogOrThePassword) {
  const struct {
    const char* name;
    std::string setting;  // empty: nothing set anywhere, which opens the dialog
  } cases[] = {{"nothing set", ""},
               {"a login without its password",
                "Provider=PostgreSQL;Data Source=dbhost;Initial Catalog=hr;User ID=me"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.setting.empty()) saveSetting(c.setting);
    messages.clear();
    dialogs = prompts = 0;
    window.Button2->click();
    EXPECT_EQ(dialogs, 0);
    EXPECT_EQ(prompts, 0);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].text.startsWith(QStringLiteral("尚未载入任何内容")));
  }
  // Once a file is loaded, the login's password is asked for.
  window.Button1->click();
  window.Button2->click();
  EXPECT_EQ(prompts, 1);
}

// A SQLite file named without its folder is saved by its full path.
TEST_F(WindowConnection, ADialogsSqliteFileIsSavedByItsFullPath) {
  const QString before = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(QString::fromStdString(dir.path(""))));
  window.Button1->click();
  answer = [&](TConnectionDialog& d) {
    d.Kind->setCurrentIndex(static_cast<int>(DatabaseKind::SQLite));
    type(d.File, QStringLiteral("hr.db"));
    return true;
  };
  window.Button2->click();
  const std::string full = QDir::current().absoluteFilePath(QStringLiteral("hr.db")).toStdString();
  QDir::setCurrent(before);
  EXPECT_EQ(dialogs, 1);
  EXPECT_EQ(savedSetting(), "Provider=SQLite;Data Source=" + full);
  EXPECT_EQ(rowsIn(full, "ZP_PERSON").size(), 2u);
}

TEST_F(WindowConnection, AnImportThatCannotConnectOpensTheDialog) {
  const std::string bad = "Provider=SQLite;Data Source=" + dir.path("no/such/folder/hr.db");
  const std::string good = dir.path("hr.db");
  const struct {
    const char* name;
    bool mend;
  } cases[] = {{"cancelled: nothing changed", false}, {"mended: the import runs again", true}};
  window.Button1->click();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    saveSetting(bad);
    messages.clear();
    dialogs = 0;
    answer = [&](TConnectionDialog& d) {
      // The failure is shown, the fields filled in from the setting that failed.
      EXPECT_TRUE(d.resultText().contains(QStringLiteral("导入无法连接数据库")))
          << d.resultText().toStdString();
      EXPECT_TRUE(d.driverText().contains(QStringLiteral("no/such/folder")));
      EXPECT_EQ(d.setting(), bad);
      if (!c.mend) return false;
      type(d.File, QString::fromStdString(good));
      return true;
    };
    window.Button2->click();
    EXPECT_EQ(dialogs, 1);
    if (!c.mend) {
      EXPECT_TRUE(messages.empty());
      EXPECT_EQ(savedSetting(), bad);
      EXPECT_FALSE(std::filesystem::exists(good));
      continue;
    }
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].icon, QMessageBox::Information) << messages[0].text.toStdString();
    EXPECT_EQ(rowsIn(good, "ZP_PERSON").size(), 2u);
    EXPECT_EQ(savedSetting(), "Provider=SQLite;Data Source=" + good);
  }
}

// The window keeps its size and its two buttons; the dialog is on 导入到DB's context menu and
// on a shortcut, and 导入到DB's tooltip names where the import goes, never the password.
TEST_F(WindowConnection, ReachedFromTheContextMenuAndTheShortcut) {
  // The window was built before this setting was written, so it has to pick up the file later,
  // when the tooltip or the dialog asks for it.
  saveSetting("Provider=PostgreSQL;Data Source=dbhost,5433;Initial Catalog=hr;User ID=me;"
              "Password=s3cret");
  EXPECT_EQ(window.size(), QSize(448, 437));
  EXPECT_EQ(window.findChildren<QPushButton*>().size(), 2);
  EXPECT_EQ(window.Button2->contextMenuPolicy(), Qt::ActionsContextMenu);
  ASSERT_TRUE(window.Button2->actions().contains(window.ConnectionSettingsAction));

  // The event is what Qt sends when the pointer rests on the button; it is delivered first, so
  // that the window can bring the tooltip up to date before it is read.
  QHelpEvent tip(QEvent::ToolTip, QPoint(5, 5), window.Button2->mapToGlobal(QPoint(5, 5)));
  QApplication::sendEvent(window.Button2, &tip);
  const QString tooltip = window.Button2->toolTip();
  for (const char* part : {"PostgreSQL", "dbhost", "hr", "me"})
    EXPECT_TRUE(tooltip.contains(QString::fromLatin1(part))) << tooltip.toStdString();
  EXPECT_FALSE(tooltip.contains(QStringLiteral("s3cret")));

  window.show();
  window.activateWindow();
  // Qt delivers a shortcut only to an active window, so the key press below would be lost without
  // this wait.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  // Runs at both openings. The password must therefore still be in its field the second time,
  // after the first dialog was accepted.
  answer = [&](TConnectionDialog& d) {
    // The password of a hand-written setting is in its field, not in the line.
    EXPECT_EQ(d.password(), "s3cret");
    EXPECT_FALSE(d.Setting->text().contains(QStringLiteral("s3cret")));
    // Only the host changes; the port has a field of its own, so the saved setting must read
    // otherhost,5433.
    type(d.Host, QStringLiteral("otherhost"));
    return true;
  };
  QTest::keyClick(&window, Qt::Key_Comma, Qt::ControlModifier);
  EXPECT_EQ(dialogs, 1);
  window.ConnectionSettingsAction->trigger();  // as the context menu does
  EXPECT_EQ(dialogs, 2);
  EXPECT_EQ(window.size(), QSize(448, 437));
  // No further tooltip event is sent here: accepting the dialog has to refresh the text by itself.
  EXPECT_TRUE(window.Button2->toolTip().contains(QStringLiteral("otherhost")));
  // Saved without the password, in a file only its owner reads.
  EXPECT_EQ(savedSetting(),
            "Provider=PostgreSQL;Data Source=otherhost,5433;Initial Catalog=hr;User ID=me");
  // Searches the whole file and not just the one key, so a password stored under any other name
  // would be found too.
  EXPECT_EQ(testing::FileText(SettingsFilePath()).find("s3cret"), std::string::npos);
  EXPECT_EQ(testing::FileMode(SettingsFilePath()), 0600u);
  EXPECT_TRUE(messages.empty());
}

// A hand-written settings file that holds a password keeps working; while others can read
// it, the window says so once, naming the file and the chmod that mends it.
TEST_F(WindowConnection, AReadableFileWithAPasswordIsWarnedOfOnce) {
  // Both cases import into this one file, so the second finds the table that the first left there.
  const std::string db = dir.path("hr.db");
  window.Button1->click();
  const struct {
    const char* name;
    unsigned mode;
    std::size_t warnings;
  } cases[] = {{"private", 0600, 0}, {"readable by others", 0644, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new window for each case, because the warning comes once per window; the count of one must
    // not depend on an earlier case.
    TFrmXMLToDB w;
    std::vector<TMessage> shown;
    w.ShowMessageBox = [&](const TMessage& m) { shown.push_back(m); };
    w.OpenDialog1 = window.OpenDialog1;
    w.Button1->click();
    // The setting carries a password in clear, and `mode` decides whether others may read the
    // file, which together call for the warning.
    saveSetting("Provider=SQLite;Data Source=" + db + ";Password=pw", c.mode);
    w.Button2->click();
    // The second import meets the same readable file and must stay silent about it.
    w.Button2->click();
    std::size_t warnings = 0;
    for (const TMessage& m : shown) {
      // The other messages are the results of the imports themselves.
      if (m.icon != QMessageBox::Warning) continue;
      ++warnings;
      EXPECT_TRUE(m.text.contains(QString::fromStdString(SettingsFilePath())));
      EXPECT_TRUE(m.detail.contains(
          QString::fromStdString("chmod 600 " + SettingsFilePath())));
      // The equals sign ties the search to the password as it stands in the setting, so that a
      // chance "pw" in a path does not count.
      EXPECT_FALSE((m.text + m.detail).contains(QStringLiteral("=pw")));
    }
    EXPECT_EQ(warnings, c.warnings);
    // Two imports give two results, plus the warning if there is one: 2 messages for mode 0600, 3
    // for 0644.
    EXPECT_EQ(shown.size(), 2 + c.warnings);
    // Repeated imports still leave 2 rows, not 4 or 8, because each one replaces the table instead
    // of adding to it.
    EXPECT_EQ(rowsIn(db, "ZP_PERSON").size(), 2u);
    // The window only warns: the mode of a hand-written file stays as the user set it.
    EXPECT_EQ(testing::FileMode(SettingsFilePath()), c.mode);
  }
}

}  // namespace
}  // namespace osmerin
