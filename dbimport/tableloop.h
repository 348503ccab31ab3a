// The import: harvest the tree, then for each table drop it, create it and insert its rows,
// one statement at a time through a sink that stands for the database.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "codepage.h"
#include "nodetree.h"
#include "statements.h"
#include "workinglists.h"

namespace osmerin {

// Why a database cannot go on with an import. None of these is the refusal of one statement:
// every statement after it would meet it too, so the import ends at the statement that met
// it, as at a lost connection.
enum class DatabaseFault {
  None,
  Full,              // its disk, data file or table space is full
  LogFull,           // its transaction log is full
  ReadOnly,          // it may not be written at all
  NoRight,           // the login may not make tables in it
  IoError,           // reading or writing its files failed
  OutOfMemory,
  Resources,         // the server ran out of another resource (locks, say)
  SystemError,       // the server's operating system failed it
  Corrupt,           // its file or a table is damaged
  CannotOpen,        // its file or journal cannot be opened
  Locked,            // another program kept it locked past Command Timeout
  TransactionEnded,  // it undid the import's transaction by itself
  CommitFailed,      // the commit at the end failed, and with it the import
};

// What one statement did.
struct ExecResult {
  bool ok = true;
  // The database could not be reached at all (no connection, login refused): the import
  // stops instead of trying again for every statement.
  bool connectionFailed = false;
  // Of a batch: the server ended the batch before this statement, so it did not run and is
  // sent again.
  bool notRun = false;
  std::string error;  // the server's or driver's text; never holds a password
  // The connection broke during this statement (closed, reset, or no answer in time): the
  // import ends here, sending nothing more and not connecting again.
  bool connectionLost = false;
  // The database cannot go on (its disk is full, say): the import ends here too, sending
  // nothing more; `error` holds the database's words.
  DatabaseFault fault = DatabaseFault::None;
  // Of a row given to queueRow(): the sink keeps it, and answers for it with flushRows();
  // with `chunkFull` that is due now.
  bool pending = false;
  bool chunkFull = false;
  // Of a row answered by flushRows(): its insert statement, to name it with a failure.
  std::string statement;
};

// One value of a row given as data: the label as the tree holds it, line breaks untouched.
struct RowValue {
  std::string_view text;
  bool null = false;
};

// One row given as data rather than as an insert statement's text.
struct InsertRow {
  std::string_view table;  // the table name, without ZP_
  // Rows of one import that go into the same table with the same columns in the same order
  // share a shape number (counted from 0), so that a sink can prepare a statement once.
  std::uint32_t shape = 0;
  std::span<const std::string_view> columns;  // column names, in the row's order
  std::span<const RowValue> values;           // one per column
  // When this import created the table: all its columns as created, and each value's place
  // among them. No column of such a table has a default, so a column the row lacks holds NULL
  // whether the row names it or not, and rows of different columns can go in one bulk
  // statement. Both empty for a table that was there before (its create failed).
  std::span<const std::string_view> tableColumns;
  std::span<const std::uint32_t> places;
};

// What a database says about the code page it keeps varchar and text values in.
struct CodePageAnswer {
  int codePage = kUtf8CodePage;
  bool asked = false;  // a query went to the database (and counts as a statement run)
  ExecResult result;   // when !result.ok the code page is unknown; result.error says why
};

// Where statements go: the database, or a recorder for the command line and the tests.
class StatementSink {
 public:
  virtual ~StatementSink() = default;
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
  // Asked after a lost connection, or a failure of the whole database (ExecResult::fault),
  // when undoImport() answered false: the rows inserted last that were not yet committed,
  // which the database rolled back with the connection or could not commit.
  struct LostRows {
    std::size_t rows = 0;
    std::string table;  // they all went into this table
    // The statement that met the loss would have committed them first (a MariaDB drop or
    // create): the server may have carried it out after all, so whether they stay is unknown.
    bool unsure = false;
  };
  virtual LostRows lostUncommittedRows() const { return {}; }
  virtual ExecResult execute(const Statement& statement) = 0;
  // A sink that answers true gets every row through insert() instead of an insert
  // statement, and must store exactly what that statement would have stored: the same
  // values, line breaks as CR LF, NULL as NULL. The table loop then builds a row's text only
  // to show it with a failure.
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
  // True when the statements are to write nvarchar columns and N'...' literals, which keep
  // every character whatever the database's collation (the setting's Unicode Columns key).
  virtual bool unicodeColumns() const { return false; }
  // Asked once per import, before its first statement, unless unicodeColumns(): connects
  // when need be. A sink whose database keeps every character (SQLite stores UTF-8, a
  // printed script goes nowhere) answers kUtf8CodePage without asking anything.
  // PostgreSQL or MariaDB would ask for the database's encoding here.
  virtual CodePageAnswer codePage() { return {}; }
};

// Values the database's code page cannot hold, found before anything was sent: SQL Server
// would store their characters as "?" and report success.
struct CodePageProblem {
  int codePage = 0;            // 0 when the database did not say
  bool codePageKnown = false;  // whether the characters of that code page are known here
  std::string codePageError;   // why the database did not say
  std::size_t values = 0;      // how many values do not fit
  // The first of them in the order the import sends them.
  std::string table, column, value;
  std::size_t row = 0;  // the row's number in its table, from 1
};

// Batches stay well below what a server takes in one request (SQL Server: 65,536 network
// packets), so that one batch neither holds much memory nor waits long for its answer.
inline constexpr std::size_t kBatchStatements = 1000;
inline constexpr std::size_t kBatchBytes = 1 << 20;

struct StatementFailure {
  std::string statement;  // the statement's text, cut short when long
  std::string error;
};

// What an import did, for the summary the user sees.
struct ImportReport {
  std::size_t tables = 0;  // table names harvested
  std::size_t tablesCreated = 0;
  std::size_t rowsInserted = 0;
  std::size_t statementsRun = 0;
  std::size_t statementsFailed = 0;
  std::vector<StatementFailure> failures;  // the first few
  bool connectionFailed = false;
  std::string connectionError;  // also the error that met a lost connection
  // The connection broke in the middle: in table `stoppedTable`, after `stoppedTableRows`
  // of its rows; the `tablesUntouched` tables after it got nothing.
  bool connectionLost = false;
  std::string lostStatement;  // the statement that met it, cut short when long
  // The database could not go on (ExecResult::fault): the import ended at `faultStatement`
  // (cut short when long; "commit" when the commit failed), which met `faultError`, the
  // database's words; where it stopped and what stays as at a lost connection.
  DatabaseFault fault = DatabaseFault::None;
  std::string faultError, faultStatement;
  // Cancelled by the user before the statement that would have come next.
  bool cancelled = false;
  // The value entries could not be read (the temporary file of rows failed): the import
  // stopped there, as a cancel stops it, and this says why.
  std::string readError;
  bool undone = false;       // the stopped import's changes were all rolled back
  std::string stoppedTable;  // empty when it stopped before or after every table
  std::size_t stoppedTableRows = 0;
  std::size_t tablesUntouched = 0;
  // The rows the lost connection took with it, or may have, or that the database that could
  // not go on did not commit; the rows before them stay.
  StatementSink::LostRows rowsUndone;
  // Value entries whose column belongs to no table, so that no row holds them.
  std::size_t valuesWithoutTable = 0;
  std::vector<std::string> tablelessColumns;  // the first few of their column keys
  // The other values that reach no row, by cause, and archive members not read.
  LeftOut leftOut;
  // When it holds values, the import sent no statement.
  CodePageProblem codePage;
  // Tables the database would not drop and create anew: none of their rows were sent, since
  // they would have gone into a table this import did not make (the one there before, or
  // one another import made). The first few, and how many in all.
  struct RefusedTable {
    std::string table;  // without ZP_
    std::string error;  // the database's words for the drop and the create
    std::size_t rows = 0;
  };
  std::vector<RefusedTable> tablesRefused;
  std::size_t tablesRefusedCount = 0;
  std::size_t rowsRefused = 0;  // the rows of all of them
  bool ok() const {
    return !connectionFailed && !connectionLost && fault == DatabaseFault::None && !cancelled &&
           readError.empty() && statementsFailed == 0 && codePage.values == 0 &&
           tablesRefusedCount == 0;
  }
};

inline constexpr std::size_t kFailuresKept = 5;

using ImportProgress = std::function<void(std::uint64_t done, std::uint64_t total)>;

// Receives the value entries of one table, in list order.
class EntryVisitor {
 public:
  virtual ~EntryVisitor() = default;
  // One value entry: its column's place in the column list, its record (entries of one record
  // node give one number, entries of different records different numbers), its value's text
  // (empty for NULL). False when no more entries are wanted.
  virtual bool take(std::uint32_t column, std::uint64_t record, std::string_view value,
                    bool null) = 0;
  // In the nested mode, before the first entry of each record: the numbers its rows carry, and
  // how deep it stands (a record deeper than the one before sits inside it, and the entries of
  // the one before may go on after its own).
  virtual void numbers(std::uint64_t record, std::uint32_t depth, const RecordNumbers& numbers) {
    (void)record;
    (void)depth;
    (void)numbers;
  }
  // The texts given so far are about to go (their buffer is used again): whatever is still
  // needed of them must be copied now.
  virtual void textsExpire() {}
};

// Where an import's value entries come from: the value list of a tree's harvest, or what a
// reading without a tree put aside. Either way the import decides the same things from them:
// where rows end, what is sent and in which order, what is counted and reported.
class ValueEntries {
 public:
  virtual ~ValueEntries() = default;
  // Gives `visitor` the value entries of table `t`, in list order, until it wants no more.
  // Their texts stay valid until textsExpire() or the next visit. Returns why the rest could
  // not be given (the temporary file of rows could not be read back), empty when nothing went
  // wrong: the import then stops there.
  virtual std::string visit(std::size_t t, EntryVisitor& visitor) = 0;
};

// The import of harvested lists, for each table its drop, its create, then its rows. Rows
// follow records: entries of different record nodes never share a row, and a column
// repeated within a record starts a new row. With `parents` (the nested mode) every table's
// first column is #ROW and, for each table its records link to, a column <TABLE>#ROW follows
// (see RecordNumbers); every row carries its record's numbers there, which `entries` gives.
// Value entries of columns that belong to no table are counted and the first few of those
// columns named (`entriesOf` gives each column's number of entries). A failed statement is
// counted and the import goes on; a failed or lost connection ends it, so does a database that
// cannot go on, and so does `cancel` once set (checked before every statement, from any
// thread), and entries that cannot be read (ended as a cancel ends it). A drop that fails is no
// failure when the create after it succeeds (the table simply did not exist yet); when the
// create fails, none of the table's rows are sent, and the report names the table. Before the
// first statement every value is checked against the
// database's code page; when any does not fit, nothing is sent and the report says which.
ImportReport RunImport(const TableList& tables, const ColumnList& columns,
                       const std::vector<std::size_t>& entriesOf, ValueEntries& entries,
                       StatementSink& sink, const ImportProgress& progress = {},
                       const std::atomic<bool>* cancel = nullptr,
                       const ParentTables* parents = nullptr);

// RunImport a step at a time, for an import that may begin while its lists can still change:
// useLists(), check(), table() for each table in order while it answers true, finish().
class TableLoop {
 public:
  TableLoop(StatementSink& sink, const std::atomic<bool>* cancel = nullptr);
  ~TableLoop();
  TableLoop(const TableLoop&) = delete;
  TableLoop& operator=(const TableLoop&) = delete;

