#include "sqlitedatabase.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <QSqlError>
#include <QSqlQuery>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace osmerin {

namespace {
const QtDriver kDriver{"QSQLITE", "libqt6sql6-sqlite", "SQLite"};

std::string sqliteError(sqlite3* db) {
  return "[" + std::to_string(sqlite3_extended_errcode(db)) + "] " + sqlite3_errmsg(db);
}

// SQLite waits for a file another program has locked for at most `seconds`; 0 waits as long
// as it takes.
int waitForever(void*, int) {
  sqlite3_sleep(20);
  return 1;
}
void setBusyWait(sqlite3* handle, int seconds) {
  if (seconds > 0)
    sqlite3_busy_timeout(handle, seconds * 1000);
  else
    sqlite3_busy_handler(handle, waitForever, nullptr);
}
}  // namespace

// A commit waits until every page the import wrote is on the disk, and a virtual machine's
// disk may hold hundreds of megabytes in its host's cache until then: a thread of its own
// syncs the file now and then while the import goes on, so that little is left for the
// commit. Only earlier than SQLite would; the rollback journal is synced before any page of
// the file is written, so nothing depends on it.
class SqliteDatabase::Syncer {
 public:
  explicit Syncer(int fd) : fd_(fd), thread_([this] { run(); }) {}
  ~Syncer() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    wake_.notify_one();
    thread_.join();
    ::close(fd_);
  }
  // Asks for a sync; one under way already takes the place of this one.
  void request() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      requested_ = true;
    }
    wake_.notify_one();
  }

 private:
  void run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      wake_.wait(lock, [&] { return stop_ || requested_; });
      if (stop_) return;
      requested_ = false;
      lock.unlock();
      ::fdatasync(fd_);
      lock.lock();
    }
  }

  int fd_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool requested_ = false, stop_ = false;
  std::thread thread_;  // last: it starts once the rest is set up
};

SqliteDatabase::SqliteDatabase(ParsedConnection parsed) : conn_(std::move(parsed)) {}

SqliteDatabase::~SqliteDatabase() {
  finalizePrepared();  // statements go before their connection
  if (inTransaction_) conn_.database().rollback();
}

std::vector<std::string> SqliteDatabase::localFiles() const {
  const std::string& file = conn_.target().sqliteFile;
  if (file.empty()) return {};
  return {file, file + "-journal"};
}

sqlite3* SqliteDatabase::sqliteHandle() const { return conn_.handle<sqlite3*>({"sqlite3*"}); }

bool SqliteDatabase::ensureOpen(std::string& error) {
  if (conn_.isOpen()) return true;
  const ConnectionTarget& t = conn_.target();
  if (!conn_.open(
          kDriver,
          [&](QSqlDatabase& db) { db.setDatabaseName(QString::fromStdString(t.sqliteFile)); },
          error))
    return false;
  if (sqlite3* h = sqliteHandle()) {
    setBusyWait(h, t.commandTimeoutSeconds);
    // A file created now gets pages of 16 KiB (SQLite's default is 4 KiB): a large import
    // writes and links a quarter as many. A file that holds anything keeps its own size.
    sqlite3_exec(h, "PRAGMA page_size=16384", nullptr, nullptr, nullptr);
  }
  if (inImport_) startTransaction();
  return true;
}

// The whole import in one transaction; SQLite rolls back just the statement it refuses.
void SqliteDatabase::startTransaction() { inTransaction_ = conn_.database().transaction(); }

void SqliteDatabase::beginImport() {
  inImport_ = true;
  finalizePrepared();
  if (conn_.isOpen()) startTransaction();
}

ExecResult SqliteDatabase::endImport() {
  inImport_ = false;
  finalizePrepared();  // row shapes are numbered afresh by every import
  ExecResult r;
  if (inTransaction_) {
    inTransaction_ = false;
    QSqlDatabase db = conn_.database();
    if (!db.commit()) r = conn_.refused(ErrorText(db.lastError()));
  }
  return r;
}

bool SqliteDatabase::undoImport() {
  inImport_ = false;
  finalizePrepared();
  if (!inTransaction_) return false;
  inTransaction_ = false;
  return conn_.database().rollback();
}

