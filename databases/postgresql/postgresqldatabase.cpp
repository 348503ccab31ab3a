#include "postgresqldatabase.h"

#include <libpq-fe.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QSqlError>
#include <QSqlQuery>
#include <algorithm>
#include <climits>

#include "sentence.h"

#include "postgresqldialect.h"

namespace osmerin {

namespace {
struct Connection {
  Q_DECLARE_TR_FUNCTIONS(Connection)
};

const QtDriver kDriver{"QPSQL", "libqt6sql6-psql", "PostgreSQL"};

// A chunk's lines go to libpq this many bytes at a time: each call is bounded by Command
// Timeout on its own, which costs more than the call.
constexpr std::size_t kCopyDataBytes = 32 << 10;

// What one session needs whatever the server's own settings: UTF-8 both ways, backslashes in
// literals as plain characters.
const char* const kSession[] = {"SET client_encoding TO 'UTF8'",
                                "SET standard_conforming_strings TO on"};

// The SQLSTATE of a failed command's result, empty when there is none.
std::string pgState(const PGresult* res) {
  const char* state = res ? PQresultErrorField(res, PG_DIAG_SQLSTATE) : nullptr;
  return state ? state : "";
}

// The line of its data a COPY was refused at, as the server's context of the error says it
// ("COPY ZP_P, line 12, column N: ..."): the first number after the table's name; 0 when it
// gives none. Only a guess where to part the rows: whatever it says, each row still goes in a
// COPY that the server takes or as its own insert.
std::size_t copyLine(const PGresult* res) {
  const char* context = res ? PQresultErrorField(res, PG_DIAG_CONTEXT) : nullptr;
  if (!context) return 0;
  std::string_view c(context);
  const std::size_t comma = c.find(',');
  if (comma == std::string_view::npos) return 0;
  std::size_t at = c.find_first_of("0123456789", comma);
  std::size_t line = 0;
  for (; at < c.size() && c[at] >= '0' && c[at] <= '9' && line < (std::size_t{1} << 40); ++at)
    line = line * 10 + static_cast<std::size_t>(c[at] - '0');
  return line;
}

// What libpq said of a failure: its words with the SQLSTATE before them, or NoWords (with the
// SQLSTATE) where it gave none.
Reason pgWords(const PGresult* res, PGconn* conn) {
  const char* state = res ? PQresultErrorField(res, PG_DIAG_SQLSTATE) : nullptr;
  std::string text = res ? PQresultErrorMessage(res) : PQerrorMessage(conn);
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  if (text.empty()) return state ? Reason(Why::NoWords, {}, {state}) : Reason(Why::NoWords);
  return AsWords(state ? "[" + std::string(state) + "] " + text : text);
}
// The SQLSTATEs after which no statement of the import can succeed: the server is short of
// a resource (class 53: 53100 disk full, 53200 out of memory, ...) or its system failed it
// (class 58: 58030 I/O error, ...), the transaction may not write (25006: a standby, say),
// data is damaged (XX001, XX002), or, met by a create, the login may not make tables; on a
// drop or an insert a missing right is a table's, and only that statement is refused.
DatabaseFault faultOf(std::string_view state, Statement::Kind kind) {
  if (state == "53100") return DatabaseFault::Full;
  if (state == "53200") return DatabaseFault::OutOfMemory;
  if (state.substr(0, 2) == "53") return DatabaseFault::Resources;
  if (state == "58030") return DatabaseFault::IoError;
  if (state.substr(0, 2) == "58") return DatabaseFault::SystemError;
  if (state == "25006") return DatabaseFault::ReadOnly;
  if (state == "XX001" || state == "XX002") return DatabaseFault::Corrupt;
  if (state == "42501" && kind == Statement::Kind::Create) return DatabaseFault::NoRight;
  return DatabaseFault::None;
}
}  // namespace

std::span<const char* const> PostgresqlDatabase::sessionStatements() { return kSession; }

PostgresqlDatabase::PostgresqlDatabase(ParsedConnection parsed) : conn_(std::move(parsed)) {}

PostgresqlDatabase::~PostgresqlDatabase() {
  finalizePrepared();
  if (state_.inTransaction()) waited([&] { conn_.database().rollback(); });
  {
    const std::lock_guard lock(cancellerMutex_);
    if (canceller_.joinable()) canceller_.join();
  }
  keepCancel(nullptr);
}

void PostgresqlDatabase::keepCancel(pg_conn* conn) {
  const std::lock_guard lock(cancelMutex_);
  if (cancel_) PQfreeCancel(cancel_);
  cancel_ = conn ? PQgetCancel(conn) : nullptr;
}

// The server stops the statement, which fails with 57014; the connection and the
// transaction's state stay as they are, so the import rolls back as at any stop.
void PostgresqlDatabase::interruptStatement() {
  const std::lock_guard lock(cancellerMutex_);
  if (canceller_.joinable()) canceller_.join();
  canceller_ = std::thread([this] {
    const std::lock_guard cancelLock(cancelMutex_);
    if (!cancel_) return;
    char error[256];
    PQcancel(cancel_, error, sizeof error);
  });
}

void PostgresqlDatabase::armWatchdog() {
  const int seconds = conn_.target().commandTimeoutSeconds;
  if (!pgConn_ || seconds <= 0 || PQsocket(pgConn_) < 0) return;
  // Qt's driver waits for an answer with no bound of its own.
  if (!watchdog_) watchdog_ = std::make_unique<Watchdog>();
  watchdog_->arm(PQsocket(pgConn_), std::chrono::seconds(seconds));
}

bool PostgresqlDatabase::disarmWatchdog() { return watchdog_ && watchdog_->disarm(); }

bool PostgresqlDatabase::waited(const std::function<void()>& call) {
  armWatchdog();
  call();
  return disarmWatchdog();
}

bool PostgresqlDatabase::broken() const { return pgConn_ && PQstatus(pgConn_) == CONNECTION_BAD; }

bool PostgresqlDatabase::ensureOpen(std::string& error) {
  if (conn_.isOpen()) return true;
  const ConnectionTarget& t = conn_.target();
  auto configure = [&](QSqlDatabase& db) {
    db.setHostName(QString::fromStdString(t.host));
    if (t.port) db.setPort(t.port);
    db.setDatabaseName(QString::fromStdString(t.database));
    db.setUserName(QString::fromStdString(t.user));
    db.setPassword(QString::fromStdString(t.password));
    // The waits of statements are bounded by the watchdog.
    db.setConnectOptions(QStringLiteral("connect_timeout=%1").arg(t.connectTimeoutSeconds));
  };
  if (!conn_.open(kDriver, configure, error)) return false;
  state_.connected();
  // Qt names the handle's type by libpq's struct tag.
  pgConn_ = conn_.handle<PGconn*>({"pg_conn*", "PGconn*"});
  if (pgConn_) {
    keepCancel(pgConn_);
    // The server's notices ("column … already exists, skipping" for every column a kept table
    // has) would otherwise reach the terminal beside the summary; what matters is in the results.
    PQsetNoticeProcessor(pgConn_, [](void*, const char*) {}, nullptr);
  }
  if (!conn_.prepareSession(kSession, error,
                            [&](const std::function<void()>& call) { return waited(call); })) {
    pgConn_ = nullptr;
    return false;
  }
  if (state_.importing()) startTransaction();
  return true;
}

// The whole import in one transaction where a refused statement leaves the others standing:
// a savepoint goes around each.
void PostgresqlDatabase::startTransaction() {
  bool begun = false;
  waited([&] { begun = conn_.database().transaction(); });
  state_.transactionBegun(begun);
}

void PostgresqlDatabase::beginImport() {
  state_.begin();
  finalizePrepared();
  if (conn_.isOpen()) startTransaction();
}

ExecResult PostgresqlDatabase::endImport() {
  state_.end();
  finalizePrepared();  // row shapes are numbered afresh by every import
  if (!state_.inTransaction()) return {};
  QSqlDatabase db = conn_.database();
  bool committed = false;
  const bool timedOut = waited([&] { committed = db.commit(); });
  if (committed) {
    state_.transactionOver();
    return {};
  }
  const QSqlError e = db.lastError();
  if (timedOut || broken()) {
    state_.transactionOver();
    return conn_.refused(DatabaseWords(e), timedOut);
  }
  // The server ends a transaction whose commit fails: nothing of the import stays, which
  // undoImport() says.
  const DatabaseFault fault = faultOf(e.nativeErrorCode().toStdString(), Statement::Kind::Insert);
  return conn_.cannotGoOn(fault == DatabaseFault::None ? DatabaseFault::CommitFailed : fault,
                          DatabaseWords(e));
}

bool PostgresqlDatabase::undoImport() {
  // A connection that broke took its open transaction, the whole import, with it.
  const bool lost = state_.lost();
  state_.end();
  finalizePrepared();
  if (!state_.inTransaction()) return false;
  state_.transactionOver();
  if (lost) return true;
  bool undone = false;
  waited([&] { undone = conn_.database().rollback(); });
  return undone;
}

ExecResult PostgresqlDatabase::execute(const Statement& statement) {
  if (std::string error; !ensureOpen(error)) return conn_.failed(std::move(error));
  // PostgreSQL refuses everything after an error until the transaction ends: a savepoint
  // keeps a refused statement from taking the rest of the import with it.
  const bool savepoint = state_.inTransaction();
  bool timedOut = false;
  auto plain = [&](const char* sql, Reason* said) {
    bool done = false;
    timedOut = waited([&] { done = conn_.runPlain(sql, said); }) || timedOut;
    return done;
  };
  auto pgBroken = [&] { return timedOut || broken(); };
  Reason error;  // what the database said, as DatabaseWords gives it
  if (savepoint && !plain("SAVEPOINT osmerin_statement", &error))
    return pgBroken() ? lost(error, timedOut) : conn_.refused(error, timedOut);
  // Every table an import drops and creates is its own until its transaction ends: another
  // import's drop would otherwise wait for it, and then replace what it imported, unseen.
  if (savepoint && statement.kind != Statement::Kind::Insert) {
    std::string holder;
    bool held = false;
    const std::string table = statementTable(Dialect::PostgreSQL, statement);
    timedOut = waited([&] { held = holdTable(table, holder, error); }) || timedOut;
    if (!held) {
      if (pgBroken()) return lost(error, timedOut);
      Reason more;
      if (!plain("ROLLBACK TO SAVEPOINT osmerin_statement", &more) ||
          !plain("RELEASE SAVEPOINT osmerin_statement", &more)) {
        if (pgBroken()) return lost(more, timedOut);
      }
      if (!error.empty()) return conn_.refused(error, timedOut);
      return conn_.refused(
          Reason(Why::TableHeldByAnother, {}, {table, holder.empty() ? std::string("?") : holder}));
    }
  }
  QSqlQuery query(conn_.database());
  // Forward-only: the statement goes out as a plain batch, not through a server cursor.
  query.setForwardOnly(true);
  bool done = false;
  // Plain text: nothing in it is read as a parameter marker.
  timedOut = waited([&] {
    done = query.exec(
        QString::fromUtf8(statement.text.data(), static_cast<qsizetype>(statement.text.size())));
  });
  std::string state;
  if (!done) {
    error = DatabaseWords(query.lastError());
    state = query.lastError().nativeErrorCode().toStdString();
    if (pgBroken()) {
      query.clear();
      return lost(error, timedOut);
    }
    Reason more;
    if (savepoint && !plain("ROLLBACK TO SAVEPOINT osmerin_statement", &more) && pgBroken()) {
      query.clear();
      return lost(error, timedOut);
    }
  }
  query.clear();
  if (savepoint && !plain("RELEASE SAVEPOINT osmerin_statement", &error) && pgBroken())
    return lost(error, timedOut);
  if (done) return {};
  return failure(state, statement.kind, std::move(error));
}

bool PostgresqlDatabase::holdTable(const std::string& table, std::string& holder,
                                   Reason& error) {
  // An advisory lock of the transaction, by a number the database and the table's name give:
  // held until the import commits or is undone, taken again at will within it.
  const QByteArray hash = QCryptographicHash::hash(
      QByteArray::fromStdString(conn_.target().database + "/" + table), QCryptographicHash::Md5);
  std::uint64_t key = 0;
  for (int i = 0; i < 8; ++i) key = key << 8 | static_cast<unsigned char>(hash[i]);
  const std::string k = std::to_string(static_cast<std::int64_t>(key));
  const std::string high = std::to_string(key >> 32), low = std::to_string(key & 0xFFFFFFFFu);
  QSqlQuery query(conn_.database());
  query.setForwardOnly(true);
  if (!query.exec(QString::fromStdString(
          "select pg_try_advisory_xact_lock(" + k +
          "), (select pid from pg_locks where locktype = 'advisory' and classid = " + high +
          " and objid = " + low +
          " and objsubid = 1 and granted and pid <> pg_backend_pid() "
          "limit 1)"))) {
    error = DatabaseWords(query.lastError());
    return false;
  }
  const bool held = query.next() && query.value(0).toBool();
  holder = query.value(1).toString().toStdString();
  return held;
}

ExecResult PostgresqlDatabase::failure(const std::string& state, Statement::Kind kind,
                                       Reason said) const {
  const DatabaseFault fault = faultOf(state, kind);
  if (fault == DatabaseFault::None) return conn_.refused(std::move(said));
  return conn_.cannotGoOn(fault, std::move(said));
}

ServerFacts PostgresqlDatabase::serverFacts() {
  ServerFacts f;
  if (std::string error; !ensureOpen(error)) {
    f.result = conn_.failed(std::move(error));
    return f;
  }
  std::vector<std::string> row;
  Reason error;
  bool done = false;
  const bool timedOut = waited([&] {
    done = conn_.firstRow("select current_setting('server_version'), current_database()", row,
                          &error);
  });
  if (!done) {
    f.result = timedOut || broken() ? lost(error, timedOut) : conn_.refused(error);
    return f;
  }
  f.product = "PostgreSQL";
  if (row.size() == 2) {
    f.version = row[0];
    f.database = row[1];
  }
  return f;
}

ExecResult PostgresqlDatabase::lost(std::string error, bool timedOut) {
  return lost(AsWords(std::move(error)), timedOut);
}

ExecResult PostgresqlDatabase::lost(Reason why, bool timedOut) {
  // The import ends here and sends nothing more; a later one connects afresh. The
  // transaction left open goes with the connection.
  state_.connectionLost();
  pg_ = nullptr;  // nothing more goes to it, not even the end of a COPY
  finalizePrepared();
  pgConn_ = nullptr;
  keepCancel(nullptr);
  return conn_.lost(std::move(why), timedOut);
}

void PostgresqlDatabase::finalizePrepared() {
  dropChunk();
  rows_.forgetShapes();
  // Statements prepared by shape number would fit the wrong rows in the next import.
  if (pg_ && PQstatus(pg_) == CONNECTION_OK)
    waited([&] { PQclear(PQexec(pg_, "DEALLOCATE ALL")); });
  pg_ = nullptr;
  pgPrepared_.clear();
}

ExecResult PostgresqlDatabase::queueRow(const InsertRow& row) {
  if (!pg_) {
    if (std::string error; !ensureOpen(error)) return conn_.failed(std::move(error));
    pg_ = pgConn_;
  }
  // Savepoints need a transaction; a table that was there before may have defaults.
  // An upsert's rows go through a temporary table (startCopy), but into a table the import
  // created, where they go as an insert's.
  if (!pg_ || !state_.inTransaction() || !RowChunk::Takes(row, true)) return insert(row);
  if (!chunk_.started) {
    if (!runChunkCommand("SAVEPOINT osmerin_chunk")) {
      // Nothing of the chunk is kept yet: the row meets what the savepoint met.
      ExecResult r = chunk_.broke ? lost(chunk_.timedOut ? ConnectionClosed() : chunk_.said,
                                         chunk_.timedOut)
                                  : failure(chunk_.state, Statement::Kind::Insert, chunk_.said);
      chunk_ = {};
      return r;
    }
    chunk_.started = true;
  }
  rows_.add(row);
  if (rows_.rows() == 1) startCopy();  // into the table, all its columns, the first row gave
  // The rows' lines go out while the next rows are read, some at a time.
  if (chunk_.copying && rows_.text().size() - chunk_.sent >= kCopyDataBytes) sendCopyData();
  ExecResult r;
  r.ok = false;
  r.pending = true;
  r.chunkFull = chunk_.broke || chunk_.refused || rows_.full();
  return r;
}

// Gives libpq the lines not given yet.
void PostgresqlDatabase::sendCopyData() {
  const std::string& text = rows_.text();
  int sent = 0;
  // libpq counts a piece's bytes in an int: a chunk with a huge value goes in several.
  const bool timedOut = waited([&] {
    sent = 1;  // nothing left to give is no failure
    for (std::size_t from = chunk_.sent; from < text.size();) {
      const std::size_t piece = std::min<std::size_t>(text.size() - from, INT_MAX);
      sent = PQputCopyData(pg_, text.data() + from, static_cast<int>(piece));
      if (sent != 1) break;
      from += piece;
    }
  });
  chunk_.sent = text.size();
  if (sent != 1 || timedOut) {
    chunk_.copying = false;
    chunk_.broke = true;
    chunk_.timedOut = timedOut;
    chunk_.said = pgWords(nullptr, pg_);
  }
}

// Runs a command of the chunk's own; false with chunk_.said (and chunk_.broke when the
// connection broke) when it failed.
bool PostgresqlDatabase::runChunkCommand(const char* sql) {
  PGresult* res = nullptr;
  const bool timedOut = waited([&] { res = PQexec(pg_, sql); });
  const bool ok = PQresultStatus(res) == PGRES_COMMAND_OK;
  if (!ok) {
    chunk_.said = pgWords(res, pg_);
    chunk_.state = pgState(res);
    chunk_.broke = timedOut || PQstatus(pg_) != CONNECTION_OK;
    chunk_.timedOut = timedOut;
  }
  PQclear(res);
  return ok;
}

// Opens a COPY into the chunk's table, all its columns; for an upsert's chunk, into a
// temporary table that flushRows() upserts from.
void PostgresqlDatabase::startCopy() {
  const bool upsert = rows_.upserts();
  if (upsert && !runChunkCommand(chunkTableStatement(rows_.table(), rows_.columns()).c_str())) {
    chunk_.refused = !chunk_.broke;
    return;
  }
  const std::string sql =
      upsert ? chunkCopyStatement(rows_.columns()) : copyStatement(rows_.table(), rows_.columns());
  PGresult* res = nullptr;
  const bool timedOut = waited([&] { res = PQexec(pg_, sql.c_str()); });
  if (PQresultStatus(res) == PGRES_COPY_IN) {
    chunk_.copying = true;
  } else {
    chunk_.said = pgWords(res, pg_);
    chunk_.state = pgState(res);
    chunk_.broke = timedOut || PQstatus(pg_) != CONNECTION_OK;
    chunk_.timedOut = timedOut;
    chunk_.refused = !chunk_.broke;
  }
  PQclear(res);
}

// Ends the COPY under way and reads whether the server took its rows.
void PostgresqlDatabase::endCopy() {
  chunk_.copying = false;
  const bool timedOut = waited([&] {
    if (PQputCopyEnd(pg_, nullptr) != 1) {
      chunk_.broke = true;
      chunk_.said = pgWords(nullptr, pg_);
      return;
    }
    while (PGresult* res = PQgetResult(pg_)) {
      if (PQresultStatus(res) != PGRES_COMMAND_OK && chunk_.said.empty()) {
        chunk_.said = pgWords(res, pg_);
        chunk_.state = pgState(res);
        chunk_.line = copyLine(res);
        chunk_.refused = true;
      }
      PQclear(res);
    }
  });
  if (timedOut || PQstatus(pg_) != CONNECTION_OK) {
    chunk_.broke = true;
    chunk_.timedOut = timedOut;
  }
}

std::vector<ExecResult> PostgresqlDatabase::flushRows() {
  std::vector<ExecResult> results;
  if (rows_.empty()) return results;
  if (chunk_.copying) sendCopyData();
  if (chunk_.copying) endCopy();
  auto text = [&](std::size_t i) {
    return InsertRowText(Dialect::PostgreSQL, rows_.row(i), false);
  };
  if (!chunk_.broke && !chunk_.refused && rows_.upserts() &&
      !runChunkCommand(
          chunkUpsertStatement(rows_.table(), rows_.columns(), rows_.key()).c_str()))
    chunk_.refused = !chunk_.broke;
  if (!chunk_.broke && !chunk_.refused && !runChunkCommand("RELEASE SAVEPOINT osmerin_chunk"))
    chunk_.refused = !chunk_.broke;
  if (const DatabaseFault fault = faultOf(chunk_.state, Statement::Kind::Insert);
      !chunk_.broke && chunk_.refused && fault != DatabaseFault::None) {
    // The database cannot go on (a full disk, say): the chunk is not sent again a row at a
    // time, and the import ends here; its transaction is rolled back whole.
    ExecResult r = conn_.cannotGoOn(fault, chunk_.said);
    r.statement = text(0);
    chunk_ = {};
    rows_.clear();
    results.push_back(std::move(r));
    return results;
  }
  if (!chunk_.broke && chunk_.refused &&
      !runChunkCommand("ROLLBACK TO SAVEPOINT osmerin_chunk; RELEASE SAVEPOINT osmerin_chunk") &&
      !chunk_.broke) {
    chunk_.broke = true;  // the transaction cannot go on
  }
  if (chunk_.broke) {
    // The chunk in flight counts as not done, however many rows it carried.
    std::string statement = text(0);
    const Reason said = chunk_.said;
    const bool timedOut = chunk_.timedOut;
    chunk_ = {};
    rows_.clear();
    ExecResult r = lost(timedOut                           ? ConnectionClosed()
                        : PQstatus(pg_) == CONNECTION_OK ? said
                                                         : ConnectionLost(conn_.target().description, said),
                        timedOut);
    r.statement = std::move(statement);
    results.push_back(std::move(r));
    return results;
  }
  if (!chunk_.refused) {
    results.resize(rows_.rows());
    chunk_ = {};
    rows_.clear();
    return results;
  }
  // Refused: its rows go again in parts, parted where the server names the line it refused
  // (halved where it does not), the rows it refuses alone, as they would have gone without
  // chunks (ResendRefused): a row or two the server refuses cost a part or two, not a round
  // trip for every row.
  const std::size_t line = chunk_.line;
  chunk_ = {};
  if (!rows_.upserts())
    resend(0, rows_.rows(), results, line);
  else
    resendRows(0, rows_.rows(), results);
  chunk_ = {};
  rows_.clear();
  return results;
}

bool PostgresqlDatabase::resendRows(std::size_t from, std::size_t to,
                                    std::vector<ExecResult>& results) {
  return SendEachAlone(rows_, from, to, results, [&](const InsertRow& row) {
    ExecResult r = insert(row);
    if (!r.ok) r.statement = InsertRowText(Dialect::PostgreSQL, row, false);
    return r;
  });
}

bool PostgresqlDatabase::resend(std::size_t from, std::size_t to,
                                std::vector<ExecResult>& results, std::size_t line) {
  const std::string sql = copyStatement(rows_.table(), rows_.columns());
  // A part in a savepoint of its own, by COPY: a refusal undoes it alone.
  auto part = [&](std::size_t a, std::size_t b, std::size_t& refusedLine) {
    chunk_ = {};
    if (!runChunkCommand("SAVEPOINT osmerin_part")) return PartAnswer::Broke;
    const std::string_view lines = rows_.lines(a, b);
    bool taken = false;
    const bool timedOut = waited([&] {
      PGresult* res = PQexec(pg_, sql.c_str());
      const bool copying = PQresultStatus(res) == PGRES_COPY_IN;
      PQclear(res);
      if (!copying) return;
      bool sent = true;
      for (std::size_t at = 0; sent && at < lines.size();) {
        const std::size_t piece = std::min<std::size_t>(lines.size() - at, INT_MAX);
        sent = PQputCopyData(pg_, lines.data() + at, static_cast<int>(piece)) == 1;
        at += piece;
      }
      taken = PQputCopyEnd(pg_, nullptr) == 1 && sent;
      while (PGresult* r = PQgetResult(pg_)) {
        if (PQresultStatus(r) != PGRES_COMMAND_OK) {
          if (taken) refusedLine = copyLine(r);
          taken = false;
        }
        PQclear(r);
      }
    });
    // A connection that broke, or a part that cannot be undone alone: the rows go one at a
    // time, each meeting what it meets.
    if (timedOut || PQstatus(pg_) != CONNECTION_OK) return PartAnswer::Broke;
    if (taken && runChunkCommand("RELEASE SAVEPOINT osmerin_part")) {
      results.resize(results.size() + (b - a));
      return PartAnswer::Taken;
    }
    if (!runChunkCommand("ROLLBACK TO SAVEPOINT osmerin_part; RELEASE SAVEPOINT osmerin_part"))
      return PartAnswer::Broke;
    return PartAnswer::Refused;
  };
  auto row = [&](std::size_t i) {
    const std::size_t before = results.size();
    if (!resendRows(i, i + 1, results)) return RowAnswer::Stop;
    return results.size() > before && results.back().ok ? RowAnswer::Stored : RowAnswer::Refused;
  };
  const bool goesOn = ResendRefused(from, to, line, followsErrorRows_, part, row);
  chunk_ = {};
  return goesOn;
}

// Drops the chunk under way: the import is undone or its connection is gone.
void PostgresqlDatabase::dropChunk() {
  if (chunk_.copying && pg_ && PQstatus(pg_) == CONNECTION_OK)
    waited([&] {
      PQputCopyEnd(pg_, "the import was undone");
      while (PGresult* res = PQgetResult(pg_)) PQclear(res);
    });
  chunk_ = {};
  rows_.clear();
}

ExecResult PostgresqlDatabase::insert(const InsertRow& row) {
  if (!pg_) {
    if (std::string error; !ensureOpen(error)) return conn_.failed(std::move(error));
    pg_ = pgConn_;
    if (!pg_) return StatementSink::insert(row);
  }
  if (!state_.inTransaction()) return StatementSink::insert(row);  // savepoints need a transaction
  if (row.shape >= pgPrepared_.size()) pgPrepared_.resize(row.shape + 1, false);
  const std::string name = "osmerin_row_" + std::to_string(row.shape);
  const int n = static_cast<int>(row.values.size());
  // Binary format: a text value's bytes go as they are, with their length, no terminator.
  std::vector<const char*> data(n);
  std::vector<int> lengths(n), formats(n, 1);
  if (scratch_.size() < row.values.size()) scratch_.resize(row.values.size());
  for (int i = 0; i < n; ++i) {
    const RowValue& v = row.values[i];
    if (v.null) continue;
    const std::string_view stored = AsStored(v.text, scratch_[i]);
    // libpq takes a value's length as an int: a longer value is refused, not cut to it.
    if (stored.size() > INT_MAX) {
      const std::string column(row.columns[static_cast<std::size_t>(i)]);
      return conn_.refused(Reason(Why::ValueTooLongToSend, {stored.size(), INT_MAX},
                                  {column, "libpq"}));
    }
    data[i] = stored.empty() ? "" : stored.data();
    lengths[i] = static_cast<int>(stored.size());
  }
  // One round trip per row: savepoint, (prepare,) insert and release go out together, and a
  // refused row rolls back to its savepoint alone.
  const bool preparing = !pgPrepared_[row.shape];
  armWatchdog();
  bool sent = PQenterPipelineMode(pg_) == 1;
  sent = sent && PQsendQueryParams(pg_, "SAVEPOINT osmerin_row", 0, nullptr, nullptr, nullptr,
                                   nullptr, 0) == 1;
  if (sent && preparing) {
    const RowStatement around = RowStatementOf(Dialect::PostgreSQL, row);
    std::string text = around.head;
    for (int i = 0; i < n; ++i) text += (i ? ",$" : "$") + std::to_string(i + 1);
    text += around.tail;
    sent = PQsendPrepare(pg_, name.c_str(), text.c_str(), n, nullptr) == 1;
  }
  sent = sent && PQsendQueryPrepared(pg_, name.c_str(), n, data.data(), lengths.data(),
                                     formats.data(), 0) == 1;
  sent = sent && PQsendQueryParams(pg_, "RELEASE SAVEPOINT osmerin_row", 0, nullptr, nullptr,
                                   nullptr, nullptr, 0) == 1;
  sent = sent && PQpipelineSync(pg_) == 1;
  Reason said;
  std::string state;
  if (sent) {
    // Each command's results end with a null; the sync's own result ends the row.
    int command = 0, nulls = 0;
    for (;;) {
      PGresult* res = PQgetResult(pg_);
      if (!res) {
        ++command;
        if (++nulls > 8 || PQstatus(pg_) != CONNECTION_OK) break;
        continue;
      }
      nulls = 0;
      const ExecStatusType status = PQresultStatus(res);
      if (status == PGRES_PIPELINE_SYNC) {
        PQclear(res);
        break;
      }
      if (status == PGRES_FATAL_ERROR && said.empty()) {
        said = pgWords(res, pg_);
        state = pgState(res);
      }
      if (preparing && command == 1 && status == PGRES_COMMAND_OK) pgPrepared_[row.shape] = true;
      PQclear(res);
    }
  } else {
    said = pgWords(nullptr, pg_);
  }
  bool timedOut = disarmWatchdog();
  PQexitPipelineMode(pg_);
  if (!timedOut && PQstatus(pg_) == CONNECTION_OK && !said.empty())
    timedOut = waited([&] {
      PQclear(PQexec(pg_, "ROLLBACK TO SAVEPOINT osmerin_row; RELEASE SAVEPOINT osmerin_row"));
    });
  if (timedOut) return lost(ConnectionClosed(), true);
  if (PQstatus(pg_) != CONNECTION_OK)
    return lost(ConnectionLost(conn_.target().description, said), false);
  if (!said.empty()) return failure(state, Statement::Kind::Insert, std::move(said));
  return {};
}

}  // namespace osmerin
