#include "sqlitedatabase.h"

#include <sqlite3.h>

#include <algorithm>

#include <QCoreApplication>
#include <QSqlError>
#include <QSqlQuery>
#include <cerrno>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "platform.h"
#include "textrules.h"

namespace osmerin {

namespace {
const QtDriver kDriver{"QSQLITE", "libqt6sql6-sqlite", "SQLite"};

std::string sqliteError(sqlite3* db) {
  return "[" + std::to_string(sqlite3_extended_errcode(db)) + "] " + sqlite3_errmsg(db);
}

// SQLite waits for a file another program has locked for at most `seconds`; 0 waits as long
// as it takes.
constexpr int kBusyStepMs = 20;
int waitForLock(void* wait, int count) {
  auto* w = static_cast<SqliteDatabase::BusyWait*>(wait);
  if (w->stop.load()) return 0;
  if (w->milliseconds > 0 && count * kBusyStepMs >= w->milliseconds) return 0;
  sqlite3_sleep(kBusyStepMs);
  return w->stop.load() ? 0 : 1;
}
void setBusyWait(sqlite3* handle, int seconds, SqliteDatabase::BusyWait& wait) {
  wait.milliseconds = seconds > 0 ? seconds * 1000 : 0;
  sqlite3_busy_handler(handle, waitForLock, &wait);
}

// The result codes after which no statement of the import can succeed, the next one meeting
// the same full disk or read-only file. At some (a full disk, an I/O error) SQLite has rolled
// the whole transaction back by itself.
DatabaseFault faultOf(int code) {
  switch (code & 0xff) {
    case SQLITE_FULL:
      return DatabaseFault::Full;
    case SQLITE_IOERR:
      return DatabaseFault::IoError;
    case SQLITE_NOMEM:
      return DatabaseFault::OutOfMemory;
    case SQLITE_READONLY:
      return DatabaseFault::ReadOnly;
    case SQLITE_PERM:
      return DatabaseFault::NoRight;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
      return DatabaseFault::Corrupt;
    case SQLITE_CANTOPEN:
      return DatabaseFault::CannotOpen;
    // The busy wait ran out Command Timeout, or could not help: the lock stays, and the
    // statements after this one would go into whatever the file holds once it goes.
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return DatabaseFault::Locked;
    default:
      return DatabaseFault::None;
  }
}

// The result code behind an error of Qt's driver.
int codeOf(const QSqlError& e) { return e.nativeErrorCode().toInt(); }
}  // namespace

// A commit waits until every page the import wrote is on the disk, and a virtual machine's
// disk may hold hundreds of megabytes in its host's cache until then: a thread of its own
// syncs the file now and then while the import goes on, so that little is left for the
// commit. Only earlier than SQLite would; the rollback journal is synced before any page of
// the file is written, so nothing depends on it. The descriptor is the database's, not the
// syncer's (see syncFd_).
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
      platform::SyncData(fd_);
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
  if (state_.inTransaction()) conn_.database().rollback();
  closeConnection();
}

void SqliteDatabase::interruptStatement() {
  busy_.stop.store(true);
  const std::lock_guard lock(openMutex_);
  if (open_) sqlite3_interrupt(open_);
}

void SqliteDatabase::closeConnection() {
  finalizePrepared();
  {
    const std::lock_guard lock(openMutex_);
    open_ = nullptr;
  }
  conn_.close();
  // Only now that SQLite holds nothing of the file (its locks went with its connection).
  if (syncFd_ >= 0) platform::CloseFile(syncFd_);
  syncFd_ = -1;
}

std::vector<std::string> SqliteDatabase::localFiles() const {
  const std::string& file = conn_.target().sqliteFile;
  if (file.empty()) return {};
  return {file, file + "-journal"};
}