ServerFacts SqliteDatabase::serverFacts() {
  ServerFacts f;
  if (std::string error; !ensureOpen(error)) {
    f.result = ConnectionFailure(std::move(error));
    return f;
  }
  std::vector<std::string> row;
  if (std::string error; !conn_.firstRow("select sqlite_version()", row, &error)) {
    f.result = conn_.refused(std::move(error));
    return f;
  }
  f.product = "SQLite";
  if (!row.empty()) f.version = row[0];
  f.database = conn_.target().sqliteFile;
  return f;
}

ExecResult SqliteDatabase::execute(const Statement& statement) {
  if (std::string error; !ensureOpen(error)) return ConnectionFailure(std::move(error));
  QSqlQuery query(conn_.database());
  query.setForwardOnly(true);
  // Plain text: nothing in it is read as a parameter marker.
  if (query.exec(
          QString::fromUtf8(statement.text.data(), static_cast<qsizetype>(statement.text.size()))))
    return {};
  return conn_.refused(ErrorText(query.lastError()));
}

void SqliteDatabase::finalizePrepared() {
  for (sqlite3_stmt* st : prepared_) sqlite3_finalize(st);
  prepared_.clear();
  handle_ = nullptr;
  syncer_.reset();
  noSyncer_ = false;
  rowsSinceSync_ = 0;
}

ExecResult SqliteDatabase::insert(const InsertRow& row) {
  if (!handle_) {  // the first row of this import: the connection is looked up once
    if (std::string error; !ensureOpen(error)) return ConnectionFailure(std::move(error));
    handle_ = sqliteHandle();
    // A driver that does not show its handle gets the row as a statement.
    if (!handle_) return StatementSink::insert(row);
  }
  if (row.shape >= prepared_.size()) prepared_.resize(row.shape + 1, nullptr);
  sqlite3_stmt*& st = prepared_[row.shape];
  if (!st) {
    // The row's insert statement with a parameter for each value: the values go to the
    // database as data, never as SQL text.
    std::string text = insertHead(Dialect::SQLite, row.table, row.columns);
    for (std::size_t i = 0; i < row.values.size(); ++i) text += i ? ",?" : "?";
    text += ')';
    if (sqlite3_prepare_v2(handle_, text.data(), static_cast<int>(text.size()), &st, nullptr) !=
        SQLITE_OK) {
      // The table is missing, say; the next row of this shape tries again.
      ExecResult r = conn_.refused(sqliteError(handle_));
      sqlite3_finalize(st);
      st = nullptr;
      return r;
    }
  }
  // Each value as the statement's literal stores it (the labels and the converted texts in
  // scratch_ outlive the step), NULL as NULL.
  if (scratch_.size() < row.values.size()) scratch_.resize(row.values.size());
  for (std::size_t i = 0; i < row.values.size(); ++i) {
    const RowValue& v = row.values[i];
    const int at = static_cast<int>(i) + 1;
    if (v.null) {
      sqlite3_bind_null(st, at);
      continue;
    }
    const std::string_view stored = AsStored(v.text, scratch_[i]);
    // An empty label is an empty text, not NULL: never bind a null pointer.
    sqlite3_bind_text(st, at, stored.empty() ? "" : stored.data(), static_cast<int>(stored.size()),
                      SQLITE_STATIC);
  }
  ExecResult r;
  if (sqlite3_step(st) != SQLITE_DONE) r = conn_.refused(sqliteError(handle_));
  sqlite3_reset(st);
  if (++rowsSinceSync_ == kRowsPerSync) requestSync();
  return r;
}

void SqliteDatabase::requestSync() {
  rowsSinceSync_ = 0;
  if (!syncer_ && !noSyncer_) {
    const char* file = sqlite3_db_filename(handle_, "main");
    const int fd = file && *file ? ::open(file, O_RDONLY | O_CLOEXEC) : -1;
    if (fd < 0) {
      noSyncer_ = true;  // an in-memory database, say
      return;
    }
    syncer_ = std::make_unique<Syncer>(fd);
  }
  if (syncer_) syncer_->request();
}

}  // namespace osmerin
