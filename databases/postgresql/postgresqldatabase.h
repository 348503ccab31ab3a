// PostgreSQL through Qt's driver and, for rows, libpq on the same connection: the whole
// import one transaction with a savepoint around each statement, so that a refused one takes
// nothing else with it, and rolled back whole once the database cannot go on (a full disk,
// say); a watchdog bounds every wait by Command Timeout. Rows go in chunks
// through COPY (rowchunk.h), an upsert's into a table that was there through a temporary table
// and one insert ... on conflict, each chunk under a savepoint of its own: a chunk the server
// refuses is undone and sent again a row at a time, each row under its own savepoint.
#pragma once

#include <span>

#include <memory>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

#include "database.h"
#include "importstate.h"
#include "qtconnection.h"
#include "rowchunk.h"
#include "watchdog.h"

struct pg_conn;
struct pg_cancel;

namespace osmerin {

class PostgresqlDatabase : public Database {
 public:
  // The statements each session begins with, before the import's own.
  static std::span<const char* const> sessionStatements();
  explicit PostgresqlDatabase(ParsedConnection parsed);
  ~PostgresqlDatabase() override;

  Dialect dialect() const override { return Dialect::PostgreSQL; }
  std::string description() const override { return conn_.description(); }
  // On a connection of its own, in a read-only transaction (postgresqldescribe.cpp).
  TableNow describe(std::string_view table) override;
  bool isOpen() const override { return conn_.isOpen(); }
  int connectionAttempts() const override { return conn_.attempts(); }

  void beginImport() override;
  ExecResult endImport() override;
  bool undoImport() override;  // rolls the whole import back, a lost connection's too
  // One transaction, undone whole: the first table's rows go while the files are read.
  bool beginsWhileReading() const override { return true; }
  ExecResult execute(const Statement& statement) override;
  ServerFacts serverFacts() override;
  bool bindsValues() const override { return true; }
  ExecResult insert(const InsertRow& row) override;
  bool takesRowChunks() const override { return true; }
  ExecResult queueRow(const InsertRow& row) override;
  std::vector<ExecResult> flushRows() override;

 protected:
  void interruptStatement() override;  // PostgreSQL's cancel request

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
  ExecResult lost(Reason why, bool timedOut);  // with our sentence (a closed connection, ...)
  // A statement the server did not carry out: refused, or, when its SQLSTATE says the
  // database cannot go on, the end of the import.
  ExecResult failure(const std::string& state, Statement::Kind kind, std::string error) const;
  // The lock of `table` for the rest of the import's transaction: false when another import
  // holds it (`holder`: its server process), or the query failed (`error`).
  bool holdTable(const std::string& table, std::string& holder, std::string& error);
  bool broken() const;
  bool runChunkCommand(const char* sql);
  void startCopy();
  void sendCopyData();
  void endCopy();
  // The rows from `from` to `to` of a refused chunk, sent again: in parts by COPY, halved
  // while refused (resend), or one at a time (resendRows); their results added to `results`.
  // False once the import cannot go on.
  // `line`: the line (from 1) the server refused, when it said.
  bool resend(std::size_t from, std::size_t to, std::vector<ExecResult>& results,
              std::size_t line = 0);
  bool resendRows(std::size_t from, std::size_t to, std::vector<ExecResult>& results);
  // Whether the row a refusal names is taken as the one refused: until one is not.
  bool followsErrorRows_ = true;
  void dropChunk();

  // The chunk under way: its rows, and while `copying` a COPY into their table open on the
  // connection.
  RowChunk rows_;
  struct Chunk {
    bool started = false;  // its savepoint is set
    bool copying = false;
    std::size_t sent = 0;  // bytes of its lines given to libpq
    bool refused = false;  // a COPY of it was refused: its rows go again one at a time
    bool broke = false;    // the connection broke under it
    bool timedOut = false;  // then the import closed it: that is what it met
    std::string error;
    std::string state;  // the SQLSTATE of `error`, when the server gave one
    std::size_t line = 0;  // the line of the COPY the server refused, when it said (from 1)
  } chunk_;

  QtConnection conn_;
  ImportState state_;
  pg_conn* pgConn_ = nullptr;         // the connection while it is open
  pg_conn* pg_ = nullptr;             // while an import binds rows
  std::vector<bool> pgPrepared_;      // by row shape: prepared on the server
  std::vector<std::string> scratch_;  // values whose line breaks become CR LF
  std::unique_ptr<Watchdog> watchdog_;
  // What a cancel request needs, made when the connection opens; another thread sends it.
  void keepCancel(pg_conn* conn);
  std::mutex cancelMutex_;
  pg_cancel* cancel_ = nullptr;
  // The request connects to the server: on a thread of its own, so that the caller (the
  // window's) does not wait for it.
  std::mutex cancellerMutex_;
  std::thread canceller_;
};

}  // namespace osmerin
