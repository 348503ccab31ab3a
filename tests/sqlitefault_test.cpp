// An SQLite file that cannot go on in the middle of an import (full, read-only, an I/O error,
// locked past Command Timeout, its transaction undone by a trigger): the import ends at that
// statement, through the window's import from the tree and through osmerin-cli alike, says so
// in plain words with SQLite's own beneath, exits 1, and leaves the file as it was. And other
// programs beside the import (a reader, a second import): neither breaks the other or the file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QSqlDatabase>
#include <QSqlQuery>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <thread>

#include "cli.h"
#include "database.h"
#include "sqlrows.h"
#include "tableloop.h"
#include "testutil.h"
#include "triggerafter.h"
#include "words.h"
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
    state() = {std::filesystem::weakly_canonical(file).string(), std::move(pragmas)};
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
     "数据库被另一个连接锁定了 1 秒（Command Timeout）：[5] database is locked", 1, true},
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

// The database, with a hook at its `at`-th row (before the row goes in).
class HookAtRow : public StatementSink {
 public:
  HookAtRow(Database& inner, std::size_t at, std::function<void()> hook)
      : inner_(inner), at_(at), hook_(std::move(hook)) {}
  Dialect dialect() const override { return inner_.dialect(); }
  void beginImport() override { inner_.beginImport(); }
  ExecResult endImport() override { return inner_.endImport(); }
  bool undoImport() override { return inner_.undoImport(); }
  ExecResult execute(const Statement& st) override { return inner_.execute(st); }
  bool bindsValues() const override { return inner_.bindsValues(); }
  ExecResult insert(const InsertRow& row) override {
    if (++rows_ == at_) hook_();
    return inner_.insert(row);
  }

 private:
  Database& inner_;
  std::size_t at_, rows_ = 0;
  std::function<void()> hook_;
};

// An undone import into a file it made (cancelled, or ended by a full database) leaves no file
// behind, so that the summary's "as before" holds, and the next import into the same setting
// (the window keeps its connection) makes the file again. Not when another program has the file
// open by then: it stays, empty, for that program.
TEST(SqliteUndone, ImportIntoAFileItMadeLeavesNoFile) {
  struct Case {
    const char* name;
    const char* pragmas;  // on the import's connection: the database fills up
    bool cancel;          // the user cancels at the 100th row
    bool otherReads;      // another program reads the file from the 100th row on
    bool cli;
    bool fileStays;
  };
  const Case cases[] = {
      {"cancelled", "", true, false, false, false},
      {"database_full", "pragma max_page_count = 2", false, false, false, false},
      {"database_full_through_osmerin_cli", "pragma max_page_count = 2", false, false, true, false},
      {"cancelled_while_another_program_reads_it", "", true, true, false, true},
  };
  TempDir dir;
  const std::string xml = dir.write("in.xml", manyRows());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = dir.path(std::string(c.name) + ".db");
    const std::string setting = "Provider=SQLite;Data Source=" + file;
    std::string summary;
    std::optional<PragmasOnOpen> pragmas;
    if (*c.pragmas) pragmas.emplace(file, c.pragmas);
    std::optional<OtherProgram> other;
    std::unique_ptr<Database> db;
    if (c.cli) {
      std::ostringstream out, err;
      EXPECT_EQ(RunCli({"import", xml, "--connection", setting}, out, err), 1) << err.str();
      summary = out.str();
    } else {
      db = MakeDatabase(setting);
      std::atomic<bool> cancel = false;
      HookAtRow sink(*db, 100, [&] {
        if (c.cancel) cancel = true;
        if (c.otherReads) {
          other.emplace(file);
          EXPECT_TRUE(other->run("begin; select count(*) from sqlite_master"));
        }
      });
      NodeTree tree;
      ASSERT_TRUE(LoadXMLToTree(tree, xml, NodeTree::root()).ok);
      TableList t;
      ColumnList cl;
      ValueList v;
      summary = FormatImportSummary(ImportTree(tree, t, cl, v, sink, {}, &cancel));
    }
    pragmas.reset();
    EXPECT_NE(summary.find("更改均已撤销，数据库保持导入前的原样。"), std::string::npos) << summary;
    EXPECT_EQ(std::filesystem::exists(file), c.fileStays);
    EXPECT_FALSE(std::filesystem::exists(file + "-journal"));
    if (c.fileStays) EXPECT_EQ(std::filesystem::file_size(file), 0u);
    other.reset();
    if (!db) continue;
    NodeTree tree;
    ASSERT_TRUE(LoadXMLToTree(tree, xml, NodeTree::root()).ok);
    TableList t;
    ColumnList cl;
    ValueList v;
    const ImportReport again = ImportTree(tree, t, cl, v, *db);
    EXPECT_TRUE(again.ok()) << FormatImportSummary(again);
    EXPECT_EQ(again.rowsInserted, 2001u);
    EXPECT_TRUE(std::filesystem::exists(file));
  }
}

