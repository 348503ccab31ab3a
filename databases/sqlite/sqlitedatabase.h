// SQLite: an embedded file, the whole import one transaction, ended at the first failure
// that leaves the file unable to go on (full, read-only, locked past Command Timeout, an I/O
// error) and rolled back whole; rows bound on the SQLite library handle behind Qt's driver,
// the file synced along the way by a thread of its own, and the import may begin while the
// files are still being read.
#pragma once

#include <atomic>
#include <mutex>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "database.h"
#include "importstate.h"
#include "qtconnection.h"

struct sqlite3;
struct sqlite3_stmt;

namespace osmerin {

class SqliteDatabase : public Database {
 public:
  explicit SqliteDatabase(ParsedConnection parsed);
  ~SqliteDatabase() override;

  Dialect dialect() const override { return Dialect::SQLite; }
  std::string description() const override { return conn_.description(); }
  bool isOpen() const override { return conn_.isOpen(); }
  int connectionAttempts() const override { return conn_.attempts(); }
  std::vector<std::string> localFiles() const override;
  // Opens the file read-only on a handle of its own: a file that is missing stays missing.
  TableNow describe(std::string_view table) override;

  void beginImport() override;
  ExecResult endImport() override;
  bool undoImport() override;  // rolls the whole import back
  bool beginsWhileReading() const override { return true; }
  bool retypesMadeTables() const override { return true; }
  // Rewrites the table's declaration in the schema and stores again, under their new
  // affinity, the values of columns that were text; refuses a column whose values another
  // affinity may have changed already.
  bool retype(const TargetTable& made, const TargetTable& wanted) override;
  ExecResult execute(const Statement& statement) override;
  ServerFacts serverFacts() override;
  bool bindsValues() const override { return true; }
  ExecResult insert(const InsertRow& row) override;
  ExecResult addMissingColumns(std::string_view table,
                               const std::vector<std::string_view>& columns) override;

  // How long a statement waits for another connection's lock, and whether to stop waiting;
  // SQLite's own busy handler cannot be stopped.
  struct BusyWait {
    int milliseconds = 0;  // 0: as long as it takes
    std::atomic<bool> stop{false};
  };

 protected:
  void interruptStatement() override;  // ends a wait for a lock, or sqlite3_interrupt

 private:
  // `reopened`: opened afresh because the file it held lost its name.
  bool ensureOpen(std::string& error, bool reopened = false);
  // A statement SQLite did not carry out: refused, or, when the database cannot go on, the
  // end of the import. `why`: our sentence around SQLite's words, when it has one.
  ExecResult failure(int code, std::string error, Reason why = {});
  void startTransaction(bool reopened = false);
  // When the import's transaction could not begin: what its statements meet instead.
  std::optional<ExecResult> notBegun();
  void finalizePrepared();
  sqlite3* sqliteHandle() const;
  void requestSync();
  // Closes the connection, and the descriptor of the file after it.
  void closeConnection();
  void removeMadeFile();

  QtConnection conn_;
  ImportState state_;
  bool madeFile_ = false;  // the connection made the file, and no import has committed into it
  // SQLite's code and words, when the import's transaction could not begin.
  std::optional<std::pair<int, std::string>> beginFailure_;
  sqlite3* handle_ = nullptr;            // while an import binds rows
  BusyWait busy_;
  std::mutex openMutex_;        // guards open_ against another thread's interrupt
  sqlite3* open_ = nullptr;     // the connection while it is open
  std::vector<sqlite3_stmt*> prepared_;  // by row shape, for one import
  std::vector<std::string> scratch_;     // values whose line breaks become CR LF
  std::string rowsTable_;                // the table the rows go into now
  std::size_t rowOfTable_ = 0;           // and the number of its row, from 1
  static constexpr std::size_t kRowsPerSync = 4096;
  class Syncer;
  std::unique_ptr<Syncer> syncer_;  // while an import writes a database file
  // The file as the syncer syncs it, open as long as the connection is: closing any
  // descriptor of a file drops every POSIX lock the process holds on it, SQLite's included,
  // and a reader would then take the import's live journal for a hot one and roll it back.
  int syncFd_ = -1;
  bool noSyncer_ = false;  // the database has no file of its own
  std::size_t rowsSinceSync_ = 0;
};

}  // namespace osmerin