ImportTarget::TableNow SqliteDatabase::describe(std::string_view table) {
  TableNow now;
  const std::string& file = conn_.target().sqliteFile;
  now.asked = true;
  std::error_code ec;
  if (file.empty() || file == ":memory:" || !std::filesystem::exists(file, ec)) return now;
  sqlite3* h = nullptr;
  auto fail = [&](const char* what) {
    now.error = std::string(what) + ": " + (h ? sqlite3_errmsg(h) : "out of memory");
    now.asked = false;
    sqlite3_close(h);
    return now;
  };
  if (sqlite3_open_v2(file.c_str(), &h, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
    return fail("open");
  sqlite3_busy_timeout(h, 5000);
  const std::string name = "ZP_" + std::string(table);
  sqlite3_stmt* st = nullptr;
  // SQLite's names ignore the letter case of ASCII letters, as the import's create meets them.
  if (sqlite3_prepare_v2(h, "select name from sqlite_master where type = 'table' and "
                            "name = ?1 collate nocase", -1, &st, nullptr) != SQLITE_OK)
    return fail("sqlite_master");
  sqlite3_bind_text(st, 1, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
  std::string found;
  if (sqlite3_step(st) == SQLITE_ROW)
    found = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
  sqlite3_finalize(st);
  if (!found.empty()) {
    now.exists = true;
    if (sqlite3_prepare_v2(h, "select name from pragma_table_info(?1)", -1, &st, nullptr) !=
        SQLITE_OK)
      return fail("pragma_table_info");
    sqlite3_bind_text(st, 1, found.data(), static_cast<int>(found.size()), SQLITE_TRANSIENT);
    while (sqlite3_step(st) == SQLITE_ROW)
      now.columns.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    std::string count = "select count(*) from ";
    appendEnclosed(count, found, '"', '"');
    if (sqlite3_prepare_v2(h, count.c_str(), -1, &st, nullptr) != SQLITE_OK) return fail(count.c_str());
    if (sqlite3_step(st) == SQLITE_ROW) now.rows = static_cast<std::uint64_t>(sqlite3_column_int64(st, 0));
    sqlite3_finalize(st);
  }
  sqlite3_close(h);
  return now;
}

sqlite3* SqliteDatabase::sqliteHandle() const { return conn_.handle<sqlite3*>({"sqlite3*"}); }

bool SqliteDatabase::ensureOpen(std::string& error, bool reopened) {
  if (conn_.isOpen()) return true;
  const ConnectionTarget& t = conn_.target();
  const bool absent = platform::IsAbsent(t.sqliteFile);
  if (!conn_.open(
          kDriver,
          [&](QSqlDatabase& db) { db.setDatabaseName(QString::fromStdString(t.sqliteFile)); },
          error))
    return false;
  madeFile_ = absent;
  if (sqlite3* h = sqliteHandle()) {
    setBusyWait(h, t.commandTimeoutSeconds, busy_);
    {
      const std::lock_guard lock(openMutex_);
      open_ = h;
    }
    // A file created now gets pages of 16 KiB (SQLite's default is 4 KiB): a large import
    // writes and links a quarter as many. A file that holds anything keeps its own size.
    sqlite3_exec(h, "PRAGMA page_size=16384", nullptr, nullptr, nullptr);
  }
  if (state_.importing()) startTransaction(reopened);
  return true;
}

// The whole import in one transaction; SQLite rolls back just the statement it refuses. It
// takes the file's write lock at once (waiting Command Timeout for another program's), so that
// a second import into the file waits until this one has committed: begun later, its drop and
// create could find the first one's table made meanwhile and send its rows into it.
void SqliteDatabase::startTransaction(bool reopened) {
  beginFailure_.reset();
  if (sqlite3* h = sqliteHandle()) {
    const int rc = sqlite3_exec(h, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    // The file the connection holds has lost its name meanwhile (an import that made it was
    // undone, or the user removed it while the window kept its connection): SQLite fails the
    // begin or would refuse to write it. The file the setting names is opened afresh, and
    // made when missing.
    int moved = 0;
    if (!reopened && sqlite3_file_control(h, "main", SQLITE_FCNTL_HAS_MOVED, &moved) == SQLITE_OK &&
        moved) {
      if (!sqlite3_get_autocommit(h)) sqlite3_exec(h, "ROLLBACK", nullptr, nullptr, nullptr);
      closeConnection();
      std::string error;  // a file that cannot be opened now fails the next statement
      ensureOpen(error, /*reopened=*/true);
      return;
    }
    state_.transactionBegun(rc == SQLITE_OK);
    if (rc != SQLITE_OK) beginFailure_ = {rc, sqliteError(h)};
    return;
  }
  state_.transactionBegun(conn_.database().transaction());
}

std::optional<ExecResult> SqliteDatabase::notBegun() {
  if (!beginFailure_) return std::nullopt;
  ExecResult r = failure(beginFailure_->first, beginFailure_->second);
  // Whatever kept the transaction from beginning ends the import: outside one, every statement
  // would be committed by itself.
  if (r.fault == DatabaseFault::None)
    r = conn_.cannotGoOn(DatabaseFault::TransactionEnded, std::move(r.error));
  return r;
}

void SqliteDatabase::beginImport() {
  state_.begin();
  busy_.stop.store(false);
  finalizePrepared();
  rowsTable_.clear();
  rowOfTable_ = 0;
  if (conn_.isOpen()) startTransaction();
}

ExecResult SqliteDatabase::endImport() {
  state_.end();
  beginFailure_.reset();
  finalizePrepared();  // row shapes are numbered afresh by every import
  if (!state_.inTransaction()) return {};
  // On the library's handle, for the commit's own result code (Qt's driver words a failed
  // commit without it).
  if (sqlite3* h = sqliteHandle()) {
    const int rc = sqlite3_exec(h, "COMMIT", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) {
      state_.transactionOver();
      madeFile_ = false;  // the file holds what was imported now
      return {};
    }
    // Not committed, so nothing of the import stays: undoImport() rolls back whatever SQLite
    // has not rolled back itself (a commit that found the file locked leaves it all open).
    ExecResult r = failure(rc, sqliteError(h));
    if (r.fault == DatabaseFault::None) r = conn_.cannotGoOn(DatabaseFault::CommitFailed, r.error);
    return r;
  }
  QSqlDatabase db = conn_.database();
  if (db.commit()) {
    state_.transactionOver();
    madeFile_ = false;
    return {};
  }
  return conn_.cannotGoOn(DatabaseFault::CommitFailed, ErrorText(db.lastError()));
}

bool SqliteDatabase::undoImport() {
  state_.end();
  finalizePrepared();
  // A transaction that never began sent nothing.
  if (beginFailure_) {
    beginFailure_.reset();
    return true;
  }
  if (!state_.inTransaction()) return false;
  state_.transactionOver();
  // SQLite may have rolled the transaction back itself at the failure that ended the import.
  sqlite3* h = sqliteHandle();
  if (!(h && sqlite3_get_autocommit(h)) && !conn_.database().rollback()) return false;
  if (madeFile_) removeMadeFile();
  return true;
}

// The file this connection made, which an undone import leaves as it was before: absent. Only
// while nothing else has it: under an exclusive lock taken without waiting, and empty. A
// program that opened it meanwhile and waits for its lock then finds it moved, and SQLite
// refuses to write into it, rather than into a file that has no name any more.
void SqliteDatabase::removeMadeFile() {
  madeFile_ = false;
  sqlite3* h = sqliteHandle();
  const char* name = h ? sqlite3_db_filename(h, "main") : nullptr;
  if (!name || !*name) return;  // in memory
  const std::string file = name;
  sqlite3_busy_timeout(h, 0);
  if (sqlite3_exec(h, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) == SQLITE_OK) {
    if (platform::RegularFileSize(file) == std::uint64_t{0}) {
      platform::RemoveFile(file);
      platform::RemoveFile(file + "-journal");
    }
    sqlite3_exec(h, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  closeConnection();  // the next statement opens the file again, and makes it
}

ExecResult SqliteDatabase::failure(int code, std::string error, Reason why) {
  DatabaseFault fault = faultOf(code);
  // Any other failure that ended the transaction (a trigger's RAISE(ROLLBACK), say) ends the
  // import too: what came next would be committed statement by statement, beside the rows
  // of the import before.
  if (fault == DatabaseFault::None && state_.inTransaction())
    if (sqlite3* h = sqliteHandle(); h && sqlite3_get_autocommit(h))
      fault = DatabaseFault::TransactionEnded;
  ExecResult r = fault == DatabaseFault::None
                     ? conn_.refused(std::move(error))
                     : conn_.cannotGoOn(fault, std::move(error), (code & 0xff) == SQLITE_BUSY);
  if (r.why.empty()) r.why = conn_.scrub(std::move(why));
  return r;
}

ServerFacts SqliteDatabase::serverFacts() {
  ServerFacts f;
  if (std::string error; !ensureOpen(error)) {
    f.result = conn_.failed(std::move(error));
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
  if (std::string error; !ensureOpen(error)) return conn_.failed(std::move(error));
  if (std::optional<ExecResult> r = notBegun()) return *r;
  QSqlQuery query(conn_.database());
  query.setForwardOnly(true);
  // Plain text: nothing in it is read as a parameter marker.
  if (query.exec(
          QString::fromUtf8(statement.text.data(), static_cast<qsizetype>(statement.text.size()))))
    return {};
  return failure(codeOf(query.lastError()), ErrorText(query.lastError()));
}

// SQLite's alter table has no "if not exists": the table's columns are asked first (SQLite
// compares column names without regard to ASCII case), and each one it lacks is added.
ExecResult SqliteDatabase::addMissingColumns(std::string_view table,
                                             const std::vector<std::string_view>& columns) {
  if (std::string error; !ensureOpen(error)) return conn_.failed(std::move(error));
  if (std::optional<ExecResult> r = notBegun()) return *r;
  auto folded = [](std::string_view name) {
    std::string s(name);
    for (char& c : s)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
  };
  const std::string ask = "select name from pragma_table_info(?)";
  QSqlQuery query(conn_.database());
  query.setForwardOnly(true);
  query.prepare(QString::fromStdString(ask));
  query.addBindValue(QString::fromUtf8("ZP_" + std::string(table)));
  if (!query.exec()) {
    ExecResult r = failure(codeOf(query.lastError()), ErrorText(query.lastError()));
    r.statement = ask + "\r\n";
    return r;
  }
  std::vector<std::string> has;
  while (query.next()) has.push_back(folded(query.value(0).toString().toStdString()));
  query.finish();
  std::vector<std::string_view> all(columns);
  all.emplace_back("Talent_Id");
  ExecResult done;
  for (std::string_view c : all) {
    if (std::find(has.begin(), has.end(), folded(c)) != has.end()) continue;
    Statement st{Statement::Kind::Alter,
                 addColumnStatement(table, c, Dialect::SQLite, addedColumnType(c)),
                 "ZP_" + std::string(table)};
    ExecResult r = execute(st);
    r.statement = std::move(st.text);
    if (!r.ok) return r;
    done = std::move(r);
  }
  return done;
}

namespace {
// The affinity SQLite gives a column of the declared type `type`, by its rule of the words the
// type holds: it decides how a value is stored.
enum class Affinity { Integer, Text, Blob, Real, Numeric };
Affinity affinityOf(std::string_view type) {
  std::string t(type);
  for (char& c : t)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  auto holds = [&](const char* word) { return t.find(word) != std::string::npos; };
  if (holds("INT")) return Affinity::Integer;
  if (holds("CHAR") || holds("CLOB") || holds("TEXT")) return Affinity::Text;
  if (holds("BLOB") || t.empty()) return Affinity::Blob;
  if (holds("REAL") || holds("FLOA") || holds("DOUB")) return Affinity::Real;
  return Affinity::Numeric;
}

// What SQLite keeps of a create in its schema: CREATE TABLE, then the statement from the
// table's name to its closing parenthesis. Empty for a statement not of that shape.
std::string keptCreate(const std::string& statement) {
  constexpr std::string_view head = "create Table ";
  const std::size_t end = statement.rfind(')');
  if (statement.compare(0, head.size(), head) != 0 || end == std::string::npos ||
      end < head.size())
    return {};
  return "CREATE TABLE " + statement.substr(head.size(), end + 1 - head.size());
}

// Replaces the declaration `from` of `table` in the schema by `to`, and reloads the schema.
bool rewriteDeclaration(sqlite3* h, const std::string& table, const std::string& from,
                        const std::string& to) {
  if (sqlite3_exec(h, "pragma writable_schema = on", nullptr, nullptr, nullptr) != SQLITE_OK)
    return false;
  // Only the declaration the import's own create wrote is replaced.
  sqlite3_stmt* st = nullptr;
  const char* update =
      "update sqlite_master set sql = ?1 where type = 'table' and name = ?2 and sql = ?3";
  auto bind = [&](int at, const std::string& text) {
    return sqlite3_bind_text(st, at, text.data(), static_cast<int>(text.size()), SQLITE_STATIC) ==
           SQLITE_OK;
  };
  bool ok = sqlite3_prepare_v2(h, update, -1, &st, nullptr) == SQLITE_OK && bind(1, to) &&
            bind(2, table) && bind(3, from) && sqlite3_step(st) == SQLITE_DONE &&
            sqlite3_changes(h) == 1;
  sqlite3_finalize(st);
  // Whatever came of the update: ends the writing of the schema and reads it again.
  const bool reset =
      sqlite3_exec(h, "pragma writable_schema = reset", nullptr, nullptr, nullptr) == SQLITE_OK;
  return ok && reset;
}
}  // namespace

// SQLite cannot change a column's type. What a table stores does not depend on its declared
// types, only each value does, on the affinity the type gives: the declaration is rewritten
// in the schema, as SQLite describes for changes that leave the stored records as they are,
// and a column that kept its values as text stores each again under its new affinity, which
// converts it as its insert would have. A column whose old affinity may have converted
// values already is refused (its texts may be lost).
bool SqliteDatabase::retype(const TargetTable& made, const TargetTable& wanted) {
  if (std::string error; !state_.inTransaction() || !ensureOpen(error)) return false;
  sqlite3* h = sqliteHandle();
  if (!h || made.columns.size() != wanted.columns.size()) return false;
  const TablePlan was = plan(made), will = plan(wanted);
  const std::string from = keptCreate(was.createStatement), to = keptCreate(will.createStatement);
  if (from.empty() || to.empty() || was.columnTypes.size() != made.columns.size() ||
      will.columnTypes.size() != made.columns.size())
    return false;
  std::string storeAgain;
  for (std::size_t i = 0; i < made.columns.size(); ++i) {
    if (made.columns[i].name != wanted.columns[i].name) return false;
    // INTEGER and NUMERIC store every value alike (they differ only in a cast).
    auto stores = [](Affinity a) { return a == Affinity::Integer ? Affinity::Numeric : a; };
    const Affinity before = stores(affinityOf(was.columnTypes[i])),
                   after = stores(affinityOf(will.columnTypes[i]));
    if (before == after) continue;
    if (before != Affinity::Text) return false;
    const std::string column = quoteIdentifier(Dialect::SQLite, made.columns[i].name);
    storeAgain += (storeAgain.empty() ? "" : ", ") + column + " = " + column;
  }
  const std::string table = "ZP_" + std::string(made.name);
  if (!rewriteDeclaration(h, table, from, to)) return false;
  if (storeAgain.empty()) return true;
  const std::string again =
      "update " + quoteIdentifier(Dialect::SQLite, table) + " set " + storeAgain;
  return sqlite3_exec(h, again.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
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
    if (std::string error; !ensureOpen(error)) return conn_.failed(std::move(error));
    if (std::optional<ExecResult> r = notBegun()) return *r;
    handle_ = sqliteHandle();
    // A driver that does not show its handle gets the row as a statement.
    if (!handle_) return StatementSink::insert(row);
  }
  if (row.table != rowsTable_) {
    rowsTable_.assign(row.table);
    rowOfTable_ = 0;
  }
  ++rowOfTable_;
  if (row.shape >= prepared_.size()) prepared_.resize(row.shape + 1, nullptr);
  sqlite3_stmt*& st = prepared_[row.shape];
  if (!st) {
    // The row's insert statement with a parameter for each value: the values go to the
    // database as data, never as SQL text.
    const RowStatement around = RowStatementOf(Dialect::SQLite, row);
    std::string text = around.head;
    for (std::size_t i = 0; i < row.values.size(); ++i) text += i ? ",?" : "?";
    text += around.tail;
    if (sqlite3_prepare_v2(handle_, text.data(), static_cast<int>(text.size()), &st, nullptr) !=
        SQLITE_OK) {
      // The table is missing, say; the next row of this shape tries again.
      ExecResult r = failure(sqlite3_extended_errcode(handle_), sqliteError(handle_));
      sqlite3_finalize(st);
      st = nullptr;
      return r;
    }
  }
  // Each value as the statement's literal stores it (the labels and the converted texts in
  // scratch_ outlive the step), NULL as NULL. A value SQLite does not take (longer than its
  // length limit) makes the row a refused one: left unchecked, the parameter would stay NULL.
  if (scratch_.size() < row.values.size()) scratch_.resize(row.values.size());
  for (std::size_t i = 0; i < row.values.size(); ++i) {
    const RowValue& v = row.values[i];
    const int at = static_cast<int>(i) + 1;
    std::string_view stored;
    int rc;
    if (v.null) {
      rc = sqlite3_bind_null(st, at);
    } else {
      stored = AsStored(v.text, scratch_[i]);
      // An empty label is an empty text, not NULL: never bind a null pointer.
      rc = sqlite3_bind_text64(st, at, stored.empty() ? "" : stored.data(), stored.size(),
                               SQLITE_STATIC, SQLITE_UTF8);
    }
    if (rc == SQLITE_OK) continue;
    std::string error = sqliteError(handle_);
    Reason why;
    if (rc == SQLITE_TOOBIG && i < row.columns.size())
      why = Reason(Why::SqliteValueTooLong,
                   {stored.size(), rowOfTable_,
                    static_cast<std::uint64_t>(sqlite3_limit(handle_, SQLITE_LIMIT_LENGTH, -1))},
                   {std::string(row.columns[i]), std::string(row.table), error});
    sqlite3_clear_bindings(st);  // no value of this row is kept for the next one
    return failure(rc, std::move(error), std::move(why));
  }
  ExecResult r;
  if (sqlite3_step(st) != SQLITE_DONE)
    r = failure(sqlite3_extended_errcode(handle_), sqliteError(handle_));
  sqlite3_reset(st);
  if (++rowsSinceSync_ == kRowsPerSync) requestSync();
  return r;
}

void SqliteDatabase::requestSync() {
  rowsSinceSync_ = 0;
  if (!syncer_ && !noSyncer_) {
    if (syncFd_ < 0) {
      const char* file = sqlite3_db_filename(handle_, "main");
      syncFd_ = file && *file ? platform::OpenForSyncing(file) : -1;
    }
    if (syncFd_ < 0) {
      noSyncer_ = true;  // an in-memory database, say
      return;
    }
    syncer_ = std::make_unique<Syncer>(syncFd_);
  }
  if (syncer_) syncer_->request();
}

}  // namespace osmerin
