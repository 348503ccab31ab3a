#include "sqldatabase.h"

#include <dlfcn.h>
#include <libpq-fe.h>
#include <link.h>
#include <mysql.h>
#include <sql.h>
#include <sqlext.h>
#include <sqlite3.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QAtomicInt>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlResult>
#include <QStringList>
#include <QVariant>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <span>
#include <thread>

#include "textrules.h"

namespace osmerin {

namespace {
QString uniqueName() {
  static QAtomicInt next = 0;
  return QStringLiteral("osmerin-%1").arg(next.fetchAndAddRelaxed(1));
}

std::string errorText(const QSqlError& e) {
  QString db = e.databaseText().trimmed(), drv = e.driverText().trimmed();
  QString text =
      db.isEmpty() ? drv : (drv.isEmpty() || db.contains(drv) ? db : db + " (" + drv + ")");
  if (!e.nativeErrorCode().isEmpty() && !text.contains(e.nativeErrorCode()))
    text = QStringLiteral("[%1] %2").arg(e.nativeErrorCode(), text);
  return text.isEmpty() ? std::string("unknown database error") : text.toStdString();
}

std::string sqliteError(sqlite3* db) {
  return "[" + std::to_string(sqlite3_extended_errcode(db)) + "] " + sqlite3_errmsg(db);
}

bool hasLineBreak(std::string_view text) {
  return !text.empty() && (std::memchr(text.data(), '\n', text.size()) ||
                           std::memchr(text.data(), '\r', text.size()));
}
using DiagRecW = SQLRETURN (*)(SQLSMALLINT, SQLHANDLE, SQLSMALLINT, SQLWCHAR*, SQLINTEGER*,
                               SQLWCHAR*, SQLSMALLINT, SQLSMALLINT*);
using MoreResults = SQLRETURN (*)(SQLHSTMT);

// The error of the last call on an ODBC statement, as Qt's ODBC driver words it for the same
// statement run on its own, so that a refusal reads the same in a batch and one by one.
QSqlError odbcError(DiagRecW diag, SQLHSTMT stmt) {
  QString text;
  QString native;
  for (SQLSMALLINT rec = 1;; ++rec) {
    SQLWCHAR state[SQL_SQLSTATE_SIZE + 1];
    SQLINTEGER code = 0;
    SQLSMALLINT length = 0;
    SQLRETURN rc = diag(SQL_HANDLE_STMT, stmt, rec, state, &code, nullptr, 0, &length);
    if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) break;
    std::vector<SQLWCHAR> message(static_cast<std::size_t>(length) + 1, 0);
    rc = diag(SQL_HANDLE_STMT, stmt, rec, state, &code, message.data(),
              static_cast<SQLSMALLINT>(message.size()), &length);
    if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) break;
    const QString part = QString::fromUtf16(reinterpret_cast<const char16_t*>(message.data()),
                                            std::min<qsizetype>(length, message.size() - 1));
    if (part != text) text += (text.isEmpty() ? QString() : QStringLiteral(" ")) + part;
    native = QString::number(code);
  }
  return QSqlError(QStringLiteral("QODBC: Unable to execute statement"), text,
                   QSqlError::StatementError, native);
}

// The loaded library whose file name is `name` (the driver the connection uses).
void* loadedLibrary(const std::string& name) {
  struct Search {
    const std::string& name;
    std::string path;
  } search{name, {}};
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* data) {
        auto* s = static_cast<Search*>(data);
        const std::string_view path = info->dlpi_name ? info->dlpi_name : "";
        const std::size_t slash = path.rfind('/');
        if (path.substr(slash == path.npos ? 0 : slash + 1) != s->name) return 0;
        s->path = path;
        return 1;
      },
      &search);
  return search.path.empty() ? nullptr : dlopen(search.path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
}
std::string pgError(const PGresult* res, PGconn* conn) {
  const char* state = res ? PQresultErrorField(res, PG_DIAG_SQLSTATE) : nullptr;
  std::string text = res ? PQresultErrorMessage(res) : PQerrorMessage(conn);
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  if (text.empty()) text = "unknown database error";
  return state ? "[" + std::string(state) + "] " + text : text;
}

// What one session needs whatever the server's own settings: UTF-8 both ways; for MariaDB a
// value too long for its column refused rather than cut, backslashes in literals as plain
// characters (as every other database reads them), and no other engine swapped in unasked.
const char* const kPostgresSession[] = {"SET client_encoding TO 'UTF8'",
                                        "SET standard_conforming_strings TO on"};
