// The peer itself, driven by Qt's ODBC plugin and FreeTDS without the import's database layer:
// if these fail, the import tests that use the peer prove nothing.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include "tdspeer.h"

namespace osmerin::testing {
namespace {

// One Qt ODBC connection to the peer, removed again with the object.
class OdbcConnection {
 public:
  // The result of open() is not checked here, so a refused login still leaves an object whose db()
  // reports isOpen() false and carries the error; each test checks for itself.
  OdbcConnection(const TdsPeer& peer, const QString& tdsVersion, const QString& password) {
    // Qt registers connections by name for the whole process, and adding a name again replaces the
    // earlier connection, so each object takes a fresh number.
    static int next = 0;
    name_ = QStringLiteral("tds-peer-test-%1").arg(++next);
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), name_);
    // The braces keep a semicolon inside the password: "pw;x" becomes PWD={pw;x}, where a bare
    // value would end at "pw". The second arg() call fills %2 and %3 in one pass, so a password
    // containing "%3" stays as it is.
    db.setDatabaseName(QStringLiteral("Driver=FreeTDS;Server=127.0.0.1;Port=%1;UID=sa;PWD={%2};"
                                      "Database=VantrelHrDT;TDS_Version=%3;ClientCharset=UTF-8")
                           .arg(peer.port())
                           .arg(password, tdsVersion));
    // Connection options take effect only if they are set before open().
    db.setConnectOptions(QStringLiteral("SQL_ATTR_LOGIN_TIMEOUT=5"));
    db.open();
  }
  // The inner block destroys the temporary handle before removeDatabase(), which warns about a
  // connection still in use while a handle or query on it lives. For the same reason, tests
  // declare their queries after this object, so that they go first.
  ~OdbcConnection() {
    { QSqlDatabase::database(name_, false).close(); }
    QSqlDatabase::removeDatabase(name_);
  }
  // With false, a closed connection is returned as it is. The default would try to open it again,
  // and a refused login would then reach the peer more than once.
  QSqlDatabase db() const { return QSqlDatabase::database(name_, false); }

 private:
  QString name_;
};

struct VersionCase {
  const char* version;
  bool forwardOnly;  // a plain SQL batch; otherwise Qt's default scrollable query (a cursor RPC)
  friend void PrintTo(const VersionCase& c, std::ostream* os) {
    *os << c.version << (c.forwardOnly ? " batch" : " cursor");
  }
};

// Instances of this suite run as Versions/PeerOverOdbc, so the plain TESTs below can share the
// name without mixing fixtures.
class PeerOverOdbc : public ::testing::TestWithParam<VersionCase> {};

TEST_P(PeerOverOdbc, RecordsLoginAndStatementsExactly) {
  TdsPeer peer;
  ASSERT_TRUE(peer.running()) << peer.startError().toStdString();
  // A statement longer than one 4096-byte packet, Chinese text and every kind of line end.
  const QStringList sent = {
      QStringLiteral("create Table [ZP_员工](\r\n[姓名] varchar(150),\r\nTalent_Id int)\r\n"),
      QStringLiteral("insert [ZP_员工]([姓名]) values('张''三\r\n第二行')\r\n"),
      QStringLiteral("insert [ZP_L]([A]) values('") + QString(3000, QChar(0x6C49)) +
          QStringLiteral("')\r\n"),
  };
  {
    // The connection lives only in this block, so it is closed before the peer's records are
    // compared.
    OdbcConnection c(peer, QString::fromLatin1(GetParam().version), QStringLiteral("pw;x"));
    ASSERT_TRUE(c.db().isOpen()) << c.db().lastError().text().toStdString();
    // The third text holds 3000 characters of two bytes each in UTF-16, 6000 bytes before the SQL
    // around them, so it cannot fit one packet.
    for (const QString& text : sent) {
      QSqlQuery q(c.db());
      // Must precede exec(), since it decides how the plugin sends the statement.
      q.setForwardOnly(GetParam().forwardOnly);
      EXPECT_TRUE(q.exec(text)) << q.lastError().text().toStdString();
      if (text.startsWith("insert")) {
        EXPECT_EQ(q.numRowsAffected(), 1);
      }
    }
  }
  const auto logins = peer.logins();
  ASSERT_EQ(logins.size(), 1u);
  EXPECT_EQ(logins[0]["user"].toString(), "sa");
  EXPECT_EQ(logins[0]["password"].toString(), "pw;x");
  EXPECT_EQ(logins[0]["database"].toString(), "VantrelHrDT");
  EXPECT_EQ(logins[0]["tds_version"].toString(), GetParam().version);
  QStringList received;
  for (const auto& s : peer.statements()) received << s.text;
  // Comparing whole lists also catches a statement that is missing, repeated, reordered or added
  // by the driver.
  EXPECT_EQ(received, sent);
}

