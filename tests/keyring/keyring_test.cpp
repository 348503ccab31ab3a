// Passwords: never in the settings file; with "remember password" in the system keyring,
// through a real Secret Service (gnome-keyring-daemon on a session bus of its own, started
// for this program by throwaway_keyring.sh with --with-keyring); without one, asked for once
// a session. The window and osmerin-cli both against the TDS test peer, which records the
// password each login brought. And the warning for a settings file others can read.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QElapsedTimer>
#include <QFile>
#include <QAction>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "UXMLToDB.h"
#include "connectiondialog.h"
#include "connectionform.h"
#include "keyring.h"
#include "settings.h"
#include "testutil.h"
#include "tdspeer.h"
#include "language.h"

namespace osmerin::testing {
namespace {

constexpr const char* kSecret = "k3yring-Secret";

void type(QLineEdit* edit, const QString& text) {
  edit->selectAll();
  edit->del();
  QInputMethodEvent commit;
  commit.setCommitString(text);
  QApplication::sendEvent(edit, &commit);
  emit edit->editingFinished();
}

// The items the Secret Service holds for Osmerin's login `key`, asked on the bus itself (not
// through the library the program uses): unlocked and locked.
std::pair<int, int> secretItems(const std::string& key) {
  qDBusRegisterMetaType<QMap<QString, QString>>();
  QDBusMessage search = QDBusMessage::createMethodCall(
      "org.freedesktop.secrets", "/org/freedesktop/secrets", "org.freedesktop.Secret.Service",
      "SearchItems");
  search << QVariant::fromValue(QMap<QString, QString>{
      {"server", kKeyringService}, {"user", QString::fromStdString(key)}});
  const QDBusMessage reply = QDBusConnection::sessionBus().call(search);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2) return {-1, -1};
  auto count = [](const QVariant& v) {
    return static_cast<int>(qdbus_cast<QList<QDBusObjectPath>>(v).size());
  };
  return {count(reply.arguments()[0]), count(reply.arguments()[1])};
}

// A window whose dialogs and messages the test answers.
struct Window {
  TFrmXMLToDB w;
  std::vector<TMessage> messages;
  int prompts = 0;
  std::optional<std::string> promptAnswer;
  std::function<bool(TConnectionDialog&)> dialog;
  Window() {
    w.ShowMessageBox = [this](const TMessage& m) { messages.push_back(m); };
    w.OpenDialog1 = [] {
      return std::optional<std::string>(std::string(OSMERIN_SOURCE_DIR) + "/examples/staff.xml");
    };
    w.AskPassword = [this](const QString&) {
      ++prompts;
      return promptAnswer;
    };
    w.ExecConnectionDialog = [this](TConnectionDialog& d) {
      d.show();
      return dialog ? dialog(d) : false;
    };
    w.Button1->click();
  }
  // The dialog from its context menu item: the peer's setting, `password`, `remember`.
  void configure(const TdsPeer& peer, const QString& password, bool remember) {
    dialog = [&](TConnectionDialog& d) {
      type(d.Setting, peer.connectionString(QString()));
      type(d.Password, password);
      d.RememberPassword->setChecked(remember);
      return true;
    };
    w.ConnectionSettingsAction->trigger();
    dialog = nullptr;
  }
  void import() { w.Button2->click(); }
};

// What the peer's logins brought, in order: "password accepted|refused".
std::vector<std::string> logins(const TdsPeer& peer) {
  std::vector<std::string> out;
  for (const QJsonObject& l : peer.logins())
    out.push_back(l["password"].toString().toStdString() +
                  (l["accepted"].toBool() ? " accepted" : " refused"));
  return out;
}

// osmerin-cli with the test's own settings file and session bus; with `bus` false without
// one, and with `ownBus` on a new session bus that holds nothing (dbus-run-session).
RunResult cli(const QStringList& args, bool bus = true, bool ownBus = false) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const QString& key : env.keys())
    if (key.startsWith(QStringLiteral("OSMERIN_"))) env.remove(key);
  if (!bus || ownBus) env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
  env = WithLocale(env, QStringLiteral("zh_CN.UTF-8"));
  if (ownBus)
    return RunProgram(QStringLiteral("dbus-run-session"),
                      QStringList{QStringLiteral("--"), QStringLiteral(OSMERIN_CLI)} + args, env,
                      60000);
  return RunProgram(QStringLiteral(OSMERIN_CLI), args, env, 60000);
}

const QString kStaff = QStringLiteral(OSMERIN_SOURCE_DIR "/examples/staff.xml");

