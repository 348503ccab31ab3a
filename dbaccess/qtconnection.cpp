/*
 * Owns one named entry in Qt's list of SQL connections and turns what goes wrong on it into
 * results the import can act on. open() registers the name once, lets the caller configure it and
 * connects; prepareSession() then runs the session's statements and closes the connection again if
 * one fails. Both leave the kind of failure and its reason in members that failed() later copies
 * into a result, so failed() belongs after one of them. Refusals, losses and faults met by later
 * statements don't touch those members: they are built from their arguments, with the password
 * masked.
 */
#include "qtconnection.h"

#include <QAtomicInt>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include "connectionprobe.h"
#include "sentence.h"
#include "settingwords.h"
#include "textrules.h"

namespace osmerin {

namespace {
// Gives the free functions here a tr() whose translation context is "Connection".
struct Connection {
  Q_DECLARE_TR_FUNCTIONS(Connection)
};

// The counter is shared by all objects of the process; relaxed order is enough because only the
// uniqueness of the number matters.
QString uniqueName() {
  static QAtomicInt next = 0;
  return QStringLiteral("osmerin-%1").arg(next.fetchAndAddRelaxed(1));
}
}  // namespace

// Joins the database's and the driver's text without saying anything twice: "no such table" and
// "Unable to execute" give "no such table (Unable to execute)", and a native code 1 is put in
// front as "[1] " unless the text already contains it.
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

// The order of the two texts matters: refused(Reason) takes the database's words from the second.
Reason ConnectionLost(const std::string& where, std::string error) {
  return Reason(Why::ConnectionLostAt, {}, {where, std::move(error)});
}

Reason ConnectionClosed() { return Reason(Why::ConnectionClosed); }

namespace {
// A negative setting counts as 0, where a bare cast would wrap to a huge number.
std::uint64_t seconds(int n) { return n > 0 ? static_cast<std::uint64_t>(n) : 0; }
}  // namespace

// SendEachAlone stops at a result with connectionFailed set, so no further row is tried.
ExecResult ConnectionFailure(std::string error) {
  ExecResult r;
  r.ok = false;
  r.connectionFailed = true;
  r.error = std::move(error);
  return r;
}

// The result views either `text` itself or `scratch`, so it holds only while that one is
// unchanged. "a\nb" comes back as "a\r\nb" from `scratch`; a value without line breaks is not
// copied.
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

// The handle used for closing is a temporary that is gone before removeDatabase(), which Qt
// requires: a handle still alive there would leave the connection in use.
QtConnection::~QtConnection() {
  if (!added_) return;
  QSqlDatabase::database(name_, false).close();
  QSqlDatabase::removeDatabase(name_);
}

std::string QtConnection::description() const {
  return parsed_.ok ? parsed_.target.description
                    : SettingReasonText(Reason(Why::SettingUnreadable));
}

// The `false` keeps Qt from opening the connection, so that asking does not connect.
bool QtConnection::isOpen() const {
  return added_ && QSqlDatabase::database(name_, false).isOpen();
}

QSqlDatabase QtConnection::database() const { return QSqlDatabase::database(name_, false); }

QVariant QtConnection::driverHandle() const {
  const QSqlDatabase db = database();
  return db.driver() ? db.driver()->handle() : QVariant();
}

// Counts the attempt before any check, so an unreadable setting or a missing driver counts too.
// Each way out sets both the failure's kind and its reason.
bool QtConnection::open(const QtDriver& driver, const std::function<void(QSqlDatabase&)>& configure,
                        std::string& error) {
  ++attempts_;
  if (!parsed_.ok) {
    failedWith(ConnectFailure::InvalidSetting);
    error = parsed_.error;
    failureWhy_ = parsed_.why.empty() ? Reason(Why::SettingNotValid, {}, {error})
                                      : Because(Why::SettingNotValid, parsed_.why);
    return false;
  }
  const QString name = QString::fromLatin1(driver.name);
  if (!QSqlDatabase::isDriverAvailable(name)) {
    failedWith(ConnectFailure::DriverMissing, driver.package);
    error.clear();
    failureWhy_ = Reason(Why::DriverMissing, {},
                         {driver.what ? driver.what : "", driver.package ? driver.package : ""});
    return false;
  }
  // Registered only once: after close() the same entry is configured and opened again.
  if (!added_) {
    QSqlDatabase::addDatabase(name, name_);
    added_ = true;
  }
  QSqlDatabase db = database();
  configure(db);
  if (!db.open()) {
    // The raw words go to the classifier; what is handed out or kept is masked first.
    const std::string words = ErrorText(db.lastError());
    failedWithDriverWords(words);
    error = scrub(words);
    failureWhy_ = scrub(Reason(Why::CannotConnect, {}, {parsed_.target.description, words}));
    return false;
  }
  failedWith(ConnectFailure::None);
  failureWhy_ = {};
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

// With no failure on record the kind becomes Other, so that a failed result never carries None.
ExecResult QtConnection::failed(std::string error) const {
  ExecResult r = ConnectionFailure(std::move(error));
  r.why = failureWhy_;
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

// True with an empty `row` means the query ran but gave no row. A NULL field becomes an empty
// string.
bool QtConnection::firstRow(const char* sql, std::vector<std::string>& row, std::string* error) {
  row.clear();
  QSqlQuery q(database());
  // Must be set before exec() to take effect.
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
    // Without a `wait` the comma expression runs the statement and yields false, so it cannot time
    // out. A statement that succeeded counts as done even when the time ran out.
    const bool timedOut =
        wait ? wait([&] { done = runPlain(sql, &why); }) : (done = runPlain(sql, &why), false);
    if (!done && timedOut)
      failedWith(ConnectFailure::TimedOut);
    else if (!done)
      failedWithDriverWords(why);
    if (!done) {
      // The reason is built from the inside out: the database's words, around them the time-out if
      // there was one, and outermost that the session could not be prepared.
      Reason met = AsWords(why);
      if (timedOut)
        met = Because(Why::NoAnswerWithin, std::move(met),
                      {seconds(parsed_.target.commandTimeoutSeconds)});
      error = scrub(why);
      failureWhy_ = scrub(Because(Why::CannotPrepareSession, std::move(met), {},
                                  {parsed_.target.description}));
      // A half-prepared session must not stay open, or isOpen() would let it pass for a usable
      // one.
      close();
      return false;
    }
  }
  return true;
}

std::string QtConnection::scrub(std::string message) const {
  return ScrubSecret(std::move(message), parsed_.target.password);
}

// Follows the whole chain of causes. A cause is shared and const, so a masked copy replaces it and
// other holders keep theirs.
Reason QtConnection::scrub(Reason why) const {
  for (std::string& text : why.texts) text = scrub(std::move(text));
  if (why.cause) why.cause = std::make_shared<const Reason>(scrub(*why.cause));
  return why;
}

// `error` is read for the time-out's cause before it is moved into the result. Without a time-out
// an empty `why` stays empty, and only `error` tells what happened.
ExecResult QtConnection::refusedWith(std::string error, Reason why, bool timedOut) const {
  ExecResult r;
  r.ok = false;
  if (timedOut)
    why = Because(Why::NoAnswerWithin, why.empty() ? AsWords(error) : std::move(why),
                  {seconds(parsed_.target.commandTimeoutSeconds)});
  r.error = scrub(std::move(error));
  r.why = scrub(std::move(why));
  return r;
}

ExecResult QtConnection::refused(std::string error, bool timedOut) const {
  return refusedWith(std::move(error), {}, timedOut);
}

// A reason that is nothing but words is dropped once they are taken out, since the result's
// `error` carries them; after a time-out refusedWith() wraps them again as the cause.
ExecResult QtConnection::refused(Reason why, bool timedOut) const {
  // The words of the database, where the sentence holds some.
  std::string words;
  if (why.why == Why::Words && !why.texts.empty()) words = why.texts[0];
  if (why.why == Why::ConnectionLostAt && why.texts.size() > 1) words = why.texts[1];
  if (why.why == Why::Words) why = {};
  return refusedWith(std::move(words), std::move(why), timedOut);
}

// Passes no time-out on, because StayedLocked already carries the seconds; the connection is left
// open.
ExecResult QtConnection::cannotGoOn(DatabaseFault fault, std::string error, bool lockedPast) const {
  Reason why;
  if (lockedPast)
    why = Because(Why::StayedLocked, AsWords(error),
                  {seconds(parsed_.target.commandTimeoutSeconds)});
  ExecResult r = refusedWith(std::move(error), std::move(why), false);
  r.fault = fault;
  return r;
}

ExecResult QtConnection::lost(std::string error, bool timedOut) {
  ExecResult r = refused(std::move(error), timedOut);
  r.connectionLost = true;
  close();
  return r;
}

ExecResult QtConnection::lost(Reason why, bool timedOut) {
  ExecResult r = refused(std::move(why), timedOut);
  r.connectionLost = true;
  close();
  return r;
}

}  // namespace osmerin
