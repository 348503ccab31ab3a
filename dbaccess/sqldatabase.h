// The database behind the import: one Qt SQL connection, opened by the first statement and
// kept for the life of the object; every statement executed as plain text and its result
// checked. SQL Server is reached through ODBC (unixODBC and FreeTDS); SQLite is embedded;
// PostgreSQL and MariaDB through Qt's own drivers for them.
#pragma once

#include <QString>
#include <chrono>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "connectionstring.h"
#include "tableloop.h"

struct sqlite3;
struct sqlite3_stmt;
struct pg_conn;
struct st_mysql;
struct st_mysql_stmt;

namespace osmerin {

class SqlDatabase : public StatementSink {
 public:
  // `password` stands in when the setting names none (OSMERIN_PASSWORD, say).
  explicit SqlDatabase(std::string connectionString,
                       std::optional<std::string> password = std::nullopt);
  ~SqlDatabase() override;
  SqlDatabase(const SqlDatabase&) = delete;
  SqlDatabase& operator=(const SqlDatabase&) = delete;

  Dialect dialect() const override;
  void beginImport() override;
  ExecResult endImport() override;
  // SQLite and PostgreSQL roll the import back. MariaDB has committed each table at its
  // drop and create, so a cancel commits the rows since as well: what was done before it
  // stays, as on SQL Server.
  bool undoImport() override;
  LostRows lostUncommittedRows() const override;
  ExecResult execute(const Statement& statement) override;
  // SQLite, PostgreSQL and MariaDB take rows as data: one prepared insert per row shape,
  // values bound to it on the connection's own library handle.
  bool bindsValues() const override;
  ExecResult insert(const InsertRow& row) override;
  // SQL Server takes consecutive inserts as one batch unless the setting says
  // Batch Inserts=False.
  std::size_t batchLimit() const override;
  std::vector<ExecResult> executeBatch(std::string_view joined,
                                       std::span<const std::size_t> ends) override;
  // SQL Server only: SQLite stores every text as UTF-8.
  bool unicodeColumns() const override;
  CodePageAnswer codePage() override;

  bool isOpen() const;
  int connectionAttempts() const { return attempts_; }
  // Where it connects, without secrets.
  std::string description() const;

 private:
  class Watchdog;
  // Brackets one call that waits for a PostgreSQL server: the wait ends at Command Timeout.
  void armWatchdog();
  bool disarmWatchdog();  // true when the time ran out and the connection was shut down
  // A failed call's outcome: a lost connection (the server gone, the session killed, no
  // answer in time) ends the import and closes the connection; anything else is a refusal.
  ExecResult failure(std::string error, bool timedOut, bool lost);
  bool mariaLost(unsigned code) const;
  bool waitedOut(std::chrono::steady_clock::time_point began) const;
  bool ensureOpen(std::string& error);
  std::string scrub(std::string message) const;
  bool runPlain(const char* sql, std::string* error = nullptr);
  void startTransaction();
  ExecResult insertSqlite(const InsertRow& row);
  ExecResult insertPostgres(const InsertRow& row);
  ExecResult insertMaria(const InsertRow& row);

  ParsedConnection parsed_;
  QString name_;  // the Qt connection name, unique per object
  bool added_ = false;
  bool inImport_ = false;
  bool inTransaction_ = false;
  int attempts_ = 0;
  void finalizePrepared();
  bool resolveDriverCalls(void* dbc);
  bool driverCallsTried_ = false;
  bool batchesFailed_ = false;   // a batch's answers did not match its statements
  void* moreResults_ = nullptr;  // the ODBC driver's SQLMoreResults and SQLGetDiagRecW
  void* diagRec_ = nullptr;
  sqlite3* handle_ = nullptr;            // while an import binds rows
  std::vector<sqlite3_stmt*> prepared_;  // by row shape, for one import
  void requestSync();
  static constexpr std::size_t kRowsPerSync = 4096;
  class Syncer;
  std::unique_ptr<Syncer> syncer_;  // while an import writes a database file
  bool noSyncer_ = false;           // the database has no file of its own
  std::size_t rowsSinceSync_ = 0;
  sqlite3* sqliteHandle() const;
  pg_conn* pg_ = nullptr;                      // while an import binds rows
  std::vector<bool> pgPrepared_;               // by row shape: prepared on the server
  std::vector<std::string> scratch_;           // values whose line breaks become CR LF
  st_mysql* maria_ = nullptr;                  // while an import binds rows
  std::vector<st_mysql_stmt*> mariaPrepared_;  // by row shape

  pg_conn* pgConn_ = nullptr;  // the PostgreSQL connection while it is open
  std::unique_ptr<Watchdog> watchdog_;
  bool lost_ = false;  // the connection broke; nothing more goes to it
  // MariaDB: rows inserted since the last drop or create committed by itself, and their
  // table; once the connection broke, those it took with it.
  std::size_t uncommitted_ = 0;
  std::string uncommittedTable_;
  bool committing_ = false;  // the statement under way commits them first
  LostRows lostRows_;
};

// The FreeTDS ODBC driver as the driver manager knows it: its library path when installed
// where Debian puts it, else the registered name "FreeTDS".
std::string FreeTdsDriver();

}  // namespace osmerin
