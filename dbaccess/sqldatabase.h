// The database behind the import: one Qt SQL connection, opened by the first statement and
// kept for the life of the object; every statement executed as plain text and its result
// checked. SQL Server is reached through ODBC (unixODBC and FreeTDS); SQLite is embedded;
// PostgreSQL and MariaDB through Qt's own drivers for them.
#pragma once

#include <QString>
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
class QSqlQuery;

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
  bool undoImport() override;
  ExecResult execute(const Statement& statement) override;
  // SQLite, PostgreSQL and MariaDB take rows as data: one prepared insert per row shape,
  // values bound to it (SQLite and PostgreSQL on the connection's own library handle).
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
  sqlite3* sqliteHandle() const;
  pg_conn* pg_ = nullptr;                                  // while an import binds rows
  std::vector<bool> pgPrepared_;                           // by row shape: prepared on the server
  std::vector<std::string> scratch_;                       // values whose line breaks become CR LF
  std::vector<std::unique_ptr<QSqlQuery>> mariaPrepared_;  // by row shape
};

// The FreeTDS ODBC driver as the driver manager knows it: its library path when installed
// where Debian puts it, else the registered name "FreeTDS".
std::string FreeTdsDriver();

}  // namespace osmerin
