#include "postgresqldatabase.h"

#include <libpq-fe.h>

#include <QSqlError>
#include <QSqlQuery>

namespace osmerin {

namespace {
const QtDriver kDriver{"QPSQL", "libqt6sql6-psql", "PostgreSQL"};

// What one session needs whatever the server's own settings: UTF-8 both ways, backslashes in
// literals as plain characters.
const char* const kSession[] = {"SET client_encoding TO 'UTF8'",
                                "SET standard_conforming_strings TO on"};

std::string pgError(const PGresult* res, PGconn* conn) {
  const char* state = res ? PQresultErrorField(res, PG_DIAG_SQLSTATE) : nullptr;
  std::string text = res ? PQresultErrorMessage(res) : PQerrorMessage(conn);
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  if (text.empty()) text = "unknown database error";
  return state ? "[" + std::string(state) + "] " + text : text;
}
}  // namespace

PostgresqlDatabase::PostgresqlDatabase(ParsedConnection parsed) : conn_(std::move(parsed)) {}

PostgresqlDatabase::~PostgresqlDatabase() {
  finalizePrepared();
  if (inTransaction_) waited([&] { conn_.database().rollback(); });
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
  lost_ = false;
  // Qt names the handle's type by libpq's struct tag.
  pgConn_ = conn_.handle<PGconn*>({"pg_conn*", "PGconn*"});
  if (!conn_.prepareSession(kSession, error,
                            [&](const std::function<void()>& call) { return waited(call); })) {
    pgConn_ = nullptr;
    return false;
  }
  if (inImport_) startTransaction();
  return true;
}

// The whole import in one transaction where a refused statement leaves the others standing:
// a savepoint goes around each.
void PostgresqlDatabase::startTransaction() {
  waited([&] { inTransaction_ = conn_.database().transaction(); });
}

void PostgresqlDatabase::beginImport() {
  inImport_ = true;
  finalizePrepared();
  if (conn_.isOpen()) startTransaction();
}

ExecResult PostgresqlDatabase::endImport() {
  inImport_ = false;
  finalizePrepared();  // row shapes are numbered afresh by every import
  ExecResult r;
  if (inTransaction_) {
    inTransaction_ = false;
    QSqlDatabase db = conn_.database();
    bool committed = false;
    const bool timedOut = waited([&] { committed = db.commit(); });
    if (!committed) r = conn_.refused(ErrorText(db.lastError()), timedOut);
  }
  return r;
}

bool PostgresqlDatabase::undoImport() {
  inImport_ = false;
  finalizePrepared();
  if (!inTransaction_) return false;
  inTransaction_ = false;
  // A connection that broke took its open transaction, the whole import, with it.
  if (lost_) return true;
  bool undone = false;
  waited([&] { undone = conn_.database().rollback(); });
  return undone;
}

ExecResult PostgresqlDatabase::execute(const Statement& statement) {
  if (std::string error; !ensureOpen(error)) return ConnectionFailure(std::move(error));
  // PostgreSQL refuses everything after an error until the transaction ends: a savepoint
  // keeps a refused statement from taking the rest of the import with it.
  const bool savepoint = inTransaction_;
  bool timedOut = false;
  auto plain = [&](const char* sql, std::string* why) {
    bool done = false;
    timedOut = waited([&] { done = conn_.runPlain(sql, why); }) || timedOut;
    return done;
  };
  auto pgBroken = [&] { return timedOut || broken(); };
  std::string error;
  if (savepoint && !plain("SAVEPOINT osmerin_statement", &error))
    return pgBroken() ? lost(error, timedOut) : conn_.refused(error, timedOut);
  QSqlQuery query(conn_.database());
  // Forward-only: the statement goes out as a plain batch, not through a server cursor.
  query.setForwardOnly(true);
  bool done = false;
  // Plain text: nothing in it is read as a parameter marker.
  timedOut = waited([&] {
    done = query.exec(
        QString::fromUtf8(statement.text.data(), static_cast<qsizetype>(statement.text.size())));
  });
  if (!done) {
    error = ErrorText(query.lastError());
    if (pgBroken()) {
      query.clear();
      return lost(error, timedOut);
    }
    std::string more;
    if (savepoint && !plain("ROLLBACK TO SAVEPOINT osmerin_statement", &more) && pgBroken()) {
      query.clear();
      return lost(error, timedOut);
    }
  }
  query.clear();
  if (savepoint && !plain("RELEASE SAVEPOINT osmerin_statement", &error) && pgBroken())
    return lost(error, timedOut);
  if (done) return {};
  return conn_.refused(error);
}

ExecResult PostgresqlDatabase::lost(std::string error, bool timedOut) {
  // The import ends here and sends nothing more; a later one connects afresh. The
  // transaction left open goes with the connection.
  lost_ = true;
  finalizePrepared();
  pgConn_ = nullptr;
  return conn_.lost(std::move(error), timedOut);
}

void PostgresqlDatabase::finalizePrepared() {
  // Statements prepared by shape number would fit the wrong rows in the next import.
  if (pg_ && !lost_ && PQstatus(pg_) == CONNECTION_OK)
    waited([&] { PQclear(PQexec(pg_, "DEALLOCATE ALL")); });
  pg_ = nullptr;
  pgPrepared_.clear();
}

ExecResult PostgresqlDatabase::insert(const InsertRow& row) {
  if (!pg_) {
    if (std::string error; !ensureOpen(error)) return ConnectionFailure(std::move(error));
    pg_ = pgConn_;
    if (!pg_) return StatementSink::insert(row);
  }
  if (!inTransaction_) return StatementSink::insert(row);  // savepoints need a transaction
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
    std::string text = insertHead(Dialect::PostgreSQL, row.table, row.columns);
    for (int i = 0; i < n; ++i) text += (i ? ",$" : "$") + std::to_string(i + 1);
    text += ')';
    sent = PQsendPrepare(pg_, name.c_str(), text.c_str(), n, nullptr) == 1;
  }
  sent = sent && PQsendQueryPrepared(pg_, name.c_str(), n, data.data(), lengths.data(),
                                     formats.data(), 0) == 1;
  sent = sent && PQsendQueryParams(pg_, "RELEASE SAVEPOINT osmerin_row", 0, nullptr, nullptr,
                                   nullptr, nullptr, 0) == 1;
  sent = sent && PQpipelineSync(pg_) == 1;
  std::string error;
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
      if (status == PGRES_FATAL_ERROR && error.empty()) error = pgError(res, pg_);
      if (preparing && command == 1 && status == PGRES_COMMAND_OK) pgPrepared_[row.shape] = true;
      PQclear(res);
    }
  } else {
    error = pgError(nullptr, pg_);
  }
  bool timedOut = disarmWatchdog();
  PQexitPipelineMode(pg_);
  if (!timedOut && PQstatus(pg_) == CONNECTION_OK && !error.empty())
    timedOut = waited([&] {
      PQclear(PQexec(pg_, "ROLLBACK TO SAVEPOINT osmerin_row; RELEASE SAVEPOINT osmerin_row"));
    });
  if (timedOut) return lost("the connection was closed", true);
  if (PQstatus(pg_) != CONNECTION_OK)
    return lost(ConnectionLostText(conn_.target().description, error), false);
  if (!error.empty()) return conn_.refused(error);
  return {};
}

}  // namespace osmerin
