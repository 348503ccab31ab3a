// Imports into real PostgreSQL and MariaDB servers, started for this test program in
// temporary folders (throwaway_server.sh) and read back through Qt SQL.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <map>
#include <sstream>

#include "cli.h"
#include "columnpolicy.h"
#include "database.h"
#include "mariadbdatabase.h"
#include "speaking.h"
#include "modecases.h"
#include "sqlrows.h"
#include "streamimport.h"
#include "tableloop.h"
#include "testutil.h"
#include "throwawayserver.h"
#include "words.h"
#include "xmlloader.h"
#include "xmlshapes.h"

namespace osmerin {
namespace {

using testing::TempDir;

constexpr const char* kPassword = "thr0waway-Pw";

struct Kind {
  Dialect dialect;
  const char* script;    // the server kind throwaway_server.sh knows
  const char* provider;  // the Provider value of the setting
  const char* scheme;    // the URL scheme
  const char* qtDriver;  // for reading back
  std::size_t longestName;
  // information_schema's names for varchar, the long text type and int
  const char* varcharType;
  const char* textType;
  const char* intType;
  const char* textLength;
  // MariaDB's chunks through LOAD DATA LOCAL INFILE, as a server without arrays (MySQL) gets
  // them.
  bool loadData = false;
};
const Kind kPostgres{Dialect::PostgreSQL, "postgresql", "PostgreSQL", "postgresql", "QPSQL", 63,
                     "character varying", "text",       "integer",    "NULL"};
const Kind kMaria{Dialect::MariaDB, "mariadb",  "MariaDB", "mariadb",   "QMYSQL", 64,
                  "varchar",        "longtext", "int",     "4294967295"};
const Kind kMariaLoadData{Dialect::MariaDB, "mariadb",  "MariaDB", "mariadb",   "QMYSQL", 64,
                          "varchar",        "longtext", "int",     "4294967295", true};

// Starts the server of `kind` once per test program; it stops by itself when the program ends.
int serverPort(const Kind& kind) { return testing::ThrowawayServerPort(kind.script, kPassword); }

std::string keySetting(const Kind& kind, const std::string& password = kPassword) {
  return std::string("Provider=") + kind.provider + ";Data Source=127.0.0.1," +
         std::to_string(serverPort(kind)) +
         ";Initial Catalog=hr;User ID=osmerin;Password=" + password;
}

std::string urlSetting(const Kind& kind) {
  return std::string(kind.scheme) + "://osmerin:" + kPassword +
         "@127.0.0.1:" + std::to_string(serverPort(kind)) + "/hr";
}

// A connection of the test's own, for setting up and reading back; `name` tells two of them
// apart.
class Peek {
 public:
  explicit Peek(const Kind& kind, const char* name = "peek") : kind_(kind), name_(name) {
    QSqlDatabase db = QSqlDatabase::addDatabase(kind.qtDriver, name_);
    db.setHostName("127.0.0.1");
    db.setPort(serverPort(kind));
    db.setDatabaseName("hr");
    db.setUserName("osmerin");
    db.setPassword(kPassword);
    EXPECT_TRUE(db.open()) << db.lastError().text().toStdString();
  }
  ~Peek() { QSqlDatabase::removeDatabase(name_); }

  void run(const std::string& sql) {
    QSqlQuery q(QSqlDatabase::database(name_));
    EXPECT_TRUE(q.exec(QString::fromStdString(sql)))
        << sql << ": " << q.lastError().text().toStdString();
  }
  std::vector<std::string> rows(const std::string& sql) {
    QSqlQuery q(QSqlDatabase::database(name_));
    EXPECT_TRUE(q.exec(QString::fromStdString(sql)))
        << sql << ": " << q.lastError().text().toStdString();
    return testing::RowsOf(q);
  }
  // A table's rows in the order they were stored.
  std::vector<std::string> table(const std::string& name) {
    return rows(kind_.dialect == Dialect::PostgreSQL
                    ? "select * from \"" + name + "\" order by ctid"
                    : "select * from `" + name + "`");
  }
  // "NAME type length" for each column of a table, in order.
  std::vector<std::string> columns(const std::string& table) {
    std::vector<std::string> out;
    for (const std::string& r :
         rows("select column_name as c, data_type as t, character_maximum_length as n "
              "from information_schema.columns where table_name = '" +
              table + "' and table_schema = " +
              (kind_.dialect == Dialect::PostgreSQL ? "'public'" : "'hr'") +
              " order by ordinal_position"))
      out.push_back(r);
    return out;
  }