const char* const kMariaSession[] = {
    "SET NAMES utf8mb4",
    "SET SESSION sql_mode = 'STRICT_ALL_TABLES,NO_BACKSLASH_ESCAPES,NO_ENGINE_SUBSTITUTION'"};

// Whether a failed ODBC statement found its connection gone: a communication or connection
// SQLSTATE (08xxx), or a time-out (HYT00, HYT01, S1T00 as ODBC 2 names it) after which the
// server's state is unknown, or the driver holding the connection for dead.
struct OdbcFailure {
  bool lost = false;
  bool timedOut = false;
};
OdbcFailure odbcFailure(const QSqlQuery& query, const QSqlDatabase& db) {
  OdbcFailure f;
  auto handleOf = [](const QVariant& v) -> SQLHANDLE {
    if (!v.isValid() ||
        (std::strcmp(v.typeName(), "SQLHANDLE") != 0 && std::strcmp(v.typeName(), "void*") != 0))
      return nullptr;
    return *static_cast<const SQLHANDLE*>(v.constData());
  };
  if (SQLHANDLE stmt = query.result() ? handleOf(query.result()->handle()) : nullptr) {
    SQLCHAR state[6] = {};
    SQLINTEGER native = 0;
    SQLCHAR text[8];
    SQLSMALLINT length = 0;
    for (SQLSMALLINT i = 1; i <= 20; ++i) {
      const SQLRETURN rc =
          SQLGetDiagRec(SQL_HANDLE_STMT, stmt, i, state, &native, text, sizeof text, &length);
      if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) break;
      const std::string s(reinterpret_cast<const char*>(state), 5);
      if (s == "HYT00" || s == "HYT01" || s == "S1T00") f.timedOut = f.lost = true;
      if (s.rfind("08", 0) == 0) f.lost = true;
    }
  }
  if (SQLHANDLE dbc = db.driver() ? handleOf(db.driver()->handle()) : nullptr) {
    SQLUINTEGER dead = SQL_CD_FALSE;
    if (SQL_SUCCEEDED(SQLGetConnectAttr(dbc, SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr)) &&
        dead == SQL_CD_TRUE)
      f.lost = true;
  }
  return f;
}

// The same for a statement of a batch, read through the driver's own diagnostics.
OdbcFailure batchFailure(DiagRecW diag, SQLHSTMT driverStmt, SQLHDBC dbc) {
  OdbcFailure f;
  for (SQLSMALLINT rec = 1; rec <= 20; ++rec) {
    SQLWCHAR state[SQL_SQLSTATE_SIZE + 1] = {};
    SQLINTEGER code = 0;
    SQLSMALLINT length = 0;
    const SQLRETURN rc = diag(SQL_HANDLE_STMT, driverStmt, rec, state, &code, nullptr, 0, &length);
    if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) break;
    std::string s;
    for (int i = 0; i < 5; ++i) s += static_cast<char>(state[i]);
    if (s == "HYT00" || s == "HYT01" || s == "S1T00") f.timedOut = f.lost = true;
    if (s.rfind("08", 0) == 0) f.lost = true;
  }
  SQLUINTEGER dead = SQL_CD_FALSE;
  if (SQL_SUCCEEDED(SQLGetConnectAttr(dbc, SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr)) &&
      dead == SQL_CD_TRUE)
    f.lost = true;
  return f;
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

// A statement that met Command Timeout, in the same words for every database.
std::string noAnswerWithin(int seconds, const std::string& error) {
  return "the server gave no answer within " + std::to_string(seconds) +
         " s (Command Timeout): " + error;
}

ExecResult connectionFailure(std::string error) {
  ExecResult r;
  r.ok = false;
  r.connectionFailed = true;
  r.error = std::move(error);
  return r;
}
}  // namespace

// Ends a wait for the server that outlasts Command Timeout. Qt's PostgreSQL driver waits for
// an answer with no bound of its own, and a stalled server or network would hold the import
// for ever: when the time runs out while a call is under way, the connection's socket is shut
// down, so the call returns at once with a broken connection. The socket is shut down only
// while armed, that is while the waiting call holds the connection open.
class SqlDatabase::Watchdog {
 public:
  ~Watchdog() {
    {
      std::lock_guard lock(mutex_);
      quit_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable()) thread_.join();
  }
  void arm(int socket, int seconds) {
    std::lock_guard lock(mutex_);
    socket_ = socket;
    fired_ = false;
    armed_ = true;
    deadline_ = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    if (!thread_.joinable())
      thread_ = std::thread([this] { run(); });
    else if (idle_)
      wake_.notify_one();  // a thread waiting for a deadline finds the new one when it wakes
  }
  bool disarm() {
    std::lock_guard lock(mutex_);
    armed_ = false;
    return fired_;
  }

