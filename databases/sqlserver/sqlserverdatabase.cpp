#include "sqlserverdatabase.h"

#include "odbc.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlResult>
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <optional>

#include "platform.h"
#include "statements.h"
#include "textrules.h"

namespace osmerin {

namespace {

const QtDriver kDriver{"QODBC", "libqt6sql6-odbc", "ODBC"};

// The longest statement ODBC takes, in UTF-16 code units: its length is an SQLINTEGER.
constexpr qsizetype kOdbcLengthAtMost = INT32_MAX;

std::optional<ExecResult> tooLong(const QString& text) {
  if (text.size() <= kOdbcLengthAtMost) return std::nullopt;
  ExecResult r;
  r.ok = false;
  r.why = Reason(Why::OdbcStatementTooLong, {static_cast<std::uint64_t>(text.size()),
                                              static_cast<std::uint64_t>(kOdbcLengthAtMost)});
  return r;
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

// The server's errors after which no statement of the import can succeed: a filegroup
// without space (1101, 1105), a full transaction log (9002), a read-only database (3906),
// no memory (701) or locks (1204) left, an I/O error (823) or a damaged page (824), and no
// right to make tables (262, 2760).
DatabaseFault faultOf(long number) {
  switch (number) {
    case 1101:
    case 1105:
      return DatabaseFault::Full;
    case 9002:
      return DatabaseFault::LogFull;
    case 3906:
      return DatabaseFault::ReadOnly;
    case 701:
      return DatabaseFault::OutOfMemory;
    case 1204:
      return DatabaseFault::Resources;
    case 823:
      return DatabaseFault::IoError;
    case 824:
      return DatabaseFault::Corrupt;
    case 262:
    case 2760:
      return DatabaseFault::NoRight;
    default:
      return DatabaseFault::None;
  }
}

// Whether a failed ODBC statement found its connection gone: a communication or connection
// SQLSTATE (08xxx), or a time-out (HYT00, HYT01, S1T00 as ODBC 2 names it) after which the
// server's state is unknown, or the driver holding the connection for dead; or else whether
// one of its errors says that the database cannot go on.
struct OdbcFailure {
  bool lost = false;
  bool timedOut = false;
  DatabaseFault fault = DatabaseFault::None;
  void read(const std::string& state, long number) {
    if (state == "HYT00" || state == "HYT01" || state == "S1T00") timedOut = lost = true;
    if (state.rfind("08", 0) == 0) lost = true;
    if (fault == DatabaseFault::None) fault = faultOf(number);
  }
  void readConnection(SQLHDBC dbc) {
    SQLUINTEGER dead = SQL_CD_FALSE;
    if (SQL_SUCCEEDED(SQLGetConnectAttr(dbc, SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr)) &&
        dead == SQL_CD_TRUE)
      lost = true;
  }
};

SQLHANDLE odbcHandle(const QVariant& v) {
  if (!v.isValid() ||
      (std::strcmp(v.typeName(), "SQLHANDLE") != 0 && std::strcmp(v.typeName(), "void*") != 0))
    return nullptr;
  return *static_cast<const SQLHANDLE*>(v.constData());
}

// The ODBC statement a query runs, once its run has begun: for a cancel from another thread.
std::function<void*()> statementOf(const QSqlQuery& query) {
  return [&query]() -> void* {
    return query.result() ? odbcHandle(query.result()->handle()) : nullptr;
  };
}

OdbcFailure odbcFailure(const QSqlQuery& query, const QSqlDatabase& db) {
  OdbcFailure f;
  if (SQLHANDLE stmt = query.result() ? odbcHandle(query.result()->handle()) : nullptr) {
    SQLCHAR state[6] = {};
    SQLINTEGER native = 0;
    SQLCHAR text[8];
    SQLSMALLINT length = 0;
    for (SQLSMALLINT i = 1; i <= 20; ++i) {
      const SQLRETURN rc =
          SQLGetDiagRec(SQL_HANDLE_STMT, stmt, i, state, &native, text, sizeof text, &length);
      if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) break;
      f.read(std::string(reinterpret_cast<const char*>(state), 5), native);
    }
  }
  if (SQLHANDLE dbc = db.driver() ? odbcHandle(db.driver()->handle()) : nullptr)
    f.readConnection(dbc);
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
    f.read(s, code);
  }
  f.readConnection(dbc);
  return f;
}

// How long past Command Timeout the acknowledgement of the driver's cancel is waited for: a
// server that answers at all answers a cancel at once, and FreeTDS would wait a whole Command
// Timeout more.
constexpr std::chrono::milliseconds kCancelGrace{250};

// The code page of the current database's collation, which its varchar and text columns use.
const char* const kCodePageQuery =
    "select convert(int, COLLATIONPROPERTY(convert(sysname, "
    "DATABASEPROPERTYEX(DB_NAME(), 'Collation')), 'CodePage'))";
}  // namespace

