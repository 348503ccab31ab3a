#include "qtconnection.h"

#include <QAtomicInt>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include "textrules.h"

namespace osmerin {

namespace {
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
  return text.isEmpty() ? std::string("unknown database error") : text.toStdString();
}

std::string NoAnswerWithin(int seconds, const std::string& error) {
  return "the server gave no answer within " + std::to_string(seconds) +
         " s (Command Timeout): " + error;
}

std::string LockedPast(int seconds, const std::string& error) {
  if (seconds <= 0) return "the database stayed locked by another connection: " + error;
  return "the database stayed locked by another connection for " + std::to_string(seconds) +
         " s (Command Timeout): " + error;
}

std::string ConnectionLostText(const std::string& where, const std::string& error) {
  return "the connection to " + where + " was lost: " + error;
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
  return parsed_.ok ? parsed_.target.description : "(invalid connection setting)";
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
    error = "the connection setting is not valid: " + parsed_.error;
    return false;
  }
  const QString name = QString::fromLatin1(driver.name);
  if (!QSqlDatabase::isDriverAvailable(name)) {
    error = std::string("the Qt ") + driver.what + " driver is not installed (Debian package " +
            driver.package + ")";
    return false;
  }
  if (!added_) {
    QSqlDatabase::addDatabase(name, name_);
    added_ = true;
  }
  QSqlDatabase db = database();
  configure(db);
  if (!db.open()) {
    error =
        scrub("cannot connect to " + parsed_.target.description + ": " + ErrorText(db.lastError()));
    return false;
  }
  return true;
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
    if (timedOut) why = NoAnswerWithin(parsed_.target.commandTimeoutSeconds, why);
    if (!done) {
      error = scrub("cannot prepare the session on " + parsed_.target.description + ": " + why);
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
