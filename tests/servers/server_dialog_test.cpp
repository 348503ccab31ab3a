// The connection dialog and the window against real PostgreSQL and MariaDB servers, started
// for this test program (throwaway_server.sh): 测试连接 finds the server or says why not, a
// stalled server ends at Command Timeout while the dialog answers, and the window's import
// that cannot connect (a wrong password) or has no password yet ends with its rows in the
// database once the user has mended it.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>

#include "UXMLToDB.h"
#include "connectiondialog.h"
#include "settings.h"
#include "testutil.h"
#include "throwawayserver.h"
#include "language.h"
#include "speaking.h"

namespace osmerin {
namespace {

constexpr const char* kPassword = "thr0waway-Pw";

struct Server {
  const char* script;    // the kind throwaway_server.sh knows
  const char* provider;  // the Provider value of the setting
  const char* qtDriver;  // for reading back
  const char* product;   // what the test finds
};
const Server kPostgres{"postgresql", "PostgreSQL", "QPSQL", "Connected: PostgreSQL 1"};
const Server kMaria{"mariadb", "MariaDB", "QMYSQL", "Connected: MariaDB 1"};

int unusedPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
    port = ntohs(addr.sin_port);
  ::close(fd);  // bound, never listening: connections are refused
  return port;
}

class ServerDialog : public ::testing::TestWithParam<const Server*> {
 protected:
  void SetUp() override { ASSERT_NE(port(), 0) << "the test server did not start"; }
  const Server& server() const { return *GetParam(); }
  int port() const { return testing::ThrowawayServerPort(server().script, kPassword); }
  std::string setting(const std::string& database = "hr", int port = 0) const {
    return std::string("Provider=") + server().provider + ";Data Source=127.0.0.1," +
           std::to_string(port ? port : this->port()) + ";Initial Catalog=" + database +
           ";User ID=osmerin";
  }
  // A connection of the test's own, for reading back and for finding the server's process.
  std::vector<std::string> query(const std::string& sql) {
    std::vector<std::string> rows;
    {
      QSqlDatabase db = QSqlDatabase::addDatabase(server().qtDriver, "peek");
      db.setHostName("127.0.0.1");
      db.setPort(port());
      db.setDatabaseName("hr");
      db.setUserName("osmerin");
      db.setPassword(kPassword);
      EXPECT_TRUE(db.open()) << db.lastError().text().toStdString();
      QSqlQuery q(db);
      EXPECT_TRUE(q.exec(QString::fromStdString(sql))) << sql;
      while (q.next()) rows.push_back(q.value(0).toString().toStdString());
    }
    QSqlDatabase::removeDatabase("peek");
    return rows;
  }
  // The process that takes new connections: PostgreSQL's postmaster, the MariaDB server.
  pid_t serverProcess() {
    const bool pg = GetParam() == &kPostgres;
    const std::vector<std::string> rows =
        query(pg ? "select setting from pg_settings where name = 'data_directory'"
                 : "select @@pid_file");
    long pid = 0;
    if (rows.size() == 1) std::ifstream(rows[0] + (pg ? "/postmaster.pid" : "")) >> pid;
    return static_cast<pid_t>(pid);
  }
};

bool runTest(TConnectionDialog& d) {
  QSignalSpy ended(&d, &TConnectionDialog::testEnded);
  d.TestButton->click();
  return ended.wait(30000);
}

TEST_P(ServerDialog, TestSaysWhatItFoundOrWhyItFailed) {
  const testing::Speaking english(Language::English);  // the dialog's texts below are the code's
  const struct {
    const char* name;
    std::string setting;
    const char* password;
    std::vector<std::string> says;
    const char* driverSays;
  } cases[] = {
      {"found", setting(), kPassword, {server().product, "Database: hr"}, ""},
      // A port given with localhost asks for TCP: the server listens on no socket of the
      // client's default place.
      {"localhost with a port", std::string("Provider=") + server().provider +
           ";Data Source=localhost," + std::to_string(port()) + ";Initial Catalog=hr;User ID=osmerin",
       kPassword, {server().product, "Database: hr"}, ""},
      {"wrong password", setting(), "not-the-password",
       {"refused the login of user osmerin"}, "osmerin"},
      {"database missing", setting("nope"), kPassword,
       {"The database nope does not exist on the server"}, "nope"},
      {"nothing listening", setting("hr", unusedPort()), kPassword,
       {"cannot be reached: nothing answers at 127.0.0.1:"}, "127.0.0.1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TConnectionDialog d;
    d.setSetting(c.setting, c.password, false);
    d.show();
    ASSERT_TRUE(runTest(d));
    for (const std::string& s : c.says)
      EXPECT_TRUE(d.resultText().contains(QString::fromStdString(s)))
          << d.resultText().toStdString();
    EXPECT_EQ(d.driverText().isEmpty(), *c.driverSays == 0) << d.driverText().toStdString();
    EXPECT_TRUE(d.driverText().contains(QString::fromUtf8(c.driverSays)));
    EXPECT_FALSE(d.driverText().contains(QString::fromLatin1(c.password)));
  }
}

// The server stops answering (its process stopped): the test ends at Command Timeout while
// the dialog goes on answering, or at once when the user presses 取消.
TEST_P(ServerDialog, AStalledServerEndsAtCommandTimeoutOrAtCancel) {
  const testing::Speaking english(Language::English);  // the dialog's texts below are the code's
  const pid_t stopped = serverProcess();
  ASSERT_GT(stopped, 0);
  for (const bool cancel : {false, true}) {
    SCOPED_TRACE(cancel ? "cancel" : "time-out");
    TConnectionDialog d;
    d.setSetting(setting() + ";Command Timeout=" + (cancel ? "30" : "2"), kPassword, false);
    d.show();
    ASSERT_EQ(kill(stopped, SIGSTOP), 0);
    ASSERT_TRUE(testing::WaitStopped(stopped));
    int ticks = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
    tick.start(50);
    QSignalSpy ended(&d, &TConnectionDialog::testEnded);
    QElapsedTimer clock;
    clock.start();
    d.TestButton->click();
    if (cancel) {
      QTest::qWait(500);
      d.TestButton->click();
      EXPECT_FALSE(d.testRunning());
      EXPECT_LT(clock.elapsed(), 5000);
      EXPECT_TRUE(d.resultText().contains(QStringLiteral("cancelled")));
    } else {
      EXPECT_TRUE(ended.wait(20000));
      EXPECT_GE(clock.elapsed(), 2000);
      EXPECT_LT(clock.elapsed(), 2000 + 3000);
      EXPECT_TRUE(d.resultText().contains(QStringLiteral("No answer within 2 second")))
          << d.resultText().toStdString();
      EXPECT_GE(ticks, 20);
    }
    kill(stopped, SIGCONT);
  }
}

// The window's import into the server: a wrong password opens the dialog with the failure,
// and the mended password brings the rows; a setting with no password asks for it once a
// session.
TEST_P(ServerDialog, WindowImportEndsWithTheRowsOnceMended) {
  const testing::Speaking english(Language::English);  // the dialog's texts below are the code's
  qunsetenv("OSMERIN_CONNECTION");
  qunsetenv("OSMERIN_PASSWORD");
  query(GetParam() == &kPostgres ? "drop table if exists \"ZP_PERSON\""
                                 : "drop table if exists ZP_PERSON");
  {
    QSettings s(QString::fromStdString(SettingsFilePath()), QSettings::IniFormat);
    s.setValue(QStringLiteral("Qry_My/ConnectionString"),
               QString::fromStdString(setting() + ";Password=wrong"));
  }
  ::chmod(SettingsFilePath().c_str(), 0600);
  TFrmXMLToDB window;
  std::vector<TMessage> messages;
  int dialogs = 0, prompts = 0;
  window.ShowMessageBox = [&](const TMessage& m) { messages.push_back(m); };
  window.OpenDialog1 = [] {
    return std::optional<std::string>(testing::sourcePath("examples/staff.xml"));
  };
  window.ExecConnectionDialog = [&](TConnectionDialog& d) {
    ++dialogs;
    EXPECT_TRUE(d.resultText().contains(QStringLiteral("refused the login")))
        << d.resultText().toStdString();
    EXPECT_EQ(d.password(), "wrong");
    d.Password->setText(QString::fromLatin1(kPassword));
    emit d.Password->textEdited(d.Password->text());
    return true;
  };
  window.AskPassword = [&](const QString&) -> std::optional<std::string> {
    ++prompts;
    return std::string(kPassword);
  };
  window.Button1->click();
  window.Button2->click();
  EXPECT_EQ(dialogs, 1);
  EXPECT_EQ(prompts, 0);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].icon, QMessageBox::Information) << messages[0].text.toStdString();
  const char* count = "select count(*) from ZP_PERSON";
  const std::string quoted = "select count(*) from \"ZP_PERSON\"";
  EXPECT_EQ(query(GetParam() == &kPostgres ? quoted : count), std::vector<std::string>{"2"});

