// The ConnectionString setting: the OLE DB form SQL Server users already have (Provider,
// Data Source, Initial Catalog, User ID, Password, Connect Timeout), a plain ODBC string
// (Driver=... or DSN=...), Provider=SQLite;Data Source=FILE for the embedded database, and
// for PostgreSQL and MariaDB/MySQL either Provider=PostgreSQL (or MariaDB) with the same keys
// or a URL: postgresql://user:password@host:port/db, mariadb://..., mysql://...
// Any of the key=value forms may add Unicode Columns=True, which the program reads itself.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "reason.h"
#include "registry.h"
#include "settingwords.h"

namespace osmerin {

inline constexpr const char* kDefaultConnectionString =
    "Provider=SQLOLEDB.1;Persist Security Info=True;User ID=sa;Initial Catalog=VantrelHrDT;"
    "Data Source=localhost";

inline constexpr int kDefaultConnectTimeoutSeconds = 15;
// How long a statement may wait for its answer (Command Timeout); 0 waits for ever.
inline constexpr int kDefaultCommandTimeoutSeconds = 30;

struct ConnectionTarget {
  using Kind = DatabaseId;
  Kind kind = DefaultDatabase().kind;
  std::string odbc;        // reached through ODBC: what the driver manager gets (holds secrets)
  std::string sqliteFile;  // for Kind::SQLite
  // For PostgreSQL and MariaDB: the server and what to log in with (port 0: the default).
  std::string host;
  int port = 0;
  std::string database;
  std::string user;
  int connectTimeoutSeconds = kDefaultConnectTimeoutSeconds;  // the login's
  // A statement's; for SQLite, how long to wait for a file another program has locked.
  int commandTimeoutSeconds = kDefaultCommandTimeoutSeconds;
  // Batch Inserts=False sends every insert on its own, for servers or proxies that take one
  // statement per request.
  bool batchInserts = true;
  // Unicode Columns=True: nvarchar columns and N'...' literals on SQL Server, which keep every
  // character whatever the database's collation. Off by default, so that tables keep the
  // types existing databases and their readers know.
  bool unicodeColumns = false;
  std::string password;     // to scrub from any message that might echo it
  TargetPlace place;        // where it connects, as data
  std::string description;  // and in words (TargetPlaceText), for messages
};

struct ParsedConnection {
  bool ok = false;
  ConnectionTarget target;
  Reason why;         // when !ok: what was found wrong, as a kind
  std::string error;  // and its sentence (words/), made once as it is read; never a password
};

// Parses the setting; `password` (from the environment, say) is used when the setting names
// none. `freetdsDriver` is what the ODBC string names as its driver.
ParsedConnection ParseConnectionString(std::string_view text,
                                       const std::optional<std::string>& password = std::nullopt,
                                       std::string_view freetdsDriver = "FreeTDS");

// One key=value part of a setting, as the import reads it: the key as written, the value
// without its quotes or braces.
struct SettingPart {
  std::string key;
  std::string name;  // the key as the reader compares it: lower case, single spaces
  std::string value;
  std::string written;  // the value as it stands in the text, quotes or braces and all
};
// The parts of a setting in one of the key=value forms, in order; a plain ODBC string is read
// as its driver reads it. Nothing for a URL.
std::vector<SettingPart> SettingParts(std::string_view text);
// Whether the setting is a URL (postgresql://..., mariadb://...) rather than key=value parts.
bool IsConnectionUrl(std::string_view text);

// The setting with every password value replaced by ****, the one in a URL too.
std::string RedactConnectionString(std::string_view text);

// `message` with every occurrence of `secret` replaced by ****.
std::string ScrubSecret(std::string message, std::string_view secret);

}  // namespace osmerin