 private:
  const Kind& kind_;
  QString name_;
};

ImportReport importXml(const std::string& xml, Database& db, const ImportOptions& options = {}) {
  TempDir dir;
  NodeTree tree;
  LoadResult lr = LoadXMLToTree(tree, dir.write("in.xml", xml), NodeTree::root());
  EXPECT_TRUE(lr.ok) << LoadErrorText(lr.error);
  TableList t;
  ColumnList c;
  ValueList v;
  return ImportTree(tree, t, c, v, db, {}, nullptr, options);
}

class ServerImport : public ::testing::TestWithParam<const Kind*> {
 protected:
  void SetUp() override {
    ASSERT_NE(serverPort(kind()), 0) << "the test server did not start";
    MariadbDatabase::UseLoadDataForTests(kind().loadData);
  }
  void TearDown() override { MariadbDatabase::UseLoadDataForTests(false); }
  const Kind& kind() const { return *GetParam(); }
};

TEST_P(ServerImport, ExampleArrivesAndAnotherImportGivesTheSameRows) {
  const auto dbHeld = MakeDatabase(keySetting(kind()));
  Database& db = *dbHeld;
  const char* xml =
      "<shop><item><code>A7</code><title>Chef's knife</title><note/></item>"
      "<item><code>B8</code><title>tea cup</title><note/></item>"
      "<Store><regionName>north</regionName></Store></shop>";
  const std::vector<std::string> items = {"CODE=A7|TITLE=Chef's knife|NOTE=NULL|Talent_Id=NULL",
                                          "CODE=B8|TITLE=tea cup|NOTE=NULL|Talent_Id=NULL"};
  for (int round = 0; round < 2; ++round) {
    // The first round's drops find no table: that is no failure.
    ImportReport r = importXml(xml, db);
    EXPECT_TRUE(r.ok()) << FormatImportSummary(r);
    EXPECT_EQ(r.tablesCreated, 2u);
    EXPECT_EQ(r.rowsInserted, 3u);
    Peek peek(kind());
    EXPECT_EQ(peek.table("ZP_ITEM"), items);
    EXPECT_EQ(peek.table("ZP_STORE").size(), 1u);
  }
  EXPECT_EQ(db.connectionAttempts(), 1);
}

TEST_P(ServerImport, TypesAndAwkwardValuesArriveUnchanged) {
  const auto dbHeld = MakeDatabase(urlSetting(kind()));
  Database& db = *dbHeld;
  const std::string longFamily(70000, 'f');  // beyond what MariaDB's text holds
  ImportReport r =
      importXml("<staff><p><NAME>O'Neil \"q\" `b` back\\slash \\' ;--</NAME><FAMILY>" + longFamily +
                    "</FAMILY><INQUIRY>line1\nline2\r\nline3</INQUIRY>"
                    "<NOTE>名前 😀 12:30 ? $1 :name @v</NOTE><EMPTY></EMPTY></p></staff>",
                db);
  EXPECT_TRUE(r.ok()) << FormatImportSummary(r);
  Peek peek(kind());
  const std::string v = kind().varcharType, t = kind().textType;
  const std::string talent = "Talent_Id";
  EXPECT_EQ(peek.columns("ZP_P"),
            (std::vector<std::string>{
                "c=NAME|t=" + v + "|n=150", "c=FAMILY|t=" + t + "|n=" + kind().textLength,
                "c=INQUIRY|t=" + t + "|n=" + kind().textLength, "c=NOTE|t=" + v + "|n=150",
                "c=EMPTY|t=" + v + "|n=150", "c=" + talent + "|t=" + kind().intType + "|n=NULL"}));
  EXPECT_EQ(
      peek.table("ZP_P"),
      (std::vector<std::string>{"NAME=O'Neil \"q\" `b` back\\slash \\' ;--|FAMILY=" + longFamily +
                                "|INQUIRY=line1\r\nline2\r\nline3|NOTE=名前 😀 12:30 ? $1 "
                                ":name @v|EMPTY=NULL|" +
                                talent + "=NULL"}));
}

// A refused row or table is reported in the database's words and takes nothing else with it:
// PostgreSQL would otherwise abort the whole transaction at the first error, and MariaDB
// would cut a value that is too long unless strict mode is on for the session.
TEST_P(ServerImport, RefusedRowsAndTablesLeaveTheRestStanding) {
  Peek peek(kind());
  const std::string q = kind().dialect == Dialect::PostgreSQL ? "\"" : "`";
  peek.run("drop view if exists " + q + "ZP_BAD" + q);
  peek.run("create view " + q + "ZP_BAD" + q + " as select 1 as " + q + "A" + q);
  std::string fits;
  for (int i = 0; i < 150; ++i) fits += "名";
  const auto dbHeld = MakeDatabase(keySetting(kind()));
  Database& db = *dbHeld;
  ImportReport r =
      importXml("<r><bad><A>1</A></bad><p><N>ok1</N></p><p><N>" + std::string(151, 'x') +
                    "</N></p><p><N>ok2</N></p><p><N>" + fits + "</N></p></r>",
                db);
  EXPECT_EQ(r.tablesCreated, 1u);
  EXPECT_EQ(r.rowsInserted, 3u);
  // ZP_BAD's drop and create; its row is not sent, as the view is not this import's.
  EXPECT_EQ(r.statementsFailed, 3u) << FormatImportSummary(r);
  ASSERT_EQ(r.failures.size(), 3u);
  ASSERT_EQ(r.tablesRefused.size(), 1u);
  EXPECT_EQ(r.tablesRefused[0].rows, 1u);
  EXPECT_NE(r.failures[2].statement.find(std::string(151, 'x')), std::string::npos);
  EXPECT_NE(r.failures[2].error.find(kind().dialect == Dialect::PostgreSQL
                                         ? "value too long for type character varying(150)"
                                         : "Data too long for column 'N'"),
            std::string::npos)
      << r.failures[2].error;
  const std::string talent = "Talent_Id";
  EXPECT_EQ(peek.table("ZP_P"),
            (std::vector<std::string>{"N=ok1|" + talent + "=NULL", "N=ok2|" + talent + "=NULL",
                                      "N=" + fits + "|" + talent + "=NULL"}));
}

// osmerin-cli's summary says where the rows went: the server (never the password), and each
// table, created or replaced, with its rows and the rows refused; an import with a refused
// row is not headed as one that did all it was asked. PostgreSQL's readers learn that the
// names are quoted, where they read them.
TEST_P(ServerImport, SummaryNamesTheServerAndWhatEachTableGot) {
  TempDir dir;
  const bool pg = kind().dialect == Dialect::PostgreSQL;
  const std::string file =
      dir.write("in.xml", "<r><p><N>ok</N></p><p><N>" + std::string(151, 'x') + "</N></p></r>");
  const std::string name = pg ? "\"ZP_P\"" : "ZP_P";
  struct Words {
    const char *heading, *target, *created, *replaced, *quoted;
  };
  const Words chinese{"已完成：创建表 1 个（共 1 个），插入记录 1 条，失败语句 1 条。\n\n目标：",
                      "\n各表：\n  ", "：已新建，插入记录 1 条，被拒绝 1 条",
                      "：已替换（原有的同名表已删除），插入记录 1 条，被拒绝 1 条",
                      "\n表名带引号：PostgreSQL 只在双引号内保留大写，所以查询时要写 "
                      "\"ZP_P\"（select * from \"ZP_P\"）；不加引号的 ZP_P 指的是表 zp_p。"};
  const Words english{
      "Done: tables created: 1 of 1, rows inserted: 1, failed statements: 1.\n\nTarget: ",
      "\nThe tables:\n  ", ": created, 1 row inserted, 1 row refused",
      ": replaced (the table of that name there before was dropped), 1 row inserted, 1 row "
      "refused",
      "\nThe names are quoted: PostgreSQL keeps their capitals only within double quotes, so a "
      "query writes \"ZP_P\" (select * from \"ZP_P\"); unquoted, ZP_P would mean the table zp_p."};
  const std::string server = std::string(pg ? "PostgreSQL" : "MariaDB") + " 127.0.0.1,";
  Peek peek(kind());
  for (const bool inEnglish : {false, true}) {
    SCOPED_TRACE(inEnglish ? "English" : "Chinese");
    std::optional<testing::Speaking> speaking;
    if (inEnglish) speaking.emplace(Language::English);
    const Words& w = inEnglish ? english : chinese;
    peek.run(pg ? "drop table if exists \"ZP_P\"" : "drop table if exists `ZP_P`");
    for (const char* done : {w.created, w.replaced}) {
      std::ostringstream out, err;
      EXPECT_EQ(RunCli({"import", file, "--connection", keySetting(kind())}, out, err), 3)
          << err.str();
      const std::string summary = out.str();
      EXPECT_EQ(summary.rfind(std::string(w.heading) + server, 0), 0u) << summary;
      EXPECT_EQ(summary.find("导入完成"), std::string::npos) << summary;
      EXPECT_NE(summary.find(w.target + name + done + "\n"), std::string::npos) << summary;
      EXPECT_EQ(summary.find(w.quoted) != std::string::npos, pg) << summary;
      EXPECT_EQ((summary + err.str()).find(kPassword), std::string::npos);
    }
  }
}

// osmerin-cli's list of refused rows names exactly the rows the server refused (values too
// long for varchar(150), among 5,000 rows that go in chunks, each chunk with one sent again a
// row at a time): their numbers, their values as read, the server's words; the table holds
// every other row. The JSON report, parsed, counts the same, and exits 3 with them.
TEST_P(ServerImport, ListOfRefusedRowsAndJsonReportSayWhatTheServerRefused) {
  TempDir dir;
  const bool pg = kind().dialect == Dialect::PostgreSQL;
  // 151 characters, a comma, quotes and Chinese among them.
  auto tooLong = [](std::size_t i) {
    const std::string n = std::to_string(i);
    return "长, \"" + std::string(146 - n.size(), 'x') + "\"" + n;
  };
  std::string xml = "<r>";
  std::vector<std::size_t> refused;
  for (std::size_t i = 1; i <= 5000; ++i) {
    std::string value = std::to_string(i);
    if (i % 1250 == 7) {
      value = tooLong(i);
      refused.push_back(i);
    }
    xml += "<p><N>" + value + "</N></p>";
  }
  const std::string file = dir.write("in.xml", xml + "<q><M>m</M></q></r>");
  const std::string rejects = dir.path("refused.csv");
  Peek peek(kind());
  std::ostringstream out, err;
  ASSERT_EQ(RunCli({"import", "--json", "--rejects", rejects, file, "--connection",
                    keySetting(kind())},
                   out, err),
            3)
      << err.str();
  EXPECT_EQ((out.str() + err.str()).find(kPassword), std::string::npos);
  // The list: one line per refused row, in order, its value as read.
  std::istringstream csv(testing::FileText(rejects));
  std::string line;
  std::getline(csv, line);
  EXPECT_EQ(line, "table,row,error,N\r");
  std::vector<std::size_t> listed;
  std::set<std::string> stored;
  for (const std::string& row : peek.table("ZP_P")) stored.insert(row.substr(2, row.find('|') - 2));
  while (std::getline(csv, line)) {
    ASSERT_EQ(line.rfind("ZP_P,", 0), 0u) << line;
    const std::size_t number = std::stoul(line.substr(5));
    listed.push_back(number);
    EXPECT_NE(line.find(pg ? "value too long for type character varying(150)"
                           : "Data too long for column 'N'"),
              std::string::npos)
        << line;
    const std::string value = tooLong(number);
    // Quoted, its quotes doubled.
    std::string quoted = "\"";
    for (const char c : value) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    EXPECT_TRUE(line.ends_with("," + quoted + "\"\r")) << line;
    EXPECT_EQ(stored.count(value), 0u);
  }
  EXPECT_EQ(listed, refused);
  EXPECT_EQ(stored.size(), 5000 - refused.size());
  // The JSON report counts the same.
  QJsonParseError parseError;
  const QJsonObject o =
      QJsonDocument::fromJson(QByteArray::fromStdString(out.str()), &parseError).object();
  ASSERT_EQ(parseError.error, QJsonParseError::NoError) << out.str();
  EXPECT_EQ(o["exit_status"].toInt(), 3);
  EXPECT_EQ(o["target"]["database"].toString(), pg ? "postgresql" : "mariadb");
  EXPECT_EQ(o["target"]["user"].toString(), "osmerin");
  EXPECT_EQ(o["rows_refused"]["refused_by_database"].toInt(), static_cast<int>(refused.size()));
  const QJsonArray tables = o["tables"].toArray();
  ASSERT_EQ(tables.size(), 2);
  EXPECT_EQ(tables[0]["table"].toString(), "ZP_P");
  EXPECT_EQ(tables[0]["done"].toString(), "created");
  EXPECT_EQ(tables[0]["rows_kept"].toInt(), static_cast<int>(stored.size()));
  EXPECT_EQ(tables[0]["rows_refused"].toInt(), static_cast<int>(refused.size()));
  EXPECT_EQ(tables[1]["rows_kept"].toInt(), static_cast<int>(peek.table("ZP_Q").size()));
}

// Talent_Id keeps its case as every other column does (PostgreSQL folds a name written bare),
// so that it is queried by the same rule, quoted. A column TALENT_ID beside it is another
// column to PostgreSQL; MariaDB compares column names without regard to case and refuses the
// table, as SQL Server does.
TEST_P(ServerImport, TalentIdKeepsItsCaseAsTheOtherColumnsDo) {
  const bool pg = kind().dialect == Dialect::PostgreSQL;
  const auto dbHeld = MakeDatabase(keySetting(kind()));
  ImportReport r = importXml("<r><p><ID>1</ID></p><t><TALENT_ID>x</TALENT_ID></t></r>", *dbHeld);
  EXPECT_EQ(r.tablesCreated, pg ? 2u : 1u) << FormatImportSummary(r);
  Peek peek(kind());
  EXPECT_EQ(peek.columns("ZP_P"),
            (std::vector<std::string>{"c=ID|t=" + std::string(kind().varcharType) + "|n=150",
                                      "c=Talent_Id|t=" + std::string(kind().intType) + "|n=NULL"}));
  const std::string q = pg ? "\"" : "`";
  EXPECT_EQ(
      peek.rows("select " + q + "ID" + q + ", " + q + "Talent_Id" + q + " from " + q + "ZP_P" + q),
      std::vector<std::string>{"ID=1|Talent_Id=NULL"});
  if (pg) {
    EXPECT_EQ(peek.table("ZP_T"), std::vector<std::string>{"TALENT_ID=x|Talent_Id=NULL"});
  } else {
    EXPECT_TRUE(std::any_of(r.failures.begin(), r.failures.end(), [](const StatementFailure& f) {
      return f.error.find("Duplicate column name 'Talent_Id'") != std::string::npos;
    })) << FormatImportSummary(r);
  }
}

// A name at the database's limit is kept whole; one beyond it is refused, never cut.
TEST_P(ServerImport, NamesAtTheLimitAreKeptLongerOnesRefused) {
  const std::size_t limit = kind().longestName;
  const std::string atLimit(limit, 'K');
  const std::string cutA = std::string(limit, 'C') + "A", cutB = std::string(limit, 'C') + "B";
  const auto dbHeld = MakeDatabase(keySetting(kind()));
  Database& db = *dbHeld;
  ImportReport r = importXml("<r><keep><" + atLimit + ">1</" + atLimit + "></keep><cut><" + cutA +
                                 ">1</" + cutA + "><" + cutB + ">2</" + cutB + "></cut></r>",
                             db);
  EXPECT_EQ(r.tablesCreated, 1u);
  EXPECT_EQ(r.rowsInserted, 1u);
  ASSERT_EQ(r.failures.size(), 1u);
  EXPECT_EQ(r.failures[0].why.why, Why::TableNotImported);
  EXPECT_NE(FailureText(r.failures[0]).find("的列名 " + cutA), std::string::npos)
      << FailureText(r.failures[0]);
  Peek peek(kind());
  EXPECT_EQ(peek.columns("ZP_KEEP").at(0), "c=" + atLimit + "|t=" + kind().varcharType + "|n=150");
  EXPECT_TRUE(peek.columns("ZP_CUT").empty());
}

TEST_P(ServerImport, WrongPasswordStopsAtOnceAndIsNeverShown) {
  const auto dbHeld = MakeDatabase(keySetting(kind(), "wrong-Pw-42"));
  Database& db = *dbHeld;
  ImportReport r = importXml("<r><p><A>1</A></p></r>", db);
  ASSERT_TRUE(r.connectionFailed);
  EXPECT_EQ(r.statementsRun, 1u);
  const std::string summary = FormatImportSummary(r);
  EXPECT_EQ(summary.find("wrong-Pw-42"), std::string::npos) << summary;
  EXPECT_NE(summary.find("127.0.0.1"), std::string::npos) << summary;

  // osmerin-cli from cron, with no one to ask: it names where a password is looked for.
  qunsetenv("OSMERIN_PASSWORD");
  TempDir dir;
  std::ostringstream out, err;
  EXPECT_EQ(RunCli({"import", dir.write("p.xml", "<r><p><A>1</A></p></r>"), "--connection",
                    keySetting(kind(), "wrong-Pw-42")},
                   out, err),
            1);
  EXPECT_NE(err.str().find("OSMERIN_PASSWORD"), std::string::npos) << err.str();
  EXPECT_NE(err.str().find("密钥环"), std::string::npos) << err.str();
  EXPECT_NE(err.str().find("cron"), std::string::npos) << err.str();
  EXPECT_EQ((out.str() + err.str()).find("wrong-Pw-42"), std::string::npos);
}

// Passes every call on to the database and, once its n-th row is in, does what a case asks
// before the next statement goes.
class AfterRows : public StatementSink {
 public:
  AfterRows(Database& db, std::size_t rows, std::function<void()> then)
      : db_(db), rows_(rows), then_(std::move(then)) {}
  Dialect dialect() const override { return db_.dialect(); }
  void beginImport() override { db_.beginImport(); }
  ExecResult endImport() override { return db_.endImport(); }
  bool undoImport() override { return db_.undoImport(); }
  // One transaction that undoes its changes to tables too, as the database is.
  bool beginsWhileReading() const override { return db_.beginsWhileReading(); }
  LostRows lostUncommittedRows() const override { return db_.lostUncommittedRows(); }
  bool bindsValues() const override { return db_.bindsValues(); }
  CodePageAnswer codePage() override { return db_.codePage(); }
  ExecResult execute(const Statement& st) override { return db_.execute(st); }
  ExecResult insert(const InsertRow& row) override {
    ExecResult r = db_.insert(row);
    if (++seen_ == rows_) then_();
    return r;
  }

