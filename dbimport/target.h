// The port between the import and a database: what the table loop tells a target (a table,
// its rows, begin, commit, roll back) and what the target answers. Typed, with no SQL: each
// database's backend writes its own statements behind it, and a target that writes none (a
// file of another kind, a recorder) fits it as well.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "codepage.h"
#include "reason.h"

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

// Why a connection could not be made, as a desktop user would tell it.
enum class ConnectFailure {
  None,
  InvalidSetting,   // the setting cannot be read
  DriverMissing,    // the database driver is not installed (`package` names it)
  HostUnreachable,  // nothing answers at that host and port, or the name is unknown
  LoginRefused,     // wrong user name or password
  DatabaseMissing,  // the server (or the folder of an SQLite file) has no such database
  TimedOut,         // no answer in time
  Other,
};

// What became of one thing the target was told (a drop, a create, a row), or of one
// statement behind it.
struct ExecResult {
  bool ok = true;
  // The database could not be reached at all (no connection, login refused): the import
  // stops instead of trying again for every statement (why: `connectFailure`).
  bool connectionFailed = false;
  // Of a batch: the server ended the batch before this statement, so it did not run and is
  // sent again.
  bool notRun = false;
  std::string error;  // the server's or driver's text; never holds a password
  // Our sentence around `error` (a failed connect, no answer within Command Timeout, a lost
  // connection), which words/ writes; empty when the database's words stand alone.
  Reason why;
  // The connection broke during this statement (closed, reset, or no answer in time): the
  // import ends here, sending nothing more and not connecting again.
  bool connectionLost = false;
  // The database cannot go on (its disk is full, say): the import ends here too, sending
  // nothing more; `error` holds the database's words.
  DatabaseFault fault = DatabaseFault::None;
  // Of a row: the target keeps it, and answers for it with flush(); with `chunkFull` that is
  // due now.
  bool pending = false;
  bool chunkFull = false;
  // The statement as the database got it (a drop's or create's always; a row's when it was
  // refused, met a lost connection or a fault), to name it with a failure.
  std::string statement;
  // Of a failed connection: why, as a kind, and the package that brings a driver that is
  // missing.
  ConnectFailure connectFailure = ConnectFailure::None;
  std::string driverPackage;
  // The statement was stopped by interrupt(): the user cancelled, and what it failed with is
  // no refusal, no lost connection and no fault of the database.
  bool interrupted = false;
};

// The kinds of column an import makes. By default long text for FAMILY and INQUIRY (compared
// exactly), short text otherwise; the other kinds come of the column policies (columnpolicy.h):
// `Text` as long as its longest value, and the types inferred from every value.
enum class ColumnType { Short, Long, Text, Integer, BigInteger, Decimal, Date, DateTime, Boolean };
ColumnType ColumnTypeOf(std::string_view columnName);

// How long a text is in each unit a database counts a column's length in.
struct TextLengths {
  std::size_t characters = 0;     // PostgreSQL, MariaDB, SQLite
  std::size_t utf16Units = 0;     // SQL Server's nvarchar
  std::size_t bytes = 0;          // in UTF-8 (MariaDB's text types hold bytes)
  std::size_t codePageBytes = 0;  // SQL Server's varchar, in the database's code page
};

struct TargetColumn {
  TargetColumn() = default;
  TargetColumn(std::string_view n, ColumnType t = ColumnType::Short) : name(n), type(t) {}
  std::string_view name;  // as it stands in the keys
  ColumnType type = ColumnType::Short;
  // Of a `Text` column: its longest value (each unit on its own, so the longest of each).
  TextLengths longest;
  // Of a `Decimal` column: its digits in all and after the point.
  std::uint16_t precision = 0, scale = 0;
  // Of a `DateTime` column: some value holds fractions of a second.
  bool fraction = false;
};

// A table the import makes: ZP_ and its name, its columns, then Talent_Id.
struct TargetTable {
  std::string_view name;  // without ZP_
  std::span<const TargetColumn> columns;
  // In the upsert mode, the columns that name a row (among `columns`): a create makes a
  // unique index of them, and rows whose key is there replace that row's values.
  std::span<const std::string_view> key;
};

