// The databases Osmerin imports into, one line each: what the rest of the program may know of
// a database without asking which one it is.
#pragma once

#include <span>
#include <string_view>

#include "databaseid.h"

namespace osmerin {

struct DatabaseEntry {
  DatabaseId kind;
  const char* id;    // as osmerin-cli's --dialect names it: "sqlserver", "postgresql"...
  const char* name;  // "SQL Server", "PostgreSQL", "MariaDB", "SQLite"
  const char* provider;  // the Provider key that names it where the dialog writes one
  // The Provider values that name it (lower case; with `providerPrefixes`, the beginnings of
  // such values, as SQLOLEDB.1 or MSOLEDBSQL19), and the schemes of its URLs; null-ended.
  const char* providers[4];
  bool providerPrefixes;
  const char* schemes[3];
  // Its line in the connection dialog's list, in the dialog's own translations when
  // `labelTranslated` (marked for them with QT_TRANSLATE_NOOP).
  const char* label;
  bool labelTranslated;
  int defaultPort;   // where its server listens when the setting names no port; 0 for a file
  bool login;        // it takes a user and a password; false: it is a file on this machine
  bool instances;    // a server may hold named instances (the dialog's Instance field)
  // The setting's keys Unicode Columns and Batch Inserts apply, and the import asks for the
  // code page of the database's collation.
  bool codePageKeys;
  // Its client reaches "localhost" through the server's local socket, where no port counts.
  bool localhostSocket;
  // A setting in ODBC's own form (Driver=..., DSN=...), or one that names no Provider, names
  // it: the settings stored before there were other databases are of that form. One database
  // says so.
  bool plainOdbc;
  // It folds a name written without quotes to lower case, so that a name with capitals is
  // found only quoted (what the summary tells of the tables).
  bool foldsNames;

  // The dialect of its statements.
  char quoteOpen, quoteClose;  // around an identifier; the closing one doubled inside it
  const char* insert;          // what an insert statement begins with: "insert " or "insert into "
  bool quotesTalentId;         // Talent_Id quoted as every other column (so PostgreSQL keeps its case)
  const char* longText;        // the type of the long columns (FAMILY, INQUIRY)
  const char* createEnd;       // what follows a create's columns
  // The column policies' types (columnpolicy.h): the longest varchar it takes, in the unit it
  // counts (0: any length), and the type beyond it; the types inferred from the values, each
  // nullptr where none takes the value's text as it is (the column is then text).
  unsigned varcharLimit;
  const char* largeText;
  // Its large text is the smallest of text, mediumtext and longtext that holds the value's
  // bytes, rather than `largeText` (MariaDB).
  bool textBySize;
  // The bytes a row keeps outside its text columns, which its varchars share at four a
  // character and two for the length (MariaDB, in utf8mb4: 65,535): its widest varchars
  // become large text until the rest fit. 0: no such bound.
  unsigned rowBytes;
  const char *integer, *bigInteger, *decimal;
  unsigned decimalDigits;  // the most digits its decimal takes
  const char *date, *dateTime, *dateTimeFraction, *boolean;
  // The longest name it keeps as written: in bytes, beyond which it cuts a name without a
  // word (PostgreSQL), or in characters, beyond which it refuses it (MariaDB); 0: no limit of
  // its own that the import checks.
  unsigned nameBytesKept, nameCharactersAccepted;
  // How a statement adds a column only where the table lacks it.
  enum class AddColumn {
    IfNotExists,  // alter table T add column if not exists C, ... (one statement)
    ColLength,    // if col_length(N'T', N'C') is null alter table T add C (one batch)
    AskFirst,     // none says so: the backend asks for the table's columns first
  };
  AddColumn addColumn;
  // Its statement for a row that replaces the row of the same key, or is inserted.
  enum class Upsert {
    OnConflict,      // insert ... on conflict (key) do update set c = excluded.c
    OnDuplicateKey,  // insert ... on duplicate key update c = values(c)
    Merge,           // merge T with (holdlock) using (values(...)) ... when matched ...
  };
  Upsert upsert;
  // What follows each statement in a script of its statements (osmerin-cli sql): a line GO
  // for SQL Server's tools, a line ";" for the others'.
  const char* scriptEnd;
};

// Every database, in the order the dialog lists them.
std::span<const DatabaseEntry> Databases();
const DatabaseEntry& DatabaseOf(DatabaseId kind);
// The database of a plain ODBC string, and of a setting that names none (`plainOdbc`).
const DatabaseEntry& DefaultDatabase();
// The database of `id`, or nullptr.
const DatabaseEntry* DatabaseById(std::string_view id);
// The database a Provider value (lower case) or a URL scheme (lower case) names, or nullptr.
const DatabaseEntry* DatabaseByProvider(std::string_view provider);
const DatabaseEntry* DatabaseByScheme(std::string_view scheme);

}  // namespace osmerin
