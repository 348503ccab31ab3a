// The connection setting, and imports into a real SQLite file read back through Qt SQL.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "connectionstring.h"
#include "coredumps.h"
#include "database.h"
#include "rowchunk.h"
#include "sqlrows.h"
#include "tableloop.h"
#include "testutil.h"
#include "triggerafter.h"
#include "textrules.h"
#include "treebuilder.h"
#include "words.h"
#include "xmlloader.h"
#include "xmlshapes.h"
#include "speaking.h"

namespace osmerin {
namespace {

using testing::TempDir;

struct ConnCase {
  const char* name;
  std::string setting;
  std::optional<std::string> envPassword;
  std::string odbc;  // expected ODBC string, or "sqlite:FILE", or "error:PART"
  friend void PrintTo(const ConnCase& c, std::ostream* os) { *os << c.name; }
};
class ConnectionStrings : public ::testing::TestWithParam<ConnCase> {};

TEST_P(ConnectionStrings, TranslateForFreeTds) {
  const testing::Speaking english(Language::English);  // the messages below are the code's
  const ConnCase& c = GetParam();
  ParsedConnection p = ParseConnectionString(c.setting, c.envPassword, "FreeTDS");
  if (c.odbc.rfind("error:", 0) == 0) {
    ASSERT_FALSE(p.ok);
    EXPECT_NE(p.error.find(c.odbc.substr(6)), std::string::npos) << p.error;
    EXPECT_EQ(p.error.find("hunter2"), std::string::npos) << p.error;
    return;
  }
  ASSERT_TRUE(p.ok) << p.error;
  if (c.odbc.rfind("sqlite:", 0) == 0) {
    EXPECT_EQ(p.target.kind, ConnectionTarget::Kind::SQLite);
    EXPECT_EQ(p.target.sqliteFile, c.odbc.substr(7));
  } else {
    EXPECT_EQ(p.target.kind, ConnectionTarget::Kind::Odbc);
    EXPECT_EQ(p.target.odbc, c.odbc);
  }
  EXPECT_EQ(p.target.description.find("hunter2"), std::string::npos);
}

// Where an import goes is read as its parts, worded apart from the reading in the user's
// language: the window's title, the summary and the command line's messages show these words.
TEST(TargetPlaces, AreReadAsPartsAndWordedInEitherLanguage) {
  const struct {
    const char* setting;
    TargetPlace place;
    const char* english;
    const char* chinese;
  } cases[] = {
      {"Provider=SQLOLEDB.1;User ID=sa;Password=hunter2;Initial Catalog=Hr;Data Source=db,1500;"
       "Unicode Columns=True",
       {"SQL Server db,1500", {}, "Hr", "sa", true},
       "SQL Server db,1500, database Hr, user sa, Unicode columns",
       "SQL Server db,1500，数据库 Hr，用户 sa，Unicode 列"},
      {"postgresql://u:hunter2@pg:5433/d",
       {"PostgreSQL pg,5433", {}, "d", "u", false},
       "PostgreSQL pg,5433, database d, user u",
       "PostgreSQL pg,5433，数据库 d，用户 u"},
      {"Provider=SQLite;Data Source=/tmp/x.db",
       {{}, "/tmp/x.db", std::nullopt, std::nullopt, false},
       "SQLite file /tmp/x.db",
       "SQLite 文件 /tmp/x.db"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting);
    ParsedConnection p = ParseConnectionString(c.setting, std::nullopt, "FreeTDS");
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.target.place.server, c.place.server);
    EXPECT_EQ(p.target.place.file, c.place.file);
    EXPECT_EQ(p.target.place.database, c.place.database);
    EXPECT_EQ(p.target.place.user, c.place.user);
    EXPECT_EQ(p.target.place.unicodeColumns, c.place.unicodeColumns);
    EXPECT_EQ(p.target.description, c.chinese);
    EXPECT_EQ(TargetPlaceText(p.target.place), c.chinese);
    testing::Speaking english(Language::English);
    EXPECT_EQ(TargetPlaceText(p.target.place), c.english);
    EXPECT_EQ(ParseConnectionString(c.setting, std::nullopt, "FreeTDS").target.description,
              c.english);
  }
}

const ConnCase kConn[] = {
    {"default_setting", kDefaultConnectionString, std::nullopt,
     "Driver={FreeTDS};Server={localhost};Port=1433;Database={VantrelHrDT};UID={sa};"
     "TDS_Version=7.4;ClientCharset=UTF-8;Timeout=30"},
    {"host_port_password_timeout",
     "Provider=SQLOLEDB.1;User ID=sa;Password=hunter2;Initial Catalog=HR;"
     "Data Source=10.0.0.5,14330;Connect Timeout=3",
     std::nullopt,
     "Driver={FreeTDS};Server={10.0.0.5};Port=14330;Database={HR};UID={sa};PWD={hunter2};"
     "TDS_Version=7.4;ClientCharset=UTF-8;Timeout=30"},
    {"named_instance_needs_no_port", "Provider=SQLNCLI11;Data Source=db\\SQLEXPRESS;User ID=u",
     std::nullopt,
     "Driver={FreeTDS};Server={db\\SQLEXPRESS};UID={u};TDS_Version=7.4;ClientCharset=UTF-8;"
     "Timeout=30"},
    {"dot_means_local_and_tcp_prefix", "Provider=SQLOLEDB;Data Source=tcp:.,1500", std::nullopt,
     "Driver={FreeTDS};Server={localhost};Port=1500;TDS_Version=7.4;ClientCharset=UTF-8;"
     "Timeout=30"},
    {"password_from_environment_quoted_value", "Provider=SQLOLEDB.1;User ID=\"s;a\";Data Source=h",
     std::string("pa}ss"),
     "Driver={FreeTDS};Server={h};Port=1433;UID={s;a};PWD={pa}ss};TDS_Version=7.4;"
     "ClientCharset=UTF-8;Timeout=30"},
    {"odbc_string_passes_through", "Driver=FreeTDS;Server=h;PWD=hunter2", std::nullopt,
     "Driver=FreeTDS;Server=h;PWD=hunter2;Timeout=30"},
    {"odbc_dsn_gets_environment_password", "DSN=hr", std::string("pw"),
     "DSN=hr;PWD={pw};Timeout=30"},
    // The statement time-out: Command Timeout in every form, the driver's own Timeout key in
    // an ODBC string; 0 leaves the wait unbounded.
    {"command_timeout", "Provider=SQLOLEDB;Data Source=h;Command Timeout=5", std::nullopt,
     "Driver={FreeTDS};Server={h};Port=1433;TDS_Version=7.4;ClientCharset=UTF-8;Timeout=5"},
    {"command_timeout_zero_waits_for_ever", "Provider=SQLOLEDB;Data Source=h;Command Timeout=0",
     std::nullopt, "Driver={FreeTDS};Server={h};Port=1433;TDS_Version=7.4;ClientCharset=UTF-8"},
    {"odbc_string_command_timeout", "DSN=hr;Command Timeout=7", std::nullopt,
     "DSN=hr;Command Timeout=7;Timeout=7"},
    {"odbc_string_keeps_its_own_timeout", "DSN=hr;Timeout=9", std::nullopt, "DSN=hr;Timeout=9"},
    {"command_timeout_not_a_number", "Provider=SQLOLEDB;Data Source=h;Command Timeout=5s",
     std::nullopt, "error:Command Timeout must be a whole number"},
    // Braced values as the driver reads them: up to the first '}' before ';' or the end, with
    // inner braces taken as they are.
    {"braced_password_read_as_the_driver_reads_it", "Driver={FreeTDS};Server=h;PWD={sec}retTAIL}",
     std::nullopt, "Driver={FreeTDS};Server=h;PWD={sec}retTAIL};Timeout=30"},
    {"braced_value_the_driver_would_read_on", "Driver={FreeTDS};Server=h;PWD={hunter2} ;UID=u",
     std::nullopt, "error:the value of PWD opens a brace"},
    {"braced_value_never_closed", "Provider=SQLOLEDB;Data Source=h;Password={hunter2", std::nullopt,
     "error:the value of Password opens a brace"},
    {"quotes_are_no_quotes_to_the_driver", "Driver=x;Server=h;PWD=\"hunter2;x\"", std::nullopt,
     "error:has no '='"},
    {"sqlite_file", "Provider=SQLite;Data Source=/tmp/x.db", std::nullopt, "sqlite:/tmp/x.db"},
    {"unknown_provider", "Provider=Oracle;Data Source=x;Password=hunter2", std::nullopt,
     "error:unsupported Provider"},
    {"no_data_source", "Provider=SQLOLEDB.1;User ID=sa;Password=hunter2", std::nullopt,
     "error:no Data Source"},
    {"windows_authentication", "Provider=SQLOLEDB;Integrated Security=SSPI;Data Source=h",
     std::nullopt, "error:Integrated Security"},
    {"bad_port", "Provider=SQLOLEDB;Data Source=h,abc", std::nullopt, "error:port"},
    {"password_the_driver_cannot_take", "Provider=SQLOLEDB;Data Source=h;Password=\"x};y\"",
     std::nullopt, "error:password holds"},
    {"part_without_equals", "Provider=SQLOLEDB;hunter2;Data Source=h", std::nullopt,
     "error:has no '='"},
    // The program's own key never reaches the driver.
    {"unicode_columns_not_for_the_driver", "Provider=SQLOLEDB;Data Source=h;Unicode Columns=True",
     std::nullopt,
     "Driver={FreeTDS};Server={h};Port=1433;TDS_Version=7.4;ClientCharset=UTF-8;Timeout=30"},
    {"unicode_columns_taken_out_of_odbc_string",
     "Driver=FreeTDS;unicode  columns = yes;Server=h;Unicode Columns=1", std::nullopt,
     "Driver=FreeTDS;Server=h;Timeout=30"},
    {"batch_inserts_taken_out_of_odbc_string",
     "Driver=FreeTDS;Batch Inserts=False;Server=h;batch inserts = 0", std::nullopt,
     "Driver=FreeTDS;Server=h;Timeout=30"},
    // A quoted value must end at its closing quote: text after it, or a quote never closed,
    // would be read differently by whoever reads the setting next.
    {"quoted_password_with_text_after_its_quote",
     "Provider=SQLOLEDB;Data Source=h;Password=\"hunter\"\"2\"w;User ID=u", std::nullopt,
     "error:the value of Password opens a quote that is not closed right before"},
    {"quoted_password_never_closed", "Provider=SQLOLEDB;Password='hunter2;Data Source=h",
     std::nullopt, "error:the value of Password opens a quote"},
    {"unicode_columns_neither_true_nor_false", "Provider=SQLOLEDB;Data Source=h;Unicode Columns=N",
     std::nullopt, "error:Unicode Columns must be True or False"},
};
INSTANTIATE_TEST_SUITE_P(Settings, ConnectionStrings, ::testing::ValuesIn(kConn),
                         [](const auto& info) { return std::string(info.param.name); });

// On Windows the OLE DB form goes to Microsoft's driver when one is installed: Windows
// authentication becomes Trusted_Connection, the port goes after a comma in Server, and none
// of FreeTDS's own keys are written.
TEST(ConnectionStrings, MicrosoftDriverTakesWindowsLoginAndNoFreeTdsKeys) {
  const testing::Speaking english(Language::English);
  const struct {
    const char* setting;
    const char* odbc;
  } cases[] = {
      {"Provider=SQLOLEDB;Integrated Security=SSPI;Data Source=srv;Initial Catalog=hr",
       "Driver={ODBC Driver 18 for SQL Server};Server={srv};Database={hr};Trusted_Connection=Yes"},
      {"Provider=SQLOLEDB;Trusted_Connection=yes;Data Source=srv\\SQLEXPRESS;User ID=u",
       "Driver={ODBC Driver 18 for SQL Server};Server={srv\\SQLEXPRESS};Trusted_Connection=Yes"},
      {"Provider=SQLOLEDB;Data Source=tcp:srv,1444;User ID=sa;Password=hunter2",
       "Driver={ODBC Driver 18 for SQL Server};Server={srv,1444};UID={sa};PWD={hunter2}"},
  };
  for (const auto& c : cases) {
    const ParsedConnection p =
        ParseConnectionString(c.setting, std::nullopt, "ODBC Driver 18 for SQL Server");
    ASSERT_TRUE(p.ok) << c.setting << ": " << p.error;
    EXPECT_EQ(p.target.odbc, c.odbc) << c.setting;
    EXPECT_EQ(p.target.description.find("hunter2"), std::string::npos);
  }
  // FreeTDS has no Windows authentication: said, not passed over.
  EXPECT_FALSE(ParseConnectionString("Provider=SQLOLEDB;Integrated Security=SSPI;Data Source=h",
                                     std::nullopt, "FreeTDS")
                   .ok);
}

TEST(Settings, BatchInsertsKeyChoosesOneByOneForSqlServer) {
  const struct {
    const char* setting;
    bool ok, batches;
  } cases[] = {
      {"Provider=SQLOLEDB;Data Source=h", true, true},
      {"Provider=SQLOLEDB;Data Source=h;Batch Inserts=False", true, false},
      {"Provider=SQLOLEDB;Data Source=h;batch  inserts = no", true, false},
      {"Provider=SQLOLEDB;Data Source=h;Batch Inserts=True", true, true},
      {"Driver=FreeTDS;Server=h;Batch Inserts=0", true, false},
      {"Provider=SQLOLEDB;Data Source=h;Batch Inserts=sometimes", false, false},
  };
  for (const auto& c : cases) {
    ParsedConnection p = ParseConnectionString(c.setting);
    ASSERT_EQ(p.ok, c.ok) << c.setting << ": " << p.error;
    if (c.ok)
      EXPECT_EQ(p.target.batchInserts, c.batches) << c.setting;
    else
      EXPECT_NE(p.error.find("Batch Inserts"), std::string::npos) << p.error;
  }
}

struct UnicodeCase {
  const char* setting;
  bool unicode;  // what the statements to SQL Server are to use
};
TEST(Settings, UnicodeColumnsKeyTurnsOnNvarcharForSqlServerOnly) {
  const UnicodeCase cases[] = {
      {"Provider=SQLOLEDB;Data Source=h", false},
      {"Provider=SQLOLEDB;Data Source=h;Unicode Columns=True", true},
      {"Provider=SQLOLEDB;Data Source=h;UNICODE COLUMNS=yes", true},
      {"Provider=SQLOLEDB;Data Source=h;Unicode Columns=False", false},
      {"Driver=FreeTDS;Server=h;Unicode Columns=true", true},
      // SQLite keeps every text as UTF-8 and knows no nvarchar(max): the key changes nothing.
      {"Provider=SQLite;Data Source=/tmp/x.db;Unicode Columns=True", false},
  };
  for (const UnicodeCase& c : cases) {
    const auto dbHeld = MakeDatabase(c.setting);
    Database& db = *dbHeld;
    EXPECT_EQ(db.unicodeColumns(), c.unicode) << c.setting;
  }
}

TEST(Settings, PasswordsAreRedacted) {
  EXPECT_EQ(RedactConnectionString("User ID=sa;Password=hunter2;Data Source=h"),
            "User ID=sa;Password=****;Data Source=h");
  EXPECT_EQ(RedactConnectionString("Driver=x;PWD={a;b}};c};Server=s"),
            "Driver=x;PWD=****;Server=s");
  // Each masks the whole password as the driver reads it, and what a stray ';' cut off.
  const std::pair<const char*, const char*> redacted[] = {
      {"Driver={FreeTDS};Server=nohost.invalid;Port=1;PWD={sec}retTAIL}",
       "Driver={FreeTDS};Server=nohost.invalid;Port=1;PWD=****"},
      {"Driver=x;PWD={sec}ret};UID=u", "Driver=x;PWD=****;UID=u"},
      {"Driver=x;PWD={sec}ret ;UID=u", "Driver=x;PWD=****"},
      {"Driver=x;PWD=\"sec;ret\";UID=u", "Driver=x;PWD=****;UID=u"},
      {"Provider=SQLOLEDB;Password=\"sec;ret\";Data Source=h",
       "Provider=SQLOLEDB;Password=****;Data Source=h"},
      {"Provider=SQLOLEDB;secret;Data Source=h", "Provider=SQLOLEDB;****;Data Source=h"},
      {"Provider=SQLOLEDB;Password=\"pa\"\"ss\"w;Data Source=h",
       "Provider=SQLOLEDB;Password=****;Data Source=h"},
      {"Provider=SQLOLEDB;Password=\"pa;ss;Data Source=h", "Provider=SQLOLEDB;Password=****"},
  };
  for (const auto& [setting, shown] : redacted)
    EXPECT_EQ(RedactConnectionString(setting), shown) << setting;
  EXPECT_EQ(ScrubSecret("login for hunter2 failed (hunter2)", "hunter2"),
            "login for **** failed (****)");
  // A short secret inside other words is left alone: masking it would point at its letters.
  EXPECT_EQ(ScrubSecret("Login failed for user 'sa': a", "a"), "Login failed for user 'sa': ****");
}

// The PostgreSQL and MariaDB forms: key=value with the SQL Server keys, or a URL.
struct ServerCase {
  const char* name;
  std::string setting;
  std::optional<std::string> envPassword;
  std::string expected;  // "kind host port database user password timeout", or "error:PART"
  friend void PrintTo(const ServerCase& c, std::ostream* os) { *os << c.name; }
};
class ServerSettings : public ::testing::TestWithParam<ServerCase> {};
TEST_P(ServerSettings, ParseIntoServerTargets) {
  const testing::Speaking english(Language::English);  // the messages below are the code's
  const ServerCase& c = GetParam();
  ParsedConnection p = ParseConnectionString(c.setting, c.envPassword);
  if (c.expected.rfind("error:", 0) == 0) {
    ASSERT_FALSE(p.ok);
    EXPECT_NE(p.error.find(c.expected.substr(6)), std::string::npos) << p.error;
    EXPECT_EQ(p.error.find("hunter2"), std::string::npos) << p.error;
    return;
  }
  ASSERT_TRUE(p.ok) << p.error;
  const ConnectionTarget& t = p.target;
  const char* kind = t.kind == ConnectionTarget::Kind::PostgreSQL ? "pg"
                     : t.kind == ConnectionTarget::Kind::MariaDB  ? "maria"
                                                                  : "other";
  EXPECT_EQ(std::string(kind) + " " + t.host + " " + std::to_string(t.port) + " " + t.database +
                " " + t.user + " " + t.password + " " + std::to_string(t.connectTimeoutSeconds),
            c.expected);
  EXPECT_EQ(t.description.find("hunter2"), std::string::npos) << t.description;
  EXPECT_EQ(RedactConnectionString(c.setting).find("hunter2"), std::string::npos);
}
const ServerCase kServers[] = {
    {"pg_keys",
     "Provider=PostgreSQL;Data Source=db.local,5433;Initial Catalog=hr;User ID=u;"
     "Password=hunter2;Connect Timeout=4",
     std::nullopt, "pg db.local 5433 hr u hunter2 4"},
    {"maria_keys_default_port_env_password", "Provider=MariaDB;Data Source=h;User ID=u", "pw",
     "maria h 0  u pw 15"},
    {"mysql_provider_is_maria", "provider=MySQL;Server=h;Database=d", std::nullopt,
     "maria h 0 d   15"},
    {"pg_url", "postgresql://u:hunter2@127.0.0.1:6000/hr", std::nullopt,
     "pg 127.0.0.1 6000 hr u hunter2 15"},
    {"postgres_url_without_password_takes_env", "postgres://u@h/d", "envpw", "pg h 0 d u envpw 15"},
    {"url_percent_escapes_and_timeout",
     "mariadb://a%40b:p%3Aw%2Fd@[::1]:3307/my%20db?connect_timeout=3", std::nullopt,
     "maria ::1 3307 my db a@b p:w/d 3"},
    {"mysql_url_host_only", "mysql://h", std::nullopt, "maria h 0    15"},
    {"url_with_at_in_password", "postgresql://u:hun@ter@h/d", std::nullopt,
     "pg h 0 d u hun@ter 15"},
    {"pg_without_server", "Provider=PostgreSQL;Password=hunter2", std::nullopt,
     "error:no Data Source"},
    {"pg_bad_port", "Provider=PostgreSQL;Data Source=h,70000", std::nullopt, "error:port"},
    {"url_bad_port", "postgresql://u:hunter2@h:x/d", std::nullopt, "error:port"},
    {"url_hash_in_password", "postgresql://u:hunter2#x@h/d", std::nullopt,
     "pg h 0 d u hunter2#x 15"},
    // An unescaped '/' ends the host part early: the password must not come back as a port.
    {"url_slash_in_password", "postgresql://u:hunter2/x@h/d", std::nullopt, "error:port"},
    {"url_unknown_scheme", "oracle://u:hunter2@h/d", std::nullopt, "error:unsupported URL scheme"},
    {"url_unknown_parameter", "postgresql://h/d?sslpassword=hunter2", std::nullopt,
     "error:\"sslpassword\" is not supported"},
    {"url_broken_escape", "postgresql://u:%zzhunter2@h/d", std::nullopt, "error:%-escape"},
    // A password written after the URL as the key=value forms write one is refused, wherever
    // it stands outside the URL's own password, and shown nowhere.
    {"url_password_key_after_the_database", "postgresql://u@h/hr;Password=hunter2", "envpw",
     "error:the URL holds \";Password=\""},
    {"url_pwd_key_with_spaces", "mariadb://u@h:3307/hr ; pwd =hunter2;x", std::nullopt,
     "error:\";pwd=\""},
    {"url_password_key_in_the_query", "postgresql://h/d?connect_timeout=5;PASSWORD=hunter2",
     std::nullopt, "error:\";PASSWORD=\""},
    {"url_password_key_in_the_user", "mysql://u;Password=hunter2@h/d", std::nullopt,
     "error:\";Password=\""},
    {"url_own_password_may_hold_such_a_key", "postgresql://u:a;pwd=hunter2@h/d", std::nullopt,
     "pg h 0 d u a;pwd=hunter2 15"},
};
INSTANTIATE_TEST_SUITE_P(Settings, ServerSettings, ::testing::ValuesIn(kServers),
                         [](const auto& info) { return std::string(info.param.name); });

// Core dumps off, in a child so that the test program keeps its own: the limit is 0, soft and
// hard; non-dumpable only when asked.
TEST(CoreDumps, DisabledAsAsked) {
  for (const bool nonDumpable : {false, true}) {
    SCOPED_TRACE(nonDumpable ? "non-dumpable" : "dumpable");
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int fault = 0;
      rlimit core{};
      if (!DisableCoreDumps(nonDumpable)) fault |= 1;
      if (::getrlimit(RLIMIT_CORE, &core) != 0 || core.rlim_cur != 0 || core.rlim_max != 0)
        fault |= 2;
      if (::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) != (nonDumpable ? 0 : 1)) fault |= 4;
      const rlimit raised{RLIM_INFINITY, RLIM_INFINITY};
      if (::geteuid() != 0 && ::setrlimit(RLIMIT_CORE, &raised) == 0) fault |= 8;
      ::_exit(fault);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);  // 1 refused, 2 limit, 4 dumpable, 8 raised again
  }
}

