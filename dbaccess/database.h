// The database behind an import, as the window and the command line hold it: a statement
// sink that connects with its first statement and keeps the connection for its own life.
// One class per database (sqlserverdatabase, postgresqldatabase, mariadbdatabase,
// sqlitedatabase), made by MakeDatabase, the one place that reads which database the setting
// names. Callers ask the sink's declared capabilities, never the database's name.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "connectionstring.h"
#include "databaseid.h"
#include "sqltarget.h"
#include "tableloop.h"

namespace osmerin {

// What a database says it is, for the connection test.
struct ServerFacts {
  ExecResult result;     // !ok: why it could not be reached or did not answer
  std::string product;   // "PostgreSQL", "MariaDB", "SQLite", SQL Server's own first line
  std::string version;   // where the product name does not hold it
  std::string database;  // the database the login reached (SQLite: the file)
};

class Database : public StatementSink {
 public:
  // Connects when need be and asks what the database is: its product and version and the
  // database the login reached.
  virtual ServerFacts serverFacts() = 0;
  // Where it connects, without secrets.
  virtual std::string description() const = 0;
  virtual bool isOpen() const = 0;
  // How often it tried to connect (each failed attempt counts; an open connection is kept).
  virtual int connectionAttempts() const = 0;
  // The files on this machine that hold the database (SQLite's file and its journal): an
  // undone import that created them is to leave them absent. Empty for a server.
  virtual std::vector<std::string> localFiles() const { return {}; }
};

// The database the connection setting names; `password` stands in when the setting names
// none (OSMERIN_PASSWORD, say). Nothing connects before the first statement. A setting that
// cannot be read gives a database whose every connection attempt fails with the reason.
std::unique_ptr<Database> MakeDatabase(const std::string& connectionString,
                                       const std::optional<std::string>& password = std::nullopt);
// The same from a setting parsed already (with FreeTdsDriver(), as above), so that one import
// parses its setting once.
std::unique_ptr<Database> MakeDatabase(ParsedConnection parsed);

// The statements each session of the database's backend begins with, before the import's.
std::span<const char* const> SessionStatements(DatabaseId id);

// The FreeTDS ODBC driver as the driver manager knows it: its library path when installed
// where Debian puts it, else the registered name "FreeTDS".
std::string FreeTdsDriver();

}  // namespace osmerin