 private:
  void run() {
    std::unique_lock lock(mutex_);
    while (!quit_) {
      if (!armed_) {
        idle_ = true;
        wake_.wait(lock);
        idle_ = false;
      } else if (std::chrono::steady_clock::now() < deadline_) {
        wake_.wait_until(lock, deadline_);
      } else {
        ::shutdown(socket_, SHUT_RDWR);
        fired_ = true;
        armed_ = false;
      }
    }
  }
  std::mutex mutex_;
  std::condition_variable wake_;
  std::thread thread_;
  int socket_ = -1;
  std::chrono::steady_clock::time_point deadline_;
  bool armed_ = false, fired_ = false, idle_ = false, quit_ = false;
};

void SqlDatabase::armWatchdog() {
  const int seconds = parsed_.target.commandTimeoutSeconds;
  if (!pgConn_ || seconds <= 0 || PQsocket(pgConn_) < 0) return;
  if (!watchdog_) watchdog_ = std::make_unique<Watchdog>();
  watchdog_->arm(PQsocket(pgConn_), seconds);
}

bool SqlDatabase::disarmWatchdog() { return watchdog_ && watchdog_->disarm(); }

std::string FreeTdsDriver() {
  for (const char* path : {"/usr/lib/x86_64-linux-gnu/odbc/libtdsodbc.so",
                           "/usr/lib/aarch64-linux-gnu/odbc/libtdsodbc.so",
                           "/usr/lib/odbc/libtdsodbc.so", "/usr/local/lib/libtdsodbc.so"})
    if (QFileInfo::exists(QString::fromUtf8(path))) return path;
  return "FreeTDS";
}

SqlDatabase::SqlDatabase(std::string connectionString, std::optional<std::string> password)
    : parsed_(ParseConnectionString(connectionString, password, FreeTdsDriver())),
      name_(uniqueName()) {}

SqlDatabase::~SqlDatabase() {
  finalizePrepared();  // statements go before their connection
  if (!added_) return;
  {
    QSqlDatabase db = QSqlDatabase::database(name_, false);
    if (inTransaction_) {
      armWatchdog();
      db.rollback();
      disarmWatchdog();
    }
    db.close();
  }
  QSqlDatabase::removeDatabase(name_);
}

Dialect SqlDatabase::dialect() const {
  if (!parsed_.ok) return Dialect::SqlServer;
  switch (parsed_.target.kind) {
    case ConnectionTarget::Kind::SQLite:
      return Dialect::SQLite;
    case ConnectionTarget::Kind::PostgreSQL:
      return Dialect::PostgreSQL;
    case ConnectionTarget::Kind::MariaDB:
      return Dialect::MariaDB;
    default:
      return Dialect::SqlServer;
  }
}

std::string SqlDatabase::description() const {
  return parsed_.ok ? parsed_.target.description : "(invalid connection setting)";
}

bool SqlDatabase::isOpen() const { return added_ && QSqlDatabase::database(name_, false).isOpen(); }

std::string SqlDatabase::scrub(std::string message) const {
  return ScrubSecret(std::move(message), parsed_.target.password);
}