// A second import that waits for the first one's lock on a file the first made, while the
// first is undone and removes it: the second goes into the file made afresh, not into the one
// that no longer has a name, and says what it stored.
TEST(SqliteBeside, ImportWaitingWhileTheFirstRemovesItsFileMakesItAfresh) {
  TempDir dir;
  const std::string xml = dir.write("in.xml", manyRows());
  const std::string file = dir.path("hr.db");
  const std::string setting = "Provider=SQLite;Data Source=" + file;
  NodeTree tree;
  ASSERT_TRUE(LoadXMLToTree(tree, xml, NodeTree::root()).ok);
  const auto first = MakeDatabase(setting);
  std::atomic<bool> cancel = false, secondBegun = false;
  ImportReport secondReport;
  std::thread secondImport;
  HookAtRow sink(*first, 100, [&] {
    secondImport = std::thread([&] {
      const auto second = MakeDatabase(setting);  // made where it is used, as Qt wants
      TableList t;
      ColumnList cl;
      ValueList v;
      secondBegun = true;
      secondReport = ImportTree(tree, t, cl, v, *second);
    });
    while (!secondBegun) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // It waits for the lock by now (Command Timeout: 30 s).
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    cancel = true;
  });
  TableList t;
  ColumnList cl;
  ValueList v;
  const ImportReport r = ImportTree(tree, t, cl, v, sink, {}, &cancel);
  secondImport.join();
  EXPECT_TRUE(r.cancelled);
  EXPECT_TRUE(r.undone);
  EXPECT_TRUE(secondReport.ok()) << FormatImportSummary(secondReport);
  EXPECT_EQ(secondReport.rowsInserted, 2001u);
  EXPECT_NE(contentOf(file).find("integrity: ok\nZP_P: (N=v0001"), std::string::npos);
}

// The window keeps its connection from one import to the next; a file the user removed in
// between is made again by the next import, which does not write into the file that lost its
// name.
TEST(SqliteBeside, FileRemovedBetweenTwoImportsIsMadeAgain) {
  TempDir dir;
  const std::string xml = dir.write("in.xml", manyRows());
  const std::string file = dir.path("hr.db");
  const auto db = MakeDatabase("Provider=SQLite;Data Source=" + file);
  NodeTree tree;
  ASSERT_TRUE(LoadXMLToTree(tree, xml, NodeTree::root()).ok);
  for (int i = 0; i < 2; ++i) {
    TableList t;
    ColumnList cl;
    ValueList v;
    const ImportReport r = ImportTree(tree, t, cl, v, *db);
    EXPECT_TRUE(r.ok()) << FormatImportSummary(r);
    EXPECT_NE(contentOf(file).find("integrity: ok\nZP_P: (N=v0001"), std::string::npos);
    std::filesystem::remove(file);
  }
}

