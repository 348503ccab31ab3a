#include "qtconnection.h"

#include <QAtomicInt>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include "connectionprobe.h"
#include "sentence.h"
#include "textrules.h"

namespace osmerin {

namespace {
struct Connection {
  Q_DECLARE_TR_FUNCTIONS(Connection)
};

QString uniqueName() {
  static QAtomicInt next = 0;
  return QStringLiteral("osmerin-%1").arg(next.fetchAndAddRelaxed(1));
}
}  // namespace

std::string ErrorText(const QSqlError& e) {
  QString db = e.databaseText().trimmed(), drv = e.driverText().trimmed();
  QString text =
      db.isEmpty() ? drv : (drv.isEmpty() || db.contains(drv) ? db : db + " (" + drv + ")");
  if (!e.nativeErrorCode().isEmpty() && !text.contains(e.nativeErrorCode()))
    text = QStringLiteral("[%1] %2").arg(e.nativeErrorCode(), text);
  return text.isEmpty() ? UnknownDatabaseError() : text.toStdString();
}

std::string UnknownDatabaseError() {
  return Connection::tr("unknown database error", "the database gave no text").toStdString();
}

std::string NoAnswerWithin(int seconds, const std::string& error) {
  return Fill(Connection::tr("the server gave no answer within %n s (Command Timeout): %1",
                             nullptr, seconds),
              error);
}

std::string LockedPast(int seconds, const std::string& error) {
  if (seconds <= 0)
    return Fill(Connection::tr("the database stayed locked by another connection: %1"), error);
  return Fill(Connection::tr("the database stayed locked by another connection for %n s (Command "
                             "Timeout): %1",
                             nullptr, seconds),
              error);
}

std::string ConnectionLostText(const std::string& where, const std::string& error) {
  return Fill(Connection::tr("the connection to %1 was lost: %2"), where, error);
}

std::string ConnectionClosedText() {
  return Connection::tr("the connection was closed").toStdString();
}

ExecResult ConnectionFailure(std::string error) {
  ExecResult r;
  r.ok = false;
  r.connectionFailed = true;
  r.error = std::move(error);
  return r;
}

std::string_view AsStored(std::string_view text, std::string& scratch) {
  if (text.empty() || (!std::memchr(text.data(), '\n', text.size()) &&
                       !std::memchr(text.data(), '\r', text.size())))
    return text;
  scratch.clear();
  appendCrLf(scratch, text);
  return scratch;
}

QtConnection::QtConnection(ParsedConnection parsed)
    : parsed_(std::move(parsed)), name_(uniqueName()) {}

QtConnection::~QtConnection() {
  if (!added_) return;
  QSqlDatabase::database(name_, false).close();
  QSqlDatabase::removeDatabase(name_);
}

std::string QtConnection::description() const {
  return parsed_.ok ? parsed_.target.description
                    : Connection::tr("(invalid connection setting)").toStdString();
}

bool QtConnection::isOpen() const {
  return added_ && QSqlDatabase::database(name_, false).isOpen();
}

QSqlDatabase QtConnection::database() const { return QSqlDatabase::database(name_, false); }

QVariant QtConnection::driverHandle() const {
  const QSqlDatabase db = database();
  return db.driver() ? db.driver()->handle() : QVariant();
}

bool QtConnection::open(const QtDriver& driver, const std::function<void(QSqlDatabase&)>& configure,
                        std::string& error) {
  ++attempts_;
  if (!parsed_.ok) {
    failedWith(ConnectFailure::InvalidSetting);
    error = Fill(Connection::tr("the connection setting is not valid: %1"), parsed_.error);
    return false;
  }
  const QString name = QString::fromLatin1(driver.name);
  if (!QSqlDatabase::isDriverAvailable(name)) {
    failedWith(ConnectFailure::DriverMissing, driver.package);
    error = Fill(Connection::tr("the Qt %1 driver is not installed (Debian package %2)"),
                 driver.what, driver.package);
    return false;
  }
  if (!added_) {
    QSqlDatabase::addDatabase(name, name_);
    added_ = true;
  }
  QSqlDatabase db = database();
  configure(db);
  if (!db.open()) {
    const std::string words = ErrorText(db.lastError());
    failedWithDriverWords(words);
    error = scrub(Fill(Connection::tr("cannot connect to %1: %2"), parsed_.target.description,
                       words));
    return false;
  }
  failedWith(ConnectFailure::None);
  return true;
}

void QtConnection::failedWith(ConnectFailure kind, std::string package) {
  failure_ = kind;
  package_ = std::move(package);
}

void QtConnection::failedWithDriverWords(const std::string& words) {
  const ClassifiedFailure c = ClassifyConnectionError(words);
  failedWith(c.kind, c.package);
}

ExecResult QtConnection::failed(std::string error) const {
  ExecResult r = ConnectionFailure(std::move(error));
  r.connectFailure = failure_ == ConnectFailure::None ? ConnectFailure::Other : failure_;
  r.driverPackage = package_;
  return r;
}

void QtConnection::close() {
  if (added_) database().close();
}

bool QtConnection::runPlain(const char* sql, std::string* error) {
  QSqlQuery q(database());
  if (q.exec(QString::fromUtf8(sql))) return true;
  if (error) *error = ErrorText(q.lastError());
  return false;
}

bool QtConnection::firstRow(const char* sql, std::vector<std::string>& row, std::string* error) {
  row.clear();
  QSqlQuery q(database());
  q.setForwardOnly(true);
  if (!q.exec(QString::fromUtf8(sql))) {
    if (error) *error = ErrorText(q.lastError());
    return false;
  }
  if (q.next())
    for (int i = 0; i < q.record().count(); ++i) row.push_back(q.value(i).toString().toStdString());
  return true;
}

bool QtConnection::prepareSession(std::span<const char* const> statements, std::string& error,
                                  const Waited& wait) {
  for (const char* sql : statements) {
    std::string why;
    bool done = false;
    const bool timedOut =
        wait ? wait([&] { done = runPlain(sql, &why); }) : (done = runPlain(sql, &why), false);
    if (!done && timedOut)
      failedWith(ConnectFailure::TimedOut);
    else if (!done)
      failedWithDriverWords(why);
    if (timedOut) why = NoAnswerWithin(parsed_.target.commandTimeoutSeconds, why);
    if (!done) {
      error = scrub(Fill(Connection::tr("cannot prepare the session on %1: %2"),
                         parsed_.target.description, why));
      close();
      return false;
    }
  }
  return true;
}

std::string QtConnection::scrub(std::string message) const {
  return ScrubSecret(std::move(message), parsed_.target.password);
}

ExecResult QtConnection::refused(std::string error, bool timedOut) const {
  ExecResult r;
  r.ok = false;
  if (timedOut) error = NoAnswerWithin(parsed_.target.commandTimeoutSeconds, error);
  r.error = scrub(std::move(error));
  return r;
}

ExecResult QtConnection::cannotGoOn(DatabaseFault fault, std::string error, bool lockedPast) const {
  if (lockedPast) error = LockedPast(parsed_.target.commandTimeoutSeconds, error);
  ExecResult r = refused(std::move(error));
  r.fault = fault;
  return r;
}

ExecResult QtConnection::lost(std::string error, bool timedOut) {
  ExecResult r = refused(std::move(error), timedOut);
  r.connectionLost = true;
  close();
  return r;
}

}  // namespace osmerin