bool SqlDatabase::ensureOpen(std::string& error) {
  if (isOpen()) return true;
  ++attempts_;
  if (!parsed_.ok) {
    error = "the connection setting is not valid: " + parsed_.error;
    return false;
  }
  const ConnectionTarget& t = parsed_.target;
  const Dialect d = dialect();
  const bool sqlite = d == Dialect::SQLite;
  const char* driverName = "QODBC";
  const char* package = "libqt6sql6-odbc";
  const char* what = "ODBC";
  if (sqlite) driverName = "QSQLITE", package = "libqt6sql6-sqlite", what = "SQLite";
  if (d == Dialect::PostgreSQL)
    driverName = "QPSQL", package = "libqt6sql6-psql", what = "PostgreSQL";
  if (d == Dialect::MariaDB) driverName = "QMYSQL", package = "libqt6sql6-mysql", what = "MariaDB";
  const QString driver = QString::fromLatin1(driverName);
  if (!QSqlDatabase::isDriverAvailable(driver)) {
    error =
        std::string("the Qt ") + what + " driver is not installed (Debian package " + package + ")";
    return false;
  }
  if (!added_) {
    QSqlDatabase::addDatabase(driver, name_);
    added_ = true;
  }
  QSqlDatabase db = QSqlDatabase::database(name_, false);
  if (sqlite) {
    db.setDatabaseName(QString::fromStdString(t.sqliteFile));
  } else if (d == Dialect::PostgreSQL || d == Dialect::MariaDB) {
    db.setHostName(QString::fromStdString(t.host));
    if (t.port) db.setPort(t.port);
    db.setDatabaseName(QString::fromStdString(t.database));
    db.setUserName(QString::fromStdString(t.user));
    db.setPassword(QString::fromStdString(t.password));
    QString options = QString::fromLatin1(d == Dialect::PostgreSQL ? "connect_timeout=%1"
                                                                   : "MYSQL_OPT_CONNECT_TIMEOUT=%1")
                          .arg(t.connectTimeoutSeconds);
    // The client library bounds each read and write of a MariaDB connection; PostgreSQL's
    // waits are bounded by the watchdog.
    if (d == Dialect::MariaDB && t.commandTimeoutSeconds > 0)
      options += QStringLiteral(";MYSQL_OPT_READ_TIMEOUT=%1;MYSQL_OPT_WRITE_TIMEOUT=%1")
                     .arg(t.commandTimeoutSeconds);
    db.setConnectOptions(options);
  } else {
    db.setDatabaseName(QString::fromStdString(t.odbc));
    db.setConnectOptions(QStringLiteral("SQL_ATTR_LOGIN_TIMEOUT=%1;SQL_ATTR_CONNECTION_TIMEOUT=%1")
                             .arg(t.connectTimeoutSeconds));
  }
  if (!db.open()) {
    error = scrub("cannot connect to " + t.description + ": " + errorText(db.lastError()));
    return false;
  }
  lost_ = false;
  uncommitted_ = 0;
  lostRows_ = {};
  pgConn_ = nullptr;
  if (d == Dialect::PostgreSQL) {
    const QVariant h = db.driver()->handle();
    // Qt names the handle's type by libpq's struct tag.
    if (h.isValid() &&
        (std::strcmp(h.typeName(), "pg_conn*") == 0 || std::strcmp(h.typeName(), "PGconn*") == 0))
      pgConn_ = *static_cast<PGconn* const*>(h.constData());
  }
  if (d == Dialect::SqlServer && t.batchInserts) {
    // A batch's answers are matched to its statements by one row count per insert; a server
    // whose user options set NOCOUNT would leave them out.
    QSqlQuery nocount(db);
    nocount.setForwardOnly(true);
    nocount.exec(QStringLiteral("SET NOCOUNT OFF"));
  }
  std::span<const char* const> session;
  if (d == Dialect::PostgreSQL) session = kPostgresSession;
  if (d == Dialect::MariaDB) session = kMariaSession;
  for (const char* sql : session) {
    armWatchdog();
    std::string why;
    const bool done = runPlain(sql, &why);
    if (disarmWatchdog()) why = noAnswerWithin(t.commandTimeoutSeconds, why);
    if (!done) {
      error = scrub("cannot prepare the session on " + t.description + ": " + why);
      pgConn_ = nullptr;
      db.close();
      return false;
    }
  }
  if (sqlite) {
    if (sqlite3* h = sqliteHandle()) {
      setBusyWait(h, t.commandTimeoutSeconds);
      // A file created now gets pages of 16 KiB (SQLite's default is 4 KiB): a large import
      // writes and links a quarter as many. A file that holds anything keeps its own size.
      sqlite3_exec(h, "PRAGMA page_size=16384", nullptr, nullptr, nullptr);
    }
  }
  if (inImport_) startTransaction();
  return true;
}

bool SqlDatabase::runPlain(const char* sql, std::string* error) {
  QSqlQuery q(QSqlDatabase::database(name_, false));
  if (q.exec(QString::fromUtf8(sql))) return true;
  if (error) *error = errorText(q.lastError());
  return false;
}

// The whole import in one transaction where a refused statement leaves the others standing:
// SQLite and MariaDB roll back just that statement, PostgreSQL gets a savepoint around each.
// MariaDB ends a transaction at every create and drop, so there autocommit is switched off
// instead, and a new transaction follows each of them by itself.
void SqlDatabase::startTransaction() {
  const Dialect d = dialect();
  if (d == Dialect::SQLite || d == Dialect::PostgreSQL) {
    armWatchdog();
    inTransaction_ = QSqlDatabase::database(name_, false).transaction();
    disarmWatchdog();
  } else if (d == Dialect::MariaDB)
    inTransaction_ = runPlain("SET autocommit = 0");
}

void SqlDatabase::beginImport() {
  inImport_ = true;
  finalizePrepared();
  if (isOpen()) startTransaction();
}

