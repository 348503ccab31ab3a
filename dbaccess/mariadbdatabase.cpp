#include "mariadbdatabase.h"

#include <mysql.h>

#include <QSqlError>
#include <QSqlQuery>
#include <cstring>

namespace osmerin {

namespace {
const QtDriver kDriver{"QMYSQL", "libqt6sql6-mysql", "MariaDB"};

// What one session needs whatever the server's own settings: UTF-8 both ways, a value too
// long for its column refused rather than cut, backslashes in literals as plain characters
// (as every other database reads them), and no other engine swapped in unasked.
const char* const kSession[] = {
    "SET NAMES utf8mb4",
    "SET SESSION sql_mode = 'STRICT_ALL_TABLES,NO_BACKSLASH_ESCAPES,NO_ENGINE_SUBSTITUTION'"};
}  // namespace

MariadbDatabase::MariadbDatabase(ParsedConnection parsed) : conn_(std::move(parsed)) {}

MariadbDatabase::~MariadbDatabase() {
  finalizePrepared();  // statements go before their connection
  if (inTransaction_) conn_.database().rollback();
}

bool MariadbDatabase::ensureOpen(std::string& error) {
  if (conn_.isOpen()) return true;
  const ConnectionTarget& t = conn_.target();
  auto configure = [&](QSqlDatabase& db) {
    db.setHostName(QString::fromStdString(t.host));
    if (t.port) db.setPort(t.port);
    db.setDatabaseName(QString::fromStdString(t.database));
    db.setUserName(QString::fromStdString(t.user));
    db.setPassword(QString::fromStdString(t.password));
    QString options = QStringLiteral("MYSQL_OPT_CONNECT_TIMEOUT=%1").arg(t.connectTimeoutSeconds);
    // The client library bounds each read and write of the connection.
    if (t.commandTimeoutSeconds > 0)
      options += QStringLiteral(";MYSQL_OPT_READ_TIMEOUT=%1;MYSQL_OPT_WRITE_TIMEOUT=%1")
                     .arg(t.commandTimeoutSeconds);
    db.setConnectOptions(options);
  };
  if (!conn_.open(kDriver, configure, error)) return false;
  uncommitted_ = 0;
  lostRows_ = {};
  if (!conn_.prepareSession(kSession, error)) return false;
  if (inImport_) startTransaction();
  return true;
}

// The server ends a transaction at every create and drop: autocommit is switched off
// instead, and a new transaction follows each of them by itself. A refused statement is
// rolled back alone.
void MariadbDatabase::startTransaction() { inTransaction_ = conn_.runPlain("SET autocommit = 0"); }

void MariadbDatabase::beginImport() {
  inImport_ = true;
  finalizePrepared();
  if (conn_.isOpen()) startTransaction();
}

ExecResult MariadbDatabase::endImport() {
  inImport_ = false;
  finalizePrepared();  // row shapes are numbered afresh by every import
  ExecResult r;
  if (inTransaction_) {
    inTransaction_ = false;
    std::string why;
    if (!conn_.runPlain("COMMIT", &why)) r = conn_.refused(why);
    conn_.runPlain("SET autocommit = 1");
  }
  return r;
}

bool MariadbDatabase::undoImport() {
  inImport_ = false;
  finalizePrepared();
  if (!inTransaction_) return false;
  inTransaction_ = false;
  // A connection that broke took only the rows since the last drop or create with it.
  if (!conn_.isOpen()) return false;
  conn_.runPlain("COMMIT");
  conn_.runPlain("SET autocommit = 1");
  return false;
}

ServerFacts MariadbDatabase::serverFacts() {
  ServerFacts f;
  if (std::string error; !ensureOpen(error)) {
    f.result = ConnectionFailure(std::move(error));
    return f;
  }
  std::vector<std::string> row;
  if (std::string error; !conn_.firstRow("select version(), database()", row, &error)) {
    f.result = conn_.refused(std::move(error));
    return f;
  }
  if (row.size() == 2) {
    // MySQL's servers speak the same protocol; the version says which it is.
    f.product = row[0].find("MariaDB") != std::string::npos ? "MariaDB" : "MySQL";
    f.version = row[0];
    f.database = row[1];
  }
  return f;
}

ExecResult MariadbDatabase::execute(const Statement& statement) {
  if (std::string error; !ensureOpen(error)) return ConnectionFailure(std::move(error));
  QSqlQuery query(conn_.database());
  // Forward-only: the statement goes out as a plain batch, not through a server cursor.
  query.setForwardOnly(true);
  const auto began = std::chrono::steady_clock::now();
  // The server commits by itself before a drop or create, whether it then carries it out or
  // not.
  committing_ = statement.kind != Statement::Kind::Insert;
  // Plain text: nothing in it is read as a parameter marker.
  const bool done = query.exec(
      QString::fromUtf8(statement.text.data(), static_cast<qsizetype>(statement.text.size())));
  std::string error;
  if (!done) {
    error = ErrorText(query.lastError());
    if (isLost(query.lastError().nativeErrorCode().toUInt())) {
      query.clear();
      return lost(error, waitedOut(began));
    }
  }
  query.clear();
  if (committing_) uncommitted_ = 0;  // answered: the commit before it is done
  committing_ = false;
  if (done) return {};
  return conn_.refused(error);
}

ExecResult MariadbDatabase::lost(std::string error, bool timedOut) {
  // The import ends here and sends nothing more; a later one connects afresh. The rows
  // since the last drop or create go with the connection.
  if (inTransaction_ && uncommitted_ > 0)
    lostRows_ = {uncommitted_, uncommittedTable_, committing_};
  committing_ = false;
  finalizePrepared();
  return conn_.lost(std::move(error), timedOut);
}

// The client library says the connection is gone (2006, 2013, 2055), the server ended the
// session (killed: 1927; shutting down: 1053; idle too long: 4031).
bool MariadbDatabase::isLost(unsigned code) {
  return code == 2006 || code == 2013 || code == 2055 || code == 1927 || code == 1053 ||
         code == 4031;
}

// Whether a call that lost its connection waited out Command Timeout: the client library
// then closes the connection with the same words as for a server gone.
bool MariadbDatabase::waitedOut(std::chrono::steady_clock::time_point began) const {
  const int seconds = conn_.target().commandTimeoutSeconds;
  return seconds > 0 && std::chrono::steady_clock::now() - began >= std::chrono::seconds(seconds);
}

void MariadbDatabase::finalizePrepared() {
  for (MYSQL_STMT* st : mariaPrepared_)
    if (st) mysql_stmt_close(st);
  mariaPrepared_.clear();
  maria_ = nullptr;
}

ExecResult MariadbDatabase::insert(const InsertRow& row) {
  if (std::string error; !ensureOpen(error)) return ConnectionFailure(std::move(error));
  if (!maria_) {
    maria_ = conn_.handle<MYSQL*>({"MYSQL*", "st_mysql*"});
    // A driver that does not show its handle gets the row as a statement.
    if (!maria_) return StatementSink::insert(row);
  }
  // On the client library's own statements: Qt's would reset the statement on the server
  // before every row, a second round trip for each.
  if (row.shape >= mariaPrepared_.size()) mariaPrepared_.resize(row.shape + 1, nullptr);
  MYSQL_STMT*& st = mariaPrepared_[row.shape];
  auto failed = [&](MYSQL_STMT* from, std::chrono::steady_clock::time_point began) {
    const unsigned code = from ? mysql_stmt_errno(from) : mysql_errno(maria_);
    std::string error =
        "[" + std::to_string(code) + "] " + (from ? mysql_stmt_error(from) : mysql_error(maria_));
    if (isLost(code)) return lost(std::move(error), waitedOut(began));
    return conn_.refused(std::move(error));
  };
  if (!st) {
    std::string text = insertHead(Dialect::MariaDB, row.table, row.columns);
    for (std::size_t i = 0; i < row.values.size(); ++i) text += i ? ",?" : "?";
    text += ')';
    const auto began = std::chrono::steady_clock::now();
    MYSQL_STMT* prepared = mysql_stmt_init(maria_);
    if (!prepared) return failed(nullptr, began);
    if (mysql_stmt_prepare(prepared, text.data(), text.size()) != 0) {
      // The table is missing, say; the next row of this shape tries again.
      ExecResult r = failed(prepared, began);
      mysql_stmt_close(prepared);
      return r;
    }
    st = prepared;
  }
  const std::size_t n = row.values.size();
  std::vector<MYSQL_BIND> binds(n);
  std::vector<unsigned long> lengths(n);
  if (scratch_.size() < n) scratch_.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    const RowValue& v = row.values[i];
    MYSQL_BIND& b = binds[i];
    std::memset(&b, 0, sizeof b);
    if (v.null) {
      b.buffer_type = MYSQL_TYPE_NULL;
      continue;
    }
    const std::string_view stored = AsStored(v.text, scratch_[i]);
    b.buffer_type = MYSQL_TYPE_STRING;
    b.buffer = const_cast<char*>(stored.empty() ? "" : stored.data());
    b.buffer_length = lengths[i] = static_cast<unsigned long>(stored.size());
    b.length = &lengths[i];
  }
  const auto began = std::chrono::steady_clock::now();
  if (mysql_stmt_bind_param(st, binds.data()) || mysql_stmt_execute(st)) return failed(st, began);
  if (inTransaction_ && uncommitted_++ == 0) uncommittedTable_ = row.table;
  return {};
}

}  // namespace osmerin