class KeyringTest : public ::testing::Test {
 protected:
  KeyringTest() {
    qunsetenv("OSMERIN_CONNECTION");
    qunsetenv("OSMERIN_PASSWORD");
    std::filesystem::remove(SettingsFilePath());
  }
  std::string saved(const char* key) {
    QSettings s(QString::fromStdString(SettingsFilePath()), QSettings::IniFormat);
    return s.value(QString::fromLatin1(key)).toString().toStdString();
  }
  TdsPeer peer{QJsonObject{{"login", QJsonObject{{"password", kSecret}}}}};
};

// --- With the Secret Service ---

class SecretService : public KeyringTest {};

TEST_F(SecretService, ARememberedPasswordServesTheWindowAndTheCommandLine) {
  ASSERT_TRUE(peer.running()) << peer.startError().toStdString();
  const std::string setting = peer.connectionString(QString()).toStdString();
  ConnectionForm form;
  ASSERT_TRUE(form.read(setting));
  {
    Window first;
    first.configure(peer, kSecret, true);
    EXPECT_TRUE(first.messages.empty());  // kept in the keyring, no warning
  }
  // In the keyring, as the Secret Service itself says; not in the settings file.
  EXPECT_EQ(secretItems(form.passwordKey()), std::make_pair(1, 0));
  EXPECT_EQ(ReadKeyringPassword(form.passwordKey(), false, std::chrono::seconds(10)).password,
            kSecret);
  EXPECT_EQ(saved("Qry_My/ConnectionString"), setting);
  EXPECT_EQ(saved("Qry_My/RememberPassword"), "true");
  EXPECT_EQ(testing::FileText(SettingsFilePath()).find(kSecret), std::string::npos);
  EXPECT_EQ(testing::FileMode(SettingsFilePath()), 0600u);

  // A new session imports with it, asking nothing.
  {
    Window next;
    next.import();
    EXPECT_EQ(next.prompts, 0);
    ASSERT_EQ(next.messages.size(), 1u);
    EXPECT_EQ(next.messages[0].icon, QMessageBox::Information)
        << next.messages[0].text.toStdString();
  }
  // So does osmerin-cli, from the same settings file, and says where the password came from.
  const RunResult r = cli({QStringLiteral("import"), QStringLiteral("--verbose"), kStaff});
  EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
  EXPECT_TRUE(r.err.contains(QStringLiteral("密码来自密钥环"))) << r.err.toStdString();
  EXPECT_FALSE((r.out + r.err).contains(QString::fromLatin1(kSecret)));
  EXPECT_EQ(logins(peer),
            (std::vector<std::string>{std::string(kSecret) + " accepted",
                                      std::string(kSecret) + " accepted"}));
}

TEST_F(SecretService, NotRememberingForgetsAndALockedKeyringIsNeverWaitedFor) {
  ASSERT_TRUE(peer.running()) << peer.startError().toStdString();
  ConnectionForm form;
  ASSERT_TRUE(form.read(peer.connectionString(QString()).toStdString()));
  auto secretItems = [&] { return testing::secretItems(form.passwordKey()); };
  {
    Window w;
    w.configure(peer, kSecret, true);
  }
  EXPECT_EQ(secretItems().first, 1);
  {
    Window w;
    w.configure(peer, kSecret, false);
    // Kept for this session only.
    w.import();
    EXPECT_EQ(w.prompts, 0);
  }
  EXPECT_EQ(secretItems(), std::make_pair(0, 0));
  EXPECT_EQ(saved("Qry_My/RememberPassword"), "false");
  {
    Window w;
    w.configure(peer, kSecret, true);
  }
  // Locked, the keyring would ask for its password: osmerin-cli does not read it then, and
  // ends at once with the login refused rather than waiting for anyone.
  QDBusMessage lock = QDBusMessage::createMethodCall(
      "org.freedesktop.secrets", "/org/freedesktop/secrets", "org.freedesktop.Secret.Service",
      "Lock");
  lock << QVariant::fromValue(
      QList<QDBusObjectPath>{QDBusObjectPath("/org/freedesktop/secrets/collection/login")});
  ASSERT_EQ(QDBusConnection::sessionBus().call(lock).type(), QDBusMessage::ReplyMessage);
  EXPECT_EQ(secretItems().second, 1);
  QElapsedTimer clock;
  clock.start();
  const RunResult r = cli({QStringLiteral("import"), kStaff});
  EXPECT_LT(clock.elapsed(), 20000);
  EXPECT_EQ(r.exitCode, 1) << r.err.toStdString();
  EXPECT_FALSE(r.err.contains(QStringLiteral("from the keyring")));
  EXPECT_EQ(logins(peer).back(), " refused");
}

// --- Without a keyring ---

class NoKeyring : public KeyringTest {};

