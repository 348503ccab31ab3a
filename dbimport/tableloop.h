// The import: harvest the tree, then for each table drop it, create it and insert its rows,
// through the target that stands for the database (target.h).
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
#include "columnpolicy.h"
#include "reason.h"
#include "importoptions.h"
#include "nodetree.h"
#include "target.h"
#include "workinglists.h"

namespace osmerin {

// Values the database's code page cannot hold, found before anything was sent: SQL Server
// would store their characters as "?" and report success.
struct CodePageProblem {
  int codePage = 0;            // 0 when the database did not say
  bool codePageKnown = false;  // whether the characters of that code page are known here
  std::string codePageError;   // why the database did not say: its words
  Reason codePageWhy;          // or our sentence around them (no answer in time, say)
  std::size_t values = 0;      // how many values do not fit
  // The first of them in the order the import sends them.
  std::string table, column, value;
  std::size_t row = 0;  // the row's number in its table, from 1
};

struct StatementFailure {
  std::string statement;  // the statement's text, cut short when long
  std::string error;      // the database's words
  Reason why;             // or the import's own reason, when it refused the statement itself
};

// A row the upsert mode left out for its key: its table, its number there (from 1) and, for a
// key met before, the key's values as shown.
struct KeyPlace {
  std::string table;
  std::size_t row = 0;
  std::string key;  // empty for a row without a key
};

// What the import did to one table before its rows, by mode.
enum class TableAction {
  Created,     // it was missing (or, in the replace mode, its drop failed) and was created
  Replaced,    // dropped and created anew
  AppendedTo,  // kept with its rows (the append mode)
  Emptied,     // kept, its rows deleted (the truncate mode)
  Upserted,    // kept, rows of keys it had replaced and the others inserted (the upsert mode)
  NotReady,    // neither could be done: none of its rows were sent
};
// In a mode, what was done to each table and how many rows of this import it holds.
struct TableModeOutcome {
  std::string table;  // without ZP_
  TableAction action = TableAction::Created;
  std::size_t rows = 0;  // rows of this import it holds
};

// Why a row reached no table: the database refused it, or its table could not be made anew
// (so that it was not sent).
enum class RowRefusal { Database, TableNotMade };

// A row that reached no table, as the files gave it: kept in the report when the import's
// options ask for them (ImportOptions::keepRefusedRows), for a list of them to be written.
struct RefusedRow {
  RowRefusal cause = RowRefusal::Database;
  std::string table;    // without ZP_
  std::size_t row = 0;  // its number among its table's rows, in the files' order, from 1
  // Its columns and values as sent (in the nested mode the number columns first); a NULL
  // value is empty and marked.
  std::vector<std::string> columns, values;
  std::vector<bool> nulls;
  std::string error;  // the database's words
  // When one of our sentences goes around them (no answer in time, say): what was said, in
  // parts (the drop's and the create's, for a table that was not made), each as a reason.
  std::vector<Reason> why;
};

// What became of one table.
struct TableOutcome {
  enum class Done {
    Untouched,  // the import ended before it, or the code page check sent nothing
    Created,    // dropped and made anew, and its rows sent
    NotMade,    // the database would not make it anew: none of its rows were sent
    NotSent,    // its name or a column's could not be sent as it is: nothing was
    Stopped,    // the import ended in it
    Skipped,    // not chosen (ImportOptions::tables): nothing of it was sent
  };
  std::string table;  // without ZP_
  Done done = Done::Untouched;
  std::size_t rowsInserted = 0;  // the rows the database took (before any undoing)
  std::size_t rowsRefused = 0;   // the rows it refused, or that were not sent for a NotMade
  bool replaced = false;  // a table of its name was there, and its drop took it away
  // In a mode that keeps tables, what was done to it before its rows went in.
  TableAction action = TableAction::Created;
};

// What an import did, for the summary the user sees.
struct ImportReport {
  ImportMode mode = ImportMode::Replace;
  // Each table the import reached, in order.
  std::vector<TableModeOutcome> outcomes;
  // A table was emptied or given columns where the database commits such changes as they
  // happen, so that they stay should the import stop part way (MariaDB, SQL Server).
  bool tableChangesCommitted = false;
  // The upsert mode: rows with no value in a key column, and rows whose key an earlier row of
  // the file had, which were not sent; the first few of each as "ZP_T row N" (with the key).
  std::size_t keylessRows = 0, repeatedKeyRows = 0;
  std::vector<KeyPlace> keylessPlaces, repeatedKeyPlaces;
  std::size_t tables = 0;  // table names harvested
  std::size_t tablesCreated = 0;
  std::size_t rowsInserted = 0;
  std::size_t statementsRun = 0;
  std::size_t statementsFailed = 0;
  std::vector<StatementFailure> failures;  // the first few
  bool connectionFailed = false;
  std::string connectionError;  // also the error that met a lost connection: the words
  Reason connectionWhy;  // our sentence around them, when there is one (a failed connect, ...)
  ConnectFailure connectFailure = ConnectFailure::None;  // why it could not connect
  std::string driverPackage;  // the package that brings a driver that is missing
  // The connection broke in the middle: in table `stoppedTable`, after `stoppedTableRows`
  // of its rows; the `tablesUntouched` tables after it got nothing.
  bool connectionLost = false;
  std::string lostStatement;  // the statement that met it, cut short when long
  // The statement that met the loss or the fault was the code page query, which has no text
  // of its own (lostStatement and faultStatement are then empty).
  bool atCodePageQuery = false;
  // The database could not go on (ExecResult::fault): the import ended at `faultStatement`
  // (cut short when long; "commit" when the commit failed), which met `faultError`, the
  // database's words; where it stopped and what stays as at a lost connection.
  DatabaseFault fault = DatabaseFault::None;
  std::string faultError, faultStatement;
  Reason faultWhy;  // our sentence around `faultError`, when there is one
  // Cancelled by the user before the statement that would have come next.
  bool cancelled = false;
  // The value entries could not be read (the temporary file of rows failed): the import
  // stopped there, as a cancel stops it, and this says why.
  Reason readError;
  bool undone = false;       // the stopped import's changes were all rolled back
  std::string stoppedTable;  // empty when it stopped before or after every table
  std::size_t stoppedTableRows = 0;
  std::size_t tablesUntouched = 0;
  // Tables the import was told not to write (ImportOptions::tables), in order.
  std::vector<std::string> tablesSkipped;
  // The rows the lost connection took with it, or may have, or that the database that could
  // not go on did not commit; the rows before them stay.
  ImportTarget::LostRows rowsUndone;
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
    std::vector<Reason> why;  // as RefusedRow::why

  };
  std::vector<RefusedTable> tablesRefused;
  std::size_t tablesRefusedCount = 0;
  std::size_t rowsRefused = 0;  // the rows of all of them
  // The rows the database refused one by one (each also a failed statement).
  std::size_t rowsRejected = 0;
  // Per table in the list's order, what became of it.
  std::vector<TableOutcome> tableOutcomes;
  // Every row refused or not sent, with its cause (only when the options ask for them).
  std::vector<RefusedRow> refusedRows;
  // The rows that stay in the database: none when the import was undone, and not those the
  // lost connection or the failing database took with it.
  std::size_t rowsKept() const {
    if (undone) return 0;
    return rowsInserted > rowsUndone.rows ? rowsInserted - rowsUndone.rows : 0;
  }
  // Whether the database holds anything this import did (a table made, a row kept).
  bool changedDatabase() const { return !undone && (tablesCreated > 0 || rowsKept() > 0); }
  // Rows the database refused that hold a value longer than its column (a varchar(150) of
  // the default columns): how many, the longest such value (its length in the unit the
  // database counts) and its column key (PARENT||ELEMENT).
  std::size_t rowsTooLong = 0;
  std::size_t longestValue = 0;
  bool longestInBytes = false;  // counted in bytes of the code page (SQL Server varchar)
  std::string longestColumn;
  // Under the typed column policy: each table created and the type each of its columns got.
  struct TableTypes {
    std::string table;  // without ZP_
    std::vector<std::pair<std::string, std::string>> columns;  // name, type as created
  };
  std::vector<TableTypes> columnTypes;
  // Why the import stopped before its end, the first of the causes that hold (a lost
  // connection met while cancelling is both, and says both); None when it ran to its end.
  enum class Stop { None, ConnectionFailed, ConnectionLost, DatabaseFault, ReadFailed, Cancelled };
  Stop stop() const {
    if (connectionFailed) return Stop::ConnectionFailed;
    if (connectionLost) return Stop::ConnectionLost;
    if (fault != DatabaseFault::None) return Stop::DatabaseFault;
    if (!readError.empty()) return Stop::ReadFailed;
    if (cancelled) return Stop::Cancelled;
    return Stop::None;
  }
  bool ok() const {
    return stop() == Stop::None && statementsFailed == 0 && codePage.values == 0 &&
           tablesRefusedCount == 0;
  }
};