SqlServerDatabase::SqlServerDatabase(ParsedConnection parsed) : conn_(std::move(parsed)) {}

bool SqlServerDatabase::ensureOpen(std::string& error) {
  if (conn_.isOpen()) return true;
  const ConnectionTarget& t = conn_.target();
  auto configure = [&](QSqlDatabase& db) {
    db.setDatabaseName(QString::fromStdString(t.odbc));
    db.setConnectOptions(QStringLiteral("SQL_ATTR_LOGIN_TIMEOUT=%1;SQL_ATTR_CONNECTION_TIMEOUT=%1")
                             .arg(t.connectTimeoutSeconds));
  };
  // The driver does not show its socket: it is the one the connection adds. When that is not
  // clear (another thread connected meanwhile), the driver's own time-out alone applies.
  const std::vector<platform::Socket> before = platform::ConnectedTcpSockets();
  socket_ = -1;
  if (!conn_.open(kDriver, configure, error)) return false;
  std::vector<platform::Socket> added;
  const std::vector<platform::Socket> after = platform::ConnectedTcpSockets();
  std::set_difference(after.begin(), after.end(), before.begin(), before.end(),
                      std::back_inserter(added));
  if (added.size() == 1) socket_ = static_cast<int>(added[0]);
  if (t.batchInserts) {
    // A batch's answers are matched to its statements by one row count per insert; a server
    // whose user options set NOCOUNT would leave them out.
    QSqlQuery nocount(conn_.database());
    nocount.setForwardOnly(true);
    waited([&] { nocount.exec(QStringLiteral("SET NOCOUNT OFF")); }, statementOf(nocount));
  }
  return true;
}

void SqlServerDatabase::interruptStatement() {
  const std::lock_guard lock(runningMutex_);
  if (running_)
    if (void* s = running_()) SQLCancel(s);
}

bool SqlServerDatabase::waited(const std::function<void()>& call,
                               const std::function<void*()>& statement, bool interruptible) {
  struct Running {
    SqlServerDatabase& db;
    Running(SqlServerDatabase& d, const std::function<void*()>& s) : db(d) {
      const std::lock_guard lock(db.runningMutex_);
      db.running_ = s;
    }
    ~Running() {
      const std::lock_guard lock(db.runningMutex_);
      db.running_ = nullptr;
    }
  } running(*this, interruptible ? statement : std::function<void*()>{});
  const int seconds = conn_.target().commandTimeoutSeconds;
  if (socket_ < 0 && !platform::kListsSockets && statement && seconds > 0) {
    // No socket to shut down: the statement is cancelled through ODBC, which a driver that
    // answers at all answers at once.
    watchdog_.arm([statement] {
      if (void* s = statement()) SQLCancel(s);
    }, std::chrono::seconds(seconds) + kCancelGrace);
    call();
    return watchdog_.disarm();
  }
  if (socket_ < 0 || seconds <= 0) {
    call();
    return false;
  }
  watchdog_.arm(socket_, std::chrono::seconds(seconds) + kCancelGrace);
  call();
  return watchdog_.disarm();
}

ExecResult SqlServerDatabase::lost(std::string error, bool timedOut) {
  socket_ = -1;
  return conn_.lost(std::move(error), timedOut);
}

