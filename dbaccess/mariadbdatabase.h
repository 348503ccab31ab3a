// MariaDB (and MySQL) through Qt's driver and, for rows, the client library's own prepared
// statements on the same connection. The server commits by itself at every drop and create,
// so autocommit is off instead of one transaction: what was done before a cancel or a lost
// connection stays, but for the rows since the last drop or create that a lost connection
// takes with it. The client library bounds each read and write by Command Timeout.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "database.h"
#include "qtconnection.h"

struct st_mysql;
struct st_mysql_stmt;

namespace osmerin {

class MariadbDatabase : public Database {
 public:
  explicit MariadbDatabase(ParsedConnection parsed);
  ~MariadbDatabase() override;

  Dialect dialect() const override { return Dialect::MariaDB; }
  std::string description() const override { return conn_.description(); }
  bool isOpen() const override { return conn_.isOpen(); }
  int connectionAttempts() const override { return conn_.attempts(); }

  void beginImport() override;
  ExecResult endImport() override;
  // Commits the rows since the last drop or create as well: what was done before the
  // cancel stays, as on SQL Server.
  bool undoImport() override;
  LostRows lostUncommittedRows() const override { return lostRows_; }
  ExecResult execute(const Statement& statement) override;
  ServerFacts serverFacts() override;
  bool bindsValues() const override { return true; }
  ExecResult insert(const InsertRow& row) override;

 private:
  bool ensureOpen(std::string& error);
  void startTransaction();
  void finalizePrepared();
  // A call whose connection broke: the import ends here.
  ExecResult lost(std::string error, bool timedOut);
  static bool isLost(unsigned code);
  bool waitedOut(std::chrono::steady_clock::time_point began) const;

  QtConnection conn_;
  bool inImport_ = false;
  bool inTransaction_ = false;
  st_mysql* maria_ = nullptr;                  // while an import binds rows
  std::vector<st_mysql_stmt*> mariaPrepared_;  // by row shape
  std::vector<std::string> scratch_;           // values whose line breaks become CR LF
  // Rows inserted since the last drop or create committed by itself, and their table; once
  // the connection broke, those it took with it.
  std::size_t uncommitted_ = 0;
  std::string uncommittedTable_;
  bool committing_ = false;  // the statement under way commits them first
  LostRows lostRows_;
};

}  // namespace osmerin
