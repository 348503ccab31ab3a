#include "sqldatabase.h"

#include <QAtomicInt>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

namespace osmerin {

namespace {
QString uniqueName() {
  static QAtomicInt next = 0;
  return QStringLiteral("osmerin-%1").arg(next.fetchAndAddRelaxed(1));
}

std::string errorText(const QSqlError& e) {
  QString db = e.databaseText().trimmed(), drv = e.driverText().trimmed();
  QString text = db.isEmpty() ? drv : (drv.isEmpty() || db.contains(drv) ? db : db + " (" + drv + ")");
  if (!e.nativeErrorCode().isEmpty() && !text.contains(e.nativeErrorCode()))
    text = QStringLiteral("[%1] %2").arg(e.nativeErrorCode(), text);
  return text.isEmpty() ? std::string("unknown database error") : text.toStdString();
}
}  // namespace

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
  if (!added_) return;
  {
    QSqlDatabase db = QSqlDatabase::database(name_, false);
    if (inTransaction_) db.rollback();
    db.close();
  }
  QSqlDatabase::removeDatabase(name_);
}

Dialect SqlDatabase::dialect() const {
  return parsed_.ok && parsed_.target.kind == ConnectionTarget::Kind::SQLite ? Dialect::SQLite
                                                                              : Dialect::SqlServer;
}

std::string SqlDatabase::description() const {
  return parsed_.ok ? parsed_.target.description : "(invalid connection setting)";
}

bool SqlDatabase::isOpen() const {
  return added_ && QSqlDatabase::database(name_, false).isOpen();
}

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
  const bool sqlite = t.kind == ConnectionTarget::Kind::SQLite;
  const QString driver = sqlite ? QStringLiteral("QSQLITE") : QStringLiteral("QODBC");
  if (!QSqlDatabase::isDriverAvailable(driver)) {
    error = sqlite ? "the Qt SQLite driver is not installed (Debian package libqt6sql6-sqlite)"
                   : "the Qt ODBC driver is not installed (Debian package libqt6sql6-odbc)";
    return false;
  }
  if (!added_) {
    QSqlDatabase::addDatabase(driver, name_);
    added_ = true;
  }
  QSqlDatabase db = QSqlDatabase::database(name_, false);
  if (sqlite) {
    db.setDatabaseName(QString::fromStdString(t.sqliteFile));
  } else {
    db.setDatabaseName(QString::fromStdString(t.odbc));
    db.setConnectOptions(QStringLiteral("SQL_ATTR_LOGIN_TIMEOUT=%1;SQL_ATTR_CONNECTION_TIMEOUT=%1")
                             .arg(t.connectTimeoutSeconds));
  }
  if (!db.open()) {
    error = scrub("cannot connect to " + t.description + ": " + errorText(db.lastError()));
    return false;
  }
  if (inImport_ && sqlite) inTransaction_ = db.transaction();
  return true;
}

void SqlDatabase::beginImport() {
  inImport_ = true;
  if (isOpen() && dialect() == Dialect::SQLite)
    inTransaction_ = QSqlDatabase::database(name_, false).transaction();
}

ExecResult SqlDatabase::endImport() {
  inImport_ = false;
  ExecResult r;
  if (inTransaction_) {
    inTransaction_ = false;
    QSqlDatabase db = QSqlDatabase::database(name_, false);
    if (!db.commit()) {
      r.ok = false;
      r.error = scrub(errorText(db.lastError()));
    }
  }
  return r;
}

ExecResult SqlDatabase::execute(const Statement& statement) {
  ExecResult r;
  std::string error;
  if (!ensureOpen(error)) {
    r.ok = false;
    r.connectionFailed = true;
    r.error = error;
    return r;
  }
  QSqlQuery query(QSqlDatabase::database(name_, false));
  // Forward-only: the statement goes out as a plain batch, not through a server cursor.
  query.setForwardOnly(true);
  // Plain text: nothing in it is read as a parameter marker.
  if (!query.exec(QString::fromUtf8(statement.text.data(),
                                    static_cast<qsizetype>(statement.text.size())))) {
    r.ok = false;
    r.error = scrub(errorText(query.lastError()));
  }
  return r;
}

}  // namespace osmerin