 private:
  Database& db_;
  std::size_t rows_, seen_ = 0;
  std::function<void()> then_;
};

enum class Fault {
  Kill,    // the session is ended from another connection
  Stall,   // the server stops answering (its process is stopped)
  Cancel,  // the user cancels
};

// The process serving the import's session, found from the test's own connection: the one
// other session with a transaction open. A session an earlier case closed may still show
// for a moment (the server ends it after the client has gone), so this waits for it to go.
long sessionProcess(const Kind& kind, Peek& peek) {
  std::vector<std::string> rows;
  for (int attempt = 0; attempt < 500; ++attempt) {
    rows = peek.rows(
        kind.dialect == Dialect::PostgreSQL
            ? "select pid as p from pg_stat_activity where pid <> pg_backend_pid() and datname = "
              "'hr' and (state like 'idle in transaction%' or query like 'COPY%')"
            : "select trx_mysql_thread_id as p from information_schema.innodb_trx");
    if (rows.size() <= 1) break;
    usleep(10000);
  }
  EXPECT_EQ(rows.size(), 1u);
  return rows.size() == 1 ? std::atol(rows[0].c_str() + 2) : 0;
}

// Waits until the session `id` has ended on the server, so that it does nothing more.
bool sessionGone(const Kind& kind, Peek& peek, long id) {
  const std::string query =
      kind.dialect == Dialect::PostgreSQL
          ? "select 1 as x from pg_stat_activity where pid = " + std::to_string(id)
          : "select 1 as x from information_schema.processlist where id = " + std::to_string(id);
  for (int attempt = 0; attempt < 500; ++attempt) {
    if (peek.rows(query).empty()) return true;
    usleep(10000);
  }
  return false;
}

// MariaDB serves every session in one process: a stall stops the whole server.
pid_t mariaServerProcess(Peek& peek) {
  const std::vector<std::string> rows = peek.rows("select @@pid_file as f");
  long pid = 0;
  if (rows.size() == 1) std::ifstream(rows[0].substr(2)) >> pid;
  return static_cast<pid_t>(pid);
}

// A lost connection (the session killed, or no answer within Command Timeout) or a cancel
// ends the import at that statement: the summary says where, the later table is not touched,
// no new connection is made, and the database keeps what the summary says it keeps.
// PostgreSQL's import is one transaction, undone; MariaDB has committed each table at its
// create, so only the stopped table's rows since are lost with the connection, and a cancel
// keeps them.
TEST_P(ServerImport, LostConnectionOrCancelEndsTheImportWhereItWas) {
  const bool pg = kind().dialect == Dialect::PostgreSQL;
  const std::string talent = "Talent_Id";
  // ZP_P gets 4 rows, then ZP_Q 1.
  const struct {
    const char* name;
    Fault fault;
    std::size_t afterRows;
  } cases[] = {{"kill within a table", Fault::Kill, 2},
               {"stall within a table", Fault::Stall, 2},
               {"stall at the next table's drop", Fault::Stall, 4},
               {"cancel", Fault::Cancel, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      const auto beforeHeld = MakeDatabase(keySetting(kind()));
      Database& before = *beforeHeld;
      ASSERT_TRUE(importXml("<r><p><N>old</N></p><q><M>old</M></q></r>", before).ok());
    }
    const auto dbHeld = MakeDatabase(keySetting(kind()) + ";Command Timeout=1");
    Database& db = *dbHeld;
    std::atomic<bool> cancel{false};
    pid_t stopped = 0;
    long session = 0;
    std::chrono::steady_clock::time_point stalledAt;
    AfterRows sink(db, c.afterRows, [&] {
      if (c.fault == Fault::Cancel) {
        cancel = true;
        return;
      }
      Peek peek(kind());
      session = sessionProcess(kind(), peek);
      ASSERT_NE(session, 0);
      if (c.fault == Fault::Kill) {
        peek.run(pg ? "select pg_terminate_backend(" + std::to_string(session) + ")"
                    : "kill connection " + std::to_string(session));
        return;
      }
      stopped = pg ? static_cast<pid_t>(session) : mariaServerProcess(peek);
      ASSERT_GT(stopped, 0);
      ASSERT_EQ(kill(stopped, SIGSTOP), 0);
      ASSERT_TRUE(testing::WaitStopped(stopped));
      stalledAt = std::chrono::steady_clock::now();
    });
    TempDir dir;
    NodeTree tree;
    ASSERT_TRUE(LoadXMLToTree(tree,
                              dir.write("in.xml",
                                        "<r><p><N>1</N></p><p><N>2</N></p><p><N>3</N></p><p><N>4</"
                                        "N></p><q><M>new</M></q></r>"),
                              NodeTree::root())
                    .ok);
    TableList t;
    ColumnList cl;
    ValueList v;
    const ImportReport r = ImportTree(tree, t, cl, v, sink, {}, &cancel);
    const auto ended = std::chrono::steady_clock::now();
    if (stopped) kill(stopped, SIGCONT);  // the server serves the next case
    // Command Timeout (1 s) bounds the whole wait for the stalled server: the import ends
    // within it and a second.
    if (c.fault == Fault::Stall) {
      EXPECT_LE(ended - stalledAt, std::chrono::seconds(2));
    }
    const std::string summary = FormatImportSummary(r);
    EXPECT_EQ(r.connectionLost, c.fault != Fault::Cancel) << summary;
    EXPECT_EQ(r.cancelled, c.fault == Fault::Cancel) << summary;
    EXPECT_EQ(r.rowsInserted, c.afterRows);
    if (c.afterRows < 4) {
      EXPECT_EQ(r.stoppedTable, "P");
      EXPECT_EQ(r.stoppedTableRows, c.afterRows);
      EXPECT_EQ(r.tablesUntouched, 1u);
    } else {
      EXPECT_EQ(r.stoppedTable, "Q");
      EXPECT_EQ(r.stoppedTableRows, 0u);
      EXPECT_EQ(r.tablesUntouched, 0u);
    }
    EXPECT_EQ(db.connectionAttempts(), 1);
    if (c.fault == Fault::Stall) {
      EXPECT_EQ(r.connectionWhy.why, Why::NoAnswerWithin);
      EXPECT_EQ(r.connectionWhy.numbers, std::vector<std::uint64_t>{1});
      EXPECT_NE(ConnectionErrorText(r).find("1 秒内没有回答（Command Timeout）"), std::string::npos)
          << ConnectionErrorText(r);
    }
    Peek peek(kind());
    // A session the server has not yet ended could still act.
    if (c.fault != Fault::Cancel) {
      EXPECT_TRUE(sessionGone(kind(), peek, session));
    }
    const std::vector<std::string> oldQ{"M=old|" + talent + "=NULL"};
    // MariaDB: at the next table the stall meets the lock asked before its drop, which commits
    // nothing, so ZP_P's rows are surely undone, as within the table.
    EXPECT_EQ(peek.table("ZP_Q"), oldQ);
    std::vector<std::string> kept;  // what ZP_P holds afterwards
    if (pg) {
      EXPECT_TRUE(r.undone);
      EXPECT_NE(summary.find("数据库保持导入前的原样"), std::string::npos) << summary;
      kept = {"N=old|" + talent + "=NULL"};
    } else if (c.fault == Fault::Cancel) {
      EXPECT_FALSE(r.undone);
      EXPECT_NE(summary.find("取消前完成的部分保留在数据库中"), std::string::npos) << summary;
      kept = {"N=1|" + talent + "=NULL", "N=2|" + talent + "=NULL"};
    } else {
      // Not yet committed by the next drop, ZP_P's rows went with the connection.
      EXPECT_EQ(r.rowsUndone.rows, c.afterRows);
      EXPECT_EQ(r.rowsUndone.table, "P");
      EXPECT_FALSE(r.rowsUndone.unsure);
      // They were all the rows of the import: the summary does not count them as kept.
      EXPECT_NE(summary.find("本次导入插入的 " + std::to_string(c.afterRows) +
                             " 条记录（均在表 ZP_P 中）尚未提交，已随连接中断撤销：本次导入的记录没"
                             "有一条保留在数据库中。"),
                std::string::npos)
          << summary;
      EXPECT_NE(summary.find("插入记录 " + std::to_string(c.afterRows) + " 条，其中 " +
                             std::to_string(c.afterRows) + " 条已撤销、0 条保留在数据库中"),
                std::string::npos)
          << summary;
    }
    EXPECT_EQ(peek.table("ZP_P"), kept);
    // The next import connects afresh.
    if (c.fault != Fault::Cancel) {
      EXPECT_TRUE(importXml("<r><p><N>again</N></p></r>", db).ok());
      EXPECT_EQ(db.connectionAttempts(), 2);
      EXPECT_EQ(peek.table("ZP_P"), std::vector<std::string>{"N=again|" + talent + "=NULL"});
    }
  }
}

// Passes every call on, rows in chunks too where the database takes them so, and once its
// n-th row has been given does what a case asks before the next row goes. Without `chunks`
// the rows go one at a time, as a database that takes no chunks gets them.
class Forwarding : public StatementSink {
 public:
  Forwarding(Database& db, bool chunks, std::size_t rows = 0, std::function<void()> then = {})
      : db_(db), chunks_(chunks), rows_(rows), then_(std::move(then)) {}
  Dialect dialect() const override { return db_.dialect(); }
  void beginImport() override { db_.beginImport(); }
  ExecResult endImport() override { return db_.endImport(); }
  bool undoImport() override { return db_.undoImport(); }
  LostRows lostUncommittedRows() const override { return db_.lostUncommittedRows(); }
  bool bindsValues() const override { return db_.bindsValues(); }
  CodePageAnswer codePage() override { return db_.codePage(); }
  ExecResult execute(const Statement& st) override { return db_.execute(st); }
  ExecResult insert(const InsertRow& row) override { return seen(db_.insert(row)); }
  bool takesRowChunks() const override { return chunks_ && db_.takesRowChunks(); }
  ExecResult queueRow(const InsertRow& row) override { return seen(db_.queueRow(row)); }
  std::vector<ExecResult> flushRows() override { return db_.flushRows(); }

