// The connection test's findings: the drivers' own failure texts told apart, and the test
// against real SQLite files (the servers' cases run against the throw-away servers and the
// TDS test peer).
#include <gtest/gtest.h>

#include <QSqlDatabase>
#include <filesystem>

#include "connectionprobe.h"
#include "connectionstring.h"
#include "qtconnection.h"
#include "testutil.h"
#include "speaking.h"
#include "words.h"

namespace osmerin {
namespace {

using testing::TempDir;

// Texts as the import's connection reports them, taken from the real drivers.
TEST(ConnectionProbe, DriverTextsAreToldApart) {
  using CF = ConnectFailure;
  const struct {
    CF kind;
    const char* package;
    const char* text;
  } cases[] = {
      {CF::LoginRefused, "",
       "cannot connect to PostgreSQL 127.0.0.1,40565, database hr, user osmerin: connection to "
       "server at \"127.0.0.1\", port 40565 failed: FATAL:  password authentication failed for "
       "user \"osmerin\" (QPSQL: Unable to connect)"},
      {CF::LoginRefused, "",
       "cannot connect to PostgreSQL 127.0.0.1,40565, database hr, user osmerin: connection to "
       "server at \"127.0.0.1\", port 40565 failed: fe_sendauth: no password supplied (QPSQL: "
       "Unable to connect)"},
      {CF::DatabaseMissing, "",
       "cannot connect to PostgreSQL 127.0.0.1,40565, database nope, user osmerin: connection to "
       "server at \"127.0.0.1\", port 40565 failed: FATAL:  database \"nope\" does not exist "
       "(QPSQL: Unable to connect)"},
      {CF::HostUnreachable, "",
       "cannot connect to PostgreSQL 127.0.0.1,50863, database hr, user osmerin: connection to "
       "server at \"127.0.0.1\", port 50863 failed: Connection refused\n\tIs the server running "
       "on that host and accepting TCP/IP connections? (QPSQL: Unable to connect)"},
      {CF::HostUnreachable, "",
       "cannot connect to PostgreSQL no-such-host.invalid, user osmerin: could not translate "
       "host name \"no-such-host.invalid\" to address: Name or service not known (QPSQL: Unable "
       "to connect)"},
      {CF::TimedOut, "",
       "cannot connect to PostgreSQL 127.0.0.1,5432: connection to server at \"127.0.0.1\", "
       "port 5432 failed: timeout expired (QPSQL: Unable to connect)"},
      {CF::LoginRefused, "",
       "cannot connect to MariaDB 127.0.0.1,51847, database hr, user osmerin: [1045] Access "
       "denied for user 'osmerin'@'127.0.0.1' (using password: YES) (QMYSQL: Unable to connect)"},
      {CF::DatabaseMissing, "",
       "cannot connect to MariaDB 127.0.0.1,51847, database nope, user osmerin: [1049] Unknown "
       "database 'nope' (QMYSQL: Unable to connect)"},
      {CF::HostUnreachable, "",
       "cannot connect to MariaDB 127.0.0.1,50863, database hr, user osmerin: [2002] Can't "
       "connect to server on '127.0.0.1' (115) (QMYSQL: Unable to connect)"},
      {CF::HostUnreachable, "",
       "cannot connect to MariaDB no-such-host.invalid, user osmerin: [2005] Unknown server host "
       "'no-such-host.invalid' (-2) (QMYSQL: Unable to connect)"},
      {CF::TimedOut, "",
       "cannot connect to MariaDB 127.0.0.1,3306: [2013] Lost connection to server at "
       "'handshake: reading initial communication packet', system error: 110 (QMYSQL: Unable "
       "to connect)"},
      {CF::LoginRefused, "",
       "cannot connect to SQL Server 127.0.0.1,46751, database HR, user sa: [18456] "
       "[FreeTDS][SQL Server]Unable to connect to data source [FreeTDS][SQL Server]Login failed "
       "for user 'sa'. (QODBC: Unable to connect)"},
      {CF::DatabaseMissing, "",
       "cannot connect to SQL Server 127.0.0.1,39599, database NOPE, user sa: [4060] "
       "[FreeTDS][SQL Server]Unable to connect to data source [FreeTDS][SQL Server]Cannot open "
       "database \"NOPE\" requested by the login. The login failed. (QODBC: Unable to connect)"},
      {CF::HostUnreachable, "",
       "cannot connect to SQL Server 127.0.0.1,50863, user sa: [20009] [FreeTDS][SQL "
       "Server]Unable to connect to data source [FreeTDS][SQL Server]Unable to connect: Adaptive "
       "Server is unavailable or does not exist (QODBC: Unable to connect)"},
      {CF::TimedOut, "",
       "cannot connect to SQL Server 127.0.0.1,44391, user sa: [0] [FreeTDS][SQL Server]Timeout "
       "expired [FreeTDS][SQL Server]Unable to connect to data source (QODBC: Unable to "
       "connect)"},
      {CF::TimedOut, "",
       "the server gave no answer within 2 s (Command Timeout): [FreeTDS][SQL Server]Query "
       "timeout expired"},
      {CF::DriverMissing, "tdsodbc",
       "cannot connect to ODBC Driver=/nonexistent/libtds.so;Server=h: [0] [unixODBC][Driver "
       "Manager]Can't open lib '/nonexistent/libtds.so' : file not found (QODBC: Unable to "
       "connect)"},
      {CF::DatabaseMissing, "",
       "cannot connect to SQLite file /no/dir/x.db: unable to open database file Error opening "
       "database"},
      {CF::Other, "", "cannot connect to SQL Server h: something else entirely"},
      // The import's own words where a driver gave none are no missing database.
      {CF::Other, "", "cannot connect to MariaDB 127.0.0.1,51847: unknown database error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const ClassifiedFailure f = ClassifyConnectionError(c.text);
    EXPECT_EQ(f.kind, c.kind);
    EXPECT_EQ(f.package, c.package);
  }
}

// The import's own failures carry their kind and the package to install: nothing reads them
// back from the sentence, which is in the user's language.
TEST(ConnectionProbe, OwnFailuresCarryTheirKind) {
  const struct {
    const char* setting;
    QtDriver driver;
    ConnectFailure kind;
    const char* package;
    Why why;
  } cases[] = {
      {"Provider=PostgreSQL;Data Source=h", {"QNOSUCHDRIVER", "libqt6sql6-psql", "PostgreSQL"},
       ConnectFailure::DriverMissing, "libqt6sql6-psql", Why::DriverMissing},
      {"Provider=Nonesuch", {"QSQLITE", "libqt6sql6-sqlite", "SQLite"},
       ConnectFailure::InvalidSetting, "", Why::SettingNotValid},
      {"Provider=SQLite;Data Source=/no/such/folder/x.db", {"QSQLITE", "libqt6sql6-sqlite", "SQLite"},
       ConnectFailure::DatabaseMissing, "", Why::CannotConnect},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting);
    QtConnection conn(ParseConnectionString(c.setting));
    std::string error;
    ASSERT_FALSE(conn.open(
        c.driver,
        [](QSqlDatabase& db) { db.setDatabaseName(QStringLiteral("/no/such/folder/x.db")); },
        error));
    const ExecResult r = conn.failed(error);
    EXPECT_TRUE(r.connectionFailed);
    EXPECT_EQ(r.connectFailure, c.kind) << error;
    EXPECT_EQ(r.driverPackage, c.package);
    EXPECT_EQ(r.error, error);
    EXPECT_EQ(r.why.why, c.why);
  }
}

// What a connection meets is a kind with its data, the driver's words inside as they came and
// the password masked in every text; words/ writes the sentence, in either language.
TEST(ConnectionProbe, ConnectionFailuresAreKindsThatWordsWrite) {
  QtConnection conn(ParseConnectionString(
      "Provider=PostgreSQL;Data Source=db1;User ID=u;Password=s3cret;Command Timeout=7"));
  QtConnection waitsForEver(ParseConnectionString(
      "Provider=SQLite;Data Source=x.db;Command Timeout=0"));
  const Reason masked = AsWords("the driver said ****");
  const struct {
    const char* name;
    ExecResult result;
    Reason why;
    const char* english;
    const char* chinese;
  } cases[] = {
      {"refused, words alone", conn.refused("the driver said s3cret"), {}, "the driver said ****",
       "the driver said ****"},
      {"no answer in time", conn.refused("the driver said s3cret", true),
       Because(Why::NoAnswerWithin, masked, {7}),
       "the server gave no answer within 7 s (Command Timeout): the driver said ****",
       "服务器在 7 秒内没有回答（Command Timeout）：the driver said ****"},
      {"closed after no answer", conn.lost(ConnectionClosed(), true),
       Because(Why::NoAnswerWithin, ConnectionClosed(), {7}),
       "the server gave no answer within 7 s (Command Timeout): the connection was closed",
       "服务器在 7 秒内没有回答（Command Timeout）：连接已关闭"},
      {"lost", conn.lost(ConnectionLost("PostgreSQL db1", "the driver said s3cret")),
       Reason(Why::ConnectionLostAt, {}, {"PostgreSQL db1", "the driver said ****"}),
       "the connection to PostgreSQL db1 was lost: the driver said ****",
       "与 PostgreSQL db1 的连接已中断：the driver said ****"},
      {"locked past Command Timeout",
       conn.cannotGoOn(DatabaseFault::Resources, "the driver said s3cret", true),
       Because(Why::StayedLocked, masked, {7}),
       "the database stayed locked by another connection for 7 s (Command Timeout): the driver "
       "said ****",
       "数据库被另一个连接锁定了 7 秒（Command Timeout）：the driver said ****"},
      {"locked, waiting for ever",
       waitsForEver.cannotGoOn(DatabaseFault::Resources, "busy", true),
       Because(Why::StayedLocked, AsWords("busy"), {0}),
       "the database stayed locked by another connection: busy", "数据库一直被另一个连接锁定：busy"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(c.result.ok);
    EXPECT_EQ(c.result.why, c.why);
    EXPECT_EQ(c.result.error.find("s3cret"), std::string::npos) << c.result.error;
    EXPECT_EQ(ResultText(c.result), c.chinese);
    const testing::Speaking english(Language::English);
    EXPECT_EQ(ResultText(c.result), c.english);
  }
}

// SQLite by default creates a database file that is missing when it is opened. A mere test must
// not leave one behind, so the probe has to report on the path without creating anything.
TEST(ConnectionProbe, SqliteFilesAreOpenedButNeverMade) {
  TempDir dir;
  const struct {
    const char* name;
    std::string file;
    // When true, the file is created between two probes of the same path, so both the absent and
    // the present state are seen.
    bool make;
    // A missing file in an existing folder counts as no failure. Only a missing folder is
    // reported, as DatabaseMissing.
    ConnectFailure failure;
    // Whether the file is there for the main probe, and equally whether it is there afterwards,
    // since probing must not change that.
    bool exists;
  } cases[] = {
      {"existing file", dir.path("hr.db"), true, ConnectFailure::None, true},
      {"new file in a folder that exists", dir.path("new.db"), false, ConnectFailure::None, false},
      {"folder missing", dir.path("no/such/x.db"), false, ConnectFailure::DatabaseMissing, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.make) {
      // The first probe runs before the file is written and must find nothing. Had it created the
      // file, the write below would hide that, but fileExists in this report is still checked.
      const ProbeReport made = ProbeConnection("Provider=SQLite;Data Source=" + c.file, {});
      EXPECT_FALSE(made.fileExists);
      // The name is fixed, so this suits only a case whose file is dir.path("hr.db"); another case
      // with make set would need the same name.
      dir.write("hr.db", "");  // an empty file is an empty SQLite database
    }
    const ProbeReport r = ProbeConnection("Provider=SQLite;Data Source=" + c.file, {});
    EXPECT_EQ(r.failure, c.failure) << r.driverText;
    EXPECT_EQ(r.fileExists, c.exists);
    // The product is reported only for a file that was really there. With new.db it stays empty
    // even though the probe reports no failure.
    EXPECT_EQ(r.product, c.exists ? "SQLite" : "");
    // For SQLite the file's path stands in for the database name, and it is filled in even when
    // the folder is missing.
    EXPECT_EQ(r.database, c.file);
    if (c.exists) {
      EXPECT_FALSE(r.version.empty());
    }
    // Asks the file system itself instead of relying on the report, so a file created by the probe
    // would be noticed here.
    EXPECT_EQ(std::filesystem::exists(c.file), c.exists);
  }
}

TEST(ConnectionProbe, AnUnreadableSettingIsSaidSo) {
  const testing::Speaking english(Language::English);  // the messages below are the code's
  const ProbeReport r = ProbeConnection("Provider=Nothing;Password=secret", {});
  EXPECT_EQ(r.failure, ConnectFailure::InvalidSetting);
  EXPECT_NE(r.driverText.find("unsupported Provider"), std::string::npos);
  EXPECT_EQ(r.driverText.find("secret"), std::string::npos);
}

}  // namespace
}  // namespace osmerin