// Gives every connection SQLite opens to `file` while it lives (the import's own included) a
// length limit of `bytes` for a text: values that long stand for SQLite's billion bytes.
class LengthLimit {
 public:
  LengthLimit(const std::string& file, int bytes) {
    state() = {std::filesystem::canonical(file).string(), bytes};
    sqlite3_auto_extension(reinterpret_cast<void (*)()>(&apply));
  }
  ~LengthLimit() {
    sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(&apply));
    state() = {};
  }
  LengthLimit(const LengthLimit&) = delete;
  LengthLimit& operator=(const LengthLimit&) = delete;

 private:
  struct State {
    std::string file;
    int bytes = 0;
  };
  static State& state() {
    static State s;
    return s;
  }
  static int apply(sqlite3* db, const char**, const void*) {
    const char* name = sqlite3_db_filename(db, "main");
    if (name && state().file == name) sqlite3_limit(db, SQLITE_LIMIT_LENGTH, state().bytes);
    return SQLITE_OK;
  }
};

// A value longer than SQLite takes is a refused row, named (its table, its row, its column and
// why), never a NULL nor a shorter text; the rows around it go in. The length is the value's
// as stored, its line breaks as CR LF. A row whose values each fit but not all together is
// refused by SQLite itself.
TEST(SqliteValues, LongerThanSqliteTakesAreRefusedRows) {
  TempDir dir;
  const std::string file = dir.path("hr.db");
  runOn(file, "create table kept(a)");
  constexpr int kLimit = 1000;
  const std::string fits(kLimit - 50, 'f'), over(kLimit + 1, 'o');
  // 1,000 bytes as read, which SQLite would take; 1,010 as stored, each line break CR LF.
  std::string breaks;
  for (int i = 0; i < 10; ++i) breaks += std::string(99, 'b') + "\n";
  const std::string xml =
      dir.write("in.xml", "<r><p><V>short</V></p><p><V>" + fits + "</V></p><p><V>" + over +
                              "</V></p><p><V>" + breaks +
                              "</V></p><p><V>after</V></p>"
                              "<q><A>" +
                              std::string(600, 'a') + "</A><B>" + std::string(600, 'b') +
                              "</B></q><q><A>x</A><B>y</B></q></r>");
  const std::string setting = "Provider=SQLite;Data Source=" + file;
  for (const bool cli : {false, true}) {
    SCOPED_TRACE(cli ? "osmerin-cli" : "import from the tree");
    std::string summary;
    {
      LengthLimit limit(file, kLimit);
      if (cli) {
        std::ostringstream out, err;
        EXPECT_EQ(RunCli({"import", xml, "--connection", setting}, out, err), 3) << err.str();  // partly imported
        summary = out.str();
      } else {
        const auto db = MakeDatabase(setting);
        NodeTree tree;
        ASSERT_TRUE(LoadXMLToTree(tree, xml, NodeTree::root()).ok);
        TableList t;
        ColumnList cl;
        ValueList v;
        summary = FormatImportSummary(ImportTree(tree, t, cl, v, *db));
      }
    }
    // Refused statements: not the heading of an import that did what it was asked.
    EXPECT_EQ(summary.find("已完成：创建表 2 个（共 2 个），插入记录 4 条，失败语句 3 条。"), 0u)
        << summary;
    for (const std::string& named :
         {"表 ZP_P 第 3 行的列 V 的值长 1001 字节，超过了 SQLite 能接受的长度（1000 字节）：[18] "
          "string or blob too big",
          "表 ZP_P 第 4 行的列 V 的值长 1010 字节，超过了 SQLite 能接受的长度（1000 字节）：[18] "
          "string or blob too big",
          "insert into [ZP_Q]([A],[B]) values('aaaa"})
      EXPECT_NE(summary.find(named), std::string::npos) << named << "\n" << summary;
    EXPECT_EQ(contentOf(file), "integrity: ok\nZP_P: (V=short|Talent_Id=NULL) (V=" + fits +
                                   "|Talent_Id=NULL) (V=after|Talent_Id=NULL)\n"
                                   "ZP_Q: (A=x|B=y|Talent_Id=NULL)\nkept:\n");
  }
}