 private:
  ExecResult seen(ExecResult r) {
    if (++seen_ == rows_ && then_) then_();
    return r;
  }
  Database& db_;
  bool chunks_;
  std::size_t rows_, seen_ = 0;
  std::function<void()> then_;
};

ImportReport importXmlThrough(const std::string& xml, StatementSink& sink,
                              const std::atomic<bool>* cancel = nullptr,
                              const ImportOptions& options = {}) {
  TempDir dir;
  NodeTree tree;
  LoadResult lr = LoadXMLToTree(tree, dir.write("in.xml", xml), NodeTree::root());
  EXPECT_TRUE(lr.ok) << LoadErrorText(lr.error);
  TableList t;
  ColumnList c;
  ValueList v;
  return ImportTree(tree, t, c, v, sink, {}, cancel, options);
}

// MariaDB: the server stops answering at the commit at the end. The import ends as at any lost
// connection, not as a finished one with a failed statement, and since the server may have
// carried the commit out after all, the summary says that the last table's rows may be gone;
// the database holds either all of them or none.
TEST_P(ServerImport, ConnectionLostAtTheCommitSaysThatItsRowsMayBeGone) {
  if (kind().dialect != Dialect::MariaDB) GTEST_SKIP() << "PostgreSQL's import is undone whole";
  const auto dbHeld = MakeDatabase(keySetting(kind()) + ";Command Timeout=1");
  class StallAtCommit : public Forwarding {
   public:
    StallAtCommit(Database& db, const Kind& kind) : Forwarding(db, true), db_(db), kind_(kind) {}
    ExecResult endImport() override {
      Peek peek(kind_);
      const pid_t server = mariaServerProcess(peek);
      EXPECT_GT(server, 0);
      if (server <= 0) return db_.endImport();
      kill(server, SIGSTOP);
      EXPECT_TRUE(testing::WaitStopped(server));
      ExecResult r = db_.endImport();
      kill(server, SIGCONT);
      return r;
    }

   private:
    Database& db_;
    const Kind& kind_;
  } sink(*dbHeld, kind());
  const ImportReport r =
      importXmlThrough("<r><q><M>q</M></q><p><N>1</N></p><p><N>2</N></p></r>", sink);
  const std::string summary = FormatImportSummary(r);
  EXPECT_TRUE(r.connectionLost) << summary;
  EXPECT_EQ(r.statementsFailed, 0u) << summary;
  EXPECT_EQ(r.lostStatement, "commit");
  EXPECT_EQ(r.rowsUndone.rows, 2u) << summary;
  EXPECT_TRUE(r.rowsUndone.unsure) << summary;
  EXPECT_NE(summary.find("表 ZP_P 最后插入的 2 条记录在连接中断时尚未提交"), std::string::npos)
      << summary;
  EXPECT_NE(summary.find("插入记录 3 条，其中最后 2 条可能已撤销"), std::string::npos) << summary;
  EXPECT_EQ(summary.find("导入完成"), std::string::npos) << summary;
  Peek peek(kind());
  for (int i = 0; i < 500 && !peek.rows("select 1 as x from information_schema.innodb_trx").empty();
       ++i)
    usleep(10000);
  const std::vector<std::string> p = peek.rows("select N from ZP_P");
  EXPECT_TRUE(p.empty() || p == (std::vector<std::string>{"N=1", "N=2"})) << p.size();
  EXPECT_EQ(peek.rows("select M from ZP_Q"), std::vector<std::string>{"M=q"});
}

// Rows of ZP_P: values the server refuses (too long for varchar(150)) as the first, a middle
// and the last row of the first chunk of 4,096 rows, every row of the second chunk refused,
// and in every chunk values with tabs, backslashes, CR LF, quotes, the text \N, Chinese and
// four-byte characters, and NULLs.
std::string chunkFile() {
  const std::string tooLong(151, 'x');
  const char* const special[] = {
      "a&#9;b",    "back\\slash\\", "cr&#13;&#10;lf", "lone&#13;cr", "it's \"q\"",
      "\\N",       "\\\\N",         "张三",           "𠀀😀",         "",
      "\\t&#9;\\n"};
  std::string xml = "<r>";
  for (std::size_t i = 0; i < 3 * 4096 + 100; ++i) {
    const bool refused = i == 0 || i == 2000 || i == 4095 || (i >= 4096 && i < 2 * 4096);
    std::string value = refused ? tooLong : "v" + std::to_string(i);
    if (!refused && i % 7 == 3) value = special[(i / 7) % std::size(special)];
    xml += "<p><N>" + value + "</N>" + (i % 5 == 0 ? "" : "<M>m" + std::to_string(i) + "</M>") +
           "</p>";
  }
  return xml + "<q><M>after</M></q></r>";
}

// Chunks give what rows one at a time give: the same summary, refusals included, and the same
// rows stored, value for value.
TEST_P(ServerImport, RowsInChunksStoreAndReportWhatRowsOneAtATimeDo) {
  const std::string xml = chunkFile();
  const auto dbHeld = MakeDatabase(keySetting(kind()));
  Database& db = *dbHeld;
  Forwarding oneByOne(db, false);
  const ImportReport expected = importXmlThrough(xml, oneByOne);
  Peek peek(kind());
  // The same rows, whatever the order the server keeps them in (COPY fills its pages in an
  // order of its own).
  std::vector<std::string> rows = peek.table("ZP_P");
  std::sort(rows.begin(), rows.end());
  ASSERT_EQ(rows.size() + 1, expected.rowsInserted);  // and ZP_Q's row
  ASSERT_EQ(expected.statementsFailed, 4096u + 3);
  const ImportReport chunked = importXmlThrough(xml, db);
  EXPECT_EQ(FormatImportSummary(chunked), FormatImportSummary(expected));
  EXPECT_EQ(chunked.rowsInserted, expected.rowsInserted);
  std::vector<std::string> chunkedRows = peek.table("ZP_P");
  std::sort(chunkedRows.begin(), chunkedRows.end());
  EXPECT_EQ(chunkedRows.size(), rows.size());
  // The first row that differs, rather than both tables.
  for (std::size_t i = 0; i < std::min(rows.size(), chunkedRows.size()); ++i)
    if (chunkedRows[i] != rows[i]) {
      ADD_FAILURE() << "row " << i << ": " << chunkedRows[i] << " instead of " << rows[i];
      break;
    }
  EXPECT_EQ(peek.table("ZP_Q"), std::vector<std::string>{"M=after|Talent_Id=NULL"});
}

// A server that does not take LOAD DATA from the client (local_infile off) gets the rows one
// at a time: the same summary and the same rows, in order.
TEST_P(ServerImport, ServerWithoutLoadDataFromTheClientTakesRowsOneAtATime) {
  if (kind().dialect != Dialect::MariaDB) GTEST_SKIP() << "a setting of MariaDB's";
  std::string xml = "<r>";
  for (int i = 0; i < 4096 + 50; ++i)
    xml += "<p><N>" + std::to_string(i) + (i == 7 ? std::string(151, 'x') : "") + "</N></p>";
  xml += "</r>";
  const auto dbHeld = MakeDatabase(keySetting(kind()));
  Database& db = *dbHeld;
  Forwarding oneByOne(db, false);
  const ImportReport expected = importXmlThrough(xml, oneByOne);
  Peek peek(kind());
  const std::vector<std::string> rows = peek.table("ZP_P");
  ASSERT_EQ(rows.size(), 4096u + 49);
  peek.run("SET GLOBAL local_infile = 0");
  struct Restore {
    Peek& peek;
    ~Restore() { peek.run("SET GLOBAL local_infile = 1"); }
  } restore{peek};
  const ImportReport chunked = importXmlThrough(xml, db);
  EXPECT_EQ(FormatImportSummary(chunked), FormatImportSummary(expected));
  EXPECT_EQ(peek.table("ZP_P"), rows);
}

// A table that was there before and cannot be dropped (another table's foreign key refers to
// it, as a view would depend on it), and so not created anew, is not this import's: it keeps
// its rows and gets none of the file's, the summary names it with the database's words and
// the rows not imported, the table after it is imported, and the import is no success.
TEST_P(ServerImport, TableThatCannotBeMadeAnewKeepsItsRowsAndGetsNoneOfTheFiles) {
  Peek peek(kind());
  const bool pg = kind().dialect == Dialect::PostgreSQL;
  const std::string q = pg ? "\"" : "`";
  const std::string keep = q + "ZP_KEEP" + q, kids = q + "ZP_KIDS" + q;
  peek.run("drop table if exists " + kids);
  peek.run("drop table if exists " + keep);
  peek.run("create table " + keep + "(" + q + "ID" + q + " varchar(150) primary key, " + q + "N" +
           q + " varchar(150) default 'dflt')");
  peek.run("insert into " + keep + " values ('1', 'yesterday')");
  peek.run("create table " + kids + "(" + q + "K" + q + " varchar(150), foreign key (" + q + "K" +
           q + ") references " + keep + "(" + q + "ID" + q + "))");
  std::string xml = "<r>";
  for (int i = 10; i < 30; ++i) {
    const std::string id = std::to_string(i);
    xml += "<keep><ID>" + id + "</ID>" + (i % 3 ? "<N>n" + id + "</N>" : "") + "</keep>";
  }
  const auto dbHeld = MakeDatabase(keySetting(kind()));
  const ImportReport r = importXml(xml + "<other><X>x</X></other></r>", *dbHeld);
  const std::string summary = FormatImportSummary(r);
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(r.tablesCreated, 1u);
  EXPECT_EQ(r.rowsInserted, 1u);
  EXPECT_EQ(r.statementsFailed, 2u) << summary;  // the drop and the create
  ASSERT_EQ(r.tablesRefused.size(), 1u);
  EXPECT_EQ(r.tablesRefused[0].table, "KEEP");
  EXPECT_EQ(r.tablesRefused[0].rows, 20u);
  EXPECT_NE(r.tablesRefused[0].error.find(pg ? "other objects depend on it"
                                             : "a foreign key constraint fails"),
            std::string::npos)
      << r.tablesRefused[0].error;
  EXPECT_EQ(summary.find("表 ZP_KEEP 未导入：本次导入未能删除并重建该表，因此其 20 条记录"),
            0u)
      << summary;
  EXPECT_EQ(peek.table("ZP_KEEP"), std::vector<std::string>{"ID=1|N=yesterday"});
  EXPECT_EQ(peek.table("ZP_OTHER"), std::vector<std::string>{"X=x|Talent_Id=NULL"});
  peek.run("drop table " + kids);
  peek.run("drop table " + keep);
}

// The import modes' table of cases; each import its own connection, as each run of the
// program has. PostgreSQL keeps a view on the table through append and truncate.
TEST_P(ServerImport, ModesTableOfCases) {
  const bool pg = kind().dialect == Dialect::PostgreSQL;
  const char quote = pg ? '"' : '`';
  Peek peek(kind());
  auto q = [&](const std::string& name) { return quote + name + quote; };
  testing::RunModeCases(
      quote,
      [&] {
        peek.run("drop view if exists " + q("V"));
        const std::vector<std::string> type =
            peek.rows("select table_type as t from information_schema.tables where table_name = "
                      "'ZP_PERSON' and table_schema = " +
                      std::string(pg ? "'public'" : "'hr'"));
        if (!type.empty())
          peek.run((type[0] == "t=VIEW" ? "drop view " : "drop table ") + q("ZP_PERSON"));
      },
      [&](const std::string& sql) { peek.run(sql); },
      [&](const char* xml, const ImportOptions& options) {
        const auto db = MakeDatabase(keySetting(kind()));
        TempDir dir;
        NodeTree tree;
        EXPECT_TRUE(LoadXMLToTree(tree, dir.write("in.xml", xml), NodeTree::root()).ok);
        TableList t;
        ColumnList c;
        ValueList v;
        return ImportTree(tree, t, c, v, *db, {}, nullptr, options);
      },
      [&](const std::string& table) {
        // A view has no stored order (nor PostgreSQL's ctid).
        const bool view = !peek.rows("select table_name as n from information_schema.views "
                                     "where table_name = '" + table + "'")
                               .empty();
        return view ? peek.rows("select * from " + q(table)) : peek.table(table);
      },
      [&](const std::string& view) {
        const std::vector<std::string> n = peek.rows("select count(*) as n from " + q(view));
        return n.size() == 1 ? std::stoi(n[0].substr(2)) : -1;
      });
}

// An upsert's chunk with a row the server refuses (a value too long for its column): the
// chunk goes again a row at a time, the refused row is named with the server's words, the
// others replace the rows of their key or are added; the next table's chunk, of other
// columns, follows.
TEST_P(ServerImport, UpsertChunkWithARefusedRowKeepsTheOthers) {
  Peek peek(kind());
  const std::string q = kind().dialect == Dialect::PostgreSQL ? "\"" : "`";
  peek.run("drop table if exists " + q + "ZP_P" + q);
  peek.run("drop table if exists " + q + "ZP_Q" + q);
  ImportOptions options;
  options.mode = ImportMode::Upsert;
  options.keys.columns = {"K"};
  const auto dbHeld = MakeDatabase(keySetting(kind()));
  Database& db = *dbHeld;
  const std::string tooLong(151, 'x');
  {
    // Into the table the import creates, whose rows go as inserts: the chunk with the refused
    // row, with two keys that are one once stored, and (on MariaDB, whose collation ignores
    // case) two that differ by case goes again a row at a time, each as an upsert.
    const bool pg = kind().dialect == Dialect::PostgreSQL;
    ImportReport r = importXml("<r><p><K>a</K><V>1</V></p><p><K>b</K><V>" + tooLong +
                                   "</V></p><p><K>e&#13;f</K><V>1</V></p><p><K>c</K><V>1</V></p>"
                                   "<p><K>e&#10;f</K><V>2</V></p><p><K>A</K><V>2</V></p></r>",
                               db, options);
    const std::string summary = FormatImportSummary(r);
    EXPECT_EQ(r.rowsInserted, 5u) << summary;
    EXPECT_EQ(r.statementsFailed, 1u) << summary;
    ASSERT_EQ(r.outcomes.size(), 1u) << summary;
    EXPECT_EQ(r.outcomes[0].action, TableAction::Created) << summary;
    std::vector<std::string> rows = peek.table("ZP_P");
    std::sort(rows.begin(), rows.end());
    std::vector<std::string> want = {"K=a|V=" + std::string(pg ? "1" : "2") + "|Talent_Id=NULL",
                                     "K=c|V=1|Talent_Id=NULL", "K=e\r\nf|V=2|Talent_Id=NULL"};
    if (pg) want.push_back("K=A|V=2|Talent_Id=NULL");
    std::sort(want.begin(), want.end());
    EXPECT_EQ(rows, want) << summary;
    peek.run("drop table " + q + "ZP_P" + q);
  }
  ImportReport r = importXml("<r><p><K>a</K><V>old</V></p><p><K>c</K><V>old</V></p></r>", db, options);
  ASSERT_EQ(r.rowsInserted, 2u) << FormatImportSummary(r);
  if (kind().loadData) {
    // Through LOAD DATA an upsert into a table that is there goes as one chunk too: loaded into
    // a temporary table, upserted from it, and the temporary table dropped.
    auto count = [&](const char* name) {
      const std::vector<std::string> v =
          peek.rows(std::string("show global status like '") + name + "'");
      return v.size() == 1 ? std::stol(v[0].substr(v[0].rfind('=') + 1)) : -1L;
    };
    const long loads = count("Com_load"), inserts = count("Com_insert_select");
    r = importXml("<r><p><K>c</K><V>old</V></p><p><K>a</K><V>old</V></p></r>", db, options);
    EXPECT_EQ(r.rowsInserted, 2u) << FormatImportSummary(r);
    EXPECT_EQ(count("Com_load") - loads, 1);
    EXPECT_EQ(count("Com_insert_select") - inserts, 1);
    std::vector<std::string> rows = peek.table("ZP_P");
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows, (std::vector<std::string>{"K=a|V=old|Talent_Id=NULL",
                                              "K=c|V=old|Talent_Id=NULL"}));
  }
  r = importXml("<r><p><K>a</K><V>new</V></p><p><K>b</K><V>" + tooLong +
                    "</V></p><p><K>c</K><V>new</V></p><p><K>d</K><V>d1</V></p>"
                    "<q><K>z</K><W>w</W></q></r>",
                db, options);
  const std::string summary = FormatImportSummary(r);
  EXPECT_EQ(r.rowsInserted, 4u) << summary;
  EXPECT_EQ(r.statementsFailed, 1u) << summary;
  ASSERT_EQ(r.failures.size(), 1u) << summary;
  EXPECT_NE(r.failures[0].statement.find(tooLong), std::string::npos) << r.failures[0].statement;
  EXPECT_NE(r.failures[0].error.find(kind().dialect == Dialect::PostgreSQL
                                         ? "value too long for type character varying(150)"
                                         : "Data too long for column 'V'"),
            std::string::npos)
      << r.failures[0].error;
  std::vector<std::string> rows = peek.table("ZP_P");
  std::sort(rows.begin(), rows.end());
  EXPECT_EQ(rows, (std::vector<std::string>{"K=a|V=new|Talent_Id=NULL", "K=c|V=new|Talent_Id=NULL",
                                            "K=d|V=d1|Talent_Id=NULL"}));
  EXPECT_EQ(peek.table("ZP_Q"), std::vector<std::string>{"K=z|W=w|Talent_Id=NULL"});
  // Two keys of the file that are one once stored (a line break is kept as CR LF): the later
  // row replaces the earlier, as a row at a time it would.
  r = importXml("<r><p><K>e&#13;f</K><V>1</V></p><p><K>e&#10;f</K><V>2</V></p></r>", db, options);
  EXPECT_EQ(r.rowsInserted, 2u) << FormatImportSummary(r);
  EXPECT_EQ(r.statementsFailed, 0u) << FormatImportSummary(r);
  rows = peek.table("ZP_P");
  EXPECT_EQ(std::count(rows.begin(), rows.end(), "K=e\r\nf|V=2|Talent_Id=NULL"), 1) << rows.size();
  EXPECT_EQ(rows.size(), 4u);
}

// A lost connection part way through a truncate: PostgreSQL undoes the whole import, the
// deleted rows come back; MariaDB undoes the rows and the delete not yet committed, but keeps
// the column it added (its alter table committed by itself), and the summary says so.
TEST_P(ServerImport, LostConnectionPartWayThroughATruncate) {
  const bool pg = kind().dialect == Dialect::PostgreSQL;
  const std::string q = pg ? "\"" : "`";
  Peek peek(kind());
  // A session an earlier test ended may still be undoing its rows: the one to end is ours.
  for (int attempt = 0; !pg && attempt < 500; ++attempt) {
    if (peek.rows("select 1 as x from information_schema.innodb_trx").empty()) break;
    usleep(10000);
  }
  peek.run("drop table if exists " + q + "ZP_PERSON" + q);
  peek.run("create table " + q + "ZP_PERSON" + q + " (" + q + "NAME" + q + " varchar(150), " + q +
           "Talent_Id" + q + " int)");
  peek.run("insert into " + q + "ZP_PERSON" + q + " (" + q + "NAME" + q + ") values ('Old')");
  const std::vector<std::string> id = pg ? std::vector<std::string>{"p=0"}
                                         : peek.rows("select connection_id() as p");
  const std::string peekId = id.empty() ? "0" : id[0].substr(2);
  const auto dbHeld = MakeDatabase(keySetting(kind()));
  AfterRows sink(*dbHeld, 1, [&] {
    Peek killer(kind(), "killer");
    // MariaDB: the import's session is the one other than the test's two.
    const auto others = [&] {
      return killer.rows("select id as p from information_schema.processlist where db = 'hr' "
                         "and id <> connection_id() and id <> " + peekId);
    };
    const long session = pg ? sessionProcess(kind(), killer)
                            : (others().size() == 1 ? std::atol(others()[0].c_str() + 2) : 0);
    ASSERT_NE(session, 0);
    killer.run(pg ? "select pg_terminate_backend(" + std::to_string(session) + ")"
                  : "kill connection " + std::to_string(session));
    ASSERT_TRUE(sessionGone(kind(), killer, session));
  });
  TempDir dir;
  NodeTree tree;
  ASSERT_TRUE(LoadXMLToTree(tree, dir.write("in.xml", testing::kModeFile), NodeTree::root()).ok);
  TableList t;
  ColumnList c;
  ValueList v;
  ImportOptions options;
  options.mode = ImportMode::Truncate;
  const ImportReport r = ImportTree(tree, t, c, v, sink, {}, nullptr, options);
  const std::string summary = FormatImportSummary(r);
  EXPECT_TRUE(r.connectionLost) << summary;
  EXPECT_EQ(r.undone, pg) << summary;
  EXPECT_EQ(r.tableChangesCommitted, !pg) << summary;
  EXPECT_EQ(summary.find("此数据库在执行过程中即提交") != std::string::npos, !pg) << summary;
  EXPECT_EQ(peek.table("ZP_PERSON"),
            std::vector<std::string>{pg ? "NAME=Old|Talent_Id=NULL" : "NAME=Old|Talent_Id=NULL|AGE=NULL"});
  peek.run("drop table " + q + "ZP_PERSON" + q);
}

// An import that is one transaction, undone whole (PostgreSQL's), begins while the file is
// read, the first table's rows going in as they are read; MariaDB's, which commits at every
// drop and create, puts them in a staging table that takes the table's place once the file
// has loaded. Whether the lists at the end agree with those it began by or not, the summary
// and the rows are those of the import from the tree (a refused row named as the table's); a
// file that turns out bad leaves the database as it was, with no staging table left.
TEST_P(ServerImport, ImportBegunWhileTheFileIsReadStoresWhatTheTreeImportDoes) {
  const auto probe = MakeDatabase(keySetting(kind()));
  if (!probe->beginsWhileReading() && !probe->stagesWhileReading())
    GTEST_SKIP() << "begins once the files are read";
  const bool pg = kind().dialect == Dialect::PostgreSQL;
  std::string rows;
  for (int i = 0; i < 4096 + 100; ++i)
    rows += "<p><N>" + (i == 2000 ? std::string(151, 'n') : std::to_string(i)) + "</N>" +
            (i % 3 ? "<M>m</M>" : "") + "</p>";
  const struct {
    const char* name;
    std::string xml;
    bool loads;
  } cases[] = {
      {"the lists agree", "<r>" + rows + "<q><M>new</M></q></r>", true},
      {"the first table gains a column late", "<r>" + rows + "<p><Z>z</Z></p><q><M>new</M></q></r>",
       true},
      {"the file breaks after the first table's rows", "<r>" + rows + "<q><M>new</M></q>", false},
  };
  const std::string old = "<r><p><N>old</N></p><q><M>old</M></q></r>";
  const auto dbHeld = MakeDatabase(keySetting(kind()));
  Database& db = *dbHeld;
  Peek peek(kind());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(importXml(old, db).ok());
    if (!pg) {
      // A staging table a lost connection left: the next import of the table drops it.
      const QByteArray hash = QCryptographicHash::hash("hr/ZP_P", QCryptographicHash::Md5);
      const std::string staging = "ZP_~osmerin-" + hash.toHex().left(16).toStdString();
      peek.run("create table `" + staging + "`(N varchar(150))");
    }
    const std::vector<std::string> oldP = peek.table("ZP_P"), oldQ = peek.table("ZP_Q");
    std::string summary;
    std::vector<std::string> p = oldP, q = oldQ;
    if (c.loads) {
      summary = FormatImportSummary(importXml(c.xml, db));
      p = peek.table("ZP_P");
      q = peek.table("ZP_Q");
      ASSERT_TRUE(importXml(old, db).ok());
    }
    TempDir dir;
    StreamImportOptions options;
    options.beginAfterNodes = 500;  // the first rows are read by then, not the last
    const StreamImportResult r = ImportFilesStreaming({dir.write("in.xml", c.xml)}, db, options);
    EXPECT_EQ(r.loaded, c.loads) << LoadErrorText(r.error);
    if (r.loaded) {
      EXPECT_EQ(FormatImportSummary(r.report), summary);
    }
    EXPECT_EQ(peek.table("ZP_P"), p);
    EXPECT_EQ(peek.table("ZP_Q"), q);
    EXPECT_EQ(peek.rows(std::string("select table_name as t from information_schema.tables where "
                                    "table_schema = ") +
                        (pg ? "current_schema()" : "database()") +
                        " and position('~' in table_name) > 0"),
              std::vector<std::string>{});
  }
  EXPECT_EQ(db.connectionAttempts(), 1);
}