  // A new session: the setting names no password now (it went to memory, not to the file),
  // so it is asked for once, and kept for the session.
  TFrmXMLToDB next;
  next.ShowMessageBox = window.ShowMessageBox;
  next.OpenDialog1 = window.OpenDialog1;
  next.AskPassword = window.AskPassword;
  next.ExecConnectionDialog = [&](TConnectionDialog&) { return ++dialogs, false; };
  next.Button1->click();
  next.Button2->click();
  next.Button2->click();
  EXPECT_EQ(prompts, 1);
  EXPECT_EQ(dialogs, 1);
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[2].icon, QMessageBox::Information) << messages[2].text.toStdString();
}

// 取消 while the import's drop waits for a lock another connection holds: the statement is
// interrupted on the server, the import ends well before Command Timeout, and the message
// says it was cancelled, with the information icon, and what the database kept.
TEST_P(ServerDialog, CancelInterruptsAStatementWaitingForALock) {
  const testing::Speaking chinese(Language::Chinese);
  qunsetenv("OSMERIN_CONNECTION");
  qunsetenv("OSMERIN_PASSWORD");
  const bool pg = GetParam() == &kPostgres;
  query(pg ? "create table if not exists \"ZP_PERSON\" (x int)"
           : "create table if not exists ZP_PERSON (x int)");
  {
    QSettings s(QString::fromStdString(SettingsFilePath()), QSettings::IniFormat);
    s.setValue(QStringLiteral("Qry_My/ConnectionString"),
               QString::fromStdString(setting() + ";Command Timeout=120;Password=" + kPassword));
  }
  ::chmod(SettingsFilePath().c_str(), 0600);
  {
    QSqlDatabase locker = QSqlDatabase::addDatabase(server().qtDriver, "locker");
    locker.setHostName("127.0.0.1");
    locker.setPort(port());
    locker.setDatabaseName("hr");
    locker.setUserName("osmerin");
    locker.setPassword(kPassword);
    ASSERT_TRUE(locker.open()) << locker.lastError().text().toStdString();
    QSqlQuery lock(locker);
    if (pg) {
      ASSERT_TRUE(lock.exec("begin"));
      ASSERT_TRUE(lock.exec("lock table \"ZP_PERSON\" in access exclusive mode"));
    } else {
      ASSERT_TRUE(lock.exec("lock tables ZP_PERSON write"));
    }
    TFrmXMLToDB window;
    window.setProgressDelay(std::chrono::milliseconds(0));
    std::vector<TMessage> messages;
    window.ShowMessageBox = [&](const TMessage& m) { messages.push_back(m); };
    window.OpenDialog1 = [] {
      return std::optional<std::string>(testing::sourcePath("examples/staff.xml"));
    };
    window.ExecConnectionDialog = [](TConnectionDialog&) { return false; };
    window.Button1->click();
    QElapsedTimer clock;
    // Once the drop has waited a while, 取消.
    QTimer::singleShot(1500, [&] {
      for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<QProgressDialog*>(w); d && d->isVisible()) emit d->canceled();
    });
    clock.start();
    window.Button2->click();
    // Command Timeout is 120 s: the interrupt, not the time-out, ended it.
    EXPECT_LT(clock.elapsed(), 30000);
    ASSERT_EQ(messages.size(), 1u);
    const std::string text = messages[0].text.toStdString();
    EXPECT_EQ(messages[0].icon, QMessageBox::Information) << text;
    EXPECT_NE(text.find("导入已取消"), std::string::npos) << text;
    EXPECT_EQ(text.find("连接"), std::string::npos) << text;  // no lost connection
    lock.exec(pg ? "rollback" : "unlock tables");
  }
  QSqlDatabase::removeDatabase("locker");
}

INSTANTIATE_TEST_SUITE_P(Postgres, ServerDialog, ::testing::Values(&kPostgres));
INSTANTIATE_TEST_SUITE_P(Maria, ServerDialog, ::testing::Values(&kMaria));

}  // namespace
}  // namespace osmerin

// The dialog and the window on the offscreen platform, with settings of their own and no way
// to the keyring of the user running the tests.
int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QTemporaryDir config;
  qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
  qputenv("XDG_RUNTIME_DIR", config.path().toLocal8Bit());
  qunsetenv("DBUS_SESSION_BUS_ADDRESS");
  QApplication app(argc, argv);
  // The program's texts in Chinese, as the C locale and a Chinese desktop have them.
  osmerin::UseLanguage(osmerin::Language::Chinese);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
