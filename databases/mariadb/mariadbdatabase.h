// MariaDB (and MySQL) through Qt's driver and, for rows, the client library's own prepared
// statements on the same connection. The server commits by itself at every drop and create,
// so autocommit is off instead of one transaction: what was done before a cancel or a lost
// connection stays, but for the rows since the last drop or create that a lost connection
// takes with it. The client library bounds each read and write by Command Timeout. Rows of
// a table the import created go in chunks (rowchunk.h), each chunk under a savepoint and sent
// on a thread of its own while the next rows are read: to a MariaDB server as arrays bound to
// one prepared insert of all the table's columns, a few hundred rows an execution (the
// server's bulk operations, which it stores about twice as fast as LOAD DATA); to a server
// without them (MySQL) through LOAD DATA LOCAL INFILE, fed from memory. A chunk the server
// refuses, or stores with a warning (LOAD DATA from the client turns strict mode's refusals
// into warnings and cuts the value), is undone and sent again a row at a time. Each table an
// import drops and creates is its own, by a named lock of the session, until the import ends.
#pragma once

#include <span>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "database.h"
#include "importstate.h"
#include "qtconnection.h"
#include "rowchunk.h"

struct st_mysql;
struct st_mysql_stmt;

namespace osmerin {

class MariadbDatabase : public Database {
 public:
  // The statements each session begins with, before the import's own.
  static std::span<const char* const> sessionStatements();
  explicit MariadbDatabase(ParsedConnection parsed);
  ~MariadbDatabase() override;

  Dialect dialect() const override { return Dialect::MariaDB; }
  std::string description() const override { return conn_.description(); }
  // On a connection of its own, in a read-only transaction (mariadbdescribe.cpp).
  TableNow describe(std::string_view table) override;
  bool isOpen() const override { return conn_.isOpen(); }
  int connectionAttempts() const override { return conn_.attempts(); }

  void beginImport() override;
  ExecResult endImport() override;
  // Commits the rows since the last drop or create as well: what was done before the
  // cancel, or before a failure of the whole database (a full table, say), stays, as on SQL
  // Server.
  bool undoImport() override;
  LostRows lostUncommittedRows() const override;
  // The first table of an import in the replace mode goes into a staging table of its own
  // while the files are read (see ImportTarget::stage()): the server commits at every drop and
  // create, so the table that is there is dropped only once the files have loaded.
  bool stagesWhileReading() const override { return true; }
  void stage() override;
  bool unstage() override;
  ExecResult execute(const Statement& statement) override;
  ServerFacts serverFacts() override;
  bool bindsValues() const override { return true; }
  ExecResult insert(const InsertRow& row) override;
  ExecResult checkKey(const TargetTable& table) override;
  bool takesRowChunks() const override { return true; }
  ExecResult queueRow(const InsertRow& row) override;
  std::vector<ExecResult> flushRows() override;

 protected:
  // KILL QUERY on a connection of its own, made on a thread of its own so that the caller
  // (the window's) does not wait for it.
  void interruptStatement() override;

 public:
  // Chunks go through LOAD DATA LOCAL INFILE, the path of a server without bulk operations
  // (MySQL), even where the server takes arrays: for the tests, which have no such server.
  static void UseLoadDataForTests(bool on);

 private:
  // The LOAD DATA of the chunk under way, on its own thread: the client library asks for the
  // chunk's lines through the local-infile callbacks, and waits for more while the import
  // reads them.
  struct Load {
    std::thread thread;
    std::mutex mutex;
    std::condition_variable wake;
    const std::string* lines = nullptr;  // the chunk's, growing under `mutex`
    std::size_t sent = 0;     // bytes of them given to the client library
    bool ended = false;       // no more rows come
    bool abandoned = false;   // and the rows given are not to stay
    bool waiting = false;     // the thread waits for lines
    bool done = false;        // the statement has its answer
    bool failed = false;      // the statement failed: `code`, `error`
    unsigned code = 0;
    std::string error;
    // What the client library was told when it asked for the rows, when it was that: the
    // kind, beside `error`, which holds the library's code.
    Why told = Why::None;
    unsigned warnings = 0;
    std::uint64_t stored = 0;  // rows the server stored
    // When the client library last got lines (or the end) to send, and when the statement
    // ended: a broken connection after Command Timeout without progress is a time-out.
    std::chrono::steady_clock::time_point progress, finished;
  };
  // The arrays of the chunk under way, on their own thread: parts of it as they are handed
  // over, each in one execution, until one fails.
  struct Arrays {
    struct Part {
      unsigned int rows = 0;
      // Column after column: each value's bytes (where the chunk holds them), its length and
      // whether it is NULL.
      std::vector<const char*> data;
      std::vector<unsigned long> lengths;
      std::vector<char> nulls;
    };
    std::thread thread;
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Part> parts;
    bool ended = false;   // no more parts come
    bool done = false;    // every part is sent, or one failed
    bool failed = false;  // `code`, `error`; `timedOut` when it waited out Command Timeout
    bool timedOut = false;
    unsigned code = 0;
    std::string error;
    unsigned warnings = 0;
    std::uint64_t stored = 0;  // rows the server stored
  };
  static void sendArrays(Arrays& arrays, st_mysql* maria, st_mysql_stmt* insert,
                         std::size_t columns, std::chrono::seconds limit);
  void startArrays();
  void addArrayRow(const InsertRow& row);  // to the chunk, starting its arrays with its first
  void handArrays();                       // the rows not handed yet, as one part
  void finishArrays(bool abandon);
  static int infileInit(void** load, const char* name, void* self);
  static int infileRead(void* load, char* buffer, unsigned int length);
  static void infileEnd(void* load);
  static int infileError(void* load, char* buffer, unsigned int length);
  bool rowHandle();
  // A statement the server did not carry out: lost, refused, or, when the database cannot go
  // on, the end of the import.
  ExecResult failure(unsigned code, std::string error, Statement::Kind kind,
                     std::chrono::steady_clock::time_point began);
  ExecResult failure(unsigned code, Reason said, Statement::Kind kind,
                     std::chrono::steady_clock::time_point began);
  unsigned commitCode() const;  // the error number of the COMMIT that just failed
  // Runs a statement of the chunk's own on the row handle; on a failure its result.
  bool chunkCommand(const char* sql, ExecResult& failed);
  void startLoad();
  // Ends the feed and waits for the statement's answer, at most Command Timeout; false when
  // the time ran out and the connection was shut down.
  bool finishLoad(bool abandon);
  void dropChunk();
  // The rows from `from` to `to` of a refused chunk, sent again: as arrays in parts, halved
  // while refused (resend; `line`, from 1, the row the server said it refused), or one at a
  // time (resendRows); their results added to `results`. False once the import cannot go on.
  bool resend(std::size_t from, std::size_t to, std::vector<ExecResult>& results,
              std::size_t line = 0);
  bool resendRows(std::size_t from, std::size_t to, std::vector<ExecResult>& results);
  // Whether the row a refusal names is taken as the one refused: until one is not.
  bool followsErrorRows_ = true;
  static std::size_t rowOf(const std::string& error);
  static bool refusesStatementOnly(unsigned code);