TEST(Settings, UrlPasswordsAreRedacted) {
  EXPECT_EQ(RedactConnectionString("postgresql://u:hunter2@h:5432/d"),
            "postgresql://u:****@h:5432/d");
  EXPECT_EQ(RedactConnectionString("mysql://u:a@b@h/d"), "mysql://u:****@h/d");
  EXPECT_EQ(RedactConnectionString("mariadb://u@h/d:x"), "mariadb://u@h/d:x");
  EXPECT_EQ(RedactConnectionString("postgresql://u:hunter2/x@h/d"), "postgresql://u:****@h/d");
  EXPECT_EQ(RedactConnectionString("mariadb://h:3306/d"), "mariadb://h:3306/d");
  // A password key after the URL: all that follows its '=' (a password may hold ';').
  EXPECT_EQ(RedactConnectionString("postgresql://u@h/hr;Password=hunter2;x"),
            "postgresql://u@h/hr;Password=****");
  EXPECT_EQ(RedactConnectionString("postgresql://u:pw@h/hr; PWD = hunter2"),
            "postgresql://u:****@h/hr; PWD =****");
  EXPECT_EQ(RedactConnectionString("mysql://u;pwd=hunter2:x@h/d"), "mysql://u;pwd=****");
}

// Rows of a table, each as "col=value|col=value", in insertion order.
std::vector<std::string> readRows(const std::string& file, const std::string& table) {
  std::vector<std::string> rows;
  {
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "readback");
    db.setDatabaseName(QString::fromStdString(file));
    EXPECT_TRUE(db.open());
    QSqlQuery q(db);
    EXPECT_TRUE(q.exec(QString::fromStdString("select * from [" + table + "] order by rowid")))
        << table;
    rows = testing::RowsOf(q);
  }
  QSqlDatabase::removeDatabase("readback");
  return rows;
}