// One value of a row: the label as the tree holds it, line breaks untouched.
struct RowValue {
  std::string_view text;
  bool null = false;
};

// One row of values.
struct InsertRow {
  std::string_view table;  // the table name, without ZP_
  // Rows of one import that go into the same table with the same columns in the same order
  // share a shape number (counted from 0), so that a target can prepare a statement once.
  std::uint32_t shape = 0;
  std::span<const std::string_view> columns;  // column names, in the row's order
  std::span<const RowValue> values;           // one per column
  // When this import made the table ready (created it, or in a mode that keeps a table,
  // added the columns it lacked): all the file's columns of it, and each value's place among
  // them. A column the row lacks is stored as NULL, so rows of different columns can go in one
  // bulk statement (no column the import creates has a default; one the user gave a default
  // to gets NULL too). Both empty for a table the import did not make ready.
  std::span<const std::string_view> tableColumns;
  std::span<const std::uint32_t> places;
  // In the upsert mode, the table's key (TargetTable::key): a row whose key is there replaces
  // that row's values in the table's columns (tableColumns, or the row's own), the others
  // stay as they are; the row names every key column with a value.
  std::span<const std::string_view> key;
  // With a key: no row of the table has this row's key yet, as far as the import knows (it
  // created the table, and sends no row whose key an earlier row had), so the row may go as
  // a plain insert. Should the table refuse it all the same (a row another session stored,
  // keys the database takes as equal that differ in their bytes), it goes as an upsert.
  bool keyNew = false;
};

// What a database says about the code page it keeps varchar and text values in.
struct CodePageAnswer {
  int codePage = kUtf8CodePage;
  bool asked = false;  // a query went to the database (and counts as a statement run)
  ExecResult result;   // when !result.ok the code page is unknown; result.error says why
};

// Where an import goes: a database's backend, a script, a recorder for the tests.
class ImportTarget {
 public:
  virtual ~ImportTarget() = default;

  // What the target can do.
  struct Capabilities {
    // The import may begin while its files are still being read: it is one transaction that
    // rollback() undoes whole, should a file turn out bad.
    bool beginsWhileReading = false;
    // The import may begin while its files are read though it is no such transaction (the
    // database commits at every drop and create): in the replace mode the first table's rows
    // go into a table of the target's own, which takes the table's place only once the files
    // have loaded (see stage()); until then the table that is there stays as it is.
    bool stagesWhileReading = false;
    // Every character is kept whatever the database's collation (SQLite's UTF-8, SQL
    // Server's Unicode Columns): no value is checked against a code page.
    bool keepsEveryCharacter = false;
    // Rows deleted from a table that is kept (the truncate mode) and columns added to it are
    // undone with the rest when the import stops part way: the whole import is one
    // transaction and its statements on tables take part in it (PostgreSQL, SQLite).
    bool undoesTableChanges = false;
    // How the database counts the length of a short column: a value longer than that is
    // refused with its row. None: it keeps any length (SQLite).
    enum class Length { None, Characters, Utf16Units, CodePageBytes };
    Length shortLength = Length::Characters;
    std::size_t shortLimit = 150;
    // A table this import created may be given other column types afterwards (retype()), its
    // rows holding then what they would hold had it been created so: an import under a column
    // policy that decides the types from every value may begin while its files are read.
    bool retypesMadeTables = false;
  };
  virtual Capabilities capabilities() const = 0;

  // Called before the first table of an import and after its last row (not at all for an
  // import that sends nothing), so that a target may wrap the import in a transaction. A
  // commit() whose result names a fault did not commit: rollback() is called next.
  virtual void begin() = 0;
  virtual ExecResult commit() = 0;
  // Called instead of commit() when an import stops (cancelled, a lost connection, a file
  // found bad): true when the target undid everything the import did, so the database is as
  // it was. Rows kept and not yet answered for are forgotten.
  virtual bool rollback() = 0;
  // Asked after a lost connection, or a failure of the whole database, when rollback()
  // answered false: the rows sent last that were not yet committed, which the database rolled
  // back with the connection or could not commit.
  struct LostRows {
    std::size_t rows = 0;
    std::string table;  // they all went into this table
    // The statement that met the loss would have committed them first (a MariaDB drop or
    // create): the server may have carried it out after all, so whether they stay is unknown.
    bool unsure = false;
  };
  virtual LostRows lostUncommittedRows() const = 0;

