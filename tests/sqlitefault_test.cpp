// An SQLite file that cannot go on in the middle of an import (full, read-only, an I/O error,
// locked past Command Timeout, its transaction undone by a trigger): the import ends at that
// statement, through the window's import from the tree and through osmerin-cli alike, says so
// in plain words with SQLite's own beneath, exits 1, and leaves the file as it was.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/resource.h>

#include <QSqlDatabase>
#include <QSqlQuery>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>

#include "cli.h"
#include "database.h"
#include "sqlrows.h"
#include "tableloop.h"
#include "testutil.h"
#include "triggerafter.h"
#include "xmlloader.h"

namespace osmerin {
namespace {

using testing::TempDir;

// Runs `pragmas` on every connection SQLite opens to `file` while it lives, the import's own
// (made by Qt's driver) included: SQLite's own limits stand in for a full disk or a file that
// may not be written.
class PragmasOnOpen {
 public:
  PragmasOnOpen(const std::string& file, std::string pragmas) {
    state() = {std::filesystem::canonical(file).string(), std::move(pragmas)};
    sqlite3_auto_extension(reinterpret_cast<void (*)()>(&apply));
  }
  ~PragmasOnOpen() {
    sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(&apply));
    state() = {};
  }
  PragmasOnOpen(const PragmasOnOpen&) = delete;
  PragmasOnOpen& operator=(const PragmasOnOpen&) = delete;

 private:
  struct State {
    std::string file, pragmas;
  };
  static State& state() {
    static State s;
    return s;
  }
  static int apply(sqlite3* db, const char**, const void*) {
    const char* name = sqlite3_db_filename(db, "main");
    if (name && state().file == name)
      sqlite3_exec(db, state().pragmas.c_str(), nullptr, nullptr, nullptr);
    return SQLITE_OK;
  }
};

// No file of this process may grow past `bytes` while it lives (writes beyond fail with
// EFBIG, as on a file system that gives no more), and the signal such a write raises is
// ignored.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &before_);
    signal_ = ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = before_;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &before_);
    ::signal(SIGXFSZ, signal_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit before_{};
  sighandler_t signal_ = SIG_DFL;
};

// Another program's connection to the file, through SQLite itself.
class OtherProgram {
 public:
  explicit OtherProgram(const std::string& file) { sqlite3_open(file.c_str(), &db_); }
  ~OtherProgram() {
    if (releaser_.joinable()) releaser_.join();
    sqlite3_close(db_);
  }
  OtherProgram(const OtherProgram&) = delete;
  OtherProgram& operator=(const OtherProgram&) = delete;
  bool run(const char* sql) {
    return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
  }
  // Ends its transaction after `ms`, from a thread of its own.
  void releaseAfter(int ms) {
    releaser_ = std::thread([this, ms] {
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
      sqlite3_exec(db_, "commit", nullptr, nullptr, nullptr);
    });
  }
  // Waits for that.
  void waitReleased() {
    if (releaser_.joinable()) releaser_.join();
  }

 private:
  sqlite3* db_ = nullptr;
  std::thread releaser_;
};

// Every table of the file with its rows, and whether SQLite finds the file sound.
std::string contentOf(const std::string& file) {
  std::string out;
  {
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "content");
    db.setDatabaseName(QString::fromStdString(file));
    EXPECT_TRUE(db.open());
    QSqlQuery q(db);
    q.exec("pragma integrity_check");
    out = "integrity: " + (q.next() ? q.value(0).toString().toStdString() : "?") + "\n";
    std::vector<std::string> tables;
    q.exec("select name from sqlite_master where type = 'table' order by name");
    while (q.next()) tables.push_back(q.value(0).toString().toStdString());
    for (const std::string& t : tables) {
      QSqlQuery rows(db);
      rows.exec(QString::fromStdString("select * from [" + t + "] order by rowid"));
      out += t + ":";
      for (const std::string& r : testing::RowsOf(rows)) out += " (" + r + ")";
      out += "\n";
    }
  }
  QSqlDatabase::removeDatabase("content");
  return out;
}

void runOn(const std::string& file, const char* sql) {
  OtherProgram setup(file);
  ASSERT_TRUE(setup.run(sql)) << sql;
}

