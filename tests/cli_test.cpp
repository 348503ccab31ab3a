// The command line's options, its usage and error cases, run in-process on real files (and
// as a process where a signal, the settings file or standard input is part of the case).
#include "cli.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>

#include <fcntl.h>
#include <sqlite3.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <thread>

#include "speaking.h"
#include "testutil.h"
#include "xmlloader.h"

namespace osmerin {
namespace {

using testing::TempDir;

const char kPerson[] =
    "<staff><person id=\"7\"><name>Li</name><phone type=\"home\">123</phone></person></staff>";

TEST(Cli, AttributesOptionTurnsTheModeOnForEveryCommand) {
  TempDir dir;
  const std::string file = dir.write("p.xml", kPerson);
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  const Case cases[] = {
      {{"tree", "--attributes", file},
       "0 staff\n  1 person\n    2 @id\n      3 7\n    2 name\n      3 Li\n"
       "    2 phone\n      3 123\n    2 phone@type\n      3 home\n"},
      {{"tree", file}, "0 staff\n  1 person\n    2 name\n      3 Li\n    2 phone\n      3 123\n"},
      {{"tree", "--summary", file, "--attributes"},
       "nodes 10\nelement 1\ntable 1\ncolumn 4\nvalue 4\n"},
      {{"sql", file, "--attributes"},
       "drop table [ZP_PERSON]\r\nGO\r\ncreate Table [ZP_PERSON](\r\n[@ID] varchar(150),\r\n"
       "[NAME] varchar(150),\r\n[PHONE] varchar(150),\r\n[PHONE@TYPE] varchar(150),\r\n"
       "Talent_Id int)\r\nGO\r\ninsert [ZP_PERSON]([@ID],[NAME],[PHONE],[PHONE@TYPE]) "
       "values('7','Li','123','home')\r\nGO\r\n"},
      {{"import", "--attributes", file, "--connection",
        "Provider=SQLite;Data Source=" + dir.path("hr.db")},
       "导入完成：创建表 1 个（共 1 个），插入记录 1 条，失败语句 0 条。\n"},
  };
  for (const Case& c : cases) {
    std::ostringstream out, err;
    EXPECT_EQ(RunCli(c.args, out, err), 0) << c.args[0] << ": " << err.str();
    EXPECT_EQ(testing::WithoutTarget(out.str()), c.out) << c.args[0];
  }
}

// --nested turns the nested mode on for every command, alone or with --attributes.
TEST(Cli, NestedOptionTurnsTheModeOnForEveryCommand) {
  TempDir dir;
  const std::string file = dir.write(
      "o.xml", "<orders><order id=\"1\"><no>7</no><line><sku>A</sku></line></order></orders>");
  const std::string db = dir.path("hr.db");
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  const Case cases[] = {
      {{"tree", "--nested", file},
       "0 orders\n  1 order\n    2 no\n      3 7\n    1 line\n      2 sku\n        3 A\n"},
      {{"tree", file},
       "0 orders\n  1 order\n    2 no\n      3 7\n    2 line\n      2 sku\n        3 A\n"},
      {{"tree", "--summary", "--nested", "--attributes", file},
       "nodes 9\nelement 1\ntable 2\ncolumn 3\nvalue 3\n"},
      {{"sql", file, "--nested"},
       "drop table [ZP_ORDER]\r\nGO\r\ncreate Table [ZP_ORDER](\r\n[#ROW] varchar(150),\r\n"
       "[NO] varchar(150),\r\nTalent_Id int)\r\nGO\r\n"
       "insert [ZP_ORDER]([#ROW],[NO]) values('1','7')\r\nGO\r\n"
       "drop table [ZP_LINE]\r\nGO\r\ncreate Table [ZP_LINE](\r\n[#ROW] varchar(150),\r\n"
       "[ORDER#ROW] varchar(150),\r\n[SKU] varchar(150),\r\nTalent_Id int)\r\nGO\r\n"
       "insert [ZP_LINE]([#ROW],[ORDER#ROW],[SKU]) values('1','1','A')\r\nGO\r\n"},
      {{"import", "--nested", "--attributes", file, "--connection",
        "Provider=SQLite;Data Source=" + db},
       "导入完成：创建表 2 个（共 2 个），插入记录 2 条，失败语句 0 条。\n"},
  };
  for (const Case& c : cases) {
    std::ostringstream out, err;
    EXPECT_EQ(RunCli(c.args, out, err), 0) << c.args[0] << ": " << err.str();
    EXPECT_EQ(testing::WithoutTarget(out.str()), c.out) << c.args[0];
  }
}

// sql --dialect writes what each database's import would run, in its quoting and with the
// statements its sessions begin with; the default is SQL Server's script.
TEST(Cli, SqlDialectWritesTheStatementsOfEachDatabase) {
  TempDir dir;
  const std::string file =
      dir.write("p.xml", "<s><p><n>O'B\\x</n><m>1</m></p><p><n>2</n></p></s>");
  struct Case {
    std::vector<std::string> options;
    std::string out;
  };
  const Case cases[] = {
      {{},
       "drop table [ZP_P]\r\nGO\r\ncreate Table [ZP_P](\r\n[N] varchar(150),\r\n"
       "[M] varchar(150),\r\nTalent_Id int)\r\nGO\r\n"
       "insert [ZP_P]([N],[M]) values('O''B\\x','1')\r\nGO\r\n"
       "insert [ZP_P]([N]) values('2')\r\nGO\r\n"},
      {{"--dialect", "sqlserver", "--connection", "Data Source=h;Unicode Columns=True"},
       "drop table [ZP_P]\r\nGO\r\ncreate Table [ZP_P](\r\n[N] nvarchar(150),\r\n"
       "[M] nvarchar(150),\r\nTalent_Id int)\r\nGO\r\n"
       "insert [ZP_P]([N],[M]) values(N'O''B\\x',N'1')\r\nGO\r\n"
       "insert [ZP_P]([N]) values(N'2')\r\nGO\r\n"},
      {{"--dialect=postgresql", "--connection", "Data Source=h;Unicode Columns=True"},
       "SET client_encoding TO 'UTF8'\r\n;\r\nSET standard_conforming_strings TO on\r\n;\r\n"
       "drop table \"ZP_P\"\r\n;\r\ncreate Table \"ZP_P\"(\r\n\"N\" varchar(150),\r\n"
       "\"M\" varchar(150),\r\n\"Talent_Id\" int)\r\n;\r\n"
       "insert into \"ZP_P\"(\"N\",\"M\") values('O''B\\x','1')\r\n;\r\n"
       "insert into \"ZP_P\"(\"N\") values('2')\r\n;\r\n"},
      {{"--dialect", "mariadb"},
       "SET NAMES utf8mb4\r\n;\r\nSET SESSION sql_mode = "
       "'STRICT_ALL_TABLES,NO_BACKSLASH_ESCAPES,NO_ENGINE_SUBSTITUTION'\r\n;\r\n"
       "drop table `ZP_P`\r\n;\r\ncreate Table `ZP_P`(\r\n`N` varchar(150),\r\n"
       "`M` varchar(150),\r\n`Talent_Id` int) default charset=utf8mb4\r\n;\r\n"
       "insert into `ZP_P`(`N`,`M`) values('O''B\\x','1')\r\n;\r\n"
       "insert into `ZP_P`(`N`) values('2')\r\n;\r\n"},
      {{"--dialect", "sqlite"},
       "drop table [ZP_P]\r\n;\r\ncreate Table [ZP_P](\r\n[N] varchar(150),\r\n"
       "[M] varchar(150),\r\nTalent_Id int)\r\n;\r\n"
       "insert into [ZP_P]([N],[M]) values('O''B\\x','1')\r\n;\r\n"
       "insert into [ZP_P]([N]) values('2')\r\n;\r\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"sql", file};
    args.insert(args.end(), c.options.begin(), c.options.end());
    std::ostringstream out, err;
    EXPECT_EQ(RunCli(args, out, err), 0) << err.str();
    EXPECT_EQ(out.str(), c.out) << (c.options.empty() ? "default" : c.options[0]);
    EXPECT_EQ(err.str(), "");
  }
  // A name it does not know, or none, is a wrong command line.
  for (const std::vector<std::string>& wrong :
       {std::vector<std::string>{"sql", file, "--dialect", "oracle"},
        std::vector<std::string>{"sql", file, "--dialect"},
        std::vector<std::string>{"import", file, "--dialect", "sqlite"}}) {
    std::ostringstream out, err;
    EXPECT_EQ(RunCli(wrong, out, err), 2) << wrong.back();
    EXPECT_EQ(out.str(), "");
  }
}

// The script of sql --dialect sqlite, run statement by statement, leaves an SQLite file as the
// import into SQLite leaves it: the same tables and rows.
TEST(Cli, SqliteScriptStoresWhatTheImportStores) {
  TempDir dir;
  const std::string file = dir.write(
      "p.xml", "<s><p><n>O'B\\x</n><m>1</m></p><p><n>a\nb</n></p><q><k>\xe5\xbc\xa0</k></q></s>");
  std::ostringstream script, err;
  ASSERT_EQ(RunCli({"sql", file, "--dialect", "sqlite"}, script, err), 0) << err.str();
  const std::string byScript = dir.path("script.db"), byImport = dir.path("import.db");
  std::ostringstream out;
  ASSERT_EQ(RunCli({"import", file, "--connection", "Provider=SQLite;Data Source=" + byImport},
                   out, err),
            0)
      << err.str();
  auto rowsOf = [](const std::string& path, const std::string& run) {
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    // Each statement on its own: the drop of a table not there yet fails, as it does in the
    // import, and the rest goes on.
    for (std::size_t at = 0; at < run.size();) {
      const std::size_t end = run.find("\r\n;\r\n", at);
      const std::string statement = run.substr(at, end - at);
      sqlite3_exec(db, statement.c_str(), nullptr, nullptr, nullptr);
      at = end == std::string::npos ? run.size() : end + 5;
    }
    std::string rows;
    for (const char* query : {"select * from ZP_P order by rowid", "select * from ZP_Q order by rowid",
                              "select sql from sqlite_master order by name"}) {
      sqlite3_stmt* st = nullptr;
      EXPECT_EQ(sqlite3_prepare_v2(db, query, -1, &st, nullptr), SQLITE_OK) << query;
      while (sqlite3_step(st) == SQLITE_ROW) {
        for (int c = 0; c < sqlite3_column_count(st); ++c) {
          const unsigned char* v = sqlite3_column_text(st, c);
          rows += v ? reinterpret_cast<const char*>(v) : "NULL";
          rows += '|';
        }
        rows += '\n';
      }
      sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return rows;
  };
  const std::string imported = rowsOf(byImport, "");
  EXPECT_NE(imported.find("O'B\\x|1|"), std::string::npos) << imported;
  EXPECT_EQ(rowsOf(byScript, script.str()), imported);
}

// sql --mode writes what an import in that mode sends where the table is there: run against an
// SQLite file that holds the table, the script leaves what the import in that mode leaves.
TEST(Cli, SqlModeScriptStoresWhatTheImportInThatModeStores) {
  TempDir dir;
  const std::string file =
      dir.write("p.xml", "<s><p><n>Ann</n><m>1</m></p><p><n>Bob</n></p></s>");
  auto run = [](const std::string& path, const std::string& statements) {
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    // Each statement on its own: the create of the table that is there fails, as the import's.
    for (std::size_t at = 0; at < statements.size();) {
      const std::size_t end = statements.find("\r\n;\r\n", at);
      sqlite3_exec(db, statements.substr(at, end - at).c_str(), nullptr, nullptr, nullptr);
      at = end == std::string::npos ? statements.size() : end + 5;
    }
    std::string rows;
    for (const char* query : {"select * from ZP_P order by rowid",
                              "select name, lower(type) from pragma_table_info('ZP_P')"}) {
      sqlite3_stmt* st = nullptr;
      EXPECT_EQ(sqlite3_prepare_v2(db, query, -1, &st, nullptr), SQLITE_OK) << query;
      while (sqlite3_step(st) == SQLITE_ROW) {
        for (int c = 0; c < sqlite3_column_count(st); ++c) {
          const unsigned char* v = sqlite3_column_text(st, c);
          rows += v ? reinterpret_cast<const char*>(v) : "NULL";
          rows += '|';
        }
        rows += '\n';
      }
      sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return rows;
  };
  const std::string before =
      "create table ZP_P (N varchar(150), Talent_Id int)\r\n;\r\n"
      "insert into ZP_P (N) values ('Ann')\r\n;\r\ninsert into ZP_P (N) values ('Old')\r\n;\r\n";
  const std::string key = "create unique index ZP_P_N on ZP_P (N)\r\n;\r\n";
  const struct {
    std::vector<std::string> options;
    const char* rows;  // ZP_P's rows after
  } cases[] = {
      {{"--mode", "append"}, "Ann|NULL|NULL|\nOld|NULL|NULL|\nAnn|NULL|1|\nBob|NULL|NULL|\n"},
      {{"--mode=truncate"}, "Ann|NULL|1|\nBob|NULL|NULL|\n"},
      {{"--mode", "upsert", "--key", "N"}, "Ann|NULL|1|\nOld|NULL|NULL|\nBob|NULL|NULL|\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options.back());
    const std::string byScript = dir.path("script-" + c.options[0] + c.options.back() + ".db");
    const std::string byImport = dir.path("import-" + c.options[0] + c.options.back() + ".db");
    const bool upsert = c.options.size() > 2;
    run(byScript, before + (upsert ? key : ""));
    run(byImport, before + (upsert ? key : ""));
    std::vector<std::string> sql{"sql", file, "--dialect", "sqlite"}, import{
        "import", file, "--connection", "Provider=SQLite;Data Source=" + byImport};
    sql.insert(sql.end(), c.options.begin(), c.options.end());
    import.insert(import.end(), c.options.begin(), c.options.end());
    std::ostringstream script, out, err;
    ASSERT_EQ(RunCli(sql, script, err), 0) << err.str();
    ASSERT_EQ(RunCli(import, out, err), 0) << err.str() << out.str();
    const std::string imported = run(byImport, "");
    EXPECT_EQ(imported.substr(0, imported.find("N|")), c.rows);
    EXPECT_EQ(run(byScript, script.str()), imported);
  }
  // The upsert needs its key; replace given is the default, byte for byte.
  std::ostringstream out, err, plain, replace;
  EXPECT_EQ(RunCli({"sql", file, "--mode", "upsert"}, out, err), 2);
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(RunCli({"sql", file}, plain, err), 0);
  EXPECT_EQ(RunCli({"sql", file, "--mode", "replace"}, replace, err), 0);
  EXPECT_EQ(replace.str(), plain.str());
}

// Each column policy into a real SQLite file: the create, which waits for the last record's
// values (the import into SQLite would begin while the file is still read), and every value
// kept as written.
TEST(Cli, ColumnPoliciesIntoSqliteWaitForEveryValue) {
  TempDir dir;
  // Beyond the 1 MiB after which such an import begins.
  std::string xml = "<r>";
  for (int i = 0; i < 20000; ++i)
    xml += "<p><n>v" + std::to_string(i) + "</n><z>007</z><i>" + std::to_string(i) +
           "</i><d>2024-01-05</d><m>" + std::to_string(i) + "</m></p>";
  xml += "<p><n>" + std::string(20000, 'y') + "</n><z>12</z><i>abc</i><d>05/01/2024</d>"
         "<m>-4</m></p></r>";
  const std::string file = dir.write("late.xml", xml);
  struct Case {
    const char* policy;
    const char* create;
    const char* typeOfM;
  };
  const Case cases[] = {
      {"fixed",
       "CREATE TABLE [ZP_P](\r\n[N] varchar(150),\r\n[Z] varchar(150),\r\n[I] varchar(150),"
       "\r\n[D] varchar(150),\r\n[M] varchar(150),\r\nTalent_Id int)",
       "text"},
      {"fit",
       "CREATE TABLE [ZP_P](\r\n[N] varchar(20000),\r\n[Z] varchar(150),\r\n[I] varchar(150),"
       "\r\n[D] varchar(150),\r\n[M] varchar(150),\r\nTalent_Id int)",
       "text"},
      {"typed",
       "CREATE TABLE [ZP_P](\r\n[N] varchar(20000),\r\n[Z] varchar(150),\r\n[I] varchar(150),"
       "\r\n[D] varchar(150),\r\n[M] integer,\r\nTalent_Id int)",
       "integer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.policy);
    const std::string db = dir.path(std::string(c.policy) + ".db");
    std::ostringstream out, err;
    ASSERT_EQ(RunCli({"import", "--columns", c.policy, file, "--connection",
                      "Provider=SQLite;Data Source=" + db},
                     out, err),
              0)
        << out.str() << err.str();
    sqlite3* h = nullptr;
    ASSERT_EQ(sqlite3_open(db.c_str(), &h), SQLITE_OK);
    auto one = [&](const char* query) {
      sqlite3_stmt* st = nullptr;
      EXPECT_EQ(sqlite3_prepare_v2(h, query, -1, &st, nullptr), SQLITE_OK) << query;
      std::string v;
      if (sqlite3_step(st) == SQLITE_ROW && sqlite3_column_text(st, 0))
        v = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
      sqlite3_finalize(st);
      return v;
    };
    EXPECT_EQ(one("select sql from sqlite_master where name = 'ZP_P'"), c.create);
    EXPECT_EQ(one("select count(*) from ZP_P"), "20001");
    EXPECT_EQ(one("select count(*) from ZP_P where Z = '007'"), "20000");
    EXPECT_EQ(one("select max(length(N)) from ZP_P"), "20000");
    EXPECT_EQ(one("select typeof(M) from ZP_P where rowid = 1"), c.typeOfM);
    EXPECT_EQ(one("select group_concat(M, ',') from ZP_P where rowid in (1, 20001)"), "0,-4");
    sqlite3_close(h);
  }
}

TEST(Cli, ColumnsOptionTakesOnePolicyAndOnlyWhereColumnsAreMade) {
  TempDir dir;
  const std::string file = dir.write("p.xml", "<r><p><a>1</a></p></r>");
  struct Case {
    std::vector<std::string> args;
    const char* says;
  };
  const Case cases[] = {
      {{"sql", file, "--columns"}, "--columns 后面需要列策略：fixed、fit 或 typed"},
      {{"sql", "--columns", "wide", file}, "--columns 接受 fixed、fit 或 typed，而不是 wide"},
      {{"import", "--columns=Fit", file}, "而不是 Fit"},
      {{"tree", "--columns", "fit", file}, "tree 不接受选项 --columns"},
  };
  for (const Case& c : cases) {
    std::ostringstream out, err;
    EXPECT_EQ(RunCli(c.args, out, err), 2) << c.args[0];
    EXPECT_NE(err.str().find(c.says), std::string::npos) << err.str();
  }
  std::ostringstream out, err;
  ASSERT_EQ(RunCli({"sql", "--columns=typed", "--dialect", "postgresql", file}, out, err), 0)
      << err.str();
  EXPECT_NE(out.str().find("\"A\" integer,"), std::string::npos) << out.str();
}

// The summary names the SQLite file by its full path, however the setting names it (a cron
// job and the window started elsewhere would otherwise seem to write one file), and each
// table: created the first time, replaced the next.
TEST(Cli, SummaryNamesTheSqliteFileByItsFullPathAndWhatEachTableGot) {
  TempDir dir;
  const std::string file = dir.write("p.xml", kPerson);
  std::filesystem::create_directory(dir.path("sub"));
  const std::string full = std::filesystem::canonical(dir.path("sub")).parent_path().string() + "/hr.db";
  struct Case {
    const char* dataSource;  // as the setting names it, from the test's folder
  };
  const Case cases[] = {{"hr.db"}, {"./sub/../hr.db"}, {""}};
  const std::filesystem::path cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir.path(""));
  for (const Case& c : cases) {
    const std::string source = *c.dataSource ? c.dataSource : full;
    SCOPED_TRACE(source);
    std::filesystem::remove(full);
    for (const bool english : {false, true}) {
      SCOPED_TRACE(english ? "English" : "Chinese");
      std::optional<testing::Speaking> speaking;
      if (english) speaking.emplace(Language::English);
      std::ostringstream out, err;
      EXPECT_EQ(RunCli({"import", file, "--connection", "Provider=SQLite;Data Source=" + source},
                       out, err),
                0)
          << err.str();
      // The first run makes the table, the second (in English) finds it there.
      EXPECT_EQ(out.str(),
                english ? "Import finished: tables created: 1 of 1, rows inserted: 1, failed "
                          "statements: 0.\n\nTarget: the SQLite file " +
                              full +
                              "\nThe tables:\n  ZP_PERSON: replaced (the table of that name "
                              "there before was dropped), 1 row inserted\n"
                        : "导入完成：创建表 1 个（共 1 个），插入记录 1 条，失败语句 0 条。\n\n"
                          "目标：SQLite 文件 " +
                              full + "\n各表：\n  ZP_PERSON：已新建，插入记录 1 条\n");
    }
  }
  std::filesystem::current_path(cwd);
  EXPECT_TRUE(std::filesystem::exists(full));
}

// The summary of osmerin-cli import names what reached no row, as the window does, and the
// option that loads the texts the "//" rule left out; with --keep-slashes every command takes
// them like any other text, and the database holds them.
TEST(Cli, KeepSlashesLoadsTheTextsTheSlashRuleLeavesOut) {
  TempDir dir;
  const std::string staff = testing::sourcePath("examples/staff.xml");
  const std::string db = dir.path("hr.db");
  const std::string imported = "导入完成：创建表 1 个（共 1 个），插入记录 2 条，失败语句 0 条。\n";
  struct Case {
    std::vector<std::string> args;
    std::string out;       // all of it, or (with `part`) a part of it
    bool part = false;
    std::string link;      // after an import: ZP_PERSON's first LINK, "NULL" for none
  };
  const Case cases[] = {
      {{"import", staff, "--connection", "Provider=SQLite;Data Source=" + db},
       imported +
           "\n注意：有 1 个文本含有“//”，按载入规则未放入树中，未导入（如 PERSON||LINK）。"
           "含有“//”的文本可用 --keep-slashes 载入（在窗口中：“载入XML”菜单上的“载入选项…”）。\n",
       false, "NULL"},
      {{"import", "--keep-slashes", staff, "--connection", "Provider=SQLite;Data Source=" + db},
       imported, false, "n//a"},
      {{"tree", staff}, "    2 PHOTO\n    2 LINK\n  1 person\n", true},
      {{"tree", staff, "--keep-slashes"}, "    2 PHOTO\n    2 LINK\n      3 n//a\n  1 person\n",
       true},
      {{"tree", "--summary", "--keep-slashes", staff},
       "nodes 16\nelement 4\ntable 2\ncolumn 6\nvalue 4\n"},
      {{"sql", staff},
       "insert [ZP_PERSON]([ID],[DEPT],[PHOTO],[LINK]) values('17','sales',NULL,NULL)", true},
      {{"sql", "--keep-slashes", staff},
       "insert [ZP_PERSON]([ID],[DEPT],[PHOTO],[LINK]) values('17','sales',NULL,'n//a')", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    std::ostringstream out, err;
    EXPECT_EQ(RunCli(c.args, out, err), 0) << err.str();
    if (c.part)
      EXPECT_NE(out.str().find(c.out), std::string::npos) << out.str();
    else
      EXPECT_EQ(testing::WithoutTarget(out.str()), c.out);
    if (c.link.empty()) continue;
    QSqlDatabase sqlite = QSqlDatabase::addDatabase("QSQLITE", "slashes");
    sqlite.setDatabaseName(QString::fromStdString(db));
    ASSERT_TRUE(sqlite.open());
    {
      QSqlQuery q(sqlite);
      ASSERT_TRUE(q.exec("select LINK from ZP_PERSON order by rowid"));
      ASSERT_TRUE(q.next());
      EXPECT_EQ(q.value(0).isNull() ? std::string("NULL") : q.value(0).toString().toStdString(),
                c.link);
    }
    sqlite.close();
    sqlite = QSqlDatabase();
    QSqlDatabase::removeDatabase("slashes");
  }
}

// The progress line, with the standard output and the error stream one stream as on a
// terminal, and no delay before it shows: on a terminal a live line, ended (done, failed)
// before anything else is printed; elsewhere no live line, only the line saying how the work
// ended.
TEST(Cli, ProgressLineEndsBeforeAnythingElseAndSaysHowTheWorkEnded) {
  TempDir dir;
  const std::string good = dir.write("p.xml", kPerson);
  const std::string bad = dir.write("bad.xml", "<staff><person>");
  const std::string tree = "0 staff\n  1 person\n    2 name\n      3 Li\n    2 phone\n      3 123\n";
  const std::string pad(12, ' ');
  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool live;
    int exitCode;
    std::string ending;  // the progress line's last words and what follows them
  };
  const std::string db = "Provider=SQLite;Data Source=" + dir.path("hr.db");
  const Case cases[] = {
      {"tree_on_a_terminal", {"tree", good}, true, 0, "\r载入 " + good + "：完成" + pad + "\n" + tree},
      {"tree_in_a_log", {"tree", good}, false, 0, "载入 " + good + "：完成\n" + tree},
      {"bad_file_on_a_terminal", {"tree", bad}, true, 1,
       "\r载入 " + bad + "：失败" + pad + "\nosmerin-cli: " + bad + ":1: "},
      {"bad_file_in_a_log", {"tree", bad}, false, 1,
       "载入 " + bad + "：失败\nosmerin-cli: " + bad + ":1: "},
      {"import_on_a_terminal", {"import", good, "--connection", db}, true, 0,
       "\r导入：完成" + pad + "\n导入完成"},
      {"import_in_a_log", {"import", good, "--connection", db}, false, 0,
       "导入：完成\n导入完成"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ostringstream both;
    ProgressStyle style;
    style.live = c.live;
    style.after = std::chrono::milliseconds(0);
    EXPECT_EQ(RunCli(c.args, both, both, style), c.exitCode);
    const std::string text = both.str();
    EXPECT_NE(text.find(c.ending), std::string::npos) << text;
    if (c.live)
      EXPECT_EQ(text.rfind("\r", 0), 0u) << "the live line comes first: " << text;
    else
      EXPECT_EQ(text.find('\r'), std::string::npos) << text;
  }
}

std::string bytesOf(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The benchmarks' personnel file, from the generator in bench/: the same bytes every time, and
// the same tree in each of its encodings, of the shape the figures were measured on.
TEST(BenchGenerator, WritesTheSamePersonnelFileEveryTimeInEachEncoding) {
  TempDir dir;
  auto generate = [&](const std::string& name, const std::string& options) {
    const std::string out = dir.path(name);
    const std::string cmd = "python3 " + testing::sourcePath("bench/gen_personnel.py") +
                            " 120 " + out + " " + options;
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    return out;
  };
  const std::string utf8 = generate("a.xml", "");
  EXPECT_EQ(bytesOf(generate("again.xml", "")), bytesOf(utf8));
  EXPECT_NE(bytesOf(generate("seed.xml", "--seed 2")), bytesOf(utf8));
  std::ostringstream summary, tree, err;
  ASSERT_EQ(RunCli({"tree", "--summary", utf8}, summary, err), 0) << err.str();
  EXPECT_EQ(summary.str(), "nodes 3239\nelement 3\ntable 120\ncolumn 1619\nvalue 1497\n");
  ASSERT_EQ(RunCli({"tree", utf8}, tree, err), 0) << err.str();
  for (const char* encoding : {"GBK", "UTF-16"}) {
    SCOPED_TRACE(encoding);
    std::ostringstream same;
    const std::string file = generate(std::string(encoding) + ".xml", std::string("--encoding ") + encoding);
    ASSERT_EQ(RunCli({"tree", file}, same, err), 0) << err.str();
    EXPECT_EQ(same.str(), tree.str());
  }
}

// Every form and key of the connection setting that the program reads is listed by --help and
// by both manual pages (as the build writes them).
TEST(Cli, HelpAndManualPagesListEveryFormAndKeyOfTheConnectionSetting) {
  const char* const kNamed[] = {
      // forms
      "Provider=SQLOLEDB.1", "SQLNCLI", "MSOLEDBSQL", "Provider=PostgreSQL", "Provider=Postgres",
      "Provider=MariaDB", "Provider=MySQL", "Provider=SQLite", "postgresql://", "postgres://",
      "mariadb://", "mysql://", "connect_timeout", "Driver=", "DSN=", "FileDSN=", "tcp:",
      "(local)", "INSTANCE", "OSMERIN_CONNECTION", "OSMERIN_PASSWORD", "Qry_My/ConnectionString",
      // keys
      "Data Source", "Server", "Address", "Addr", "Initial Catalog", "Database",
      "User ID", "UID", "User", "Password", "PWD", "Connect Timeout", "Connection Timeout",
      "Command Timeout", "Timeout", "Batch Inserts", "Unicode Columns", "Integrated Security",
      "Trusted_Connection"};
  std::ostringstream help, err;
  ASSERT_EQ(RunCli({"--help"}, help, err), 0);
  const std::pair<std::string, std::string> texts[] = {
      {"--help", help.str()},
      {"osmerin-cli.1", bytesOf(std::string(OSMERIN_BINARY_DIR) + "/packaging/osmerin-cli.1")},
      {"osmerin.1", bytesOf(std::string(OSMERIN_BINARY_DIR) + "/packaging/osmerin.1")}};
  for (const auto& [where, text] : texts) {
    ASSERT_FALSE(text.empty()) << where;
    for (const char* named : kNamed)
      EXPECT_NE(text.find(named), std::string::npos) << where << " does not name " << named;
  }
}

// An import into SQLite begins while the file is still read (after its first megabyte here);
// a fault near the end of the file undoes all of it: an existing database file keeps every
// byte, and one that did not exist is not left behind.
TEST(Cli, FileFoundBadAfterTheSqliteImportBeganLeavesTheDatabaseAsItWas) {
  TempDir dir;
  std::string xml = "<staff>";
  for (int i = 0; i < 40000; ++i)
    xml += "<person><ID>" + std::to_string(i) + "</ID><NAME>陈霞娜</NAME><NOTE/></person>\n";
  const std::string bad = dir.write("bad.xml", xml + "<person><ID>x</NAME></person></staff>");
  const std::string kept = dir.path("kept.db"), absent = dir.path("absent.db");
  {
    std::ostringstream out, err;
    ASSERT_EQ(RunCli({"import", dir.write("p.xml", kPerson), "--connection",
                      "Provider=SQLite;Data Source=" + kept},
                     out, err),
              0)
        << err.str();
  }
  const std::string before = bytesOf(kept);
  ASSERT_FALSE(before.empty());
  for (const std::string& db : {kept, absent}) {
    std::ostringstream out, err;
    EXPECT_EQ(
        RunCli({"import", bad, "--connection", "Provider=SQLite;Data Source=" + db}, out, err), 1);
    EXPECT_NE(err.str().find(bad + ":" + std::to_string(40001) + ":"), std::string::npos)
        << err.str();
    EXPECT_EQ(out.str(), "");
  }
  EXPECT_EQ(bytesOf(kept), before);
  EXPECT_FALSE(std::filesystem::exists(absent));
  EXPECT_FALSE(std::filesystem::exists(absent + "-journal"));
}


// The command line's usage and error cases, each as a whole text: the words of the mistake,
// where to read the usage, and the exit code; under the Chinese the tests read and in
// English, where every command words the same kind of mistake the same way.
struct UsageCase {
  const char* name;
  std::vector<std::string> args;  // "DIR/" at the start of an argument: the case's folder
  int exitCode;
  std::string chineseErr, englishErr;  // the whole error stream
  // The standard output: its start when the command succeeds, else all of it (the English
  // one when it differs).
  std::string out = {}, englishOut = {};
  bool inFolder = false;  // run in the case's folder (for FILEs named like options)
  // Environment variables set for the case ("DIR/" in a value: the case's folder).
  std::vector<std::pair<const char*, std::string>> env = {};
};

const UsageCase kUsageCases[] = {
    {"no_command", {}, 2,
     "osmerin-cli: 没有给出命令：命令有 tree、sql、import 和 plan。\n请运行 'osmerin-cli --help' 查看用法。\n",
     "osmerin-cli: no command given: the commands are tree, sql, import and plan.\nTry 'osmerin-cli "
     "--help'.\n"},
    {"unknown_command", {"trees", "DIR/p.xml"}, 2,
     "osmerin-cli: 没有命令 trees：命令有 tree、sql、import 和 plan。\n请运行 'osmerin-cli --help' 查看用法。\n",
     "osmerin-cli: there is no command trees: the commands are tree, sql, import and plan.\nTry "
     "'osmerin-cli --help'.\n"},
    {"tree_without_a_file", {"tree", "--summary"}, 2,
     "osmerin-cli: tree 至少需要一个要读取的文件：XML 文件，或表示标准输入的 -。\n"
     "请运行 'osmerin-cli tree --help' 查看它的用法。\n",
     "osmerin-cli: tree needs at least one FILE to read: an XML file, or - for standard input.\n"
     "Try 'osmerin-cli tree --help'.\n"},
    {"sql_without_a_file", {"sql"}, 2,
     "osmerin-cli: sql 至少需要一个要读取的文件：XML 文件，或表示标准输入的 -。\n"
     "请运行 'osmerin-cli sql --help' 查看它的用法。\n",
     "osmerin-cli: sql needs at least one FILE to read: an XML file, or - for standard input.\n"
     "Try 'osmerin-cli sql --help'.\n"},
    {"import_without_a_file", {"import", "--connection", "Provider=SQLite;Data Source=DIR/hr.db"}, 2,
     "osmerin-cli: import 至少需要一个要读取的文件：XML 文件，或表示标准输入的 -。\n"
     "请运行 'osmerin-cli import --help' 查看它的用法。\n",
     "osmerin-cli: import needs at least one FILE to read: an XML file, or - for standard "
     "input.\nTry 'osmerin-cli import --help'.\n"},
    {"an_option_another_command_takes", {"tree", "DIR/p.xml", "--connection", "x"}, 2,
     "osmerin-cli: tree 不接受选项 --connection。\n请运行 'osmerin-cli tree --help' 查看它的用法。\n",
     "osmerin-cli: tree does not take the option --connection.\nTry 'osmerin-cli tree --help'.\n"},
    {"unknown_option_of_sql", {"sql", "--summary", "DIR/p.xml"}, 2,
     "osmerin-cli: sql 不接受选项 --summary。\n请运行 'osmerin-cli sql --help' 查看它的用法。\n",
     "osmerin-cli: sql does not take the option --summary.\nTry 'osmerin-cli sql --help'.\n"},
    {"unknown_option_of_import", {"import", "-x", "DIR/p.xml"}, 2,
     "osmerin-cli: import 不接受选项 -x。\n请运行 'osmerin-cli import --help' 查看它的用法。\n",
     "osmerin-cli: import does not take the option -x.\nTry 'osmerin-cli import --help'.\n"},
    {"connection_without_its_setting", {"import", "DIR/p.xml", "--connection"}, 2,
     "osmerin-cli: import：选项 --connection 后面需要连接设置（--connection 设置）。\n"
     "请运行 'osmerin-cli import --help' 查看它的用法。\n",
     "osmerin-cli: import: the option --connection needs the connection setting after it "
     "(--connection STRING).\nTry 'osmerin-cli import --help'.\n"},
    {"standard_input_twice", {"sql", "-", "-"}, 2,
     "osmerin-cli: sql 只能读取一次标准输入（-）：- 只能出现一次。\n请运行 'osmerin-cli sql --help' 查看它的用法。\n",
     "osmerin-cli: sql can read standard input (-) only once: name - once.\nTry 'osmerin-cli sql "
     "--help'.\n"},
    // --help after any command shows that command's usage, also after a mistake.
    {"tree_help", {"tree", "--help"}, 0, "", "", "用法：osmerin-cli tree [--summary]",
     "Usage: osmerin-cli tree [--summary]"},
    {"sql_help", {"sql", "--bogus", "-h"}, 0, "", "", "用法：osmerin-cli sql [--attributes]",
     "Usage: osmerin-cli sql [--attributes]"},
    {"import_help", {"import", "DIR/p.xml", "--help"}, 0, "", "",
     "用法：osmerin-cli import [--attributes]", "Usage: osmerin-cli import [--attributes]"},
    {"help", {"--help"}, 0, "", "", "用法：osmerin-cli 命令 [选项] 文件...", "Usage: osmerin-cli COMMAND"},
    // -- ends the options: what follows is a FILE, whatever it begins with.
    {"double_dash_ends_the_options", {"tree", "--summary", "--", "--help"}, 0, "", "",
     "nodes 4\nelement 1\ntable 1\n", "", true},
    {"a_file_named_like_an_option_after_double_dash", {"tree", "--", "-x"}, 1,
     "osmerin-cli: -x: 无法打开文件：No such file or directory\n",
     "osmerin-cli: -x: cannot open the file: No such file or directory\n", "", "", true},
    // A setting that is not valid is said to be so before anything is read, with why.
    {"import_with_a_setting_that_is_not_valid", {"import", "DIR/p.xml", "--connection",
     "Provider=SQLite"}, 1,
     "osmerin-cli: 连接设置（来自 --connection）无效：Provider=SQLite 需要 Data Source=文件\n"
     "设置的形式和键见 osmerin-cli --help。\n",
     "osmerin-cli: the connection setting (from --connection) is not valid: Provider=SQLite "
     "needs Data Source=FILE\nThe setting's forms and keys: osmerin-cli --help.\n"},
    {"sql_with_a_setting_that_is_not_valid", {"sql", "DIR/missing.xml", "--connection",
     "Provider=Nope"}, 1,
     "osmerin-cli: 连接设置（来自 --connection）无效：不支持的 Provider“Nope”：请使用 SQLOLEDB（SQL "
     "Server）、SQLite、PostgreSQL、MariaDB，或带 Driver= 的 ODBC 字符串\n设置的形式和键见 osmerin-cli --help。\n",
     "osmerin-cli: the connection setting (from --connection) is not valid: unsupported Provider "
     "\"Nope\": use SQLOLEDB (SQL Server), SQLite, PostgreSQL, MariaDB, or an ODBC string with "
     "Driver=\nThe setting's forms and keys: osmerin-cli --help.\n"},
    // A password written after a URL is refused, and shown nowhere.
    {"import_with_a_password_after_a_url", {"import", "DIR/p.xml", "--connection",
     "postgresql://u@h/hr;Password=S3cr3t"}, 1,
     "osmerin-cli: 连接设置（来自 --connection）无效：URL 中含有“;Password=”，而 URL 不接受这个键："
     "请把密码写在 URL 本身之中（postgresql://user:password@host/database，按百分号编码），"
     "或者不在设置中写密码\n设置的形式和键见 osmerin-cli --help。\n",
     "osmerin-cli: the connection setting (from --connection) is not valid: the URL holds "
     "\";Password=\", which a URL does not take: give the password in the URL itself "
     "(postgresql://user:password@host/database, percent-encoded) or leave it out of the "
     "setting\nThe setting's forms and keys: osmerin-cli --help.\n"},
    // The output options of import: a value they need, and a list of refused rows that
    // cannot be made, said before anything is read or sent.
    {"import_with_rejects_and_no_file", {"import", "DIR/p.xml", "--rejects"}, 2,
     "osmerin-cli: import：选项 --rejects 后面需要要写入的文件（--rejects 文件）。\n"
     "请运行 'osmerin-cli import --help' 查看它的用法。\n",
     "osmerin-cli: import: the option --rejects needs the file to write after it (--rejects "
     "FILE).\nTry 'osmerin-cli import --help'.\n"},
    {"import_with_a_report_of_another_format", {"import", "--report=xml", "DIR/p.xml"}, 2,
     "osmerin-cli: import：选项 --report 只接受 json（--report json）。\n"
     "请运行 'osmerin-cli import --help' 查看它的用法。\n",
     "osmerin-cli: import: the option --report takes json (--report json).\nTry 'osmerin-cli "
     "import --help'.\n"},
    {"sql_with_rejects", {"sql", "--rejects", "DIR/r.csv", "DIR/p.xml"}, 2,
     "osmerin-cli: sql 不接受选项 --rejects。\n请运行 'osmerin-cli sql --help' 查看它的用法。\n",
     "osmerin-cli: sql does not take the option --rejects.\nTry 'osmerin-cli sql --help'.\n"},
    {"import_with_rejects_in_a_missing_folder", {"import", "DIR/p.xml", "--rejects",
     "DIR/missing/r.csv", "--connection", "Provider=SQLite;Data Source=DIR/hr.db"}, 1,
     "osmerin-cli: 无法写入被拒绝记录的列表 DIR/missing/r.csv：No such file or directory；未导入任何"
     "内容\n",
     "osmerin-cli: the list of refused rows DIR/missing/r.csv cannot be written: No such file or "
     "directory; nothing was imported\n"},
    // The list may not take the place of a file the import reads or its database.
    {"import_with_rejects_naming_its_file", {"import", "DIR/p.xml", "--rejects", "DIR/p.xml",
     "--connection", "Provider=SQLite;Data Source=DIR/hr.db"}, 1,
     "osmerin-cli: 被拒绝记录的列表 DIR/p.xml 会覆盖导入要读取或写入的 DIR/p.xml；未导入任何内容\n",
     "osmerin-cli: the list of refused rows DIR/p.xml would overwrite DIR/p.xml, which the "
     "import reads or writes; nothing was imported\n"},
    {"import_with_rejects_naming_its_database", {"import", "DIR/p.xml", "--rejects",
     "DIR/none.xml", "--connection", "Provider=SQLite;Data Source=DIR/none.xml"}, 1,
     "osmerin-cli: 被拒绝记录的列表 DIR/none.xml 会覆盖导入要读取或写入的 DIR/none.xml；未导入任何"
     "内容\n",
     "osmerin-cli: the list of refused rows DIR/none.xml would overwrite DIR/none.xml, which the "
     "import reads or writes; nothing was imported\n"},
    // A file that yields no table imports nothing, and says so.
    {"import_of_a_file_with_no_table", {"import", "DIR/none.xml", "--connection",
     "Provider=SQLite;Data Source=DIR/hr.db"}, 1,
     "osmerin-cli: 请确认文件是否正确；字段写在属性中的记录，加上 --attributes 后会成为表。\n",
     "osmerin-cli: Check that these are the files meant; records that keep their fields in "
     "attributes become tables with --attributes.\n",
     "没有可导入的表：DIR/none.xml 中没有记录（即含有文本的元素的上一级元素），未导入任何内容。\n",
     "No table to import: DIR/none.xml holds no record (an element above an element that holds "
     "text), so nothing was imported.\n"},
    {"import_of_files_with_no_table_in_the_attributes_mode",
     {"import", "--attributes", "DIR/none.xml", "DIR/none.xml", "--connection",
      "Provider=SQLite;Data Source=DIR/hr.db"}, 1,
     "",
     "",
     "没有可导入的表：文件 DIR/none.xml、DIR/none.xml 中都没有记录（即含有文本的元素的上一级元素），"
     "未导入任何内容。\n",
     "No table to import: none of the files DIR/none.xml, DIR/none.xml holds a record (an element "
     "above an element that holds text), so nothing was imported.\n"},
    // A file the loader refuses says why and where, in every command.
    {"tree_of_a_file_with_a_nul_byte", {"tree", "DIR/nul.xml"}, 1,
     "osmerin-cli: DIR/nul.xml:2: 文件在第 9 列含有 NUL 字节（0x00），XML 不允许这样的字节\n",
     "osmerin-cli: DIR/nul.xml:2: the file holds a NUL byte (0x00) at column 9, which XML does "
     "not allow\n"},
    {"sql_of_a_file_nested_past_the_bound", {"sql", "DIR/deep.xml"}, 1,
     "osmerin-cli: DIR/deep.xml:1: 元素嵌套超过 256 层\n",
     "osmerin-cli: DIR/deep.xml:1: elements are nested more than 256 levels deep\n"},
    {"sql_of_an_entity_bomb", {"sql", "DIR/bomb.xml"}, 1,
     "osmerin-cli: DIR/bomb.xml:2: 读取文件的 98.0 KiB 之后，文件中的实体引用展开的文本已超过 9.0 "
     "MiB，超过了上限（8.0 MiB 加上已读取量的 10 倍）：真实的数据不会膨胀到这种程度，因此拒绝此文件\n",
     "osmerin-cli: DIR/bomb.xml:2: the file's entity references expand to more than 9.0 MiB of "
     "text after 98.0 KiB of the file, more than the bound of 8.0 MiB plus 10 times what was "
     "read: the file is refused, as no real data grows that much\n"},
    // The bounds of the machine, lowered by their variables, stop the reading with the figure.
    {"sql_with_the_temporary_file_of_rows_past_its_bound", {"sql", "DIR/rows.xml"}, 1,
     "osmerin-cli: DIR/rows.xml:1: 载入已停止：DIR/ 中的行临时文件将超过 OSMERIN_ROWS_FILE_LIMIT "
     "设定的上限 64.0 KiB\n",
     "osmerin-cli: DIR/rows.xml:1: the load stopped: the temporary file of rows in DIR/ would "
     "grow past 64.0 KiB, the bound that OSMERIN_ROWS_FILE_LIMIT sets\n",
     "", "", false, {{"OSMERIN_ROWS_FILE_LIMIT", "64K"}, {"TMPDIR", "DIR/"}}},
    {"tree_past_its_memory_bound", {"tree", "--summary", "DIR/rows.xml"}, 1,
     "osmerin-cli: DIR/rows.xml:1: 树占用的内存已超过 2.0 MiB，即 OSMERIN_TREE_MEMORY 设定的上限\n",
     "osmerin-cli: DIR/rows.xml:1: the tree has grown past 2.0 MiB of memory, the bound that "
     "OSMERIN_TREE_MEMORY sets\n",
     "", "", false, {{"OSMERIN_TREE_MEMORY", "2M"}}},
    // A reference to an external entity is read as empty, and said so.
    {"import_of_a_file_with_an_external_entity", {"import", "DIR/ext.xml", "--connection",
     "Provider=SQLite;Data Source=DIR/hr.db"}, 0,
     "",
     "",
     "导入完成：创建表 1 个（共 1 个），插入记录 1 条，失败语句 0 条。\n\n注意：有 1 个对外部实体的引用"
     "留空，因为不读取文件以外的任何内容，其文本未导入（如 P||A）。\n",
     "Import finished: tables created: 1 of 1, rows inserted: 1, failed statements: 0.\n\nNote: 1 "
     "reference to an external entity was left empty, since nothing outside the file is read, "
     "and its text was not imported (P||A).\n"},
};

class UsageAndErrors : public ::testing::TestWithParam<UsageCase> {};

TEST_P(UsageAndErrors, SayWhatHappenedAndWhatToDo) {
  const UsageCase& c = GetParam();
  TempDir dir;
  dir.write("p.xml", "<staff><person><ID>1</ID></person></staff>");
  dir.write("--help", "<staff><person><ID>1</ID></person></staff>");
  dir.write("none.xml", "<r><a/><b/></r>");
  dir.write("nul.xml", std::string("<r>\n<a>1</a>\0<p/></r>", 20));
  dir.write("deep.xml", [] {
    std::string s;
    for (int i = 0; i <= kMaxNestingDepth; ++i) s += "<a>";
    for (int i = 0; i <= kMaxNestingDepth; ++i) s += "</a>";
    return s;
  }());
  dir.write("bomb.xml", [] {
    std::string s = "<!DOCTYPE r [<!ENTITY e \"" + std::string(100000, 'y') + "\">]>\n<r><a>";
    for (int i = 0; i < 200; ++i) s += "&e;";
    return s + "</a></r>";
  }());
  dir.write("rows.xml", [] {
    std::string s = "<r>";
    for (int i = 0; i < 60000; ++i) s += "<p><a>" + std::to_string(i) + "</a></p>";
    return s + "</r>";
  }());
  dir.write("ext.xml",
            "<!DOCTYPE r [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><r><p><a>&x;</a><b>1</b></p></r>");
  const std::string folder = dir.path("");
  auto inFolder = [&](std::string s) {
    for (std::size_t at; (at = s.find("DIR/")) != std::string::npos;) s.replace(at, 4, folder);
    return s;
  };
  std::vector<std::unique_ptr<testing::EnvSetting>> env;
  for (const auto& [name, value] : c.env)
    env.push_back(std::make_unique<testing::EnvSetting>(name, inFolder(value).c_str()));
  std::vector<std::string> args;
  for (const std::string& a : c.args) args.push_back(inFolder(a));
  const std::filesystem::path cwd = std::filesystem::current_path();
  if (c.inFolder) std::filesystem::current_path(folder);
  for (const bool english : {false, true}) {
    SCOPED_TRACE(english ? "English" : "Chinese");
    std::optional<testing::Speaking> speaking;
    if (english) speaking.emplace(Language::English);
    std::ostringstream out, err;
    EXPECT_EQ(RunCli(args, out, err), c.exitCode);
    const std::string wanted = inFolder(english && !c.englishOut.empty() ? c.englishOut : c.out);
    EXPECT_EQ(err.str(), inFolder(english ? c.englishErr : c.chineseErr));
    if (c.exitCode == 0) {
      EXPECT_EQ(testing::WithoutTarget(out.str()).rfind(wanted, 0), 0u) << out.str();
      continue;
    }
    EXPECT_EQ(out.str(), wanted);
    for (const char* misleading : {"无法连接数据库", "Cannot connect", "invalid connection setting",
                                   "无效的连接设置", "请先载入", "load an XML file first"})
      EXPECT_EQ((out.str() + err.str()).find(misleading), std::string::npos) << misleading;
  }
  std::filesystem::current_path(cwd);
}

INSTANTIATE_TEST_SUITE_P(Cli, UsageAndErrors, ::testing::ValuesIn(kUsageCases),
                         [](const auto& info) { return std::string(info.param.name); });

// osmerin-cli as a process, with a settings folder of its own and its language named; its
// standard input a pipe that `during` may write to before it is closed.
struct Ran {
  int exitCode = -1;  // 128 + the signal when one ended it
  std::string out, err;
};
Ran runProcess(const std::vector<std::string>& args, const TempDir& dir, const char* language,
               const std::function<void(pid_t, int)>& during = {}) {
  const std::string outFile = dir.path("stdout"), errFile = dir.path("stderr");
  int in[2];
  if (::pipe(in) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in[0], STDIN_FILENO);
    ::close(in[0]);
    ::close(in[1]);
    ::dup2(::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), STDOUT_FILENO);
    ::dup2(::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), STDERR_FILENO);
    ::setenv("XDG_CONFIG_HOME", dir.path("config").c_str(), 1);
    ::setenv("OSMERIN_LANG", language, 1);
    ::unsetenv("OSMERIN_CONNECTION");
    ::unsetenv("OSMERIN_PASSWORD");
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    const std::string program = std::string(OSMERIN_BINARY_DIR) + "/cli/osmerin-cli";
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(in[0]);
  if (during) during(pid, in[1]);
  ::close(in[1]);
  Ran r;
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) ::kill(pid, SIGKILL);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.out = testing::FileText(outFile);
  r.err = testing::FileText(errFile);
  return r;
}

// Waits until the process has read what was written to its standard input: it reads with its
// signal handlers in place.
void awaitRead(int in) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (int left = 1; left > 0 && std::chrono::steady_clock::now() < deadline;) {
    if (::ioctl(in, FIONREAD, &left) != 0) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

// The limits of a running process as /proc gives its "Max core file size" line: soft and hard
// limit, or empty before the line reads so.
std::string coreLimitsOf(pid_t pid) {
  std::ifstream limits("/proc/" + std::to_string(pid) + "/limits");
  for (std::string line; std::getline(limits, line);)
    if (line.rfind("Max core file size", 0) == 0) {
      std::istringstream fields(line.substr(18));
      std::string soft, hard;
      fields >> soft >> hard;
      return soft + " " + hard;
    }
  return {};
}

// osmerin-cli may hold a password (from the setting, the environment, the keyring): it writes
// no core file, and no child of it can raise the limit again.
TEST(Cli, WritesNoCoreFile) {
  TempDir dir;
  std::string limits;
  const Ran r = runProcess({"tree", "-"}, dir, "en", [&](pid_t pid, int in) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while ((limits = coreLimitsOf(pid)) != "0 0" && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const std::string doc = "<r><a>1</a></r>";
    ASSERT_EQ(::write(in, doc.data(), doc.size()), static_cast<ssize_t>(doc.size()));
  });
  EXPECT_EQ(limits, "0 0");
  EXPECT_EQ(r.exitCode, 0) << r.err;
}

// A cancelled tree or sql imports nothing, and does not say it would have: each says what it
// did not do. The import says nothing was imported.
TEST(Cli, CancelledLoadSaysWhatTheCommandDidNotDo) {
  struct Case {
    const char* command;
    std::string chinese, english;
  };
  const Case cases[] = {
      {"tree", "osmerin-cli: 已取消：标准输入 未载入完毕，未打印树。\n",
       "osmerin-cli: Cancelled: standard input was not loaded to its end, and no tree was "
       "printed.\n"},
      {"sql", "osmerin-cli: 已取消：标准输入 未读取完毕，未打印任何语句。\n",
       "osmerin-cli: Cancelled: standard input was not read to its end, and no statement was "
       "printed.\n"},
      {"import", "osmerin-cli: 已取消：标准输入 未载入完毕，未导入任何内容。\n",
       "osmerin-cli: Cancelled: standard input was not loaded to its end, and nothing was "
       "imported.\n"},
  };
  for (const Case& c : cases) {
    for (const char* language : {"zh_CN", "en"}) {
      SCOPED_TRACE(std::string(c.command) + " " + language);
      TempDir dir;
      std::vector<std::string> args{c.command, "-"};
      if (std::string(c.command) == "import")
        args.insert(args.end(), {"--connection", "Provider=SQLite;Data Source=" + dir.path("hr.db")});
      const Ran r = runProcess(args, dir, language, [](pid_t pid, int in) {
        // The file never ends while the signal comes.
        const std::string start = "<staff><person><ID>1</ID></person>";
        ASSERT_EQ(::write(in, start.data(), start.size()), static_cast<ssize_t>(start.size()));
        awaitRead(in);
        ::kill(pid, SIGINT);
      });
      EXPECT_EQ(r.exitCode, 130) << r.err;
      EXPECT_EQ(r.out, "");
      EXPECT_NE(r.err.find(std::string(language) == "en" ? c.english : c.chinese), std::string::npos)
          << r.err;
      if (std::string(c.command) != "import") {
        EXPECT_EQ(r.err.find("未导入"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("imported"), std::string::npos) << r.err;
      }
    }
  }
}

// Runs the statements (separated by "; ") on the SQLite file, made when missing.
void runOn(const std::string& file, const std::string& statements) {
  {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("setup"));
    db.setDatabaseName(QString::fromStdString(file));
    ASSERT_TRUE(db.open());
    QSqlQuery q(db);
    for (const QString& st : QString::fromStdString(statements).split(QStringLiteral("; ")))
      ASSERT_TRUE(q.exec(st)) << st.toStdString();
  }
  QSqlDatabase::removeDatabase(QStringLiteral("setup"));
}

// The rows of a table of the SQLite file, each its values joined by "|".
std::vector<std::string> readTable(const std::string& file, const std::string& table) {
  std::vector<std::string> rows;
  {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("peek"));
    db.setDatabaseName(QString::fromStdString(file));
    EXPECT_TRUE(db.open());
    QSqlQuery q(db);
    EXPECT_TRUE(q.exec(QString::fromStdString("select * from " + table)));
    while (q.next()) {
      std::string row;
      for (int i = 0; i < q.record().count(); ++i)
        row += (i ? "|" : "") + q.value(i).toString().toStdString();
      rows.push_back(row);
    }
  }
  QSqlDatabase::removeDatabase(QStringLiteral("peek"));
  return rows;
}
// What import's exit status tells a script, through osmerin-cli as a process: 0 everything
// imported, 1 nothing changed (a file, a list of refused rows that cannot be made, files with
// no table), 2 a wrong command line, 3 partly imported (a table the database would not make
// anew beside one it took), 130 stopped by SIGINT. --quiet prints nothing but what went wrong;
// the "importing into" line is not written off a terminal, and is with --verbose.
TEST(Cli, ExitStatusTellsWhatTheImportDid) {
  struct Case {
    const char* name;
    std::vector<std::string> args;  // after "import"; DIR/ the case's folder
    int exitCode;
    bool quietOut = true;  // with --quiet, nothing but an error says anything
    bool stdinUntilSignal = false;
    bool dbStaysAbsent = false;  // DIR/hr.db is not made
  };
  const Case cases[] = {
      {"imported", {"DIR/good.xml"}, 0},
      {"file_does_not_load", {"DIR/bad.xml"}, 1, true, false, true},
      {"rejects_cannot_be_written", {"--rejects", "DIR/missing/r.csv", "DIR/good.xml"}, 1, true,
       false, true},
      {"files_with_no_table", {"DIR/none.xml"}, 1},
      {"wrong_command_line", {"--report", "xml", "DIR/good.xml"}, 2, true, false, true},
      {"partly_imported", {"--connection", "Provider=SQLite;Data Source=DIR/view.db",
                           "DIR/good.xml"}, 3},
      {"stopped_by_sigint", {"-"}, 130, true, true, true},
  };
  for (const Case& c : cases) {
    for (const char* extra : {"", "--quiet", "--verbose"}) {
      SCOPED_TRACE(std::string(c.name) + " " + extra);
      TempDir dir;
      dir.write("good.xml", "<r><p><NAME>a</NAME></p><q><M>1</M></q></r>");
      dir.write("bad.xml", "<r><p><NAME>a</NAME></p>\n<q></r>");
      dir.write("none.xml", "<r><a/></r>");
      runOn(dir.path("view.db"),
            "create table kept(NAME); create view ZP_P as select NAME from kept");
      std::vector<std::string> args{"import"};
      if (*extra) args.push_back(extra);
      bool connection = false;
      for (std::string a : c.args) {
        if (a.rfind("DIR/", 0) == 0 || a.find("=DIR/") != std::string::npos)
          a.replace(a.find("DIR/"), 4, dir.path(""));
        connection = connection || a == "--connection";
        args.push_back(a);
      }
      if (!connection)
        args.insert(args.end(), {"--connection", "Provider=SQLite;Data Source=" + dir.path("hr.db")});
      const Ran r = runProcess(args, dir, "en", [&](pid_t pid, int in) {
        if (!c.stdinUntilSignal) return;
        const std::string start = "<staff><person><ID>1</ID></person>";
        ASSERT_EQ(::write(in, start.data(), start.size()), static_cast<ssize_t>(start.size()));
        awaitRead(in);
        ::kill(pid, SIGINT);
      });
      EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
      const bool said = r.err.find("importing into") != std::string::npos;
      EXPECT_EQ(said, std::string(extra) == "--verbose" && c.exitCode != 2 &&
                          !c.dbStaysAbsent && c.exitCode != 130)
          << r.err;
      if (std::string(extra) == "--quiet") {
        EXPECT_EQ(r.out, "");
        if (c.exitCode == 0) EXPECT_EQ(r.err, "");
        if (c.exitCode == 3) EXPECT_NE(r.err.find("Table ZP_P was not imported"), std::string::npos) << r.err;
      }
      if (c.dbStaysAbsent) EXPECT_FALSE(std::filesystem::exists(dir.path("hr.db")));
    }
  }
}

// The JSON report, parsed, says what the database holds: per table what was done and the
// rows kept, the refused rows by cause (and the list of them, which names the same rows), the
// values left out with their places, the target and the exit status; never a password.
TEST(Cli, JsonReportSaysWhatTheDatabaseHolds) {
  TempDir dir;
  const std::string db = dir.path("hr.db"), rejects = dir.path("refused.csv");
  runOn(db, "create table kept(NAME); create view ZP_P as select NAME from kept");
  const std::string xml = dir.write(
      "in.xml",
      "<r><p><NAME>a</NAME></p><p><NAME>b,\"c\"</NAME></p><q><M>1</M><U>http://x</U></q>"
      "<q><M>2</M></q><w><W>3</W></w></r>");
  for (const char* json : {"--json", "--report=json"}) {
    SCOPED_TRACE(json);
    std::ostringstream out, err;
    ASSERT_EQ(RunCli({"import", json, "--rejects", rejects, xml, "--connection",
                      "Provider=SQLite;Data Source=" + db + ";Password=S3cr3t"},
                     out, err),
              3)
        << err.str();
    EXPECT_EQ(out.str().find("S3cr3t"), std::string::npos);
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(out.str()), &parseError);
    ASSERT_EQ(parseError.error, QJsonParseError::NoError) << out.str();
    const QJsonObject o = doc.object();
    EXPECT_EQ(o["exit_status"].toInt(), 3);
    EXPECT_EQ(o["target"]["database"].toString(), "sqlite");
    EXPECT_EQ(o["target"]["file"].toString().toStdString(), db);
    EXPECT_EQ(o["setting_from"].toString(), "--connection");
    EXPECT_EQ(o["rejects_file"].toString().toStdString(), rejects);
    // Per table, as the database holds it.
    std::map<std::string, std::pair<std::string, int>> tables;
    for (const QJsonValue& t : o["tables"].toArray())
      tables[t["table"].toString().toStdString()] = {t["done"].toString().toStdString(),
                                                     t["rows_kept"].toInt()};
    EXPECT_EQ(tables, (std::map<std::string, std::pair<std::string, int>>{
                          {"ZP_P", {"not_made", 0}}, {"ZP_Q", {"created", 2}}, {"ZP_W", {"created", 1}}}));
    EXPECT_EQ(readTable(db, "ZP_Q").size(), 2u);
    EXPECT_EQ(readTable(db, "ZP_W").size(), 1u);
    EXPECT_EQ(readTable(db, "kept").size(), 0u);
    EXPECT_EQ(o["rows_kept"].toInt(), 3);
    EXPECT_EQ(o["rows_refused"]["table_not_made"].toInt(), 2);
    EXPECT_EQ(o["rows_refused"]["refused_by_database"].toInt(), 0);
    // Values left out, by cause, with their places.
    EXPECT_EQ(o["values_left_out"]["slash_texts"]["count"].toInt(), 1);
    EXPECT_EQ(o["values_left_out"]["slash_texts"]["places"].toArray(), QJsonArray{"Q||U"});
    EXPECT_TRUE(o["stopped"].isNull());
    // The list names the same rows, as read.
    const std::string csv = testing::FileText(rejects);
    EXPECT_TRUE(csv.rfind("table,row,error,NAME\r\n", 0) == 0) << csv;
    EXPECT_NE(csv.find("ZP_P,1,"), std::string::npos) << csv;
    EXPECT_NE(csv.find(",a\r\nZP_P,2,"), std::string::npos) << csv;
    EXPECT_NE(csv.find(",\"b,\"\"c\"\"\"\r\n"), std::string::npos) << csv;
  }
  // The summary in words names the list.
  std::ostringstream out, err;
  testing::Speaking english(Language::English);
  EXPECT_EQ(RunCli({"import", "--rejects", rejects, xml, "--connection",
                    "Provider=SQLite;Data Source=" + db},
                   out, err),
            3);
  EXPECT_NE(out.str().find("\n\n2 refused rows listed in " + rejects + ".\n"), std::string::npos)
      << out.str();
}

// The list of refused rows is emptied only once the import begins: a refusal before (a file
// that does not load, a table the files lack) leaves a list that was there as it was and
// makes none that was not, and leaves the database alone.
TEST(Cli, RejectsListIsEmptiedOnlyWhenTheImportBegins) {
  TempDir dir;
  const std::string good = dir.write("good.xml", "<r><p><NAME>a</NAME></p></r>");
  const std::string bad = dir.write("bad.xml", "<r><p><NAME>a</NAME></p>\n<q></r>");
  // Beyond the 1 MiB after which an import into SQLite begins while it reads: the bad end is
  // found once the first table's rows have gone in.
  std::string big = "<r>";
  while (big.size() < (3u << 20)) big += "<p><NAME>" + std::to_string(big.size()) + "</NAME></p>";
  const std::string badLate = dir.write("bad-late.xml", big + "\n<q></r>");
  const struct Case {
    const char* name;
    std::vector<std::string> args;  // before the connection's
    int status;
  } cases[] = {
      {"unknown_table", {good, "--tables", "ZP_NOPE"}, 2},
      {"unknown_skipped_table", {good, "--skip-tables", "Q"}, 2},
      {"file_does_not_load", {bad}, 1},
      {"file_found_bad_after_the_import_began", {badLate}, 1},
  };
  for (const Case& c : cases) {
    for (const bool there : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (there ? " list there" : " no list"));
      const std::string db = dir.path(std::string(c.name) + ".db");
      const std::string rejects = dir.path("refused.csv");
      std::filesystem::remove(rejects);
      if (there) dir.write("refused.csv", "kept,as,it,was\r\n");
      std::vector<std::string> args{"import", "--rejects", rejects};
      args.insert(args.end(), c.args.begin(), c.args.end());
      args.insert(args.end(), {"--connection", "Provider=SQLite;Data Source=" + db});
      std::ostringstream out, err;
      EXPECT_EQ(RunCli(args, out, err), c.status) << err.str();
      if (there)
        EXPECT_EQ(testing::FileText(rejects), "kept,as,it,was\r\n");
      else
        EXPECT_FALSE(std::filesystem::exists(rejects));
      EXPECT_FALSE(std::filesystem::exists(db));
    }
  }
  // An import that begins empties it, and writes its header.
  const std::string rejects = dir.write("refused.csv", "kept,as,it,was\r\n");
  std::ostringstream out, err;
  ASSERT_EQ(RunCli({"import", "--rejects", rejects, good, "--connection",
                    "Provider=SQLite;Data Source=" + dir.path("hr.db")},
                   out, err),
            0)
      << err.str();
  EXPECT_EQ(testing::FileText(rejects).find("kept"), std::string::npos);
  EXPECT_EQ(readTable(dir.path("hr.db"), "ZP_P").size(), 1u);
}

// SIGINT while the import's drop waits for another connection's write lock on the SQLite file:
// the wait is interrupted, so the import ends at once, not at Command Timeout, and says it was
// cancelled and that nothing changed.
TEST(Cli, SigintInterruptsAStatementWaitingForALock) {
  TempDir dir;
  const std::string file = dir.path("hr.db");
  sqlite3* holder = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &holder), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(holder, "create table ZP_PERSON (x); begin immediate; insert into "
                         "ZP_PERSON values (1)", nullptr, nullptr, nullptr),
            SQLITE_OK);
  const auto began = std::chrono::steady_clock::now();
  const Ran r = runProcess({"import", testing::sourcePath("examples/staff.xml"), "--connection",
                            "Provider=SQLite;Data Source=" + file + ";Command Timeout=120"},
                           dir, "zh_CN", [](pid_t pid, int) {
                             std::this_thread::sleep_for(std::chrono::milliseconds(1500));
                             ::kill(pid, SIGINT);
                           });
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(30));
  EXPECT_EQ(r.exitCode, 130) << r.err;
  EXPECT_NE(r.out.find("导入已取消"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("锁"), std::string::npos) << r.out;  // no "locked past Command Timeout"
  sqlite3_exec(holder, "rollback", nullptr, nullptr, nullptr);
  sqlite3_close(holder);
}

// Whether the process `pid` has `path` open.
bool holdsOpen(pid_t pid, const std::string& path) {
  std::error_code ec;
  for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec))
    if (std::filesystem::read_symlink(fd.path(), ec) == path) return true;
  return false;
}

