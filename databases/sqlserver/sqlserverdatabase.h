// SQL Server over ODBC (unixODBC and FreeTDS): inserts as statements, consecutive ones sent
// as one batch whose answers are read statement by statement through the driver's own entry
// points. Command Timeout is FreeTDS's own Timeout key, at which the driver sends the server
// a cancel; a watchdog gives up on the connection when the cancel is not answered at once.
// No transaction: what was done stays, also when the database cannot go on (its log full).
#pragma once

#include <functional>
#include <mutex>

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "database.h"
#include "qtconnection.h"
#include "watchdog.h"

namespace osmerin {

class SqlServerDatabase : public Database {
 public:
  explicit SqlServerDatabase(ParsedConnection parsed);

  Dialect dialect() const override { return Dialect::SqlServer; }
  std::string description() const override { return conn_.description(); }
  // On a connection of its own, by queries alone.
  TableNow describe(std::string_view table) override;
  bool isOpen() const override { return conn_.isOpen(); }
  int connectionAttempts() const override { return conn_.attempts(); }

  ExecResult execute(const Statement& statement) override;
  ServerFacts serverFacts() override;
  // Consecutive inserts go as one batch unless the setting says Batch Inserts=False.
  std::size_t batchLimit() const override;
  std::vector<ExecResult> executeBatch(std::string_view joined,
                                       std::span<const std::size_t> ends) override;
  bool unicodeColumns() const override { return conn_.target().unicodeColumns; }
  CodePageAnswer codePage() override;

 protected:
  // The driver's SQLCancel on the statement under way: SQL Server's attention.
  void interruptStatement() override;

 private:
  bool ensureOpen(std::string& error);
  bool resolveDriverCalls(void* dbc);
  // Runs `call`, which waits for the server; true when Command Timeout ran out under it and
  // the connection was shut down.
  // `statement` gives the ODBC statement the call runs, for a cancel where the socket cannot
  // be had (Windows).
  // `interruptible`: interrupt() may cancel it. Never a row's: the server commits each as it
  // goes, and one answered just before the attention would be stored yet not counted.
  bool waited(const std::function<void()>& call, const std::function<void*()>& statement = {},
              bool interruptible = false);
  ExecResult lost(std::string error, bool timedOut);

  QtConnection conn_;
  std::mutex runningMutex_;
  std::function<void*()> running_;  // the statement under way, while waited() waits
  int socket_ = -1;  // the connection's socket, when it was found
  Watchdog watchdog_;
  bool driverCallsTried_ = false;
  bool batchesFailed_ = false;   // a batch's answers did not match its statements
  void* moreResults_ = nullptr;  // the ODBC driver's SQLMoreResults and SQLGetDiagRecW
  void* diagRec_ = nullptr;
};

}  // namespace osmerin