// The refusal is a kind with its numbers and names, SQLite's own words beside it as they came.
TEST(SqliteValues, LongerThanSqliteTakesIsAKindAroundSqlitesWords) {
  TempDir dir;
  const std::string file = dir.path("hr.db");
  runOn(file, "create table kept(a)");
  const std::string xml =
      dir.write("in.xml", "<r><p><V>short</V></p><p><V>" + std::string(1001, 'o') + "</V></p></r>");
  LengthLimit limit(file, 1000);
  const auto db = MakeDatabase("Provider=SQLite;Data Source=" + file);
  NodeTree tree;
  ASSERT_TRUE(LoadXMLToTree(tree, xml, NodeTree::root()).ok);
  TableList t;
  ColumnList cl;
  ValueList v;
  ImportOptions options;
  options.keepRefusedRows = true;
  const ImportReport r = ImportTree(tree, t, cl, v, *db, {}, nullptr, options);
  ASSERT_EQ(r.refusedRows.size(), 1u);
  const RefusedRow& row = r.refusedRows[0];
  EXPECT_EQ(row.error, "[18] string or blob too big");
  ASSERT_EQ(row.why.size(), 1u);
  EXPECT_EQ(row.why[0], Reason(Why::SqliteValueTooLong, {1001, 2, 1000}, {"V", "P", row.error}));
}

// Calls `call` as the commit of a connection SQLite opens to `file` while it lives (the
// import's own included) begins to run, before SQLite locks the file for the commit's writes:
// the import then holds the file's write lock, and its journal is live.
class AtCommit {
 public:
  AtCommit(const std::string& file, std::function<void()> call) {
    state() = {std::filesystem::canonical(file).string(), std::move(call)};
    sqlite3_auto_extension(reinterpret_cast<void (*)()>(&hook));
  }
  ~AtCommit() {
    sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(&hook));
    state() = {};
  }
  AtCommit(const AtCommit&) = delete;
  AtCommit& operator=(const AtCommit&) = delete;

 private:
  struct State {
    std::string file;
    std::function<void()> call;
  };
  static State& state() {
    static State s;
    return s;
  }
  static int hook(sqlite3* db, const char**, const void*) {
    const char* name = sqlite3_db_filename(db, "main");
    if (name && state().file == name)
      sqlite3_trace_v2(
          db, SQLITE_TRACE_STMT,
          [](unsigned, void*, void* statement, void*) {
            const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(statement));
            if (sql && sqlite3_stricmp(sql, "COMMIT") == 0) state().call();
            return 0;
          },
          nullptr);
    return SQLITE_OK;
  }
};

// A program of its own, started at once, its standard output and error going to `log`.
class Program {
 public:
  Program(const std::vector<std::string>& args, const std::string& log) : log_(log) {
    pid_ = ::fork();
    if (pid_ == 0) {
      const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(fd, STDOUT_FILENO);
      ::dup2(fd, STDERR_FILENO);
      ::setenv("OSMERIN_LANG", "zh_CN", 1);
      ::unsetenv("OSMERIN_CONNECTION");
      std::vector<char*> argv;
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execvp(argv[0], argv.data());
      ::_exit(127);
    }
  }
  ~Program() {  // a test that ends early does not wait for it
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;
  // Its exit status, once it has ended (it is killed after two minutes).
  int wait() {
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) ::kill(pid_, SIGKILL);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  std::string output() const { return testing::FileText(log_); }

 private:
  std::string log_;
  pid_t pid_ = -1;
};

const std::string kCli = std::string(OSMERIN_BINARY_DIR) + "/cli/osmerin-cli";

// Records of ZP_P, each value `prefix`, its number and 800 bytes: enough that the import
// syncs the file along the way (every 4,096 rows), and writes pages to the file before the
// commit (more than SQLite's 2 MB page cache holds).
std::string recordsOf(const char* prefix, int count) {
  std::string xml = "<r>";
  const std::string filler(800, 'x');
  for (int i = 1; i <= count; ++i)
    xml += std::string("<p><N>") + prefix + std::to_string(i) + "</N><F>" + filler + "</F></p>";
  return xml + "</r>";
}

// ZP_P's rows as "count first..last", and whether SQLite finds the file sound.
std::string rowsOf(const std::string& file) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  std::string out;
  auto text = [](sqlite3_stmt* st, int i) {
    const unsigned char* t = sqlite3_column_text(st, i);
    return t ? std::string(reinterpret_cast<const char*>(t)) : std::string("NULL");
  };
  for (const char* sql :
       {"pragma integrity_check", "select count(*) || ' ' || min(N) || '..' || max(N) from ZP_P"}) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) {
      out += std::string("[") + sqlite3_errmsg(db) + "]";
    } else {
      out += sqlite3_step(st) == SQLITE_ROW ? text(st, 0)
                                            : "[" + std::string(sqlite3_errmsg(db)) + "]";
      out += "; ";
    }
    sqlite3_finalize(st);
  }
  sqlite3_close(db);
  return out;
}