ExecResult SqlServerDatabase::execute(const Statement& statement) {
  if (std::string error; !ensureOpen(error)) return conn_.failed(std::move(error));
  const QString text =
      QString::fromUtf8(statement.text.data(), static_cast<qsizetype>(statement.text.size()));
  // ODBC takes a statement's length as a 32-bit number: a longer one is refused, not cut.
  if (std::optional<ExecResult> r = tooLong(text)) return *r;
  QSqlDatabase db = conn_.database();
  QSqlQuery query(db);
  // Forward-only: the statement goes out as a plain batch, not through a server cursor.
  query.setForwardOnly(true);
  // Plain text: nothing in it is read as a parameter marker.
  bool done = false;
  const bool timedOut = waited([&] { done = query.exec(text); }, statementOf(query),
                               statement.kind != Statement::Kind::Insert);
  if (done) return {};
  std::string error = ErrorText(query.lastError());
  const OdbcFailure f = odbcFailure(query, db);
  query.clear();
  if (f.lost || timedOut) return lost(std::move(error), f.timedOut || timedOut);
  if (f.fault != DatabaseFault::None) return conn_.cannotGoOn(f.fault, std::move(error));
  return conn_.refused(std::move(error));
}

std::size_t SqlServerDatabase::batchLimit() const {
  return conn_.target().batchInserts ? kBatchStatements : 1;
}

// After a statement's error the driver manager takes the statement for done and hides the
// answers that follow, which the driver still holds: a batch's answers are therefore read
// through the driver's own functions, on the driver's handle of the statement.
bool SqlServerDatabase::resolveDriverCalls(void* dbc) {
  if (driverCallsTried_) return moreResults_ != nullptr;
  driverCallsTried_ = true;
  char name[512] = {};
  SQLSMALLINT length = 0;
  if (!SQL_SUCCEEDED(SQLGetInfo(dbc, SQL_DRIVER_NAME, name, sizeof name, &length))) return false;
  void* library = platform::LoadedLibrary(name);
  if (!library) return false;
  auto more = reinterpret_cast<MoreResults>(platform::LibrarySymbol(library, "SQLMoreResults"));
  auto diag = reinterpret_cast<DiagRecW>(platform::LibrarySymbol(library, "SQLGetDiagRecW"));
  platform::ReleaseLibrary(library);  // only the reference just taken; the driver manager keeps it loaded
  if (!more || !diag) return false;
  moreResults_ = reinterpret_cast<void*>(more);
  diagRec_ = reinterpret_cast<void*>(diag);
  return true;
}

std::vector<ExecResult> SqlServerDatabase::executeBatch(std::string_view joined,
                                                        std::span<const std::size_t> ends) {
  if (std::string error; !ensureOpen(error)) {
    std::vector<ExecResult> results(ends.size(), conn_.failed(error));
    for (std::size_t i = 1; i < results.size(); ++i) results[i].notRun = true;
    return results;
  }
  // A driver that does not show its handles gets the statements one at a time.
  const QVariant h = conn_.driverHandle();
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
  if (text.size() > kOdbcLengthAtMost) {  // one at a time, the longest refused
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    return StatementSink::executeBatch(joined, ends);
  }
  SQLRETURN rc = SQL_ERROR;
  const auto batchStatement = [stmt]() -> void* { return stmt; };
  if (!platform::kListsSockets && conn_.target().commandTimeoutSeconds > 0)
    // Where the watchdog has no socket, the driver bounds the wait itself too.
    SQLSetStmtAttr(stmt, SQL_ATTR_QUERY_TIMEOUT,
                   reinterpret_cast<SQLPOINTER>(
                       static_cast<SQLULEN>(conn_.target().commandTimeoutSeconds)),
                   0);
  bool timedOut = waited([&] {
    rc = SQLExecDirectW(stmt, reinterpret_cast<SQLWCHAR*>(const_cast<QChar*>(text.data())),
                        static_cast<SQLINTEGER>(text.size()));
  }, batchStatement);
  // Each statement's answer is one result: a row count, or an error with its own message. The
  // server may end the batch after an error; the statements after it then have no result.
  std::size_t answered = 0;
  bool lastFailed = false;
  while (answered < results.size() && rc != SQL_NO_DATA) {
    ExecResult& r = results[answered++];
    lastFailed = rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO;
    if (rc == SQL_ERROR) {
      const OdbcFailure f = batchFailure(diag, driverStmt, dbc);
      std::string error = ErrorText(odbcError(diag, driverStmt));
      if (f.lost || timedOut) {
        // Nothing more is read or sent; a later import connects afresh.
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        r = lost(std::move(error), f.timedOut || timedOut);
        for (std::size_t i = answered; i < results.size(); ++i) results[i].notRun = true;
        return results;
      }
      // A database that cannot go on ends the import at this statement; the answers to the
      // statements after it are still read, since the rows the server stored stay.
      r = f.fault != DatabaseFault::None ? conn_.cannotGoOn(f.fault, std::move(error))
                                         : conn_.refused(std::move(error), f.timedOut);
    } else if (rc == SQL_INVALID_HANDLE) {
      r.ok = false;
      r.why = Reason(Why::OdbcInvalidHandle);
    }
    timedOut = waited([&] { rc = more(driverStmt); }, batchStatement);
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
      results[i].why = Reason(Why::BatchStatementUnanswered);
    } else {
      results[i].notRun = true;
    }
  }
  SQLFreeHandle(SQL_HANDLE_STMT, stmt);
  return results;
}