std::string schemaOf(const std::string& file, const std::string& table) {
  std::string sql;
  {
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "schema");
    db.setDatabaseName(QString::fromStdString(file));
    db.open();
    QSqlQuery q(db);
    q.exec(QString::fromStdString("select sql from sqlite_master where name='" + table + "'"));
    if (q.next()) sql = q.value(0).toString().toStdString();
  }
  QSqlDatabase::removeDatabase("schema");
  return sql;
}

ImportReport importXml(const std::string& xml, StatementSink& db, const TempDir& dir,
                       bool attributes = false) {
  NodeTree tree;
  LoadOptions options;
  options.attributes = attributes;
  LoadResult lr = LoadXMLToTree(tree, dir.write("in.xml", xml), NodeTree::root(), options);
  EXPECT_TRUE(lr.ok) << LoadErrorText(lr.error);
  TableList t;
  ColumnList c;
  ValueList v;
  return ImportTree(tree, t, c, v, db);
}

const char* kShopXml =
    "<shop><item><code>A7</code><title>Chef's knife</title><note/></item>"
    "<item><code>B8</code><title>tea cup</title><note/></item>"
    "<Store><regionName>north</regionName></Store></shop>";

TEST(SqliteImport, WorkedExampleArrivesAndTwoImportsGiveTheSameRows) {
  TempDir dir;
  const std::string file = dir.path("hr.db");
  const auto dbHeld = MakeDatabase("Provider=SQLite;Data Source=" + file);
  Database& db = *dbHeld;
  ImportReport r = importXml(kShopXml, db, dir);
  EXPECT_TRUE(r.ok()) << FormatImportSummary(r);
  EXPECT_EQ(r.tablesCreated, 2u);
  EXPECT_EQ(r.rowsInserted, 3u);
  const std::vector<std::string> items = {"CODE=A7|TITLE=Chef's knife|NOTE=NULL|Talent_Id=NULL",
                                          "CODE=B8|TITLE=tea cup|NOTE=NULL|Talent_Id=NULL"};
  EXPECT_EQ(readRows(file, "ZP_ITEM"), items);
  EXPECT_EQ(readRows(file, "ZP_STORE"),
            std::vector<std::string>{"REGIONNAME=north|Talent_Id=NULL"});
  // Again, on the same connection: the tables are dropped and made anew.
  ImportReport again = importXml(kShopXml, db, dir);
  EXPECT_TRUE(again.ok()) << FormatImportSummary(again);
  EXPECT_EQ(readRows(file, "ZP_ITEM"), items);
  EXPECT_EQ(db.connectionAttempts(), 1);
}