ExecResult SqlDatabase::endImport() {
  inImport_ = false;
  finalizePrepared();  // row shapes are numbered afresh by every import
  ExecResult r;
  if (inTransaction_) {
    inTransaction_ = false;
    QSqlDatabase db = QSqlDatabase::database(name_, false);
    if (dialect() == Dialect::MariaDB) {
      std::string why;
      if (!runPlain("COMMIT", &why)) {
        r.ok = false;
        r.error = scrub(why);
      }
      runPlain("SET autocommit = 1");
    } else {
      armWatchdog();
      const bool committed = db.commit();
      const bool timedOut = disarmWatchdog();
      if (!committed) {
        r.ok = false;
        r.error = errorText(db.lastError());
        if (timedOut) r.error = noAnswerWithin(parsed_.target.commandTimeoutSeconds, r.error);
        r.error = scrub(r.error);
      }
    }
  }
  return r;
}

bool SqlDatabase::undoImport() {
  inImport_ = false;
  finalizePrepared();
  if (!inTransaction_) return false;
  inTransaction_ = false;
  const Dialect d = dialect();
  // A connection that broke took its open transaction with it: PostgreSQL's held the whole
  // import; MariaDB's only the rows since the last drop or create.
  if (lost_) return d == Dialect::PostgreSQL;
  if (d == Dialect::MariaDB) {
    runPlain("COMMIT");
    runPlain("SET autocommit = 1");
    return false;
  }
  armWatchdog();
  const bool undone = QSqlDatabase::database(name_, false).rollback();
  disarmWatchdog();
  return undone;
}

StatementSink::LostRows SqlDatabase::lostUncommittedRows() const { return lostRows_; }

sqlite3* SqlDatabase::sqliteHandle() const {
  const QVariant h = QSqlDatabase::database(name_, false).driver()->handle();
  if (h.isValid() && std::strcmp(h.typeName(), "sqlite3*") == 0)
    return *static_cast<sqlite3* const*>(h.constData());
  return nullptr;
}

ExecResult SqlDatabase::execute(const Statement& statement) {
  if (std::string error; !ensureOpen(error)) return connectionFailure(std::move(error));
  const Dialect d = dialect();
  // PostgreSQL refuses everything after an error until the transaction ends: a savepoint
  // keeps a refused statement from taking the rest of the import with it.
  const bool savepoint = inTransaction_ && d == Dialect::PostgreSQL;
  bool timedOut = false;
  auto plain = [&](const char* sql, std::string* why) {
    armWatchdog();
    const bool done = runPlain(sql, why);
    timedOut = disarmWatchdog() || timedOut;
    return done;
  };
  auto pgBroken = [&] { return timedOut || (pgConn_ && PQstatus(pgConn_) == CONNECTION_BAD); };
  std::string error;
  if (savepoint && !plain("SAVEPOINT osmerin_statement", &error))
    return failure(error, timedOut, pgBroken());
  QSqlDatabase db = QSqlDatabase::database(name_, false);
  QSqlQuery query(db);
  // Forward-only: the statement goes out as a plain batch, not through a server cursor.
  query.setForwardOnly(true);
  const auto began = std::chrono::steady_clock::now();
  armWatchdog();
  // MariaDB commits by itself before a drop or create, whether it then carries it out or not.
  committing_ = d == Dialect::MariaDB && statement.kind != Statement::Kind::Insert;
  // Plain text: nothing in it is read as a parameter marker.
  const bool done = query.exec(
      QString::fromUtf8(statement.text.data(), static_cast<qsizetype>(statement.text.size())));
  timedOut = disarmWatchdog();
  if (!done) {
    error = errorText(query.lastError());
    if (d == Dialect::SqlServer) {
      const OdbcFailure f = odbcFailure(query, db);
      query.clear();
      return failure(error, f.timedOut, f.lost);
    }
    if (d == Dialect::MariaDB && mariaLost(query.lastError().nativeErrorCode().toUInt())) {
      query.clear();
      return failure(error, waitedOut(began), true);
    }
    if (pgBroken()) {
      query.clear();
      return failure(error, timedOut, true);
    }
    std::string more;
    if (savepoint && !plain("ROLLBACK TO SAVEPOINT osmerin_statement", &more) && pgBroken()) {
      query.clear();
      return failure(error, timedOut, true);
    }
  }
  query.clear();
  if (committing_) uncommitted_ = 0;  // answered: the commit before it is done
  committing_ = false;
  if (savepoint && !plain("RELEASE SAVEPOINT osmerin_statement", &error) && pgBroken())
    return failure(error, timedOut, true);
  if (done) return {};
  return failure(error, false, false);
}