// Another program that tries to take the file while the import commits finds it locked, and
// one that reads it gets what the file held before: the import keeps its locks on the file
// until the commit is done (so nobody takes its live journal for one left by a crash and rolls
// it back), and the import ends as it should.
TEST(SqliteBeside, AnotherProgramAtTheCommitFindsTheFileLocked) {
  TempDir dir;
  const std::string xml = dir.write("in.xml", recordsOf("n", 5000));
  const std::string file = dir.path("hr.db");
  runOn(file, "create table ZP_P(N, Talent_Id int); insert into ZP_P values ('old', NULL)");
  const std::string setting = "Provider=SQLite;Data Source=" + file + ";Command Timeout=5";
  for (const bool cli : {false, true}) {
    SCOPED_TRACE(cli ? "osmerin-cli" : "import from the tree");
    std::vector<std::string> seen;
    {
      AtCommit atCommit(file, [&] {
        // A writer is refused at once; a reader sees the old rows (or is told the file is
        // locked), and does not write the file.
        for (const char* sql :
             {"begin immediate; rollback;", "select count(*) || ' ' || min(N) from ZP_P;"}) {
          Program p({"sqlite3", "-cmd", ".timeout 0", file, sql}, dir.path("other.log"));
          const int status = p.wait();
          std::string said = p.output();
          if (said.find("database is locked") != std::string::npos) said = "locked";
          while (!said.empty() && said.back() == '\n') said.pop_back();
          seen.push_back(said + (status ? " (fails)" : ""));
        }
      });
      if (cli) {
        std::ostringstream out, err;
        EXPECT_EQ(RunCli({"import", xml, "--connection", setting}, out, err), 0) << out.str();
      } else {
        const auto db = MakeDatabase(setting);
        NodeTree tree;
        ASSERT_TRUE(LoadXMLToTree(tree, xml, NodeTree::root()).ok);
        TableList t;
        ColumnList cl;
        ValueList v;
        const ImportReport r = ImportTree(tree, t, cl, v, *db);
        EXPECT_TRUE(r.ok()) << FormatImportSummary(r);
        EXPECT_EQ(r.rowsInserted, 5000u);
      }
    }
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], "locked (fails)");
    EXPECT_TRUE(seen[1] == (cli ? "5000 n1" : "1 old") || seen[1] == "locked (fails)") << seen[1];
    EXPECT_EQ(rowsOf(file), "ok; 5000 n1..n999; ");
    EXPECT_FALSE(std::filesystem::exists(file + "-journal"));
  }
}