  void setProgress(const ImportProgress& progress);
  // The lists the tables from here on are sent by. New lists may replace the lists the
  // tables already sent were sent by, as long as they give those tables the same names and
  // columns; their column numbers need not agree. The lists must outlive their use.
  void useLists(const TableList& tables, const ColumnList& columns,
                const std::vector<std::size_t>& entriesOf, const ParentTables* parents = nullptr);
  // The code page check; false when the import ends before its first statement.
  bool check(ValueEntries& entries);
  // Sends table `t`; false when the import ends here.
  bool table(std::size_t t, ValueEntries& entries);
  // Ends the import (commits) and gives its report.
  ImportReport finish();
  const ImportReport& report() const;
  // Undoes what was sent instead of finishing (a transaction rolled back); true when
  // nothing of it stays.
  bool abandon();

 private:
  // Table `t` was not made ready: its rows are counted, not sent. False when they could not
  // be read.
  bool refuseTable(std::size_t t, ValueEntries& entries, const std::string& error);

  struct State;
  std::unique_ptr<State> state_;
};

// RunImport over the lists a harvest of a tree filled; with `numbering`, in the nested mode.
ImportReport RunTableLoop(const TableList& tables, const ColumnList& columns,
                          const ValueList& values, StatementSink& sink,
                          const ImportProgress& progress = {},
                          const std::atomic<bool>* cancel = nullptr,
                          const RecordNumbering* numbering = nullptr);

// Harvest and table loop: the whole import command. A tree that holds a load in the nested
// mode is imported in the nested mode.
ImportReport ImportTree(const NodeTree& tree, TableList& tables, ColumnList& columns,
                        ValueList& values, StatementSink& sink, const ImportProgress& progress = {},
                        const std::atomic<bool>* cancel = nullptr);

// The text of the insert statement a row stands for.
std::string InsertRowText(Dialect dialect, const InsertRow& row, bool unicode);

// The summary shown at the end of an import, in the user's language. `files`: what an import
// without a tree read, which a summary that found no table in them names; without them (the
// window's import from its tree) such a summary asks for a load first.
std::string FormatImportSummary(const ImportReport& report,
                                const std::vector<std::string>& files = {});

}  // namespace osmerin
