// The import modes against a real SQLite file: the table of cases (modecases.h), and an import
// that stops part way, which leaves the file as it was.
#include <gtest/gtest.h>

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <atomic>
#include <string>
#include <vector>

#include "columnpolicy.h"
#include "database.h"
#include "modecases.h"
#include "sqlrows.h"
#include "tableloop.h"
#include "testutil.h"
#include "words.h"
#include "xmlloader.h"

namespace osmerin {
namespace {

using testing::TempDir;

// A connection of the test's own to the file.
class Peek {
 public:
  explicit Peek(const std::string& file) {
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "modepeek");
    db.setDatabaseName(QString::fromStdString(file));
    EXPECT_TRUE(db.open());
  }
  ~Peek() { QSqlDatabase::removeDatabase("modepeek"); }
  void run(const std::string& sql) {
    QSqlQuery q(QSqlDatabase::database("modepeek"));
    EXPECT_TRUE(q.exec(QString::fromStdString(sql)))
        << sql << ": " << q.lastError().text().toStdString();
  }
  std::vector<std::string> rows(const std::string& sql) {
    QSqlQuery q(QSqlDatabase::database("modepeek"));
    EXPECT_TRUE(q.exec(QString::fromStdString(sql)))
        << sql << ": " << q.lastError().text().toStdString();
    return testing::RowsOf(q);
  }
};

ImportReport importFile(const std::string& xml, ImportTarget& target, const ImportOptions& options,
                        const std::atomic<bool>* cancel = nullptr) {
  TempDir dir;
  NodeTree tree;
  const LoadResult lr = LoadXMLToTree(tree, dir.write("in.xml", xml), NodeTree::root());
  EXPECT_TRUE(lr.ok) << LoadErrorText(lr.error);
  TableList t;
  ColumnList c;
  ValueList v;
  return ImportTree(tree, t, c, v, target, {}, cancel, options);
}

TEST(ImportModeSqlite, TableOfCases) {
  TempDir dir;
  const std::string file = dir.path("modes.db");
  // Each import its own connection, as each run of the program has.
  auto import = [&](const char* xml, const ImportOptions& options) {
    const auto db = MakeDatabase("Provider=SQLite;Data Source=" + file);
    return importFile(xml, *db, options);
  };
  {
    Peek seed(file);  // the file is there before the first case
  }
  testing::RunModeCases(
      '"',
      [&] {
        Peek p(file);
        p.run("drop view if exists V");
        for (const std::string& type :
             p.rows("select type as t from sqlite_master where name = 'ZP_PERSON'"))
          p.run((type == "t=view" ? "drop view " : "drop table ") + std::string("ZP_PERSON"));
      },
      [&](const std::string& sql) { Peek(file).run(sql); }, import,
      [&](const std::string& table) {
        return Peek(file).rows("select * from \"" + table + "\" order by rowid");
      },
      [&](const std::string& view) {
        const std::vector<std::string> n = Peek(file).rows("select count(*) as n from " + view);
        return n.size() == 1 ? std::stoi(n[0].substr(2)) : -1;
      });
}

// The columns a kept table lacks get the type its create would have given them, under each
// column policy; the columns it has stay as they are.
TEST(ImportModeSqlite, AddedColumnsTakeTheColumnPolicysTypes) {
  const std::string longText(300, 'x');
  const std::string xml = "<r><q><NAME>Ann</NAME><I>5</I><L>" + longText + "</L></q></r>";
  const struct {
    ImportMode mode;
    ColumnPolicy policy;
    std::vector<std::string> columns;  // "name=...|type=..." of ZP_Q after
  } cases[] = {
      {ImportMode::Append, ColumnPolicy::Fixed,
       {"name=NAME|type=varchar(150)", "name=Talent_Id|type=int", "name=I|type=varchar(150)",
        "name=L|type=varchar(150)"}},
      {ImportMode::Append, ColumnPolicy::Typed,
       {"name=NAME|type=varchar(150)", "name=Talent_Id|type=int", "name=I|type=integer",
        "name=L|type=varchar(300)"}},
      {ImportMode::Truncate, ColumnPolicy::Fit,
       {"name=NAME|type=varchar(150)", "name=Talent_Id|type=int", "name=I|type=varchar(150)",
        "name=L|type=varchar(300)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(ImportModeName(c.mode)) + " " + ColumnPolicyName(c.policy));
    TempDir dir;
    const std::string file = dir.path("added.db");
    {
      Peek p(file);
      p.run("create table ZP_Q (NAME varchar(150), Talent_Id int)");
    }
    ImportOptions options;
    options.mode = c.mode;
    options.columns = c.policy;
    const auto db = MakeDatabase("Provider=SQLite;Data Source=" + file);
    const ImportReport r = importFile(xml, *db, options);
    EXPECT_TRUE(r.ok()) << FormatImportSummary(r);
    EXPECT_EQ(r.rowsInserted, 1u);
    Peek p(file);
    EXPECT_EQ(p.rows("select name, lower(type) as type from pragma_table_info('ZP_Q') order by cid"), c.columns);
  }
}

// Passes everything on to the database, and cancels once its n-th row is in.
class CancelAfter : public StatementSink {
 public:
  CancelAfter(Database& db, std::size_t rows, std::atomic<bool>& cancel)
      : db_(db), rows_(rows), cancel_(cancel) {}
  Dialect dialect() const override { return db_.dialect(); }
  void beginImport() override { db_.beginImport(); }
  ExecResult endImport() override { return db_.endImport(); }
  bool undoImport() override { return db_.undoImport(); }
  bool beginsWhileReading() const override { return db_.beginsWhileReading(); }
  bool bindsValues() const override { return db_.bindsValues(); }
  ExecResult execute(const Statement& st) override { return db_.execute(st); }
  ExecResult addMissingColumns(std::string_view table,
                               const std::vector<std::string_view>& columns) override {
    return db_.addMissingColumns(table, columns);
  }
  ExecResult insert(const InsertRow& row) override {
    ExecResult r = db_.insert(row);
    if (++seen_ == rows_) cancel_ = true;
    return r;
  }

 private:
  Database& db_;
  std::size_t rows_, seen_ = 0;
  std::atomic<bool>& cancel_;
};

// A cancel part way undoes the whole import in every mode: the rows deleted, the columns
// added and the rows inserted, so the file holds what it held.
TEST(ImportModeSqlite, CancelPartWayLeavesTheFileAsItWas) {
  for (ImportMode mode : {ImportMode::Append, ImportMode::Truncate}) {
    SCOPED_TRACE(ImportModeName(mode));
    TempDir dir;
    const std::string file = dir.path("cancel.db");
    {
      Peek p(file);
      p.run("create table ZP_PERSON (NAME varchar(150), Talent_Id int)");
      p.run("insert into ZP_PERSON (NAME) values ('Old')");
    }
    const auto db = MakeDatabase("Provider=SQLite;Data Source=" + file);
    std::atomic<bool> cancel{false};
    CancelAfter sink(*db, 1, cancel);
    ImportOptions options;
    options.mode = mode;
    const ImportReport r = importFile(testing::kModeFile, sink, options, &cancel);
    EXPECT_TRUE(r.cancelled);
    EXPECT_TRUE(r.undone) << FormatImportSummary(r);
    EXPECT_FALSE(r.tableChangesCommitted);
    EXPECT_EQ(Peek(file).rows("select * from ZP_PERSON"),
              std::vector<std::string>{"NAME=Old|Talent_Id=NULL"});
  }
}

}  // namespace
}  // namespace osmerin