ExecResult SqlDatabase::failure(std::string error, bool timedOut, bool lost) {
  ExecResult r;
  r.ok = false;
  if (timedOut) error = noAnswerWithin(parsed_.target.commandTimeoutSeconds, error);
  r.error = scrub(std::move(error));
  if (lost) {
    // The import ends here and sends nothing more; a later one connects afresh. A
    // transaction left open goes with the connection: for MariaDB the rows since the last
    // drop or create.
    r.connectionLost = true;
    lost_ = true;
    if (inTransaction_ && dialect() == Dialect::MariaDB && uncommitted_ > 0)
      lostRows_ = {uncommitted_, uncommittedTable_, committing_};
    committing_ = false;
    finalizePrepared();
    pgConn_ = nullptr;
    QSqlDatabase::database(name_, false).close();
  }
  return r;
}

// MariaDB's client library says the connection is gone (2006, 2013, 2055), the server ended
// the session (killed: 1927; shutting down: 1053; idle too long: 4031).
bool SqlDatabase::mariaLost(unsigned code) const {
  return code == 2006 || code == 2013 || code == 2055 || code == 1927 || code == 1053 ||
         code == 4031;
}

// Whether a MariaDB call that lost its connection waited out Command Timeout: the client
// library then closes the connection with the same words as for a server gone.
bool SqlDatabase::waitedOut(std::chrono::steady_clock::time_point began) const {
  const int seconds = parsed_.target.commandTimeoutSeconds;
  return seconds > 0 && std::chrono::steady_clock::now() - began >= std::chrono::seconds(seconds);
}

std::size_t SqlDatabase::batchLimit() const {
  return dialect() == Dialect::SqlServer && parsed_.target.batchInserts ? kBatchStatements : 1;
}

// After a statement's error the driver manager takes the statement for done and hides the
// answers that follow, which the driver still holds: a batch's answers are therefore read
// through the driver's own functions, on the driver's handle of the statement.
bool SqlDatabase::resolveDriverCalls(void* dbc) {
  if (driverCallsTried_) return moreResults_ != nullptr;
  driverCallsTried_ = true;
  char name[512] = {};
  SQLSMALLINT length = 0;
  if (!SQL_SUCCEEDED(SQLGetInfo(dbc, SQL_DRIVER_NAME, name, sizeof name, &length))) return false;
  void* library = loadedLibrary(name);
  if (!library) return false;
  auto more = reinterpret_cast<MoreResults>(dlsym(library, "SQLMoreResults"));
  auto diag = reinterpret_cast<DiagRecW>(dlsym(library, "SQLGetDiagRecW"));
  dlclose(library);  // only the reference just taken; the driver manager keeps it loaded
  if (!more || !diag) return false;
  moreResults_ = reinterpret_cast<void*>(more);
  diagRec_ = reinterpret_cast<void*>(diag);
  return true;
}

std::vector<ExecResult> SqlDatabase::executeBatch(std::string_view joined,
                                                  std::span<const std::size_t> ends) {
  if (std::string error; !ensureOpen(error)) {
    std::vector<ExecResult> results(ends.size(), connectionFailure(error));
    for (std::size_t i = 1; i < results.size(); ++i) results[i].notRun = true;
    return results;
  }
  // A driver that does not show its handles gets the statements one at a time.
  const QVariant h = QSqlDatabase::database(name_, false).driver()->handle();
  if (!h.isValid() || h.metaType() != QMetaType::fromType<SQLHANDLE>())
    return StatementSink::executeBatch(joined, ends);
  SQLHDBC dbc = *static_cast<const SQLHANDLE*>(h.constData());
  SQLHSTMT stmt = SQL_NULL_HSTMT;
  if (batchesFailed_ || !resolveDriverCalls(dbc) ||
      !SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt)))
    return StatementSink::executeBatch(joined, ends);
  SQLHSTMT driverStmt = stmt;  // in: the manager's handle; out: the driver's
  if (!SQL_SUCCEEDED(SQLGetInfo(dbc, SQL_DRIVER_HSTMT, &driverStmt, sizeof driverStmt, nullptr))) {
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    return StatementSink::executeBatch(joined, ends);
  }
  const auto more = reinterpret_cast<MoreResults>(moreResults_);
  const auto diag = reinterpret_cast<DiagRecW>(diagRec_);

  std::vector<ExecResult> results(ends.size());
  const QString text = QString::fromUtf8(joined.data(), static_cast<qsizetype>(joined.size()));
  SQLRETURN rc = SQLExecDirectW(stmt, reinterpret_cast<SQLWCHAR*>(const_cast<QChar*>(text.data())),
                                static_cast<SQLINTEGER>(text.size()));
  // Each statement's answer is one result: a row count, or an error with its own message. The
  // server may end the batch after an error; the statements after it then have no result.
  std::size_t answered = 0;
  bool lastFailed = false;
  while (answered < results.size() && rc != SQL_NO_DATA) {
    ExecResult& r = results[answered++];
    lastFailed = rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO;
    if (rc == SQL_ERROR) {
      r.ok = false;
      r.error = scrub(errorText(odbcError(diag, driverStmt)));
      const OdbcFailure f = batchFailure(diag, driverStmt, dbc);
      if (f.timedOut) r.error = noAnswerWithin(parsed_.target.commandTimeoutSeconds, r.error);
      if (f.lost) {
        // Nothing more is read or sent; a later import connects afresh.
        r.connectionLost = true;
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        QSqlDatabase::database(name_, false).close();
        for (std::size_t i = answered; i < results.size(); ++i) results[i].notRun = true;
        return results;
      }
    } else if (rc == SQL_INVALID_HANDLE) {
      r.ok = false;
      r.error = "invalid ODBC statement handle";
    }
    rc = more(driverStmt);
  }
  // Only an error ends a batch early. Answers that run out after a success cannot be matched
  // to their statements (a proxy that drops SET NOCOUNT OFF, say): those rows may be stored
  // or not, so they are reported and never sent again, and the rest of the import goes one
  // statement at a time.
  const bool unmatched = answered < results.size() && !lastFailed;
  if (unmatched) batchesFailed_ = true;
  for (std::size_t i = answered; i < results.size(); ++i) {
    if (unmatched) {
      results[i].ok = false;
      results[i].error =
          "the server did not answer this statement of a batch on its own, so whether its row "
          "was stored is not known; import with Batch Inserts=False";
    } else {
      results[i].notRun = true;
    }
  }
  SQLFreeHandle(SQL_HANDLE_STMT, stmt);
  return results;
}