enum class Setup {
  Pragmas,          // `pragmas` on the import's connection
  FileSizeLimit,    // no file may grow more than 48 KiB past the database's size
  LockedThenFreed,  // another program holds the file locked for 1.5 s
  ReaderAtCommit,   // another program keeps reading the file until after the import
  RollbackTrigger,  // a trigger on the new ZP_P undoes the transaction at the 7th row
};

struct SqliteFaultCase {
  const char* name;
  Setup setup;
  const char* pragmas;
  DatabaseFault fault;
  std::string summary;  // what the summary begins with
  std::string error;    // SQLite's words, which the summary holds
  // Statements sent: the first table's drop, create and rows (those stored and the one that
  // met the fault), "all" for every statement of the import, or a number.
  int sent;
  bool cli;  // osmerin-cli too (its temporary file of rows would meet a file size limit)
  friend void PrintTo(const SqliteFaultCase& c, std::ostream* os) { *os << c.name; }
};
constexpr int kAtARow = -1, kAll = -2;

class SqliteFaults : public ::testing::TestWithParam<SqliteFaultCase> {};

// 2,000 rows of 100 bytes for ZP_P, more than the file's old pages hold, then ZP_Q's row.
std::string manyRows() {
  std::string xml = "<r>";
  for (int i = 1; i <= 2000; ++i) {
    char n[8];
    std::snprintf(n, sizeof n, "v%04d", i);
    xml += std::string("<p><N>") + n + std::string(95, 'x') + "</N></p>";
  }
  return xml + "<q><M>new</M></q></r>";
}

TEST_P(SqliteFaults, EndTheImportThereAndLeaveTheFileAsItWas) {
  const SqliteFaultCase& c = GetParam();
  TempDir dir;
  const std::string xml = dir.write("in.xml", manyRows());
  const std::string file = dir.path("hr.db");
  const std::string setting = "Provider=SQLite;Data Source=" + file + ";Command Timeout=1";
  for (const bool cli : {false, true}) {
    if (cli && !c.cli) continue;
    SCOPED_TRACE(cli ? "osmerin-cli" : "import from the tree");
    std::filesystem::remove(file);
    runOn(file,
          "pragma page_size = 16384; create table ZP_P(N, Talent_Id int);"
          "insert into ZP_P values ('old1', NULL), ('old2', NULL);"
          "create table ZP_Q(M, Talent_Id int); insert into ZP_Q values ('old', NULL)");
    const std::string before = contentOf(file);
    const auto size = std::filesystem::file_size(file);

    std::optional<PragmasOnOpen> pragmas;
    std::optional<FileSizeLimit> limit;
    OtherProgram other(file);
    if (c.setup == Setup::Pragmas) pragmas.emplace(file, c.pragmas);
    if (c.setup == Setup::FileSizeLimit) {
      // A small page cache writes the file as the rows come, not only at the commit.
      pragmas.emplace(file, "pragma cache_size = 4");
      limit.emplace(size + 48 * 1024);
    }
    if (c.setup == Setup::LockedThenFreed) {
      ASSERT_TRUE(other.run("begin exclusive"));
      other.releaseAfter(1500);
    }
    if (c.setup == Setup::ReaderAtCommit) {
      ASSERT_TRUE(other.run("begin; select count(*) from ZP_Q"));
    }

    std::string summary;
    ImportReport r;
    if (cli) {
      std::ostringstream out, err;
      EXPECT_EQ(RunCli({"import", xml, "--connection", setting}, out, err), 1) << err.str();
      summary = out.str();
    } else {
      const auto db = MakeDatabase(setting);
      NodeTree tree;
      ASSERT_TRUE(LoadXMLToTree(tree, xml, NodeTree::root()).ok);
      TableList t;
      ColumnList cl;
      ValueList v;
      // The import writes only a table it made: the trigger is added to the new one, on the
      // import's own connection.
      testing::TriggerAfterCreate trigger(*db, "ZP_P",
                                          "create trigger t before insert on ZP_P when new.N "
                                          "like 'v0007%' begin select raise(rollback, 'the "
                                          "trigger undid it'); end");
      if (c.setup == Setup::RollbackTrigger)
        r = ImportTree(tree, t, cl, v, trigger);
      else
        r = ImportTree(tree, t, cl, v, *db);
      summary = FormatImportSummary(r);
    }
    limit.reset();
    pragmas.reset();
    if (c.setup == Setup::ReaderAtCommit) other.run("commit");
    other.waitReleased();

    EXPECT_EQ(summary.find(c.summary), 0u) << summary;
    EXPECT_NE(summary.find("本次导入的所有更改均已撤销，数据库保持导入前的原样。"),
              std::string::npos)
        << summary;
    const std::size_t words = summary.find("\n数据库的错误：");
    ASSERT_NE(words, std::string::npos) << summary;
    EXPECT_NE(summary.substr(words, summary.find('\n', words + 1) - words).find(c.error),
              std::string::npos)
        << summary;
    if (!cli) {
      EXPECT_EQ(r.fault, c.fault) << summary;
      EXPECT_TRUE(r.undone);
      // Nothing after the statement that met it.
      if (c.sent == kAtARow) {
        EXPECT_EQ(r.stoppedTable, "P");
        EXPECT_LT(r.rowsInserted, 2000u);
        EXPECT_EQ(r.statementsRun, 2 + r.rowsInserted + 1);
      } else if (c.sent == kAll) {
        EXPECT_EQ(r.statementsRun, 2 + 2000 + 2 + 1u);
        EXPECT_EQ(r.faultStatement, "commit");
      } else {
        EXPECT_EQ(r.statementsRun, static_cast<std::size_t>(c.sent));
      }
    }
    // The old tables keep exactly their old rows: no mixture of this import and the last.
    EXPECT_EQ(contentOf(file), before);
  }
}