// No input holds the command beyond a signal or past a bound: a FIFO no program writes to is
// opened without waiting for one, and its wait ends at SIGINT with the command's own words; a
// start tag with 300,000 attributes, whose check would take the parser minutes, is refused at
// once. Each within a bound far beyond what it takes (runProcess's).
TEST(Cli, CancelReachesEveryWaitAndNoInputTakesMoreThanLinearTime) {
  struct Command {
    const char* name;
    std::string chinese, english;  // cancelled, after "osmerin-cli: " and before the end
  };
  const Command commands[] = {
      {"tree", "已取消：%1 未载入完毕，未打印树。", "Cancelled: %1 was not loaded to its end, and no tree was printed."},
      {"sql", "已取消：%1 未读取完毕，未打印任何语句。",
       "Cancelled: %1 was not read to its end, and no statement was printed."},
      {"import", "已取消：%1 未载入完毕，未导入任何内容。",
       "Cancelled: %1 was not loaded to its end, and nothing was imported."},
  };
  auto fill = [](std::string text, const std::string& file) {
    return text.replace(text.find("%1"), 2, file);
  };
  for (const Command& c : commands) {
    for (const char* language : {"zh_CN", "en"}) {
      SCOPED_TRACE(std::string(c.name) + " " + language);
      const bool english = std::string(language) == "en";
      TempDir dir;
      auto args = [&](const std::string& file) {
        std::vector<std::string> a{c.name, file};
        if (std::string(c.name) == "import")
          a.insert(a.end(), {"--connection", "Provider=SQLite;Data Source=" + dir.path("hr.db")});
        return a;
      };
      const std::string fifo = dir.path("fifo.xml");
      ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
      Ran r = runProcess(args(fifo), dir, language, [&](pid_t pid, int) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!holdsOpen(pid, fifo) && std::chrono::steady_clock::now() < deadline)
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ::kill(pid, SIGINT);
      });
      EXPECT_EQ(r.exitCode, 130) << r.err;
      EXPECT_EQ(r.out, "");
      EXPECT_NE(r.err.find("osmerin-cli: " + fill(english ? c.english : c.chinese, fifo)),
                std::string::npos)
          << r.err;
      EXPECT_FALSE(std::filesystem::exists(dir.path("hr.db")));

      std::string tag = "<r>\n<a";
      for (int i = 0; i < 300000; ++i) tag += " a" + std::to_string(i) + "='1'";
      const std::string huge = dir.write("huge.xml", tag + "/></r>\n");
      r = runProcess(args(huge), dir, language);
      EXPECT_EQ(r.exitCode, 1) << r.err;
      EXPECT_EQ(r.out, "");
      EXPECT_NE(r.err.find(huge + ":2: " +
                           (english ? "a start tag holds more than 10000 attributes, more than "
                                      "the load takes in one tag"
                                    : "一个开始标签的属性多于 10000 个，超出了载入对单个标签的上限")),
                std::string::npos)
          << r.err;
      EXPECT_FALSE(std::filesystem::exists(dir.path("hr.db")));
    }
  }
}

