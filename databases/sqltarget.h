// The import's port done in SQL, for the databases that take statements: the tables' drops
// and creates, each row as an insert statement (or bound values, or chunks of them), in the
// database's dialect. Each backend says how a statement reaches its database; what is shared
// (the statements' texts, SQL Server's batches and the sending again of what a batch did not
// run, the text of a refused row) is done here once.
#pragma once

#include <atomic>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "statements.h"
#include "target.h"

namespace osmerin {

// Batches stay well below what a server takes in one request (SQL Server: 65,536 network
// packets), so that one batch neither holds much memory nor waits long for its answer.
inline constexpr std::size_t kBatchStatements = 1000;
inline constexpr std::size_t kBatchBytes = 1 << 20;

// Where statements go: the database, or a recorder for the command line and the tests.
class StatementSink : public ImportTarget {
 public:
  virtual Dialect dialect() const = 0;
  // Called before the first statement of an import and after its last one (not at all for
  // an import that sends none), so that a sink may wrap the import in a transaction. An
  // endImport() whose result names a fault did not commit: undoImport() is called next, and
  // says whether nothing of the import stays.
  virtual void beginImport() {}
  virtual ExecResult endImport() { return {}; }
  // Called instead of endImport() when an import is cancelled: true when the sink undid
  // everything the import did (a transaction rolled back), so the database is as it was.
  virtual bool undoImport() { return false; }
  // True when an import may begin while its files are still being read: it is one
  // transaction that undoImport() undoes whole, should a file turn out bad.
  virtual bool beginsWhileReading() const { return false; }
  // True when it stages while reading instead (Capabilities::stagesWhileReading).
  virtual bool stagesWhileReading() const { return false; }
  // Whether retype() can give a table it made other column types.
  virtual bool retypesMadeTables() const { return false; }
  LostRows lostUncommittedRows() const override { return {}; }
  virtual ExecResult execute(const Statement& statement) = 0;
  // A sink that answers true gets every row through insert() instead of an insert
  // statement, and must store exactly what that statement would have stored: the same
  // values, line breaks as CR LF, NULL as NULL. A row's text is then built only to show it
  // with a failure.
  virtual bool bindsValues() const { return false; }
  virtual ExecResult insert(const InsertRow& row);
  // A sink that answers true (and binds values) takes rows in chunks: queueRow() instead of
  // insert(), which keeps the row (copied) and answers `pending`, or answers for it at once
  // as insert() would; flushRows() sends the rows kept and gives one result per row, in
  // order (fewer when the connection failed or broke, or the database cannot go on: the last
  // result says so, and the chunk is not sent again a row at a time). Rows are flushed
  // before any other statement, and before the import ends or is undone.
  virtual bool takesRowChunks() const { return false; }
  virtual ExecResult queueRow(const InsertRow& row) { return insert(row); }
  virtual std::vector<ExecResult> flushRows() { return {}; }
  // A sink that answers more than 1 gets up to that many consecutive insert statements at a
  // time through executeBatch(), which saves a round trip to the server for each.
  virtual std::size_t batchLimit() const { return 1; }
  // Runs the statements `joined` holds (statement i ends at ends[i]) as one batch, in order,
  // and gives one result per statement, known from the server's answer to each: a statement
  // the server did not run is marked notRun; once the connection fails the rest are too. The
  // default runs them one at a time, and runs none after one that met a fault.
  virtual std::vector<ExecResult> executeBatch(std::string_view joined,
                                               std::span<const std::size_t> ends);
  // Adds the columns the table lacks (extend()): by default one statement in the dialect that
  // adds each column only where it is missing. A database whose statements cannot say "only
  // where it is missing" (SQLite) asks which columns the table has, and adds the others.
  virtual ExecResult addMissingColumns(std::string_view table,
                                       const std::vector<std::string_view>& columns);
  // While extend() runs: the type the table's create would give `column` (under the import's
  // column policy); empty for a column the table does not name.
  std::string_view addedColumnType(std::string_view column) const;
  // True when the statements are to write nvarchar columns and N'...' literals, which keep
  // every character whatever the database's collation (the setting's Unicode Columns key).
  virtual bool unicodeColumns() const { return false; }
  // Asked once per import, before its first statement, unless unicodeColumns(): connects
  // when need be. A sink whose database keeps every character (SQLite stores UTF-8, a
  // printed script goes nowhere) answers kUtf8CodePage without asking anything.
  CodePageAnswer codePage() override { return {}; }

  // The port, in SQL.
  Capabilities capabilities() const final;
  void begin() final;
  ExecResult commit() final;
  bool rollback() final;
  TablePlan plan(const TargetTable& table) const final;
  ExecResult drop(const TargetTable& table) final;
  ExecResult create(const TargetTable& table) final;
  ExecResult extend(const TargetTable& table) final;
  ExecResult empty(const TargetTable& table) final;
  ExecResult checkKey(const TargetTable& table) override;
  ExecResult row(const InsertRow& row) final;
  std::vector<ExecResult> flush(Flush how) final;
  void interrupt() final;

 protected:
  // Stops the statement under way from another thread, by the database's own means; does
  // nothing when none runs.
  virtual void interruptStatement() {}

 private:
  // Once interrupt() was called, a statement that failed failed for it.
  ExecResult& marked(ExecResult& r) const;
  ExecResult textRow(const InsertRow& row);
  std::vector<ExecResult> sendBatch();
  Statement statementAt(std::size_t i) const;
  // The text of a row's insert, for a failure that names it.
  void nameRow(ExecResult& r, const InsertRow& row) const;

  std::vector<RowStatement> heads_;  // by shape: the row's statement around its values
  std::string batch_;               // the queued statements, joined
  std::vector<std::size_t> ends_;   // where each ends in batch_
  bool pending_ = false;            // rows were given to queueRow() and not yet answered for
  // While extend() runs: the table's columns and the types its create would give them.
  std::vector<std::string_view> extendNames_;
  std::vector<std::string> extendTypes_;
  std::atomic<bool> interrupted_{false};
};

// The statement of a row around its values: an insert, or with the row's key an upsert.
RowStatement RowStatementOf(Dialect dialect, const InsertRow& row);
// The text of the insert statement a row stands for.
std::string InsertRowText(Dialect dialect, const InsertRow& row, bool unicode);

}  // namespace osmerin