const SqliteFaultCase kSqliteFaults[] = {
    {"page_count_limit_reached_part_way", Setup::Pragmas, "pragma max_page_count = 8",
     DatabaseFault::Full,
     "数据库的磁盘或存储空间已满，导入已停止，此后未再发送任何语句。停止于表 ZP_P（该表已插入记录 ",
     "[13] database or disk is full", kAtARow, true},
    {"opened_read_only", Setup::Pragmas, "pragma query_only = 1", DatabaseFault::ReadOnly,
     "数据库是只读的，不能写入，导入已停止，此后未再发送任何语句。停止于表 ZP_P（该表已插入记录 0 "
     "条），其后的 1 个表未作任何处理。",
     "[8] attempt to write a readonly database", 1, true},
    {"file_size_limit_gives_an_io_error", Setup::FileSizeLimit, "", DatabaseFault::IoError,
     "数据库读写文件时发生 I/O 错误，导入已停止，此后未再发送任何语句。停止于表 ZP_P（该表已插入记"
     "录 ",
     "[778] disk I/O error", kAtARow, false},
    // The drop waits Command Timeout for the lock and fails; once the lock goes, nothing
    // more may reach the old table, as an insert into it would be committed beside its rows.
    {"locked_past_command_timeout_then_freed", Setup::LockedThenFreed, "", DatabaseFault::Locked,
     "数据库被其他程序锁定，在 Command Timeout 内未能解锁，导入已停止，此后未再发送任何语句。停止于"
     "表 ZP_P（该表已插入记录 0 条），其后的 1 个表未作任何处理。本次导入的所有更改均已撤销，数据库"
     "保持导入前的原样。\n出错的语句：drop table [ZP_P]",
     "数据库被另一个连接锁定了 1 秒（Command Timeout）：[5] database is locked",
     1, true},
    // The commit waits for a reader that stays: the import is rolled back, not left open.
    {"reader_keeps_the_commit_from_the_file", Setup::ReaderAtCommit, "", DatabaseFault::Locked,
     "数据库被其他程序锁定，在 Command Timeout 内未能解锁，导入已停止，此后未再发送任何语句。本次导"
     "入的所有更改均已撤销，数据库保持导入前的原样。\n出错的语句：commit",
     "database is locked", kAll, true},
    // Whatever came after would be committed statement by statement.
    {"trigger_undoes_the_transaction", Setup::RollbackTrigger, "", DatabaseFault::TransactionEnded,
     "数据库自行撤销了本次导入的事务，导入已停止，此后未再发送任何语句。停止于表 ZP_P（该表已插入"
     "记录 6 条），其后的 1 个表未作任何处理。",
     "the trigger undid it", 2 + 7, false},
};
INSTANTIATE_TEST_SUITE_P(SqliteImport, SqliteFaults, ::testing::ValuesIn(kSqliteFaults),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace osmerin
