// What the connection dialog's test finds: it connects with a setting and asks the server
// what it is (product and version, the database; for SQL Server the code page of the
// database's collation), or tells which of the usual failures stopped it. Data only: the
// dialog words it. Runs on whatever thread calls it, and blocks while the server answers.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "connectionstring.h"
#include "target.h"

namespace osmerin {

struct ClassifiedFailure {
  ConnectFailure kind = ConnectFailure::Other;
  std::string package;  // DriverMissing: the Debian package that brings the driver
};

// Tells the kind of failure from a driver's own words (ODBC and FreeTDS, libpq, MariaDB's
// client library, SQLite), where it gives no code that says it. The import's own messages are
// never read back: a failure it words itself carries its kind (ExecResult::connectFailure).
ClassifiedFailure ClassifyConnectionError(std::string_view driverText);

struct ProbeReport {
  ConnectFailure failure = ConnectFailure::None;  // None: found
  std::string package;                            // DriverMissing
  std::string driverText;  // the driver's own words when it failed; never holds a password
  Reason driverWhy;        // our sentence around them, when there is one (words/ writes it)
  std::string where;       // where it connected: kind, server, database, user

  std::string product;   // "Microsoft SQL Server 2019 (RTM) - 15.0.2000.5 (X64)", "PostgreSQL"
  std::string version;   // "15.18 (Debian 15.18-0+deb12u1)"; with SQL Server in `product`
  std::string database;  // the database the login reached (SQLite: the file)
  bool fileExists = true;  // SQLite: false when the import is to create the file

  // SQL Server without Unicode Columns: the code page its varchar columns keep text in.
  bool codePageAsked = false;
  int codePage = 0;             // 0 when the server did not say
  std::string codePageError;    // why it did not say: the database's words
  Reason codePageWhy;           // or our sentence around them
  bool codePageHoldsChinese = true;  // whether that code page keeps Chinese names
  bool unicodeColumns = false;       // the setting's Unicode Columns (SQL Server)

  bool found() const { return failure == ConnectFailure::None; }
};

// Connects with `setting` (and `password` for a setting that names none), asks, and closes
// again. The caller bounds the wait (the dialog by Command Timeout); the connection's own
// time-outs end it on this thread sooner or later. Never creates an SQLite file.
ProbeReport ProbeConnection(const std::string& setting,
                            const std::optional<std::string>& password);
// The same from a setting parsed already (with FreeTdsDriver()), so that a test parses it once.
ProbeReport ProbeConnection(ParsedConnection parsed);

}  // namespace osmerin