// A setting the settings file cuts at its first ";" (its value not quoted): the sentence says
// what is wrong with it, and that the file's value must be quoted; quoted, it imports.
TEST(Cli, SettingCutByTheSettingsFileSaysToQuoteIt) {
  struct Case {
    const char* language;
    std::string err;
  };
  const Case cases[] = {
      {"zh_CN", "无效：Provider=SQLite 需要 Data Source=文件\n"
                "在设置文件中，值必须用双引号引起：ConnectionString=\"...\"。\n"
                "设置的形式和键见 osmerin-cli --help。\n"},
      {"en", "is not valid: Provider=SQLite needs Data Source=FILE\n"
             "In the settings file the value must be in double quotes: ConnectionString=\"...\".\n"
             "The setting's forms and keys: osmerin-cli --help.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    TempDir dir;
    const std::string xml = dir.write("p.xml", "<staff><person><ID>1</ID></person></staff>");
    std::filesystem::create_directories(dir.path("config/Osmerin"));
    const std::string db = dir.path("hr.db");
    dir.write("config/Osmerin/Osmerin.ini",
              "[Qry_My]\nConnectionString=Provider=SQLite;Data Source=" + db + "\n");
    Ran r = runProcess({"import", xml}, dir, c.language);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(std::filesystem::exists(db));
    dir.write("config/Osmerin/Osmerin.ini",
              "[Qry_My]\nConnectionString=\"Provider=SQLite;Data Source=" + db + "\"\n");
    r = runProcess({"import", xml}, dir, c.language);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(std::filesystem::exists(db));
  }
}

// --threads N and the settings file's Import/Threads: a number from 1 to 64 where the files
// are read without a tree; the rows the same whatever the number, on a file of several parts.
TEST(Cli, ThreadsChooseTheReadingsThreadsAndGiveTheSameRows) {
  TempDir dir;
  const std::string small = dir.write("p.xml", "<r><p><a>1</a></p></r>");
  struct Case {
    std::vector<std::string> args;
    const char* says;
  };
  const Case cases[] = {
      {{"sql", small, "--threads"}, "--threads 后面需要线程数，从 1 到 64"},
      {{"import", "--threads", "0", small}, "--threads 接受从 1 到 64 的线程数，而不是 0"},
      {{"plan", "--threads=65", small}, "而不是 65"},
      {{"sql", "--threads", "two", small}, "而不是 two"},
      {{"tree", "--threads", "2", small}, "tree 不接受选项 --threads"},
  };
  for (const Case& c : cases) {
    std::ostringstream out, err;
    EXPECT_EQ(RunCli(c.args, out, err), 2) << c.args[0];
    EXPECT_NE(err.str().find(c.says), std::string::npos) << err.str();
  }

  // About 6 MiB: three parts of the usual size.
  std::string xml = "<?xml version=\"1.0\"?>\n<staff>\n";
  for (int i = 0; i < 60000; ++i)
    xml += "  <person><ID>" + std::to_string(i) + "</ID><NAME>N" + std::to_string(i % 97) +
           "</NAME><DEPT>D</DEPT><REMARK>" + std::string(i % 40, 'x') + "</REMARK></person>\n";
  xml += "</staff>\n";
  const std::string file = dir.write("big.xml", xml);
  std::string first;
  for (const char* threads : {"1", "3", "8"}) {
    SCOPED_TRACE(threads);
    std::ostringstream out, err;
    ASSERT_EQ(RunCli({"sql", "--threads", threads, "--dialect", "sqlite", file}, out, err), 0)
        << err.str();
    if (first.empty()) first = out.str();
    EXPECT_EQ(out.str().size(), first.size());
    EXPECT_TRUE(out.str() == first) << "other statements with --threads " << threads;
  }
  EXPECT_NE(first.find("'59999'"), std::string::npos);

  // The settings file: a good number is taken, a bad one reads nothing.
  std::filesystem::create_directories(dir.path("config/Osmerin"));
  const std::string db = dir.path("hr.db");
  dir.write("config/Osmerin/Osmerin.ini", "[Import]\nThreads=4\n");
  Ran r = runProcess({"import", "--quiet", file, "--connection", "Provider=SQLite;Data Source=" + db},
                     dir, "en");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  dir.write("config/Osmerin/Osmerin.ini", "[Import]\nThreads=0\n");
  r = runProcess({"import", file, "--connection", "Provider=SQLite;Data Source=" + dir.path("no.db")},
                 dir, "en");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("the key Import/Threads of the settings file"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("is 0, which is no number of threads from 1 to 64; nothing was read."),
            std::string::npos)
      << r.err;
  EXPECT_FALSE(std::filesystem::exists(dir.path("no.db")));
  // --threads stands above the file's key.
  r = runProcess({"sql", "--threads", "2", small}, dir, "en");
  EXPECT_EQ(r.exitCode, 0) << r.err;

  // A fault in the last part: the one thread's error, and nothing else on standard error (the
  // parser's own words from the parts' threads included).
  std::string gbk = "<?xml version=\"1.0\" encoding=\"GBK\"?>\n" + xml.substr(xml.find("<staff>"));
  gbk.insert(gbk.rfind("</staff>"), "<person><ID>\x81</ID></person>\n");
  const std::string bad = dir.write("bad.xml", gbk);
  const Ran one = runProcess({"sql", "--threads", "1", bad}, dir, "en");
  const Ran four = runProcess({"sql", "--threads", "4", bad}, dir, "en");
  EXPECT_EQ(one.exitCode, 1);
  EXPECT_EQ(four.exitCode, 1);
  EXPECT_EQ(four.err, one.err);
  EXPECT_NE(one.err.find("bad.xml:60003: invalid bytes 0x81 0x3C"), std::string::npos) << one.err;
}

}  // namespace
}  // namespace osmerin