// A script that polls the file every millisecond while one import after another goes in (a
// viewer left open): each import ends as it should, the script reads the rows before or after
// an import or is told the file is locked, and the file stays sound.
TEST(SqliteBeside, AReaderPollingThroughManyImportsBreaksNone) {
  TempDir dir;
  const std::string file = dir.path("hr.db");
  runOn(file, "create table ZP_P(N, Talent_Id int); insert into ZP_P values ('old', NULL)");
  const std::string stop = dir.path("stop");
  const std::string setting = "Provider=SQLite;Data Source=" + file;
  const char* reader = R"(
import os, sqlite3, sys, time
db, stop = sys.argv[1], sys.argv[2]
seen, errors = set(), set()
while not seen:
    try:
        c = sqlite3.connect(db, timeout=0)
        seen.add(c.execute("select count(*) || ' ' || min(N) from ZP_P").fetchone()[0])
        c.close()
    except sqlite3.Error as e:
        errors.add(str(e))
open(stop + ".ready", "w").close()
while not os.path.exists(stop):
    try:
        c = sqlite3.connect(db, timeout=0)
        seen.add(c.execute("select count(*) || ' ' || min(N) from ZP_P").fetchone()[0])
        c.close()
    except sqlite3.Error as e:
        errors.add(str(e))
    time.sleep(0.001)
print("seen:", " | ".join(sorted(seen)))
print("errors:", " | ".join(sorted(errors)))
)";
  Program poll({"python3", "-c", reader, file, stop}, dir.path("reader.log"));
  // It has read the rows before the first import.
  for (int i = 0; i < 3000 && !std::filesystem::exists(stop + ".ready"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(std::filesystem::exists(stop + ".ready")) << poll.output();
  const std::string xmls[] = {dir.write("a.xml", recordsOf("a", 5000)),
                              dir.write("b.xml", recordsOf("b", 6000))};
  for (int i = 0; i < 20; ++i) {
    SCOPED_TRACE("import " + std::to_string(i + 1));
    Program import({kCli, "import", xmls[i % 2], "--connection", setting}, dir.path("import.log"));
    ASSERT_EQ(import.wait(), 0) << import.output();
    EXPECT_NE(import.output().find(i % 2 ? "插入记录 6000 条，失败语句 0 条"
                                         : "插入记录 5000 条，失败语句 0 条"),
              std::string::npos)
        << import.output();
    ASSERT_EQ(rowsOf(file), i % 2 ? "ok; 6000 b1..b999; " : "ok; 5000 a1..a999; ");
  }
  dir.write("stop", "");
  EXPECT_EQ(poll.wait(), 0) << poll.output();
  // What it read, each once; the only failure it may meet is a file locked for a moment.
  const std::string said = poll.output();
  EXPECT_EQ(said.substr(0, said.find('\n')), "seen: 1 old | 5000 a1 | 6000 b1") << said;
  const std::string errors = said.substr(said.find('\n') + 1);
  EXPECT_TRUE(errors == "errors: \n" || errors == "errors: database is locked\n") << said;
}

// Two imports into one file at once take turns: the second waits for the first (within
// Command Timeout) and then replaces its rows, and each says what it stored; never one table
// with rows of both, nor a damaged file.
TEST(SqliteBeside, TwoImportsAtOnceTakeTurns) {
  TempDir dir;
  const std::string file = dir.path("hr.db");
  const std::string setting = "Provider=SQLite;Data Source=" + file;
  const std::string a = dir.write("a.xml", recordsOf("a", 5000));
  const std::string b = dir.write("b.xml", recordsOf("b", 6000));
  for (int i = 0; i < 10; ++i) {
    SCOPED_TRACE("round " + std::to_string(i + 1));
    Program first({kCli, "import", a, "--connection", setting}, dir.path("a.log"));
    Program second({kCli, "import", b, "--connection", setting}, dir.path("b.log"));
    EXPECT_EQ(first.wait(), 0) << first.output();
    EXPECT_EQ(second.wait(), 0) << second.output();
    EXPECT_NE(first.output().find("插入记录 5000 条，失败语句 0 条"), std::string::npos)
        << first.output();
    EXPECT_NE(second.output().find("插入记录 6000 条，失败语句 0 条"), std::string::npos)
        << second.output();
    const std::string rows = rowsOf(file);
    EXPECT_TRUE(rows == "ok; 5000 a1..a999; " || rows == "ok; 6000 b1..b999; ") << rows;
  }
}

}  // namespace
}  // namespace osmerin