TEST(SqliteImport, TypesRowsPerRecordAndAwkwardValues) {
  TempDir dir;
  const std::string file = dir.path("hr.db");
  const auto dbHeld = MakeDatabase("Provider=SQLite;Data Source=" + file);
  Database& db = *dbHeld;
  ImportReport r = importXml(
      "<staff><p><NAME>Li</NAME><FAMILY>two sons</FAMILY></p>"
      "<p><AGE>40</AGE><NAME>O'Neil [x] a||b</NAME><INQUIRY>line1\nline2\r\nline3</INQUIRY>"
      "<FAMILYNAME>12:30 ? :name @v $1</FAMILYNAME></p></staff>",
      db, dir);
  EXPECT_TRUE(r.ok()) << FormatImportSummary(r);
  EXPECT_EQ(schemaOf(file, "ZP_P"),
            "CREATE TABLE [ZP_P](\r\n[NAME] varchar(150),\r\n[FAMILY] text,\r\n"
            "[AGE] varchar(150),\r\n[INQUIRY] text,\r\n[FAMILYNAME] varchar(150),\r\n"
            "Talent_Id int)");
  const std::vector<std::string> rows = {
      "NAME=Li|FAMILY=two sons|AGE=NULL|INQUIRY=NULL|FAMILYNAME=NULL|Talent_Id=NULL",
      "NAME=O'Neil [x] a||b|FAMILY=NULL|AGE=40|INQUIRY=line1\r\nline2\r\nline3|"
      "FAMILYNAME=12:30 ? :name @v $1|Talent_Id=NULL"};
  EXPECT_EQ(readRows(file, "ZP_P"), rows);
}

// Files written on Windows in its legacy code pages: the characters arrive intact.
TEST(SqliteImport, WindowsCodePageFilesArriveIntact) {
  TempDir dir;
  const std::string file = dir.path("hr.db");
  const auto dbHeld = MakeDatabase("Provider=SQLite;Data Source=" + file);
  Database& db = *dbHeld;
  NodeTree tree;
  for (const char* name : {"gb2312.xml", "shift_jis.xml", "euc-kr.xml", "big5.xml"}) {
    LoadResult lr = LoadXMLToTree(
        tree, testing::sourcePath(std::string("tests/tds/fixtures/") + name), NodeTree::root());
    ASSERT_TRUE(lr.ok) << LoadErrorText(lr.error);
  }
  TableList t;
  ColumnList c;
  ValueList v;
  ImportReport r = ImportTree(tree, t, c, v, db);
  EXPECT_TRUE(r.ok()) << FormatImportSummary(r);
  EXPECT_EQ(readRows(file, "ZP_GB"),
            std::vector<std::string>{"NAME=王喆 张镕 李堃—·€|Talent_Id=NULL"});
  EXPECT_EQ(readRows(file, "ZP_SJIS"), std::vector<std::string>{"NAME=①㈱Ⅲ～|Talent_Id=NULL"});
  EXPECT_EQ(readRows(file, "ZP_KR"), std::vector<std::string>{"NAME=똠쀍뷁|Talent_Id=NULL"});
  EXPECT_EQ(readRows(file, "ZP_BIG5"), std::vector<std::string>{"NAME=許功蓋|Talent_Id=NULL"});
}

// SQLite gets the values bound rather than written into the statement: what arrives must be
// what the statement's literal would have stored.
TEST(SqliteImport, BoundValuesArriveAsTheLiteralWouldStoreThem) {
  TempDir dir;
  const std::string file = dir.path("hr.db");
  const auto dbHeld = MakeDatabase("Provider=SQLite;Data Source=" + file);
  Database& db = *dbHeld;
  NodeTree tree;
  const NodeId p = tree.appendChild(NodeTree::root(), "p", Role::Table);
  auto column = [&](const char* name, const char* value) {
    const NodeId c = tree.appendChild(p, name, Role::Column);
    if (value) tree.appendChild(c, value, Role::Value);
  };
  column("EMPTY", "");
  column("BREAKS", "one\rtwo\r\nthree\n");
  column("NONE", nullptr);
  column("MARKS", "it's ?1 :x @y $z");
  TableList t;
  ColumnList c;
  ValueList v;
  ImportReport r = ImportTree(tree, t, c, v, db);
  EXPECT_TRUE(r.ok()) << FormatImportSummary(r);
  EXPECT_EQ(readRows(file, "ZP_P"),
            std::vector<std::string>{"EMPTY=|BREAKS=one\r\ntwo\r\nthree\r\n|NONE=NULL|"
                                     "MARKS=it's ?1 :x @y $z|Talent_Id=NULL"});
}

TEST(SqliteImport, RefusedCreateIsReportedAndTheRestArrives) {
  TempDir dir;
  const std::string file = dir.path("hr.db");
  const auto dbHeld = MakeDatabase("Provider=SQLite;Data Source=" + file);
  Database& db = *dbHeld;
  // TALENT_ID clashes with Talent_Id: that table cannot be made, the other one can.
  ImportReport r =
      importXml("<r><bad><TALENT_ID>1</TALENT_ID></bad><good><A>1</A></good></r>", db, dir);
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(r.tablesCreated, 1u);
  EXPECT_EQ(r.rowsInserted, 1u);
  EXPECT_EQ(r.statementsFailed, 2u);  // drop and create of ZP_BAD; its row is not sent
  ASSERT_EQ(r.failures.size(), 2u);
  EXPECT_NE(r.failures[0].statement.find("drop table [ZP_BAD]"), std::string::npos);
  EXPECT_NE(r.failures[1].error.find("duplicate column"), std::string::npos) << r.failures[1].error;
  ASSERT_EQ(r.tablesRefused.size(), 1u);
  EXPECT_EQ(r.tablesRefused[0].table, "BAD");
  EXPECT_EQ(r.tablesRefused[0].rows, 1u);
  EXPECT_NE(r.tablesRefused[0].error.find("duplicate column"), std::string::npos);
  EXPECT_EQ(readRows(file, "ZP_GOOD"), std::vector<std::string>{"A=1|Talent_Id=NULL"});
}

// ZP_P is a view: neither dropped nor made anew, so the rows would go wherever its trigger
// puts them, beside rows that are not this file's. None go; the other table's do.
TEST(SqliteImport, TableNotMadeAnewGetsNoneOfItsRows) {
  TempDir dir;
  const std::string file = dir.path("hr.db");
  {
    QSqlDatabase s = QSqlDatabase::addDatabase("QSQLITE", "setup");
    s.setDatabaseName(QString::fromStdString(file));
    ASSERT_TRUE(s.open());
    QSqlQuery q(s);
    ASSERT_TRUE(q.exec("create table kept(name)"));
    ASSERT_TRUE(q.exec("insert into kept values ('yesterday')"));
    ASSERT_TRUE(q.exec("create view ZP_P as select name as NAME from kept"));
    ASSERT_TRUE(q.exec("create trigger t instead of insert on ZP_P begin "
                       "insert into kept values (new.NAME); end"));
  }
  QSqlDatabase::removeDatabase("setup");
  const auto dbHeld = MakeDatabase("Provider=SQLite;Data Source=" + file);
  ImportReport r =
      importXml("<r><p><NAME>a</NAME></p><p><NAME>b</NAME></p><q><M>1</M></q></r>", *dbHeld, dir);
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(r.rowsInserted, 1u);
  EXPECT_EQ(r.statementsFailed, 2u);
  ASSERT_EQ(r.tablesRefused.size(), 1u);
  EXPECT_EQ(r.tablesRefused[0].rows, 2u);
  EXPECT_NE(r.tablesRefused[0].error.find("use DROP VIEW to delete view ZP_P"), std::string::npos)
      << r.tablesRefused[0].error;
  EXPECT_EQ(readRows(file, "kept"), std::vector<std::string>{"name=yesterday"});
  EXPECT_EQ(readRows(file, "ZP_Q"), std::vector<std::string>{"M=1|Talent_Id=NULL"});
}

