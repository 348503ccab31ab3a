// PostgreSQL through Qt's driver and, for rows, libpq on the same connection: the whole
// import one transaction with a savepoint around each statement and row, so that a refused
// one takes nothing else with it; a watchdog bounds every wait by Command Timeout.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "database.h"
#include "qtconnection.h"
#include "watchdog.h"

struct pg_conn;

namespace osmerin {

class PostgresqlDatabase : public Database {
 public:
  explicit PostgresqlDatabase(ParsedConnection parsed);
  ~PostgresqlDatabase() override;

  Dialect dialect() const override { return Dialect::PostgreSQL; }
  std::string description() const override { return conn_.description(); }
  bool isOpen() const override { return conn_.isOpen(); }
  int connectionAttempts() const override { return conn_.attempts(); }

  void beginImport() override;
  ExecResult endImport() override;
  bool undoImport() override;  // rolls the whole import back, a lost connection's too
  ExecResult execute(const Statement& statement) override;
  bool bindsValues() const override { return true; }
  ExecResult insert(const InsertRow& row) override;

 private:
  // Brackets one call that waits for the server: the wait ends at Command Timeout.
  void armWatchdog();
  bool disarmWatchdog();  // true when the time ran out and the connection was shut down
  bool waited(const std::function<void()>& call);  // the call between the two
  bool ensureOpen(std::string& error);
  void startTransaction();
  void finalizePrepared();
  // A call whose connection broke (the server gone, the session killed, no answer in time):
  // the import ends here.
  ExecResult lost(std::string error, bool timedOut);
  bool broken() const;

  QtConnection conn_;
  bool inImport_ = false;
  bool inTransaction_ = false;
  bool lost_ = false;                 // the connection broke; nothing more goes to it
  pg_conn* pgConn_ = nullptr;         // the connection while it is open
  pg_conn* pg_ = nullptr;             // while an import binds rows
  std::vector<bool> pgPrepared_;      // by row shape: prepared on the server
  std::vector<std::string> scratch_;  // values whose line breaks become CR LF
  std::unique_ptr<Watchdog> watchdog_;
};

}  // namespace osmerin