bool SqlDatabase::bindsValues() const { return dialect() != Dialect::SqlServer; }

bool SqlDatabase::unicodeColumns() const {
  return parsed_.ok && parsed_.target.unicodeColumns && dialect() == Dialect::SqlServer;
}

// The code page of the current database's collation, which its varchar and text columns use.
const char* const kCodePageQuery =
    "select convert(int, COLLATIONPROPERTY(convert(sysname, "
    "DATABASEPROPERTYEX(DB_NAME(), 'Collation')), 'CodePage'))";

CodePageAnswer SqlDatabase::codePage() {
  CodePageAnswer a;
  // SQLite keeps UTF-8; PostgreSQL and MariaDB are spoken to in UTF-8 (MariaDB's tables are
  // made utf8mb4), and PostgreSQL refuses what its database encoding lacks rather than
  // changing it.
  if (dialect() != Dialect::SqlServer) return a;
  a.asked = true;
  if (std::string error; !ensureOpen(error)) {
    a.result = connectionFailure(std::move(error));
    return a;
  }
  QSqlQuery query(QSqlDatabase::database(name_, false));
  query.setForwardOnly(true);
  if (!query.exec(QString::fromLatin1(kCodePageQuery))) {
    a.result.ok = false;
    a.result.error = scrub(errorText(query.lastError()));
    return a;
  }
  bool number = false;
  const int codePage = query.next() ? query.value(0).toInt(&number) : 0;
  if (!number || codePage < 0) {
    a.result.ok = false;
    a.result.error = "the server gave no code page for the database's collation";
    return a;
  }
  a.codePage = codePage;
  return a;
}

void SqlDatabase::finalizePrepared() {
  for (sqlite3_stmt* st : prepared_) sqlite3_finalize(st);
  prepared_.clear();
  handle_ = nullptr;
  syncer_.reset();
  noSyncer_ = false;
  rowsSinceSync_ = 0;
  for (MYSQL_STMT* st : mariaPrepared_)
    if (st) mysql_stmt_close(st);
  mariaPrepared_.clear();
  maria_ = nullptr;
  // Statements prepared by shape number would fit the wrong rows in the next import.
  if (pg_ && !lost_ && PQstatus(pg_) == CONNECTION_OK) {
    armWatchdog();
    PQclear(PQexec(pg_, "DEALLOCATE ALL"));
    disarmWatchdog();
  }
  pg_ = nullptr;
  pgPrepared_.clear();
}

ExecResult SqlDatabase::insert(const InsertRow& row) {
  switch (dialect()) {
    case Dialect::SQLite:
      return insertSqlite(row);
    case Dialect::PostgreSQL:
      return insertPostgres(row);
    case Dialect::MariaDB:
      return insertMaria(row);
    default:
      return StatementSink::insert(row);
  }
}