  // Before a drop or create of an import: takes the server's named lock of the table for
  // the rest of the import, so that two imports never write one table; when another import
  // holds it, its refusal, and the table's create is refused the same way.
  ExecResult holdTable(const std::string& table);
  void releaseTables();  // the locks of the import that ended
  // A row the server would not take in one request (bigger than its max_allowed_packet): it
  // would end the session, and the import with it. True with `refused` its refusal.
  bool beyondPacket(const InsertRow& row, ExecResult& refused);

  // The staging of the first table: its drop answered by whether there is a table to drop,
  // its create made under the staging table's name; the staging table dropped.
  ExecResult stageDrop(const Statement& statement);
  ExecResult stageCreate(const Statement& statement);
  void dropStaging();
  // A row of the staged table as it goes to the staging table (`scratch` holds it), and a
  // result that names the staging table as it would have named the staged one.
  const InsertRow& toStaging(const InsertRow& row, InsertRow& scratch) const;
  ExecResult& fromStaging(ExecResult& r) const;
  ExecResult queueStagedRow(const InsertRow& row);
  ExecResult insertRow(const InsertRow& row);
  std::vector<ExecResult> flushStagedRows();

  bool ensureOpen(std::string& error);
  void startTransaction();
  void finalizePrepared();
  // A call whose connection broke: the import ends here.
  ExecResult lost(std::string error, bool timedOut);
  ExecResult lost(Reason said, bool timedOut);  // said: DatabaseWords' kind, or ours
  static bool isLost(unsigned code);
  bool waitedOut(std::chrono::steady_clock::time_point began) const;

  QtConnection conn_;
  ImportState state_;
  st_mysql* maria_ = nullptr;                  // while an import binds rows
  std::mutex killMutex_;
  unsigned long sessionId_ = 0;  // the server's number for the open connection, 0 when none
  std::thread killer_;           // the last KILL QUERY sent
  std::vector<st_mysql_stmt*> mariaPrepared_;  // by row shape
  std::vector<std::string> scratch_;           // values whose line breaks become CR LF
  RowChunk rows_;                              // the chunk under way, lines shared with load_
  std::unique_ptr<Load> load_;                 // while its LOAD DATA runs
  bool bulkRefused_ = false;  // the session does not take LOAD DATA from the client
  // The session makes no temporary table for an upsert's chunk through LOAD DATA.
  bool chunkTableRefused_ = false;
  // The server takes arrays of rows in one execution; their statement (of the last chunk's
  // table), and the chunk's under way, with the rows handed to it so far.
  bool takesArrays_ = false;
  st_mysql_stmt* arrayInsert_ = nullptr;
  std::string arrayStatement_;
  std::unique_ptr<Arrays> arrays_;
  std::size_t rowsHanded_ = 0, partBytes_ = 0;
  // Rows inserted since the last drop or create committed by itself, and their table; once
  // the connection broke, those it took with it.
  std::size_t uncommitted_ = 0;
  std::string uncommittedTable_;
  LostRows lostRows_;
  // The tables this import holds the named lock of, and those another import held, with the
  // refusal, by table.
  std::map<std::string, std::string> heldTables_;
  std::map<std::string, ExecResult> refusedTables_;
  // How far the staging of the first table got: asked to stage, its drop waiting (and
  // whether there was a table to drop), its staging table made; or it could not be staged.
  enum class Staging { None, Asked, Dropped, Made, Failed };
  Staging staging_ = Staging::None;
  bool stagedExisted_ = false;
  std::string stagedTable_, stagingTable_;  // both with ZP_
  std::string stagedDrop_;                  // the drop that waits
  // The largest request the server takes (its max_allowed_packet), asked at connect; 0 when
  // it did not say.
  std::uint64_t maxPacket_ = 0;
};

}  // namespace osmerin