TEST_F(NoKeyring, ThePasswordIsAskedForOnceASessionAndNeverWrittenDown) {
  ASSERT_TRUE(peer.running()) << peer.startError().toStdString();
  {
    Window w;
    w.configure(peer, kSecret, true);
    // The keyring cannot take it: the user is told, and it is kept for the session.
    ASSERT_EQ(w.messages.size(), 1u);
    EXPECT_EQ(w.messages[0].icon, QMessageBox::Warning);
    EXPECT_TRUE(w.messages[0].text.contains(QStringLiteral("无法把密码保存在系统密钥环中")));
    w.import();
    EXPECT_EQ(w.prompts, 0);
  }
  EXPECT_EQ(testing::FileText(SettingsFilePath()).find(kSecret), std::string::npos);
  EXPECT_EQ(testing::FileMode(SettingsFilePath()), 0600u);
  {
    // A new session asks, once; a cancelled question ends the import with nothing done.
    Window w;
    w.import();
    EXPECT_EQ(w.prompts, 1);
    EXPECT_TRUE(w.messages.empty());
    w.promptAnswer = kSecret;
    w.import();
    w.import();
    EXPECT_EQ(w.prompts, 2);
    EXPECT_EQ(w.messages.size(), 2u);
  }
  // osmerin-cli never waits for a question: with no bus, and with a bus that has no keyring.
  for (const bool bus : {false, true}) {
    SCOPED_TRACE(bus ? "a bus without a keyring" : "no bus");
    QElapsedTimer clock;
    clock.start();
    const RunResult r = cli({QStringLiteral("import"), kStaff}, false, bus);
    EXPECT_LT(clock.elapsed(), 20000);
    EXPECT_EQ(r.exitCode, 1) << r.err.toStdString();
  }
  // One login a session: the second import of a session keeps its connection.
  EXPECT_EQ(logins(peer), (std::vector<std::string>{std::string(kSecret) + " accepted",
                                                    std::string(kSecret) + " accepted",
                                                    " refused", " refused"}));
}

// A settings file written by hand that holds a password keeps working; while others can read
// it, osmerin-cli says so once, naming the file and the chmod that mends it.
TEST_F(NoKeyring, CommandLineWarnsOfASettingsFileOthersCanRead) {
  QTemporaryDir dir;
  const std::string db = dir.filePath("hr.db").toStdString();
  for (const unsigned mode : {0644u, 0600u}) {
    SCOPED_TRACE(mode);
    {
      QSettings s(QString::fromStdString(SettingsFilePath()), QSettings::IniFormat);
      s.setValue(QStringLiteral("Qry_My/ConnectionString"),
                 QString::fromStdString("Provider=SQLite;Data Source=" + db + ";Password=pw"));
    }
    ::chmod(SettingsFilePath().c_str(), mode);
    const RunResult r = cli({QStringLiteral("import"), kStaff}, false);
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QString warning = QString::fromStdString(
        "设置文件 " + SettingsFilePath() +
        " 含有密码，而其他用户可以读取它；请用以下命令使其仅本人可读：chmod 600 " +
        SettingsFilePath());
    EXPECT_EQ(r.err.count(warning), mode == 0644u ? 1 : 0) << r.err.toStdString();
    EXPECT_FALSE(r.err.contains(QStringLiteral("=pw")));
  }
}

}  // namespace
}  // namespace osmerin::testing

// Settings of their own in a temporary HOME; with --with-keyring, a throw-away Secret Service
// on a session bus of its own, else no session bus at all.
int main(int argc, char** argv) {
  bool withKeyring = false;
  for (int i = 1; i < argc; ++i)
    if (std::string(argv[i]) == "--with-keyring") {
      withKeyring = true;
      for (int j = i; j + 1 < argc; ++j) argv[j] = argv[j + 1];
      --argc;
      break;
    }
  qputenv("QT_QPA_PLATFORM", "offscreen");
  qunsetenv("DBUS_SESSION_BUS_ADDRESS");
  qunsetenv("DISPLAY");
  QTemporaryDir home;
  std::string homePath = home.path().toStdString();
  if (withKeyring) {
    const std::string command =
        std::string(THROWAWAY_KEYRING) + " " + std::to_string(getpid()) + " 900";
    FILE* out = popen(command.c_str(), "r");
    char bus[512] = {}, keyringHome[512] = {};
    if (!out || !fgets(bus, sizeof bus, out) || !fgets(keyringHome, sizeof keyringHome, out)) {
      std::fprintf(stderr, "the throw-away keyring did not start\n");
      return 1;
    }
    pclose(out);
    bus[std::strcspn(bus, "\n")] = 0;
    keyringHome[std::strcspn(keyringHome, "\n")] = 0;
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus);
    homePath = keyringHome;
  }
  qputenv("HOME", QByteArray::fromStdString(homePath));
  qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(homePath + "/.config"));
  qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(homePath));
  QApplication app(argc, argv);
  // The program's texts in Chinese, as the C locale and a Chinese desktop have them.
  osmerin::UseLanguage(osmerin::Language::Chinese);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