// The nested mode through both imports, the rows in chunks where the database takes them so:
// every table gets its rows, and every child row's number of the record around it finds that
// record's row, joined in the database itself.
TEST_P(ServerImport, NestedRecordsJoinTheRowsAroundThem) {
  const bool pg = kind().dialect == Dialect::PostgreSQL;
  auto quote = [&](const std::string& n) { return pg ? "\"" + n + "\"" : "`" + n + "`"; };
  // Enough lines for several chunks, in orders whose first field comes after them.
  std::string orders = "<orders>";
  for (int i = 0; i < 2100; ++i)
    orders += "<order><line><sku>a" + std::to_string(i) + "</sku></line><line><sku>b</sku>" +
              "<discount><pct>5</pct></discount></line><no>" + std::to_string(i) + "</no></order>";
  orders += "</orders>";
  struct Case {
    std::string name, xml;
    bool attributes;
    std::vector<std::pair<std::string, std::size_t>> tables;
    std::size_t links;
  };
  std::vector<Case> cases;
  for (const testing::NestedCase& c : testing::kNestedCases)
    if (c.nested)
      cases.push_back({c.name, c.xml, c.attributes, testing::TablesOf(c.tables),
                       testing::LinksOf(c.tables)});
  cases.push_back({"many_orders", orders, false,
                   {{"ZP_ORDER", 2100}, {"ZP_LINE", 4200}, {"ZP_DISCOUNT", 2100}}, 6300});
  const auto dbHeld = MakeDatabase(keySetting(kind()));
  Database& db = *dbHeld;
  Peek peek(kind());
  TempDir dir;
  for (const Case& c : cases) {
    for (const bool streaming : {false, true}) {
      SCOPED_TRACE(c.name + (streaming ? ", streaming" : ", from the tree"));
      const std::string file = dir.write("in.xml", c.xml);
      ImportReport r;
      if (streaming) {
        StreamImportOptions options;
        options.attributes = c.attributes;
        options.nested = true;
        StreamImportResult s = ImportFilesStreaming({file}, db, options);
        ASSERT_TRUE(s.loaded);
        r = s.report;
      } else {
        NodeTree tree;
        LoadOptions options;
        options.attributes = c.attributes;
        options.nested = true;
        ASSERT_TRUE(LoadXMLToTree(tree, file, NodeTree::root(), options).ok);
        TableList t;
        ColumnList cl;
        ValueList v;
        r = ImportTree(tree, t, cl, v, db);
      }
      EXPECT_TRUE(r.ok()) << FormatImportSummary(r);
      std::vector<std::string> names;
      for (const auto& [name, rows] : c.tables) {
        names.push_back(name);
        EXPECT_EQ(peek.rows("select count(*) as n from " + quote(name)),
                  std::vector<std::string>{"n=" + std::to_string(rows)})
            << name;
      }
      std::size_t links = 0;
      EXPECT_EQ(testing::UnjoinedLinks(QSqlDatabase::database("peek"), names, quote, &links),
                std::vector<std::string>{});
      EXPECT_EQ(links, c.links);
      for (const std::string& name : names) peek.run("drop table " + quote(name));
    }
  }
}