ImportTarget::TableNow SqlServerDatabase::describe(std::string_view table) {
  TableNow now;
  ParsedConnection parsed;
  parsed.ok = true;
  parsed.target = conn_.target();
  QtConnection own(std::move(parsed));
  std::string error;
  auto fail = [&](std::string why) {
    now = {};
    now.error = conn_.scrub(std::move(why));
    return now;
  };
  const ConnectionTarget& t = own.target();
  if (!own.open(
          kDriver,
          [&](QSqlDatabase& db) {
            db.setDatabaseName(QString::fromStdString(t.odbc));
            db.setConnectOptions(
                QStringLiteral("SQL_ATTR_LOGIN_TIMEOUT=%1;SQL_ATTR_CONNECTION_TIMEOUT=%1")
                    .arg(t.connectTimeoutSeconds));
          },
          error))
    return fail(std::move(error));
  now.asked = true;
  const std::string name = quoteIdentifier(Dialect::SqlServer, "ZP_" + std::string(table));
  // The table as the import's create names it: in the login's default schema.
  std::string ask = "select c.name from sys.columns c where c.object_id = object_id(N";
  appendEnclosed(ask, name, '\'', '\'');
  ask += ", N'U') order by c.column_id";
  QSqlQuery query(own.database());
  query.setForwardOnly(true);
  if (!query.exec(QString::fromStdString(ask))) return fail(ask + ": " + ErrorText(query.lastError()));
  while (query.next()) now.columns.push_back(query.value(0).toString().toStdString());
  if (now.columns.empty()) return now;
  now.exists = true;
  const std::string count = "select count_big(*) from " + name;
  if (!query.exec(QString::fromStdString(count)) || !query.next())
    return fail(count + ": " + ErrorText(query.lastError()));
  now.rows = query.value(0).toULongLong();
  return now;
}

ServerFacts SqlServerDatabase::serverFacts() {
  ServerFacts f;
  if (std::string error; !ensureOpen(error)) {
    f.result = conn_.failed(std::move(error));
    return f;
  }
  std::vector<std::string> row;
  if (std::string error; !conn_.firstRow("select @@VERSION, DB_NAME()", row, &error)) {
    f.result = conn_.refused(std::move(error));
    return f;
  }
  if (row.size() == 2) {
    // Its first line names product, version and edition; the build date and copyright follow.
    f.product = row[0].substr(0, row[0].find_first_of("\r\n"));
    while (!f.product.empty() && std::isspace(static_cast<unsigned char>(f.product.back())))
      f.product.pop_back();
    f.database = row[1];
  }
  return f;
}

CodePageAnswer SqlServerDatabase::codePage() {
  CodePageAnswer a;
  a.asked = true;
  if (std::string error; !ensureOpen(error)) {
    a.result = conn_.failed(std::move(error));
    return a;
  }
  QSqlQuery query(conn_.database());
  query.setForwardOnly(true);
  bool done = false;
  const bool timedOut =
      waited([&] { done = query.exec(QString::fromLatin1(kCodePageQuery)); }, statementOf(query));
  if (!done) {
    std::string error = ErrorText(query.lastError());
    query.clear();
    a.result = timedOut ? lost(std::move(error), true) : conn_.refused(std::move(error));
    return a;
  }
  bool number = false;
  const int codePage = query.next() ? query.value(0).toInt(&number) : 0;
  if (!number || codePage < 0) {
    a.result.ok = false;
    a.result.why = Reason(Why::NoCodePageForCollation);
    return a;
  }
  a.codePage = codePage;
  return a;
}

}  // namespace osmerin