TEST(SqliteImport, RefusedRowIsReportedAndTheOtherRowsArrive) {
  TempDir dir;
  const std::string file = dir.path("hr.db");
  const auto dbHeld = MakeDatabase("Provider=SQLite;Data Source=" + file);
  // A trigger on the new ZP_P refuses one name and lets the others be stored.
  testing::TriggerAfterCreate sink(*dbHeld, "ZP_P",
                                   "create trigger t before insert on ZP_P when new.NAME = 'bad' "
                                   "begin select raise(abort, 'name refused'); end");
  ImportReport r = importXml(
      "<r><p><NAME>a</NAME></p><p><NAME>bad</NAME></p><p><NAME>c</NAME></p></r>", sink, dir);
  EXPECT_EQ(r.rowsInserted, 2u);
  EXPECT_EQ(r.statementsFailed, 1u);
  ASSERT_EQ(r.failures.size(), 1u);
  EXPECT_NE(r.failures[0].error.find("name refused"), std::string::npos) << r.failures[0].error;
  EXPECT_NE(r.failures[0].statement.find("'bad'"), std::string::npos);
  EXPECT_EQ(readRows(file, "ZP_P"),
            (std::vector<std::string>{"NAME=a|Talent_Id=NULL", "NAME=c|Talent_Id=NULL"}));
}

// Asked for, the report keeps every row the database refused, as the files gave it (its
// table, its number among the table's rows, its values, the database's words), and the list
// of them is CSV: the fixed fields, then every column the rows hold, quoted where a value
// holds a comma, a quote or a line break.
TEST(SqliteImport, RefusedRowsAreKeptAsReadAndListedAsCsv) {
  TempDir dir;
  const std::string file = dir.path("hr.db");
  const auto dbHeld = MakeDatabase("Provider=SQLite;Data Source=" + file);
  testing::TriggerAfterCreate sink(*dbHeld, "ZP_P",
                                   "create trigger t before insert on ZP_P when new.NAME like "
                                   "'bad%' begin select raise(abort, 'name refused'); end");
  NodeTree tree;
  ASSERT_TRUE(LoadXMLToTree(tree,
                            dir.write("in.xml",
                                      "<r><p><NAME>a</NAME></p>"
                                      "<p><NAME>bad, \"引号\"\nline</NAME><ID>7</ID></p>"
                                      "<p><NAME>c</NAME></p><p><ID>9</ID><NAME>bad</NAME></p>"
                                      "<p><NAME>bad2</NAME><NOTE/></p></r>"),
                            NodeTree::root(), LoadOptions{})
                  .ok);
  TableList t;
  ColumnList c;
  ValueList v;
  ImportOptions options;
  options.keepRefusedRows = true;
  const ImportReport r = ImportTree(tree, t, c, v, sink, {}, nullptr, options);
  EXPECT_EQ(r.rowsInserted, 2u);
  EXPECT_EQ(r.rowsRejected, 3u);
  ASSERT_EQ(r.tableOutcomes.size(), 1u);
  EXPECT_EQ(r.tableOutcomes[0].done, TableOutcome::Done::Created);
  EXPECT_EQ(r.tableOutcomes[0].rowsInserted, 2u);
  EXPECT_EQ(r.tableOutcomes[0].rowsRefused, 3u);
  ASSERT_EQ(r.refusedRows.size(), 3u);
  std::vector<std::size_t> numbers;
  for (const RefusedRow& row : r.refusedRows) {
    EXPECT_EQ(row.cause, RowRefusal::Database);
    EXPECT_EQ(row.table, "P");
    EXPECT_NE(row.error.find("name refused"), std::string::npos) << row.error;
    numbers.push_back(row.row);
  }
  EXPECT_EQ(numbers, (std::vector<std::size_t>{2, 4, 5}));
  EXPECT_EQ(r.refusedRows[1].columns, (std::vector<std::string>{"ID", "NAME"}));
  EXPECT_EQ(r.refusedRows[1].values, (std::vector<std::string>{"9", "bad"}));
  EXPECT_EQ(readRows(file, "ZP_P"),
            (std::vector<std::string>{"NAME=a|ID=NULL|NOTE=NULL|Talent_Id=NULL",
                                      "NAME=c|ID=NULL|NOTE=NULL|Talent_Id=NULL"}));
  std::ostringstream csv;
  WriteRefusedRows(csv, r.refusedRows);
  const std::string error = r.refusedRows[0].error;
  EXPECT_EQ(csv.str(), "table,row,error,NAME,ID,NOTE\r\n"
                       "ZP_P,2," + error + ",\"bad, \"\"引号\"\"\nline\",7,\r\n"
                       "ZP_P,4," + error + ",bad,9,\r\n"
                       "ZP_P,5," + error + ",bad2,,\r\n");
}

// The rows of a chunk, as the bulk loaders take them: each value with a backslash, a tab, a
// line break or \N at every place of the stretches the escaping skips eight bytes at a time,
// beside a column the row lacks and a NULL; read back as given (line breaks as CR LF), in
// either layout, and laid out as fields a value stays where it is while later rows come.
TEST(RowChunks, ValuesReadBackAsStoredInBothLayouts) {
  auto crlf = [](std::string_view v) {
    std::string out;
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (v[i] == '\r' || v[i] == '\n') {
        out += "\r\n";
        if (v[i] == '\r' && i + 1 < v.size() && v[i + 1] == '\n') ++i;
      } else {
        out += v[i];
      }
    }
    return out;
  };
  auto escaped = [](std::string_view stored) {
    std::string out;
    for (char c : stored)
      out += c == '\\'   ? "\\\\"
             : c == '\t' ? "\\t"
             : c == '\r' ? "\\r"
             : c == '\n' ? "\\n"
                         : std::string(1, c);
    return out;
  };
  std::vector<std::string> values = {"", std::string(100000, 'L')};  // beyond a block
  for (const char* special : {"\\", "\t", "\n", "\r", "\r\n", "\n\r", "\\N", "é", "😀", "\x0e"})
    for (std::size_t at = 0; at <= 17; ++at)
      values.push_back(std::string(at, 'x') + special + std::string(17 - at, 'y'));
  for (std::size_t n = 1; n <= 17; ++n) values.push_back(std::string(n, 'p'));
  const std::vector<std::string_view> table = {"A", "B", "C"};
  const std::vector<std::string_view> columns = {"A", "C"};  // B lacking
  const std::vector<std::uint32_t> places = {0, 2};
  for (const RowChunk::Layout layout : {RowChunk::Layout::Lines, RowChunk::Layout::Fields}) {
    SCOPED_TRACE(layout == RowChunk::Layout::Lines ? "lines" : "fields");
    RowChunk chunk;
    chunk.setLayout(layout);
    std::string expectedLines;
    std::vector<const char*> where;
    for (std::size_t i = 0; i < values.size(); ++i) {
      const bool null = i % 3 == 0;
      const RowValue row[] = {{values[i], false}, {values[i], null}};
      chunk.add(InsertRow{"T", 0, columns, row, table, places});
      expectedLines += escaped(crlf(values[i])) + "\t\\N\t" +
                       (null ? std::string("\\N") : escaped(crlf(values[i]))) + "\n";
      if (layout == RowChunk::Layout::Fields) where.push_back(chunk.field(i, 0).data());
    }
    ASSERT_EQ(chunk.rows(), values.size());
    if (layout == RowChunk::Layout::Lines) EXPECT_EQ(chunk.text(), expectedLines);
    for (std::size_t i = 0; i < values.size(); ++i) {
      const std::string stored = crlf(values[i]);
      if (layout == RowChunk::Layout::Fields) {
        EXPECT_EQ(chunk.field(i, 0), stored) << i;
        EXPECT_EQ(chunk.field(i, 0).data(), where[i]) << i;
        EXPECT_TRUE(chunk.fieldNull(i, 1));
        EXPECT_EQ(chunk.fieldNull(i, 2), i % 3 == 0) << i;
      }
      const InsertRow back = chunk.row(i);
      ASSERT_EQ(back.columns.size(), 2u);
      EXPECT_EQ(back.columns[1], "C");
      EXPECT_EQ(back.values[0].text, stored) << i;
      EXPECT_FALSE(back.values[0].null);
      EXPECT_EQ(back.values[1].null, i % 3 == 0) << i;
      if (i % 3 != 0) EXPECT_EQ(back.values[1].text, stored) << i;
    }
    chunk.clear();
    EXPECT_TRUE(chunk.empty());
  }
}