// A lost connection, a stall or a cancel inside a chunk ends the import there: the chunk in
// flight counts as not done, nothing is sent after it, and the database keeps what the
// summary says: PostgreSQL nothing of the import; MariaDB, whose create committed, loses the
// stored chunk with the connection, and keeps the rows given before a cancel.
TEST_P(ServerImport, LostConnectionStallOrCancelInsideAChunk) {
  if (!MakeDatabase(keySetting(kind()))->takesRowChunks()) GTEST_SKIP() << "rows go one at a time";
  const bool pg = kind().dialect == Dialect::PostgreSQL;
  const std::string talent = "Talent_Id";
  std::string xml = "<r>";
  for (int i = 0; i < 3 * 4096; ++i) xml += "<p><N>" + std::to_string(i) + "</N></p>";
  xml += "<q><M>new</M></q></r>";
  // Replace, and an upsert into the tables that are there, whose chunks go by their own
  // statements (a temporary table, or MariaDB's arrays bound to its upsert).
  ImportOptions upsert;
  upsert.mode = ImportMode::Upsert;
  upsert.keys.byTable = {{"P", {"N"}}, {"Q", {"M"}}};
  std::vector<std::pair<ImportOptions, Fault>> runs;
  for (const ImportOptions& options : {ImportOptions{}, upsert})
    for (const Fault fault : {Fault::Kill, Fault::Stall, Fault::Cancel})
      runs.emplace_back(options, fault);
  for (const auto& run : runs) {
    const ImportOptions& options = run.first;
    const Fault fault = run.second;
    const bool upserting = options.mode == ImportMode::Upsert;
    SCOPED_TRACE(std::string(ImportModeName(options.mode)) + " " +
                 std::to_string(static_cast<int>(fault)));
    {
      const auto beforeHeld = MakeDatabase(keySetting(kind()));
      if (upserting) {
        Peek peek(kind());
        const std::string q = pg ? "\"" : "`";
        peek.run("drop table if exists " + q + "ZP_P" + q);
        peek.run("drop table if exists " + q + "ZP_Q" + q);
      }
      ASSERT_TRUE(
          importXml("<r><p><N>old</N></p><q><M>old</M></q></r>", *beforeHeld, options).ok());
    }
    const auto dbHeld = MakeDatabase(keySetting(kind()) + ";Command Timeout=1");
    Database& db = *dbHeld;
    std::atomic<bool> cancel{false};
    pid_t stopped = 0;
    long session = 0;
    std::chrono::steady_clock::time_point stalledAt;
    // Inside the second chunk, once the first is stored.
    Forwarding sink(db, true, 4096 + 1000, [&] {
      if (fault == Fault::Cancel) {
        cancel = true;
        return;
      }
      Peek peek(kind());
      session = sessionProcess(kind(), peek);
      ASSERT_NE(session, 0);
      if (fault == Fault::Kill) {
        peek.run(pg ? "select pg_terminate_backend(" + std::to_string(session) + ")"
                    : "kill connection " + std::to_string(session));
        return;
      }
      stopped = pg ? static_cast<pid_t>(session) : mariaServerProcess(peek);
      ASSERT_GT(stopped, 0);
      ASSERT_EQ(kill(stopped, SIGSTOP), 0);
      ASSERT_TRUE(testing::WaitStopped(stopped));
      stalledAt = std::chrono::steady_clock::now();
    });
    const ImportReport r = importXmlThrough(xml, sink, &cancel, options);
    const auto ended = std::chrono::steady_clock::now();
    if (stopped) kill(stopped, SIGCONT);
    const std::string summary = FormatImportSummary(r);
    if (fault == Fault::Stall) {
      EXPECT_LE(ended - stalledAt, std::chrono::seconds(2));
      EXPECT_EQ(r.connectionWhy.why, Why::NoAnswerWithin);
      EXPECT_NE(ConnectionErrorText(r).find("1 秒内没有回答（Command Timeout）"), std::string::npos)
          << ConnectionErrorText(r);
    }
    EXPECT_EQ(r.connectionLost, fault != Fault::Cancel) << summary;
    EXPECT_EQ(r.cancelled, fault == Fault::Cancel) << summary;
    EXPECT_EQ(r.stoppedTable, "P") << summary;
    EXPECT_EQ(r.tablesUntouched, 1u) << summary;
    if (fault == Fault::Cancel) {
      // The rows given before the cancel went in, as one at a time they would have.
      EXPECT_EQ(r.rowsInserted, 4096u + 1000);
    } else {
      // The first chunk is stored; the one in flight counts as not done.
      EXPECT_EQ(r.rowsInserted, 4096u);
      EXPECT_NE(summary.find(pg ? "insert into \"ZP_P\"(\"N\") values('4096')"
                                : "insert into `ZP_P`(`N`) values('4096')"),
                std::string::npos)
          << summary;
    }
    EXPECT_EQ(db.connectionAttempts(), 1);
    Peek peek(kind());
    if (fault != Fault::Cancel) {
      EXPECT_TRUE(sessionGone(kind(), peek, session));
    }
    if (pg) {
      EXPECT_TRUE(r.undone) << summary;
      EXPECT_EQ(peek.table("ZP_P"), std::vector<std::string>{"N=old|" + talent + "=NULL"});
    } else if (fault == Fault::Cancel) {
      EXPECT_FALSE(r.undone) << summary;
      std::vector<std::string> p = peek.table("ZP_P");
      // The upsert keeps the row that was there, first.
      if (upserting && !p.empty() && p.front() == "N=old|" + talent + "=NULL") p.erase(p.begin());
      ASSERT_EQ(p.size(), 4096u + 1000);
      EXPECT_EQ(p.front(), "N=0|" + talent + "=NULL");
      EXPECT_EQ(p.back(), "N=5095|" + talent + "=NULL");
    } else {
      EXPECT_EQ(r.rowsUndone.rows, 4096u) << summary;
      EXPECT_EQ(r.rowsUndone.table, "P");
      EXPECT_FALSE(r.rowsUndone.unsure);
      // The table replace made is left empty; the one the upsert kept holds what it held.
      EXPECT_EQ(peek.table("ZP_P"), upserting ? std::vector<std::string>{"N=old|" + talent + "=NULL"}
                                              : std::vector<std::string>{});
    }
    EXPECT_EQ(peek.table("ZP_Q"), std::vector<std::string>{"M=old|" + talent + "=NULL"});
  }
}

