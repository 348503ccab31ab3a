// What every database class shares: the Qt SQL connection's lifetime (added under a name of
// its own, opened by the first statement, closed when lost, removed with its owner) and what
// a refusal, a time-out, a lost connection and a database that cannot go on are, as kinds
// (ExecResult::why) that words/ writes.
// Nothing here depends on which database it is: each database class says which of its errors
// mean what.
#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QVariant>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "connectionstring.h"
#include "tableloop.h"

class QSqlError;

namespace osmerin {

// The Qt driver a database is reached through, and what to install when it is missing.
struct QtDriver {
  const char* name;     // QSQLITE, QPSQL, ...
  const char* package;  // the Debian package that brings it
  const char* what;     // the database's name in the message
};

class QtConnection {
 public:
  explicit QtConnection(ParsedConnection parsed);
  ~QtConnection();  // closes the connection and removes it from Qt's list
  QtConnection(const QtConnection&) = delete;
  QtConnection& operator=(const QtConnection&) = delete;

  const ConnectionTarget& target() const { return parsed_.target; }
  bool settingValid() const { return parsed_.ok; }
  // Where it connects, without secrets.
  std::string description() const;
  int attempts() const { return attempts_; }
  bool isOpen() const;
  QSqlDatabase database() const;

  // Opens the connection through `driver` (counted as an attempt), `configure` setting its
  // parameters first. False when it cannot, with the driver's words in `error` and why kept
  // for failed().
  bool open(const QtDriver& driver, const std::function<void(QSqlDatabase&)>& configure,
            std::string& error);
  void close();

  // Runs `sql` as plain text; false with the database's words in `error`.
  bool runPlain(const char* sql, std::string* error = nullptr);
  // Runs the query `sql` and gives its first row as text (none when it gives no row); false
  // with the database's words in `error`.
  bool firstRow(const char* sql, std::vector<std::string>& row, std::string* error = nullptr);
  // Runs the statements every session of the database needs, each bracketed by `wait`
  // (which runs it and tells whether Command Timeout ran out under it). On a failure the
  // connection is closed again, `error` holds the database's words and why is kept for
  // failed().
  using Waited = std::function<bool(const std::function<void()>& call)>;
  bool prepareSession(std::span<const char* const> statements, std::string& error,
                      const Waited& wait = {});

  // The handle of the database's own library behind Qt's driver, when Qt names its type by
  // one of `typeNames`; null otherwise.
  template <class Handle>
  Handle handle(std::initializer_list<const char*> typeNames) const {
    const QVariant h = driverHandle();
    if (!h.isValid()) return nullptr;
    for (const char* name : typeNames)
      if (std::strcmp(h.typeName(), name) == 0) return *static_cast<const Handle*>(h.constData());
    return nullptr;
  }
  QVariant driverHandle() const;

  // `message` with the setting's password masked.
  std::string scrub(std::string message) const;
  // `why` with the setting's password masked in every text it carries.
  Reason scrub(Reason why) const;
  // A statement the database refused with `error`, its words: the import goes on. With
  // `timedOut` it says that Command Timeout ran out.
  ExecResult refused(std::string error, bool timedOut = false) const;
  ExecResult refused(Reason why, bool timedOut = false) const;
  // A statement that met a lost connection: the connection is closed, the import ends here
  // and sends nothing more; a later one connects afresh.
  ExecResult lost(std::string error, bool timedOut = false);
  ExecResult lost(Reason why, bool timedOut = false);
  // A statement that met a database that cannot go on (`fault`, which the database class
  // read from its error): the import ends here and sends nothing more, and the connection
  // stays for the undoing. With `lockedPast`, the database's file stayed locked by another
  // program past Command Timeout.
  ExecResult cannotGoOn(DatabaseFault fault, std::string error, bool lockedPast = false) const;
  // The database could not be reached: the result carries `error` (the driver's words), why
  // as a kind, and the kind of failure that the last open() or prepareSession() met.
  ExecResult failed(std::string error) const;

 private:
  // Why the last attempt to connect failed: told at the source, from what the driver said.
  void failedWith(ConnectFailure kind, std::string package = {});
  void failedWithDriverWords(const std::string& words);
  // A refusal with `error`, the database's words, and `why` around them when it has one.
  ExecResult refusedWith(std::string error, Reason why, bool timedOut) const;

  ParsedConnection parsed_;
  ConnectFailure failure_ = ConnectFailure::Other;
  Reason failureWhy_;  // what the last failed attempt to connect met, as failed() says it
  std::string package_;  // of a driver that is missing
  QString name_;  // the Qt connection name, unique per object
  bool added_ = false;
  int attempts_ = 0;
};

// The words of a database error as Qt's driver gives them.
std::string ErrorText(const QSqlError& error);
// What a failure says when the database gave no text for it.
std::string UnknownDatabaseError();
// What a statement met when the import itself closed a connection that no longer answered.
Reason ConnectionClosed();
// The connection to `where` broke under a statement, the driver saying `error`.
Reason ConnectionLost(const std::string& where, std::string error);
// The database could not be reached at all.
ExecResult ConnectionFailure(std::string error);
// A value as its insert statement's literal stores it: line breaks as CR LF (`scratch`
// holds the converted text when it has any).
std::string_view AsStored(std::string_view text, std::string& scratch);

}  // namespace osmerin