// Every ZP_ table of the file with its rows, in the order the import made them.
std::string tablesAndRows(const std::string& file) {
  std::vector<std::string> names;
  {
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "names");
    db.setDatabaseName(QString::fromStdString(file));
    db.open();
    QSqlQuery q(db);
    q.exec(
        "select name from sqlite_master where type='table' and name like 'ZP!_%' "
        "escape '!' order by rowid");
    while (q.next()) names.push_back(q.value(0).toString().toStdString());
  }
  QSqlDatabase::removeDatabase("names");
  std::string out;
  for (const std::string& t : names) {
    out += t + ":";
    for (const std::string& row : readRows(file, t)) out += " (" + row + ")";
    out += "\n";
  }
  return out;
}

struct AttributeImportCase {
  const char* name;
  std::string xml;
  std::string tables;          // as tablesAndRows writes them
  const char* tableless = "";  // a column key the summary names among values of no table
  friend void PrintTo(const AttributeImportCase& c, std::ostream* os) { *os << c.name; }
};
class AttributeImport : public ::testing::TestWithParam<AttributeImportCase> {};

TEST_P(AttributeImport, TablesAndRowsAsExpected) {
  const AttributeImportCase& c = GetParam();
  TempDir dir;
  const std::string file = dir.path("hr.db");
  const auto dbHeld = MakeDatabase("Provider=SQLite;Data Source=" + file);
  Database& db = *dbHeld;
  ImportReport r = importXml(c.xml, db, dir, true);
  EXPECT_TRUE(r.ok()) << FormatImportSummary(r);
  EXPECT_EQ(tablesAndRows(file), c.tables);
  if (*c.tableless)
    EXPECT_NE(FormatImportSummary(r).find(c.tableless), std::string::npos)
        << FormatImportSummary(r);
  else
    EXPECT_EQ(r.valuesWithoutTable, 0u);
}

const AttributeImportCase kAttributeImports[] = {
    {"map_nodes_with_tags",
     "<osm version=\"0.6\"><node id=\"1\" lat=\"40.0\" lon=\"-105.1\"><tag k=\"name\" "
     "v=\"Main St\"/></node><node id=\"2\" lat=\"40.1\" lon=\"-105.2\"/></osm>",
     "ZP_OSM: (@VERSION=0.6|Talent_Id=NULL)\n"
     "ZP_NODE: (@ID=1|@LAT=40.0|@LON=-105.1|Talent_Id=NULL) "
     "(@ID=2|@LAT=40.1|@LON=-105.2|Talent_Id=NULL)\n"
     "ZP_TAG: (@K=name|@V=Main St|Talent_Id=NULL)\n"},
    {"attributes_and_child_fields_in_one_row",
     "<countries><country car_code=\"AL\" area=\"28750\"><name>Albania</name><gdp>12800</gdp>"
     "</country></countries>",
     "ZP_COUNTRY: (@CAR_CODE=AL|@AREA=28750|NAME=Albania|GDP=12800|Talent_Id=NULL)\n"},
    {"field_attribute_named_element_at_attribute",
     "<staff><person id=\"7\"><name>Li</name><phone type=\"home\">123</phone></person></staff>",
     "ZP_PERSON: (@ID=7|NAME=Li|PHONE=123|PHONE@TYPE=home|Talent_Id=NULL)\n"},
    {"no_attributes_as_with_the_mode_off", kShopXml,
     "ZP_ITEM: (CODE=A7|TITLE=Chef's knife|NOTE=NULL|Talent_Id=NULL) "
     "(CODE=B8|TITLE=tea cup|NOTE=NULL|Talent_Id=NULL)\n"
     "ZP_STORE: (REGIONNAME=north|Talent_Id=NULL)\n"},
    {"empty_attribute_is_empty_text_absent_is_null", "<r><p a=\"\" b=\"1\"/><p b=\"2\"/></r>",
     "ZP_P: (@A=|@B=1|Talent_Id=NULL) (@A=NULL|@B=2|Talent_Id=NULL)\n"},
    {"attribute_named_like_a_child_element", "<r><p name=\"x\"><name>y</name></p></r>",
     "ZP_P: (@NAME=x|NAME=y|Talent_Id=NULL)\n"},
    {"record_nested_in_a_field", "<r><phone type=\"h\">123<ext n=\"1\"/></phone></r>",
     "ZP_R: (PHONE=123|PHONE@TYPE=h|Talent_Id=NULL)\nZP_EXT: (@N=1|Talent_Id=NULL)\n"},
    {"repeated_field_starts_a_new_row",
     "<r><p id=\"1\"><tel kind=\"a\">1</tel><tel kind=\"b\">2</tel></p></r>",
     "ZP_P: (@ID=1|TEL=1|TEL@KIND=a|Talent_Id=NULL) (@ID=NULL|TEL=2|TEL@KIND=b|Talent_Id=NULL)\n"},
    {"top_level_field_fits_no_table", "<note lang=\"en\">hello</note>", "", "NOTE||@LANG"},
};
INSTANTIATE_TEST_SUITE_P(SqliteImport, AttributeImport, ::testing::ValuesIn(kAttributeImports),
                         [](const auto& info) { return std::string(info.param.name); });

// The nested mode's table of cases, imported from the tree: the tables and rows as the table
// says, and every child row's number of the record around it finds that record's row.
class NestedImport : public ::testing::TestWithParam<testing::NestedCase> {};

TEST_P(NestedImport, TablesRowsAndLinksAsExpected) {
  const testing::NestedCase& c = GetParam();
  TempDir dir;
  const std::string file = dir.path("hr.db");
  {
    const auto dbHeld = MakeDatabase("Provider=SQLite;Data Source=" + file);
    NodeTree tree;
    LoadOptions options;
    options.attributes = c.attributes;
    options.nested = c.nested;
    ASSERT_TRUE(LoadXMLToTree(tree, dir.write("in.xml", c.xml), NodeTree::root(), options).ok);
    TableList t;
    ColumnList cl;
    ValueList v;
    const ImportReport r = ImportTree(tree, t, cl, v, *dbHeld);
    EXPECT_TRUE(r.ok()) << FormatImportSummary(r);
  }
  EXPECT_EQ(tablesAndRows(file), c.tables);
  std::vector<std::string> tables;
  for (const auto& [name, rows] : testing::TablesOf(c.tables)) tables.push_back(name);
  {
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "links");
    db.setDatabaseName(QString::fromStdString(file));
    ASSERT_TRUE(db.open());
    std::size_t links = 0;
    EXPECT_EQ(testing::UnjoinedLinks(
                  db, tables, [](const std::string& n) { return "[" + n + "]"; }, &links),
              std::vector<std::string>{});
    EXPECT_EQ(links, testing::LinksOf(c.tables));  // each number was checked
  }
  QSqlDatabase::removeDatabase("links");
}