inline constexpr std::size_t kFailuresKept = 5;

// How far an import is: its value entries handed on, of all it has (the one measure known
// before it begins), and the rows done so far (sent, refused, or counted as not sent), which
// is what its user counts by.
struct ImportStep {
  std::uint64_t values = 0, totalValues = 0;
  std::uint64_t rows = 0;
};
using ImportProgress = std::function<void(const ImportStep& step)>;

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
  virtual Reason visit(std::size_t t, EntryVisitor& visitor) = 0;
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
                       ImportTarget& target, const ImportProgress& progress = {},
                       const std::atomic<bool>* cancel = nullptr,
                       const ParentTables* parents = nullptr, const ImportOptions& options = {});

// RunImport a step at a time, for an import that may begin while its lists can still change:
// useLists(), check(), table() for each table in order while it answers true, finish().
class TableLoop {
 public:
  // `options`: what the import was asked, as the shell made it.
  TableLoop(ImportTarget& target, const std::atomic<bool>* cancel = nullptr,
            const ImportOptions& options = {});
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
  // Sends the rows the target still keeps, as before the next table; false when the import
  // ends here.
  bool sendKept();
  // table() for an import whose column policy decides the types from every value, while not
  // every value is known yet (its files are still read): table `t` is created with the
  // default types, or with the policy's by the values known so far (`soFar`, one per column
  // in list order, which then come again among its rows), and its values are gathered as its
  // rows go. settleProvisional() then,
  // before any other table, asks the target to give it the policy's types (retype()); false
  // when the target could not, or the table met anything whose report would name its
  // statements with the default types: the import must then be abandoned.
  bool tableProvisionally(std::size_t t, ValueEntries& entries,
                          std::vector<ColumnValues> soFar = {});
  bool settleProvisional();
  // Ends the import (commits) and gives its report.
  ImportReport finish();
  const ImportReport& report() const;
  // Undoes what was sent instead of finishing (a transaction rolled back); true when
  // nothing of it stays.
  bool abandon();

 private:
  // Table `t` was not made ready: its rows are counted, not sent. False when they could not
  // be read.
  bool refuseTable(std::size_t t, ValueEntries& entries, const std::string& error,
                   const std::vector<Reason>& why);

  struct State;
  std::unique_ptr<State> state_;
};

// RunImport over the lists a harvest of a tree filled; with `numbering`, in the nested mode.
ImportReport RunTableLoop(const TableList& tables, const ColumnList& columns,
                          const ValueList& values, ImportTarget& target,
                          const ImportProgress& progress = {},
                          const std::atomic<bool>* cancel = nullptr,
                          const RecordNumbering* numbering = nullptr,
                          const ImportOptions& options = {});

// Harvest and table loop: the whole import command. A tree that holds a load in the nested
// mode is imported in the nested mode.
ImportReport ImportTree(const NodeTree& tree, TableList& tables, ColumnList& columns,
                        ValueList& values, ImportTarget& target, const ImportProgress& progress = {},
                        const std::atomic<bool>* cancel = nullptr,
                        const ImportOptions& options = {});

}  // namespace osmerin