INSTANTIATE_TEST_SUITE_P(Versions, PeerOverOdbc,
                         ::testing::Values(VersionCase{"7.1", true}, VersionCase{"7.2", true},
                                           VersionCase{"7.3", true}, VersionCase{"7.4", true},
                                           VersionCase{"7.4", false}));

TEST(PeerOverOdbc, ScriptedErrorReachesQtAndConnectionStaysUsable) {
  TdsPeer peer(QJsonObject{
      {"errors",
       QJsonArray{QJsonObject{
           {"contains", "[ZP_STORE]"},
           {"number", 2714},
           {"message", "There is already an object named 'ZP_STORE' in the database."}}}}});
  ASSERT_TRUE(peer.running()) << peer.startError().toStdString();
  OdbcConnection c(peer, QStringLiteral("7.4"), QStringLiteral("pw"));
  ASSERT_TRUE(c.db().isOpen()) << c.db().lastError().text().toStdString();
  QSqlQuery q(c.db());
  q.setForwardOnly(true);
  EXPECT_FALSE(q.exec(QStringLiteral("create Table [ZP_STORE](\r\nTalent_Id int)\r\n")));
  EXPECT_TRUE(q.lastError().databaseText().contains("There is already an object named"))
      << q.lastError().text().toStdString();
  EXPECT_EQ(q.lastError().nativeErrorCode(), "2714");
  // This text lacks "[ZP_STORE]", so the scripted error does not match; the same query object and
  // connection must work after the failure.
  EXPECT_TRUE(q.exec(QStringLiteral("drop table [ZP_ITEM]\r\n")))
      << q.lastError().text().toStdString();
  // Still one login: the second statement did not go through a silent reconnect.
  EXPECT_EQ(peer.logins().size(), 1u);
}

TEST(PeerOverOdbc, ScriptedResultRowsReachQt) {
  // The empty QJsonValue is a JSON null and must arrive as SQL NULL, not as an empty string.
  TdsPeer peer(QJsonObject{
      {"results", QJsonArray{QJsonObject{{"contains", "COLLATIONPROPERTY"},
                                         {"rows", QJsonArray{QJsonArray{"1252", QJsonValue()},
                                                             QJsonArray{"936", "x"}}}}}}});
  ASSERT_TRUE(peer.running()) << peer.startError().toStdString();
  OdbcConnection c(peer, QStringLiteral("7.4"), QStringLiteral("pw"));
  ASSERT_TRUE(c.db().isOpen()) << c.db().lastError().text().toStdString();
  QSqlQuery q(c.db());
  q.setForwardOnly(true);
  ASSERT_TRUE(q.exec(QStringLiteral("select COLLATIONPROPERTY('a', 'CodePage')")))
      << q.lastError().text().toStdString();
  ASSERT_TRUE(q.next());
  EXPECT_EQ(q.value(0).toInt(), 1252);
  EXPECT_TRUE(q.value(1).isNull());
  ASSERT_TRUE(q.next());
  EXPECT_EQ(q.value(1).toString(), "x");
  EXPECT_FALSE(q.next());
  // Other queries keep their answer.
  ASSERT_TRUE(q.exec(QStringLiteral("select name from sys.tables")));
  EXPECT_FALSE(q.next());
}

TEST(PeerOverOdbc, RefusedLoginFailsTheOpen) {
  TdsPeer peer(QJsonObject{{"login", QJsonObject{{"password", "right"}}}});
  ASSERT_TRUE(peer.running()) << peer.startError().toStdString();
  OdbcConnection c(peer, QStringLiteral("7.4"), QStringLiteral("wrong"));
  EXPECT_FALSE(c.db().isOpen());
  EXPECT_TRUE(c.db().lastError().text().contains("Login failed for user 'sa'"))
      << c.db().lastError().text().toStdString();
  // A refused attempt is recorded too, with accepted false, and exactly once.
  ASSERT_EQ(peer.logins().size(), 1u);
  EXPECT_FALSE(peer.logins()[0]["accepted"].toBool());
  EXPECT_TRUE(peer.statements().empty());
}

}  // namespace
}  // namespace osmerin::testing