INSTANTIATE_TEST_SUITE_P(SqliteImport, NestedImport, ::testing::ValuesIn(testing::kNestedCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Only a node renamed in the tree can name a column like a number column: that table is
// refused with a sentence that says so, before anything of it is sent; the others go in.
TEST(SqliteImport, ColumnNamedLikeANumberColumnIsRefused) {
  const testing::Speaking english(Language::English);  // the message below is the code's
  TempDir dir;
  const std::string file = dir.path("hr.db");
  const auto dbHeld = MakeDatabase("Provider=SQLite;Data Source=" + file);
  for (const char* renamed : {"#row", "Order#Row"}) {
    SCOPED_TRACE(renamed);
    NodeTree tree;
    LoadOptions options;
    options.nested = true;
    const std::string xml = dir.write(
        "o.xml", "<r><order><no>7</no><line><sku>A</sku><qty>1</qty></line></order></r>");
    ASSERT_TRUE(LoadXMLToTree(tree, xml, NodeTree::root(), options).ok);
    // r / order / line / qty
    const NodeId line = tree.nextSibling(tree.firstChild(tree.firstChild(tree.firstChild(0))));
    tree.setLabel(tree.nextSibling(tree.firstChild(line)), renamed);
    TableList t;
    ColumnList c;
    ValueList v;
    const ImportReport r = ImportTree(tree, t, c, v, *dbHeld);
    EXPECT_EQ(r.tablesCreated, 1u);
    EXPECT_EQ(r.rowsInserted, 1u);
    ASSERT_EQ(r.failures.size(), 1u);
    EXPECT_EQ(r.failures[0].why,
              Reason(Why::NumberColumnClash, {2}, {upperAscii(renamed), "LINE"}));
    EXPECT_EQ(FailureText(r.failures[0]),
              "the column " + upperAscii(renamed) +
                  " of table ZP_LINE has the name of a column the nested mode fills with record "
                  "numbers, so the table and its 2 values are not imported; rename that node in "
                  "the tree");
    EXPECT_EQ(tablesAndRows(file), "ZP_ORDER: (#ROW=1|NO=7|Talent_Id=NULL)\n");
  }
}

TEST(SqliteImport, EmptyTreeMakesNoConnectionAttempt) {
  TempDir dir;
  const std::string file = dir.path("never.db");
  const auto dbHeld = MakeDatabase("Provider=SQLite;Data Source=" + file);
  Database& db = *dbHeld;
  NodeTree tree;
  TableList t;
  ColumnList c;
  ValueList v;
  ImportReport r = ImportTree(tree, t, c, v, db);
  EXPECT_EQ(r.statementsRun, 0u);
  EXPECT_EQ(db.connectionAttempts(), 0);
  EXPECT_FALSE(std::filesystem::exists(file));
}

TEST(SqliteImport, UnreachableDatabaseStopsAtOnceAndSaysSo) {
  TempDir dir;
  const auto dbHeld =
      MakeDatabase("Provider=SQLite;Data Source=" + dir.path("no/such/folder/x.db"));
  Database& db = *dbHeld;
  ImportReport r = importXml(kShopXml, db, dir);
  EXPECT_TRUE(r.connectionFailed);
  EXPECT_EQ(r.statementsRun, 1u);
  EXPECT_EQ(db.connectionAttempts(), 1);
  // The failure is a kind with where it went; the driver's words travel as they came.
  EXPECT_EQ(r.connectionWhy.why, Why::CannotConnect);
  ASSERT_EQ(r.connectionWhy.texts.size(), 2u);
  EXPECT_NE(r.connectionWhy.texts[0].find("x.db"), std::string::npos) << r.connectionWhy.texts[0];
  EXPECT_EQ(r.connectionWhy.texts[1], r.connectionError);
  EXPECT_NE(ConnectionErrorText(r).find("x.db"), std::string::npos) << ConnectionErrorText(r);
}

std::string fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Sets the cancel flag while its n-th statement runs, and passes every call on.
class CancellingSink : public StatementSink {
 public:
  CancellingSink(Database& db, std::atomic<bool>& cancel, std::size_t after)
      : db_(db), cancel_(cancel), after_(after) {}
  Dialect dialect() const override { return db_.dialect(); }
  void beginImport() override { db_.beginImport(); }
  ExecResult endImport() override { return db_.endImport(); }
  bool undoImport() override { return db_.undoImport(); }
  bool bindsValues() const override { return db_.bindsValues(); }
  ExecResult execute(const Statement& st) override { return count(db_.execute(st)); }
  ExecResult insert(const InsertRow& row) override { return count(db_.insert(row)); }

 private:
  ExecResult count(ExecResult r) {
    if (++seen_ == after_) cancel_.store(true);
    return r;
  }
  Database& db_;
  std::atomic<bool>& cancel_;
  std::size_t after_, seen_ = 0;
};

TEST(SqliteImport, CancelledImportLeavesTheFileExactlyAsItWas) {
  TempDir dir;
  const std::string file = dir.path("hr.db");
  {
    const auto dbHeld = MakeDatabase("Provider=SQLite;Data Source=" + file);
    Database& db = *dbHeld;
    ASSERT_TRUE(importXml(kShopXml, db, dir).ok());
  }
  const std::string before = fileBytes(file);
  // Cancelled after the drop, the create, and an insert of the first table.
  for (std::size_t after : {1u, 3u, 6u}) {
    const auto dbHeld = MakeDatabase("Provider=SQLite;Data Source=" + file);
    Database& db = *dbHeld;
    std::atomic<bool> cancel{false};
    CancellingSink sink(db, cancel, after);
    NodeTree tree;
    ASSERT_TRUE(LoadXMLToTree(tree, dir.write("in.xml", kShopXml), NodeTree::root()).ok);
    TableList t;
    ColumnList c;
    ValueList v;
    ImportReport r = ImportTree(tree, t, c, v, sink, {}, &cancel);
    EXPECT_TRUE(r.cancelled);
    EXPECT_TRUE(r.undone);
    EXPECT_NE(FormatImportSummary(r).find("数据库保持导入前的原样"), std::string::npos);
  }
  EXPECT_EQ(fileBytes(file), before);
  EXPECT_EQ(readRows(file, "ZP_ITEM").size(), 2u);
}

TEST(SqliteImport, CommandTimeoutBoundsTheWaitForALockedFile) {
  TempDir dir;
  const std::string file = dir.path("hr.db");
  // Another program holds the file's write lock for the whole import.
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "create table x(a); begin immediate", nullptr, nullptr, nullptr),
            SQLITE_OK);
  const auto dbHeld = MakeDatabase("Provider=SQLite;Data Source=" + file + ";Command Timeout=1");
  Database& db = *dbHeld;
  ImportReport r = importXml(kShopXml, db, dir);
  sqlite3_close(other);
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(r.tablesCreated, 0u);
  EXPECT_NE(FormatImportSummary(r).find("database is locked"), std::string::npos)
      << FormatImportSummary(r);
}

TEST(SqliteImport, PasswordNeverAppearsInMessages) {
  TempDir dir;
  // Nothing listens on port 1 of the loopback: the connection fails at once.
  const auto dbHeld = MakeDatabase(
      "Provider=SQLOLEDB.1;User ID=sa;Password=hunter2;Data Source=127.0.0.1,1;"
      "Connect Timeout=2");
  Database& db = *dbHeld;
  ImportReport r = importXml(kShopXml, db, dir);
  ASSERT_TRUE(r.connectionFailed);
  EXPECT_EQ(FormatImportSummary(r).find("hunter2"), std::string::npos);
  EXPECT_EQ(db.description().find("hunter2"), std::string::npos);
  const auto badHeld = MakeDatabase("Provider=Nope;Password=hunter2");
  Database& bad = *badHeld;
  ImportReport r2 = importXml(kShopXml, bad, dir);
  ASSERT_TRUE(r2.connectionFailed);
  EXPECT_EQ(r2.connectionWhy.why, Why::SettingNotValid);
  const std::string said = ConnectionErrorText(r2);
  EXPECT_EQ(said.find("hunter2"), std::string::npos) << said;
  EXPECT_NE(said.find("Provider"), std::string::npos);
}

// The databases' own refusals travel as kinds; each reads as its sentence, in both languages.
struct RefusalWords {
  Reason why;
  const char* english;
  const char* chinese;
};