// Two imports at once into one database: the first holds ZP_P from its drop to its end, so
// the second (osmerin-cli, started while the first is in ZP_P's rows) leaves ZP_P alone,
// whether the table was there before or not, says that another import holds it, imports its
// other table and exits 3 (partly imported); ZP_P holds the first import's rows only. Once the first has ended,
// the same import goes through.
TEST_P(ServerImport, TwoImportsAtOnceNeverWriteOneTable) {
  const std::string talent = "Talent_Id";
  TempDir dir;
  const std::string second = dir.write("second.xml",
                                       "<r><p><N>second</N></p><p><N>second2</N></p>"
                                       "<s><M>s</M></s></r>");
  const std::string setting = keySetting(kind()) + ";Command Timeout=2";
  for (const bool present : {false, true}) {
    SCOPED_TRACE(present ? "ZP_P there before" : "ZP_P not there before");
    Peek peek(kind());
    const std::string q = kind().dialect == Dialect::PostgreSQL ? "\"" : "`";
    for (const char* t : {"ZP_P", "ZP_Q", "ZP_S"}) peek.run("drop table if exists " + q + t + q);
    if (present) {
      ASSERT_TRUE(importXml("<r><p><N>old</N></p></r>", *MakeDatabase(setting)).ok());
    }
    const auto firstHeld = MakeDatabase(setting);
    int exitCode = -1;
    std::string out;
    Forwarding first(*firstHeld, true, 2, [&] {
      std::ostringstream o, e;
      exitCode = RunCli({"import", second, "--connection", setting}, o, e);
      out = o.str() + e.str();
    });
    std::string xml = "<r>";
    for (int i = 1; i <= 5000; ++i) xml += "<p><N>" + std::to_string(i) + "</N></p>";
    const ImportReport r = importXmlThrough(xml + "<q><M>q</M></q></r>", first);
    EXPECT_TRUE(r.ok()) << FormatImportSummary(r);
    EXPECT_EQ(r.rowsInserted, 5001u);
    EXPECT_EQ(exitCode, 3) << out;  // partly imported
    EXPECT_NE(out.find("表 ZP_P 未导入：本次导入未能删除并重建该表，因此其 2 条记录均未写入"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("原因：另一个导入正占用表 ZP_P，直到它结束为止（服务器上的连接 "),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("创建表 1 个（共 2 个），插入记录 1 条，失败语句 2 条。"), std::string::npos)
        << out;
    const std::vector<std::string> p = peek.table("ZP_P");
    ASSERT_EQ(p.size(), 5000u);
    EXPECT_EQ(p.front(), "N=1|" + talent + "=NULL");
    EXPECT_EQ(peek.table("ZP_S"), std::vector<std::string>{"M=s|" + talent + "=NULL"});
    // The first import's locks ended with it.
    std::ostringstream o, e;
    EXPECT_EQ(RunCli({"import", second, "--connection", setting}, o, e), 0) << o.str() << e.str();
    EXPECT_EQ(peek.table("ZP_P"), (std::vector<std::string>{"N=second|" + talent + "=NULL",
                                                            "N=second2|" + talent + "=NULL"}));
  }
}

// MariaDB's limits of one request and one row. A row bigger than the server's
// max_allowed_packet (a 20 MB value against 16 MiB) would make the server end the session, and
// the import with it: it is a refused row with its size and the limit, whether rows go one at
// a time, as arrays or through LOAD DATA, and the rows around it and the next table go in. A
// record of 109 fields makes a table the server refuses for its row size: the summary says
// the limit (108 such columns) and what to do; one of 108 is made.
TEST_P(ServerImport, RowBeyondTheServersLimitsIsRefusedAndTheRestGoesIn) {
  if (kind().dialect != Dialect::MariaDB) GTEST_SKIP() << "MariaDB's limits";
  Peek peek(kind());
  const std::vector<std::string> packet = peek.rows("select @@global.max_allowed_packet as p");
  ASSERT_EQ(packet.size(), 1u);
  const std::string serverLimit = packet[0].substr(2);
  auto refusal = [](std::size_t value, const std::string& limit) {
    return "该记录约 " + std::to_string(value + 64 + 11) + " 字节（仅列 FAMILY 就有 " +
           std::to_string(value) + " 字节），超过服务器一次请求所能接收的大小（其 "
           "max_allowed_packet 为 " + limit + " 字节）";
  };
  auto file = [](std::size_t value) {
    return "<r><p><FAMILY>a</FAMILY></p><p><FAMILY>" + std::string(value, 'b') +
           "</FAMILY></p><p><FAMILY>c</FAMILY></p><q><M>q</M></q></r>";
  };
  {
    // The tree holds values of up to 16 MiB: the server takes less here, for new sessions.
    struct Restore {
      Peek& peek;
      std::string limit;
      ~Restore() { peek.run("set global max_allowed_packet = " + limit); }
    } restore{peek, serverLimit};
    peek.run("set global max_allowed_packet = 4194304");
    const std::size_t value = 5 << 20;
    for (const bool chunks : {true, false}) {
      SCOPED_TRACE(chunks ? "in chunks" : "one at a time");
      const auto dbHeld = MakeDatabase(keySetting(kind()));
      Forwarding sink(*dbHeld, chunks);
      const ImportReport r = importXmlThrough(file(value), sink);
      const std::string summary = FormatImportSummary(r);
      EXPECT_FALSE(r.connectionLost) << summary;
      EXPECT_EQ(r.rowsInserted, 3u) << summary;
      EXPECT_EQ(r.statementsFailed, 1u) << summary;
      ASSERT_EQ(r.failures.size(), 1u);
      EXPECT_NE(FailureText(r.failures[0]).find(refusal(value, "4194304")), std::string::npos)
          << FailureText(r.failures[0]);
      EXPECT_EQ(r.failures[0].why.why, Why::RowBeyondPacket);
      EXPECT_LT(r.failures[0].statement.size(), 400u);
      EXPECT_EQ(peek.rows("select FAMILY as F from ZP_P"),
                (std::vector<std::string>{"F=a", "F=c"}));
      EXPECT_EQ(peek.table("ZP_Q"), std::vector<std::string>{"M=q|Talent_Id=NULL"});
    }
  }
  {
    // A server that takes little in one request gets the rows in parts that fit it.
    struct Restore {
      Peek& peek;
      std::string limit;
      ~Restore() { peek.run("set global max_allowed_packet = " + limit); }
    } restore{peek, serverLimit};
    peek.run("set global max_allowed_packet = 65536");
    std::string many = "<r>";
    for (int i = 0; i < 3000; ++i) {
      many += "<w>";
      for (int c = 0; c < 20; ++c)
        many += "<C" + std::to_string(c) + ">" + std::string(100, 'a' + c % 26) + "</C" +
                std::to_string(c) + ">";
      many += "</w>";
    }
    const auto dbHeld = MakeDatabase(keySetting(kind()));
    const ImportReport r = importXml(many + "</r>", *dbHeld);
    EXPECT_TRUE(r.ok()) << FormatImportSummary(r);
    EXPECT_EQ(peek.rows("select count(*) as n from ZP_W"), std::vector<std::string>{"n=3000"});
  }
  {
    // osmerin-cli, which holds no tree, with a 20 MB value against the server's own limit.
    TempDir dir;
    const std::size_t value = 20 << 20;
    std::ostringstream out, err;
    EXPECT_EQ(RunCli({"import", dir.write("big.xml", file(value)), "--connection",
                      keySetting(kind())},
                     out, err),
              3)  // partly imported
        << err.str();
    EXPECT_NE(out.str().find(refusal(value, serverLimit)), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("插入记录 3 条，失败语句 1 条"), std::string::npos) << out.str();
    EXPECT_EQ(peek.rows("select FAMILY as F from ZP_P"),
              (std::vector<std::string>{"F=a", "F=c"}));
  }
  auto record = [](const char* name, int fields) {
    std::string x = std::string("<") + name + ">";
    for (int i = 0; i < fields; ++i) x += "<F" + std::to_string(i) + ">v</F" + std::to_string(i) + ">";
    return x + "</" + name + ">";
  };
  const auto dbHeld = MakeDatabase(keySetting(kind()));
  const ImportReport r = importXml("<r>" + record("wide", 109) + record("fits", 108) + "</r>", *dbHeld);
  const std::string summary = FormatImportSummary(r);
  EXPECT_EQ(r.tablesCreated, 1u) << summary;
  ASSERT_EQ(r.tablesRefused.size(), 1u) << summary;
  EXPECT_EQ(r.tablesRefused[0].table, "WIDE");
  EXPECT_NE(summary.find("Row size too large"), std::string::npos) << summary;
  EXPECT_NE(summary.find("（MariaDB 中一条记录在文本列以外最多占 65535 字节，而 utf8mb4 下每个 "
                         "varchar(150) 列占其中 602 字节，所以一个表最多只能有 108 个这样的列；此"
                         "表将有 110 列：请从该记录中去掉一些字段，或导入到可容纳更多列的 "
                         "PostgreSQL 或 SQLite）"),
            std::string::npos)
      << summary;
  EXPECT_EQ(peek.rows("select count(*) as n from ZP_FITS"), std::vector<std::string>{"n=1"});
}

// Passes every call on, as Forwarding does, and runs `then` once the create of ZP_P is done:
// MariaDB's create commits, so the test's own connection may give the new table a trigger.
class AfterCreate : public Forwarding {
 public:
  AfterCreate(Database& db, bool chunks, std::function<void()> then)
      : Forwarding(db, chunks), db_(db), then_(std::move(then)) {}
  ExecResult execute(const Statement& st) override {
    ExecResult r = db_.execute(st);
    if (r.ok && st.kind == Statement::Kind::Create && st.text.find("ZP_P") != std::string::npos &&
        then_)
      then_();
    return r;
  }

 private:
  Database& db_;
  std::function<void()> then_;
};

// A database that cannot go on in the middle of an import (the disk or a table full, raised by
// the server at row N; a read-only database; a login that may not make tables) ends the import
// at that statement, in a chunk too, which is not sent again a row at a time; the summary
// says so in plain words with the server's own beneath, osmerin-cli exits 1, and the database
// keeps what the summary says: PostgreSQL nothing of the import, MariaDB what it committed
// and the rows before the failure.
TEST_P(ServerImport, DatabaseThatCannotGoOnEndsTheImportThere) {
  const bool pg = kind().dialect == Dialect::PostgreSQL;
  const std::string talent = "Talent_Id";
  const std::string q = pg ? "\"" : "`";
  enum class Cause { FullAtRow, ReadOnly, NoRight };
  const struct {
    const char* name;
    Cause cause;
    bool chunks;        // rows in chunks (COPY, LOAD DATA) or one at a time
    std::size_t atRow;  // the row the server refuses, and every one after it
    bool cli;           // osmerin-cli too
    DatabaseFault fault;
    std::size_t sent;  // statements sent (0: the drop, the create and the rows up to atRow)
    std::size_t kept;  // MariaDB: rows of ZP_P stored before the failure
    std::string summary;
  } cases[] = {
      {"full at a row of the second chunk", Cause::FullAtRow, true, 4096 + 100, pg,
       DatabaseFault::Full, 0, 4096,
       "数据库的磁盘或存储空间已满，导入已停止，此后未再发送任何语句。停止于表 ZP_P（该表已插入记录 "
       "4096 条），其后的 1 个表未作任何处理。"},
      {"full at a row sent alone", Cause::FullAtRow, false, 7, false, DatabaseFault::Full, 0, 6,
       "数据库的磁盘或存储空间已满，导入已停止，此后未再发送任何语句。停止于表 ZP_P（该表已插入记录 "
       "6 条），其后的 1 个表未作任何处理。"},
      {"read-only database", Cause::ReadOnly, true, 0, true, DatabaseFault::ReadOnly, 1, 0,
       "数据库是只读的，不能写入，导入已停止，此后未再发送任何语句。停止于表 ZP_P（该表已插入记录 0 "
       "条），其后的 1 个表未作任何处理。"},
      // The drop of a table the login may not drop is refused alone; the create says that
      // no table can be made.
      {"login that may not make tables", Cause::NoRight, true, 0, true, DatabaseFault::NoRight, 2,
       0,
       "当前登录没有写入该数据库的权限，导入已停止，此后未再发送任何语句。停止于表 ZP_P（该表已插入"
       "记录 0 条），其后的 1 个表未作任何处理。"},
  };
  std::string xml = "<r>";
  for (int i = 1; i <= 4096 + 200; ++i) xml += "<p><N>" + std::to_string(i) + "</N></p>";
  xml += "<q><M>new</M></q></r>";
  TempDir dir;
  const std::string file = dir.write("in.xml", xml);
  const std::vector<std::string> oldP{"N=old|" + talent + "=NULL"},
      oldQ{"M=old|" + talent + "=NULL"};
  Peek peek(kind());
  const std::string port = std::to_string(serverPort(kind()));
  peek.run(pg ? "drop role if exists reader" : "drop user if exists 'reader'@'127.0.0.1'");
  peek.run(pg ? "drop role if exists writer" : "drop user if exists 'writer'@'127.0.0.1'");
  peek.run(pg ? "create role reader login password 'r3ader-Pw'"
              : "create user 'reader'@'127.0.0.1' identified by 'r3ader-Pw'");
  // PostgreSQL lets every login into the database, and only its owner make tables there.
  if (!pg) {
    peek.run("grant select on hr.* to 'reader'@'127.0.0.1'");
    peek.run("create user 'writer'@'127.0.0.1' identified by 'wr1ter-Pw'");
    peek.run("grant all on hr.* to 'writer'@'127.0.0.1'");
  }
  for (const auto& c : cases) {
    for (const bool cli : {false, true}) {
      if (cli && !c.cli) continue;
      SCOPED_TRACE(std::string(c.name) + (cli ? ", osmerin-cli" : ", import from the tree"));
      {
        const auto beforeHeld = MakeDatabase(keySetting(kind()));
        ASSERT_TRUE(importXml("<r><p><N>old</N></p><q><M>old</M></q></r>", *beforeHeld).ok());
      }
      peek.run("drop sequence if exists rows_seen");
      peek.run(pg ? "create sequence rows_seen" : "create sequence rows_seen nocache");
      std::string user = "osmerin", password = kPassword;
      // The row the server refuses, and every row after it, as a full disk would.
      const std::string full =
          pg ? "raise exception 'could not extend file \"base/1/2\": No space left on device' "
               "using errcode = 'disk_full'"
             : "signal sqlstate 'HY000' set mysql_errno = 1114, message_text = 'The table "
               "''ZP_P'' is full'";
      std::function<void()> afterCreate;
      if (c.cause == Cause::FullAtRow && pg) {
        // PostgreSQL's create is part of the import's transaction: an event trigger gives the
        // table its trigger there.
        peek.run("create or replace function full_at() returns trigger language plpgsql as $$ "
                 "begin if nextval('rows_seen') >= " +
                 std::to_string(c.atRow) + " then " + full + "; end if; return new; end $$");
        peek.run("create or replace function add_full_at() returns event_trigger language "
                 "plpgsql as $$ declare o record; begin for o in select * from "
                 "pg_event_trigger_ddl_commands() loop if o.object_identity = 'public.\"ZP_P\"' "
                 "then execute 'create trigger full_at before insert on public.\"ZP_P\" for each "
                 "row execute function full_at()'; end if; end loop; end $$");
        peek.run("create event trigger add_full_at on ddl_command_end when tag in ('CREATE "
                 "TABLE') execute function add_full_at()");
      } else if (c.cause == Cause::FullAtRow) {
        afterCreate = [&] {
          Peek hook(kind(), "hook");
          hook.run("create trigger full_at before insert on `ZP_P` for each row begin if "
                   "nextval(rows_seen) >= " +
                   std::to_string(c.atRow) + " then " + full + "; end if; end");
        };
      } else if (c.cause == Cause::ReadOnly) {
        if (pg) {
          peek.run("alter database hr set default_transaction_read_only = on");
        } else {
          peek.run("set global read_only = 1");
          user = "writer";
          password = "wr1ter-Pw";
        }
      } else {
        user = "reader";
        password = "r3ader-Pw";
      }
      const std::string setting = std::string("Provider=") + kind().provider +
                                  ";Data Source=127.0.0.1," + port +
                                  ";Initial Catalog=hr;User ID=" + user + ";Password=" + password;
      std::string summary;
      ImportReport r;
      if (cli) {
        std::ostringstream out, err;
        EXPECT_EQ(RunCli({"import", file, "--connection", setting}, out, err), 1) << err.str();
        summary = out.str();
      } else {
        const auto dbHeld = MakeDatabase(setting);
        AfterCreate sink(*dbHeld, c.chunks, afterCreate);
        r = importXmlThrough(xml, sink);
        summary = FormatImportSummary(r);
      }
      if (c.cause == Cause::FullAtRow && pg) {
        peek.run("drop event trigger add_full_at");
      }
      if (c.cause == Cause::ReadOnly) {
        peek.run(pg ? "alter database hr reset default_transaction_read_only"
                    : "set global read_only = 0");
      }
      EXPECT_EQ(summary.find(c.summary), 0u) << summary;
      EXPECT_NE(summary.find(pg ? "本次导入的所有更改均已撤销，数据库保持导入前的原样。"
                                : "停止前完成的部分保留在数据库中。"),
                std::string::npos)
          << summary;
      EXPECT_NE(summary.find("\n数据库的错误："), std::string::npos) << summary;
      if (!cli) {
        EXPECT_EQ(r.fault, c.fault) << summary;
        EXPECT_EQ(r.undone, pg);
        EXPECT_EQ(r.statementsRun, c.sent ? c.sent : 2 + (c.chunks ? 4096 + 1 : c.atRow))
            << summary;
      }
      // The server met the row that failed and no row after it: nothing was sent again.
      if (c.cause == Cause::FullAtRow) {
        EXPECT_EQ(peek.rows(pg ? "select last_value as n from rows_seen"
                               : "select next_not_cached_value - 1 as n from rows_seen"),
                  std::vector<std::string>{"n=" + std::to_string(c.atRow)});
      }
      std::vector<std::string> p = oldP;
      if (!pg && c.kept > 0) {
        p.clear();
        for (std::size_t i = 1; i <= c.kept; ++i)
          p.push_back("N=" + std::to_string(i) + "|" + talent + "=NULL");
      }
      std::vector<std::string> stored = peek.table("ZP_P");
      if (!pg) {
        std::sort(stored.begin(), stored.end());
        std::sort(p.begin(), p.end());
      }
      EXPECT_EQ(stored, p);
      EXPECT_EQ(peek.table("ZP_Q"), oldQ);
    }
  }
  peek.run(pg ? "drop role reader" : "drop user 'reader'@'127.0.0.1'");
  if (!pg) peek.run("drop user 'writer'@'127.0.0.1'");
}

// Each column policy against the server: the types it creates, and every value it then keeps
// as written (a number keeps no leading zero it would lose, a date only its one shape), or,
// under the default, the row it refuses for a value longer than its column, in the summary.
TEST_P(ServerImport, ColumnPoliciesCreateTheirTypesAndKeepTheValues) {
  const bool pg = kind().dialect == Dialect::PostgreSQL;
  const std::string s151(151, 'x'), s20k(20000, 'y');
  const std::string xml =
      "<r><p><S>" + s151 + "</S><L>" + s20k +
      "</L><Z>007</Z><M>12</M><I>-5</I><D>1.5</D><T>2024-01-05</T><DS>05/01/2024</DS>"
      "<DT>2024-01-05 10:00:00</DT><B>true</B><E/></p>"
      "<p><S>a</S><L>b</L><Z>12</Z><M>abc</M><I>7</I><D>-22.25</D><T>2024-02-29</T>"
      "<DS>2024-01-05</DS><DT>2024-01-05T11:30:15</DT><B>false</B><E/></p></r>";
  const std::string v = kind().varcharType;
  // Every column but the ones a case names is varchar(150).
  struct Case {
    ColumnPolicy policy;
    std::map<std::string, std::string> types;  // column: "type|length"
    std::size_t rows;
  };
  const std::string maxText = pg ? "text|NULL" : "text|65535";
  const std::vector<Case> cases = {
      {ColumnPolicy::Fixed, {}, 1},
      {ColumnPolicy::Fit, {{"S", v + "|151"}, {"L", pg ? v + "|20000" : maxText}}, 2},
      {ColumnPolicy::Typed,
       {{"S", v + "|151"},
        {"L", pg ? v + "|20000" : maxText},
        {"I", pg ? "integer|NULL" : "int|NULL"},
        {"D", pg ? "numeric|NULL" : "decimal|NULL"},
        {"T", "date|NULL"},
        {"DT", pg ? "timestamp without time zone|NULL" : "datetime|NULL"},
        {"B", pg ? "boolean|NULL" : v + "|150"}},
       2},
  };
  const auto dbHeld = MakeDatabase(keySetting(kind()));
  for (const Case& c : cases) {
    SCOPED_TRACE(ColumnPolicyName(c.policy));
    ImportOptions options;
    options.columns = c.policy;
    ImportReport r = importXml(xml, *dbHeld, options);
    EXPECT_EQ(r.rowsInserted, c.rows) << FormatImportSummary(r);
    Peek peek(kind());
    std::vector<std::string> want;
    for (const char* name : {"S", "L", "Z", "M", "I", "D", "T", "DS", "DT", "B", "E"}) {
      const auto it = c.types.find(name);
      const std::string type = it == c.types.end() ? v + "|150" : it->second;
      want.push_back(std::string("c=") + name + "|t=" + type.substr(0, type.find('|')) +
                     "|n=" + type.substr(type.find('|') + 1));
    }
    want.push_back("c=Talent_Id|t=" + std::string(kind().intType) + "|n=NULL");
    EXPECT_EQ(peek.columns("ZP_P"), want);
    // The values as the server gives them back as text.
    const std::string q = pg ? "\"" : "`";
    auto asText = [&](const std::string& name) {
      return pg ? q + name + q + "::text" : "cast(" + q + name + q + " as char)";
    };
    std::string select = "select ";
    for (const char* name : {"Z", "M", "I", "D", "T", "DS", "DT", "B", "E"})
      select += std::string(name == std::string("Z") ? "" : ", ") + asText(name) + " as " + q +
                name + q;
    select += ", char_length(" + q + "L" + q + ") as " + q + "L" + q + " from " + q + "ZP_P" + q;
    std::vector<std::string> rows = peek.rows(select + " order by " + asText("M"));
    if (c.policy == ColumnPolicy::Fixed) {
      EXPECT_EQ(r.rowsTooLong, 1u);
      EXPECT_EQ(r.longestValue, 20000u);
      EXPECT_EQ(r.longestColumn, "P||L");
      EXPECT_EQ(rows, (std::vector<std::string>{"Z=12|M=abc|I=7|D=-22.25|T=2024-02-29|"
                                                "DS=2024-01-05|DT=2024-01-05T11:30:15|B=false|"
                                                "E=NULL|L=1"}));
      continue;
    }
    EXPECT_TRUE(r.ok()) << FormatImportSummary(r);
    EXPECT_EQ(r.rowsTooLong, 0u);
    const bool typed = c.policy == ColumnPolicy::Typed;
    const std::string dt1 = "2024-01-05 10:00:00";
    const std::string dt2 = typed ? "2024-01-05 11:30:15" : "2024-01-05T11:30:15";
    const std::string d1 = typed ? "1.50" : "1.5";
    EXPECT_EQ(rows, (std::vector<std::string>{
                        "Z=007|M=12|I=-5|D=" + d1 + "|T=2024-01-05|DS=05/01/2024|DT=" + dt1 +
                            "|B=true|E=NULL|L=20000",
                        "Z=12|M=abc|I=7|D=-22.25|T=2024-02-29|DS=2024-01-05|DT=" + dt2 +
                            "|B=false|E=NULL|L=1"}));
  }
}

// The columns a kept table lacks get the type its create would have given them, under each
// column policy; the columns it has stay as they are.
TEST_P(ServerImport, AddedColumnsTakeTheColumnPolicysTypes) {
  const bool pg = kind().dialect == Dialect::PostgreSQL;
  const std::string q = pg ? "\"" : "`";
  const std::string v = kind().varcharType;
  const std::string xml =
      "<r><q><NAME>Ann</NAME><I>5</I><L>" + std::string(300, 'x') + "</L></q></r>";
  const std::string name = "c=NAME|t=" + v + "|n=150";
  const std::string talent = "c=Talent_Id|t=" + std::string(kind().intType) + "|n=NULL";
  const struct {
    ImportMode mode;
    ColumnPolicy policy;
    std::vector<std::string> columns;
  } cases[] = {
      {ImportMode::Append, ColumnPolicy::Fixed,
       {name, talent, "c=I|t=" + v + "|n=150", "c=L|t=" + v + "|n=150"}},
      {ImportMode::Append, ColumnPolicy::Typed,
       {name, talent, pg ? "c=I|t=integer|n=NULL" : "c=I|t=int|n=NULL", "c=L|t=" + v + "|n=300"}},
      {ImportMode::Truncate, ColumnPolicy::Fit,
       {name, talent, "c=I|t=" + v + "|n=150", "c=L|t=" + v + "|n=300"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(ImportModeName(c.mode)) + " " + ColumnPolicyName(c.policy));
    {
      Peek peek(kind());
      peek.run("drop table if exists " + q + "ZP_Q" + q);
      peek.run("create table " + q + "ZP_Q" + q + " (" + q + "NAME" + q + " varchar(150), " + q +
               "Talent_Id" + q + " int)");
    }
    ImportOptions options;
    options.mode = c.mode;
    options.columns = c.policy;
    const auto db = MakeDatabase(keySetting(kind()));
    ::testing::internal::CaptureStderr();
    const ImportReport r = importXml(xml, *db, options);
    // The server's notices on columns a kept table already has stay off the terminal.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    // Under the default policy the long value is too long for the column added, as ever.
    EXPECT_EQ(r.rowsInserted, c.policy == ColumnPolicy::Fixed ? 0u : 1u) << FormatImportSummary(r);
    Peek peek(kind());
    EXPECT_EQ(peek.columns("ZP_Q"), c.columns);
  }
}

// A plan asks the server what a table holds now (its columns and rows) on a connection of its
// own and changes nothing; a server it cannot reach says why, without the password.
TEST_P(ServerImport, DescribeTellsWhatATableHoldsAndChangesNothing) {
  const bool pg = kind().dialect == Dialect::PostgreSQL;
  const std::string q = pg ? "\"" : "`";
  auto table = [&](const char* name) { return q + name + q; };
  {
    Peek peek(kind());
    peek.run("drop table if exists " + table("ZP_Q"));
    peek.run("drop table if exists " + table("ZP_P"));
    peek.run("create table " + table("ZP_P") + " (" + table("A") + " varchar(150), " +
             table("Talent_Id") + " int)");
    peek.run("insert into " + table("ZP_P") + " (" + table("A") + ") values ('x'), ('y')");
  }
  const auto db = MakeDatabase(keySetting(kind()));
  const ImportTarget::TableNow there = db->describe("P");
  EXPECT_TRUE(there.asked) << there.error;
  EXPECT_TRUE(there.exists);
  EXPECT_EQ(there.columns, (std::vector<std::string>{"A", "Talent_Id"}));
  EXPECT_EQ(there.rows, 2u);
  const ImportTarget::TableNow missing = db->describe("Q");
  EXPECT_TRUE(missing.asked) << missing.error;
  EXPECT_FALSE(missing.exists);
  EXPECT_TRUE(missing.columns.empty());
  EXPECT_FALSE(db->isOpen());  // the import's own connection was not opened for it
  {
    Peek peek(kind());
    EXPECT_EQ(peek.table("ZP_P").size(), 2u);
    EXPECT_TRUE(peek.rows("select table_name as n from information_schema.tables where "
                          "table_name = 'ZP_Q'")
                    .empty());
  }
  const std::string wrong = "wrong-secret-4711";
  const ImportTarget::TableNow refused = MakeDatabase(keySetting(kind(), wrong))->describe("P");
  EXPECT_FALSE(refused.asked);
  EXPECT_FALSE(refused.error.empty());
  EXPECT_EQ(refused.error.find(wrong), std::string::npos) << refused.error;
}

INSTANTIATE_TEST_SUITE_P(Postgres, ServerImport, ::testing::Values(&kPostgres));
INSTANTIATE_TEST_SUITE_P(Maria, ServerImport, ::testing::Values(&kMaria));
INSTANTIATE_TEST_SUITE_P(MariaLoadData, ServerImport, ::testing::Values(&kMariaLoadData));

}  // namespace
}  // namespace osmerin