// A row's value as its insert statement's literal stores it: line breaks as CR LF.
static std::string_view asStored(std::string_view text, std::string& scratch) {
  if (!hasLineBreak(text)) return text;
  scratch.clear();
  appendCrLf(scratch, text);
  return scratch;
}

ExecResult SqlDatabase::insertPostgres(const InsertRow& row) {
  ExecResult r;
  if (!pg_) {
    if (std::string error; !ensureOpen(error)) return connectionFailure(std::move(error));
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
    const std::string_view stored = asStored(v.text, scratch_[i]);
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
  if (!timedOut && PQstatus(pg_) == CONNECTION_OK && !error.empty()) {
    armWatchdog();
    PQclear(PQexec(pg_, "ROLLBACK TO SAVEPOINT osmerin_row; RELEASE SAVEPOINT osmerin_row"));
    timedOut = disarmWatchdog();
  }
  if (timedOut) return failure("the connection was closed", true, true);
  if (PQstatus(pg_) != CONNECTION_OK)
    return failure("the connection to " + parsed_.target.description + " was lost: " + error, false,
                   true);
  if (!error.empty()) {
    r.ok = false;
    r.error = scrub(error);
  }
  return r;
}

ExecResult SqlDatabase::insertMaria(const InsertRow& row) {
  if (std::string error; !ensureOpen(error)) return connectionFailure(std::move(error));
  if (!maria_) {
    const QVariant h = QSqlDatabase::database(name_, false).driver()->handle();
    if (h.isValid() &&
        (std::strcmp(h.typeName(), "MYSQL*") == 0 || std::strcmp(h.typeName(), "st_mysql*") == 0))
      maria_ = *static_cast<MYSQL* const*>(h.constData());
    // A driver that does not show its handle gets the row as a statement.
    if (!maria_) return StatementSink::insert(row);
  }
  // On the client library's own statements: Qt's would reset the statement on the server
  // before every row, a second round trip for each.
  if (row.shape >= mariaPrepared_.size()) mariaPrepared_.resize(row.shape + 1, nullptr);
  MYSQL_STMT*& st = mariaPrepared_[row.shape];
  auto failed = [&](MYSQL_STMT* from, std::chrono::steady_clock::time_point began) {
    const unsigned code = from ? mysql_stmt_errno(from) : mysql_errno(maria_);
    const std::string error =
        "[" + std::to_string(code) + "] " + (from ? mysql_stmt_error(from) : mysql_error(maria_));
    const bool lost = mariaLost(code);
    return failure(error, lost && waitedOut(began), lost);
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
    const std::string_view stored = asStored(v.text, scratch_[i]);
    b.buffer_type = MYSQL_TYPE_STRING;
    b.buffer = const_cast<char*>(stored.empty() ? "" : stored.data());
    b.buffer_length = lengths[i] = static_cast<unsigned long>(stored.size());
    b.length = &lengths[i];
  }
  const auto began = std::chrono::steady_clock::now();
  if (mysql_stmt_bind_param(st, binds.data()) || mysql_stmt_execute(st)) return failed(st, began);
  if (inTransaction_) {
    if (uncommitted_++ == 0) uncommittedTable_ = row.table;
  }
  return {};
}

ExecResult SqlDatabase::insertSqlite(const InsertRow& row) {
  ExecResult r;
  if (!handle_) {  // the first row of this import: the connection is looked up once
    if (std::string error; !ensureOpen(error)) return connectionFailure(std::move(error));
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
      r.ok = false;  // the table is missing, say; the next row of this shape tries again
      r.error = scrub(sqliteError(handle_));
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
    const std::string_view stored = asStored(v.text, scratch_[i]);
    // An empty label is an empty text, not NULL: never bind a null pointer.
    sqlite3_bind_text(st, at, stored.empty() ? "" : stored.data(), static_cast<int>(stored.size()),
                      SQLITE_STATIC);
  }
  if (sqlite3_step(st) != SQLITE_DONE) {
    r.ok = false;
    r.error = scrub(sqliteError(handle_));
  }
  sqlite3_reset(st);
  if (++rowsSinceSync_ == kRowsPerSync) requestSync();
  return r;
}

// A commit waits until every page the import wrote is on the disk, and a virtual machine's
// disk may hold hundreds of megabytes in its host's cache until then: a thread of its own
// syncs the file now and then while the import goes on, so that little is left for the
// commit. Only earlier than SQLite would; the rollback journal is synced before any page of
// the file is written, so nothing depends on it.
class SqlDatabase::Syncer {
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

void SqlDatabase::requestSync() {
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