TEST(DatabaseRefusals, EachKindReadsAsItsSentence) {
  const RefusalWords cases[] = {
      {Reason(Why::SqliteValueTooLong, {1001, 3, 1000}, {"V", "P", "[18] string or blob too big"}),
       "the value of column V in row 3 of ZP_P is 1001 bytes long, more than SQLite takes (1000 "
       "bytes): [18] string or blob too big",
       "表 ZP_P 第 3 行的列 V 的值长 1001 字节，超过了 SQLite 能接受的长度（1000 字节）：[18] "
       "string or blob too big"},
      {Reason(Why::OdbcStatementTooLong, {2147483648u, 2147483647u}),
       "the statement is 2147483648 characters long, more than ODBC sends as one statement "
       "(2147483647)",
       "该语句长 2147483648 个字符，超过了 ODBC 一次能发送的单条语句的长度（2147483647 个字符）"},
      {Reason(Why::OdbcInvalidHandle), "invalid ODBC statement handle", "无效的 ODBC 语句句柄"},
      {Reason(Why::BatchStatementUnanswered),
       "the server did not answer this statement of a batch on its own, so whether its row was "
       "stored is not known; import with Batch Inserts=False",
       "服务器没有单独回答批次中的这条语句，因此无法得知该记录是否已存入；请用 Batch "
       "Inserts=False 导入"},
      {Reason(Why::NoCodePageForCollation),
       "the server gave no code page for the database's collation",
       "服务器没有给出数据库排序规则的代码页"},
      {Reason(Why::TableHeldByAnother, {}, {"ZP_P", "4711"}),
       "another import holds table ZP_P until it ends (the server's connection 4711), so this "
       "import leaves the table to it: import the file again once the other import has finished",
       "另一个导入正占用表 ZP_P，直到它结束为止（服务器上的连接 4711），因此本次导入不写入该表："
       "请在另一个导入结束后再导入此文件"},
      {Reason(Why::ValueTooLongToSend, {2147483648u, 2147483647u}, {"V", "libpq"}),
       "the value of column V is 2147483648 bytes long, more than libpq sends as one value "
       "(2147483647 bytes)",
       "列 V 的值长 2147483648 字节，超过了 libpq 一次能发送的单个值的长度（2147483647 字节）"},
      {Reason(Why::RowBeyondPacket, {70000, 65000, 65536}, {"V"}),
       "the row is about 70000 bytes (column V alone holds 65000), more than the server takes in "
       "one request (its max_allowed_packet, 65536 bytes), so it was not sent: the server would "
       "have ended the session; to import it, raise max_allowed_packet on the server",
       "该记录约 70000 字节（仅列 V 就有 65000 字节），超过服务器一次请求所能接收的大小（其 "
       "max_allowed_packet 为 65536 字节），因此未发送：否则服务器会断开会话；要导入它，请在服务"
       "器上调大 max_allowed_packet"},
      {Reason(Why::RowTooWideForColumns, {65535, 602, 108, 120}, {"[1118] Row size too large"}),
       "[1118] Row size too large (MariaDB keeps at most 65535 bytes of a row outside its text "
       "columns, and a varchar(150) column takes 602 of them in utf8mb4, so a table takes at most "
       "108 such columns; this one would have 120 columns: leave fields out of this record, or "
       "import it into PostgreSQL or SQLite, which take more columns)",
       "[1118] Row size too large（MariaDB 中一条记录在文本列以外最多占 65535 字节，而 utf8mb4 "
       "下每个 varchar(150) 列占其中 602 字节，所以一个表最多只能有 108 个这样的列；此表将有 120 "
       "列：请从该记录中去掉一些字段，或导入到可容纳更多列的 PostgreSQL 或 SQLite）"},
      {Reason(Why::NoUniqueKeyIndex, {}, {"P", "A, B"}),
       "table ZP_P has no unique index of exactly its key's columns (A, B), without which "
       "MariaDB's upsert inserts every row",
       "表 ZP_P 没有恰好由其键的列（A, B）组成的唯一索引，没有它 MariaDB 的 upsert 会把每一行都插入"},
      {Reason(Why::LoadRowsNotToStay), "the rows were not to stay", "这些记录不应保留"},
      {Reason(Why::LoadOtherFileAsked), "the server asked for a file other than the import's rows",
       "服务器要求的文件不是本次导入的记录"},
  };
  for (const RefusalWords& c : cases) {
    SCOPED_TRACE(c.english);
    EXPECT_EQ(ReasonText(c.why), c.chinese);
    testing::Speaking english(Language::English);
    EXPECT_EQ(ReasonText(c.why), c.english);
  }
}

// What the setting's reader finds wrong is a kind with what it names; its sentence is the
// setting's error, and a connection made of that setting names it by the same kind.
TEST(SettingReasons, AreKindsWhoseSentenceIsTheError) {
  const std::pair<const char*, Reason> cases[] = {
      {"Provider=SQLOLEDB;Data Source=h;Connect Timeout=soon",
       Reason(Why::SettingNotSeconds, {}, {"Connect Timeout", "soon"})},
      {"Provider=SQLOLEDB;Data Source=h;Batch Inserts=maybe",
       Reason(Why::SettingNotTrueOrFalse, {}, {"Batch Inserts", "maybe"})},
      {"Provider=SQLOLEDB;Data Source=h;stray", Reason(Why::SettingPartWithoutEquals, {3})},
      {"Provider=SQLOLEDB;Password={pw", Reason(Why::SettingBraceNotClosed, {}, {"Password"})},
      {"Provider=Nope;Password=hunter2", Reason(Why::SettingUnsupportedProvider, {}, {"Nope"})},
      {"Provider=SQLite", Reason(Why::SettingNeedsFile)},
      {"Provider=SQLOLEDB;User ID=sa", Reason(Why::SettingNoDataSource)},
      {"Provider=SQLOLEDB;Data Source=h,x1", Reason(Why::SettingPortNotANumber, {}, {"x1"})},
      {"Provider=PostgreSQL;Data Source=h,99999",
       Reason(Why::SettingPortNotInRange, {}, {"99999"})},
      {"Provider=SQLOLEDB;Data Source=h;User ID=\"a};b\"",
       Reason(Why::SettingHoldsBraceEnd, {}, {"User ID"})},
      {"oracle://h/db", Reason(Why::SettingUnsupportedScheme, {}, {"oracle"})},
      {"postgresql://u:p%zz@h/db", Reason(Why::SettingUrlPasswordEscape)},
      {"postgresql://[::1/db", Reason(Why::SettingUrlBracketOpen)},
      {"postgresql://h:hunter2/db", Reason(Why::SettingUrlPort)},
      {"postgresql://h/db?sslmode=hunter2", Reason(Why::SettingUrlParameter, {}, {"sslmode"})},
  };
  for (const auto& [setting, why] : cases) {
    SCOPED_TRACE(setting);
    const ParsedConnection p = ParseConnectionString(setting);
    ASSERT_FALSE(p.ok);
    EXPECT_EQ(p.why, why);
    EXPECT_EQ(p.error, ReasonText(why));
    EXPECT_EQ(p.error.find("hunter2"), std::string::npos) << p.error;
  }
  const auto db = MakeDatabase("Provider=SQLOLEDB;Data Source=h;Batch Inserts=maybe");
  EXPECT_EQ(db->description(), "（无效的连接设置）");
  TempDir dir;
  const ImportReport r = importXml(kShopXml, *db, dir);
  EXPECT_EQ(r.connectionWhy, Because(Why::SettingNotValid, Reason(Why::SettingNotTrueOrFalse, {},
                                                                  {"Batch Inserts", "maybe"})));
  EXPECT_EQ(ConnectionErrorText(r), "连接设置无效：Batch Inserts 必须是 True 或 False，而不是“maybe”");
}

}  // namespace
}  // namespace osmerin

// A refused chunk sent again: whatever the server says of the row it refused (the right line,
// none, or a wrong one), every row ends once, in order, a refused row alone and every other in
// a part the server took; runs of refused rows cost about a part per row at most, a lone
// refused row a few parts (the parts double from small after a refusal).
TEST(RowChunk, RefusedChunkGoesAgainRowForRowAsAlone) {
  enum class Says { Line, Nothing, WrongLine };
  const struct {
    const char* name;
    std::size_t rows;
    std::vector<std::size_t> refused;
    Says says;
    std::size_t partsAtMost;
  } cases[] = {
      {"one refused, named", 4096, {2000}, Says::Line, 3},
      {"one refused, not named", 4096, {2000}, Says::Nothing, 30},
      {"first and last, named", 4096, {0, 4095}, Says::Line, 12},
      {"a wrong line", 4096, {17, 3000}, Says::WrongLine, 60},
      {"every row refused, named", 4096, {}, Says::Line, 4096 / 8 + 2},
      {"every row refused, not named", 4096, {}, Says::Nothing, 4096 / 8 + 20},
      {"none refused after all", 100, {}, Says::Nothing, 10},
      {"a short range", 5, {3}, Says::Line, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<bool> refused(c.rows, false);
    for (std::size_t r : c.refused) refused[r] = true;
    if (std::string(c.name).rfind("every row", 0) == 0) refused.assign(c.rows, true);
    std::vector<int> ended(c.rows, 0);  // 1 stored in a part, 2 stored alone, 3 refused alone
    std::size_t next = 0, parts = 0;
    bool inOrder = true;
    auto part = [&](std::size_t a, std::size_t b, std::size_t& line) {
      ++parts;
      for (std::size_t i = a; i < b; ++i)
        if (refused[i]) {
          line = c.says == Says::Line ? i - a + 1 : c.says == Says::WrongLine ? 1 : 0;
          return osmerin::PartAnswer::Refused;
        }
      inOrder = inOrder && a == next;
      for (std::size_t i = a; i < b; ++i) ended[i] = 1;
      next = b;
      return osmerin::PartAnswer::Taken;
    };
    auto row = [&](std::size_t i) {
      inOrder = inOrder && i == next;
      next = i + 1;
      ended[i] = refused[i] ? 3 : 2;
      return refused[i] ? osmerin::RowAnswer::Refused : osmerin::RowAnswer::Stored;
    };
    bool follows = true;
    // The chunk as a whole was refused, at its first refused row where the server says so.
    std::size_t first = 0;
    for (std::size_t i = 0; i < c.rows && !first; ++i)
      if (refused[i]) first = i + 1;
    EXPECT_TRUE(osmerin::ResendRefused(0, c.rows, c.says == Says::Line ? first : 0, follows,
                                       part, row));
    EXPECT_TRUE(inOrder);
    EXPECT_EQ(next, c.rows);
    for (std::size_t i = 0; i < c.rows; ++i)
      ASSERT_EQ(ended[i] == 3, refused[i]) << "row " << i << " ended as " << ended[i];
    EXPECT_LE(parts, c.partsAtMost);
  }
}
