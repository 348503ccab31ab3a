// The connection setting as a form to fill in: the kind of database and the fields a desktop
// user knows (host, port, instance, database, user, password, Command Timeout, ...), read
// from the setting's text and written back into it. The text keeps the form it was written
// in (OLE DB keys, a plain ODBC string or a URL) and every key the fields do not show; only
// the parts whose fields change are rewritten. The password never stands in the text: it is
// a field of its own, and whoever connects hands it over as the stand-in password.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "connectionstring.h"
#include "registry.h"

namespace osmerin {

// Which database the form is for (registry.h lists them, in the dialog's order).
using DatabaseKind = DatabaseId;

// The port a kind's server listens on when the setting names none (0 for SQLite).
int DefaultPort(DatabaseKind kind);
// "SQL Server", "PostgreSQL", "MariaDB", "SQLite".
const char* KindName(DatabaseKind kind);

struct ConnectionFields {
  DatabaseKind kind = DefaultDatabase().kind;
  std::string host;
  std::string port;      // as typed; empty for the kind's default
  std::string instance;  // a named instance of SQL Server
  std::string database;
  std::string user;
  std::string password;
  std::string file;  // SQLite's database file
  int commandTimeout = kDefaultCommandTimeoutSeconds;
  bool unicodeColumns = false;  // SQL Server only
  bool batchInserts = true;     // SQL Server only
  bool operator==(const ConnectionFields&) const = default;
};

// Which field a refusal belongs to; Setting when it is the text as a whole.
enum class ConnectionField { Host, Port, Instance, Database, User, Password, File, Setting };

struct FieldError {
  ConnectionField field;
  std::string message;  // the setting reader's own words; never holds a password
};

class ConnectionForm {
 public:
  enum class Style { OleDb, Odbc, Url };

  // The built-in default setting.
  ConnectionForm();

  // Takes `setting` as typed, in any form the import accepts. A password it names becomes the
  // password field (and `namedPassword` is set); a setting that names none keeps the password
  // field as it is. False, with the reader's message in `error`, when the import could not
  // read the setting; the form is then unchanged.
  bool read(std::string_view setting, std::string* error = nullptr, bool* namedPassword = nullptr);

  const ConnectionFields& fields() const { return fields_; }
  // Changes the fields; the text follows. A new kind rewrites the text in that kind's form,
  // carrying host, port, database, user and Command Timeout over.
  void setFields(const ConnectionFields& fields);

  Style style() const { return style_; }
  // The setting without its password: for the advanced line and the settings file.
  std::string text() const;

  // The fields whose values the setting's reader refuses, each with its message; then, when
  // no field is refused but the whole text is, one error for the Setting.
  std::vector<FieldError> check() const;

  // The name under which the system keyring keeps this login's password: kind, user, server
  // and port (empty for SQLite, which has no login).
  std::string passwordKey() const;

 private:
  void rebuild();  // writes the text afresh in the kind's own form from the fields
  void writeChanged(const ConnectionFields& before);
  std::string source() const;  // host, instance and port as Data Source or Server holds them

  ConnectionFields fields_;
  Style style_ = Style::OleDb;
  std::vector<SettingPart> parts_;  // OleDb and Odbc: every part but the password, in order
  std::string scheme_;              // Url: as written, lower case
  int urlConnectTimeout_ = 0;       // Url: its connect_timeout, 0 when it gives none
};

}  // namespace osmerin