  // Asked once per import, before its first table, unless every character is kept: connects
  // when need be.
  virtual CodePageAnswer codePage() = 0;

  // Why the target would not keep the table's or a column's name as it is written (a cut
  // name could be another table's), or "" when it would; and the statement that creates the
  // table, to name it with that failure. Nothing is sent.
  struct TablePlan {
    std::string createStatement;
    std::string nameProblem;
    std::vector<std::string> columnTypes;  // each column's type as the create writes it
  };
  virtual TablePlan plan(const TargetTable& table) const = 0;
  // Drops the table, then creates it as told. A drop that fails is no failure when the create
  // after it succeeds (the table simply did not exist yet).
  virtual ExecResult drop(const TargetTable& table) = 0;
  virtual ExecResult create(const TargetTable& table) = 0;
  // In a mode that keeps a table that is there (after its create failed): adds the columns of
  // `table` that the table lacks, nullable and of the type a create gives them, and changes
  // nothing else of it. Ok when it lacked none.
  virtual ExecResult extend(const TargetTable& table) = 0;
  // Deletes every row of the table and keeps the table itself (its rights, indexes, views,
  // triggers).
  virtual ExecResult empty(const TargetTable& table) = 0;
  // In the upsert mode, of a table that was there: whether the database can tell a row of it
  // by `table.key` (a unique index or key of exactly those columns, where its upsert needs
  // one); not ok, with the database's words where it has some, when it cannot.
  virtual ExecResult checkKey(const TargetTable& table) = 0;
  // Of a table this import created as `made` and has sent rows to since: makes it what
  // create(wanted) and the same rows would have made it (the same columns, other types), the
  // table's declaration and each value's storage alike. False when it cannot be made exactly
  // that; what it did is then undone with the rest (rollback()). Nothing of it is counted.
  virtual bool retype(const TargetTable& made, const TargetTable& wanted) {
    static_cast<void>(made);
    static_cast<void>(wanted);
    return false;
  }

  // What a table of the name `table` (without ZP_) holds now, asked without changing anything
  // (not even making a database file), for a plan: whether it is there, its columns and its
  // rows.
  struct TableNow {
    bool asked = false;  // false: this target cannot tell without changing something
    bool exists = false;
    std::vector<std::string> columns;  // as the database names them, in their order
    std::uint64_t rows = 0;
    std::string error;  // the database's words, when asking failed
  };
  virtual TableNow describe(std::string_view table) {
    static_cast<void>(table);
    return {};
  }

  // One row: answered at once, or kept (`pending`) and answered for by flush(). The target
  // stores exactly the values given: line breaks as CR LF, NULL as NULL.
  virtual ExecResult row(const InsertRow& row) = 0;
  // How flush() treats the rows it keeps.
  enum class Flush {
    Send,  // every row kept goes now, and each is answered for
    Stop,  // the import stops here: rows not yet on their way need not go
  };
  // One answer per row kept, in order (fewer when the connection failed or broke, or the
  // database cannot go on: the last answer counted says so; rows after a fault that the
  // server stored anyway follow it). Rows are flushed before every table, and before the
  // import ends.
  virtual std::vector<ExecResult> flush(Flush how) = 0;

  // Of a target that stages while reading: from stage() on, the first table's drop waits, and
  // its create and its rows go to a table of the target's own. unstage(), once the files have
  // loaded and the table's rows are flushed, drops the table that is there and puts the staged
  // one in its place: true when that was done; false when it could not be (the staged table is
  // gone then, and nothing else was changed but, at most, the drop): the import then starts
  // afresh. Called where nothing was staged, it ends the staging. rollback() in between drops
  // the staged table and leaves the database as it was.
  virtual void stage() {}
  virtual bool unstage() { return false; }

  // Stops the statement under way, if one is (a drop waiting for another connection's lock,
  // say), by the database's own means; called from another thread, while the import's thread
  // waits in a call above. The call then answers `interrupted`. Nothing is undone here: the
  // import stops as at a cancel and rolls back.
  virtual void interrupt() {}
};

}  // namespace osmerin
