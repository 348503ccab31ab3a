// The texts of the statements the import sends: every line, the last one too, ends CR LF.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "databaseid.h"
#include "target.h"

namespace osmerin {

// The database the statements are written for (registry.h): SQL Server gets them as
// written; SQLite, PostgreSQL and MariaDB need "insert into", and the last two quote
// identifiers their own way.
using Dialect = DatabaseId;

struct Statement {
  enum class Kind { Drop, Create, Insert, Alter, Delete };
  Kind kind;
  std::string text;
  // Of a drop or a create: the table it names, with ZP_, as the import told it (so that a
  // backend need not read the name back from the text); empty for a statement of another's.
  std::string table;
};

// The column type: text for FAMILY and INQUIRY (compared exactly), varchar(150) otherwise.
// MariaDB's text holds only 64 KiB: there the long columns are longtext, so that what fits
// SQL Server's text fits.
// With `unicode` (the setting's Unicode Columns key) nvarchar(max) and nvarchar(150) on SQL
// Server, which hold every character whatever the database's collation.
std::string_view columnType(std::string_view columnName, bool unicode = false,
                            Dialect dialect = Dialect::SqlServer);

// Each column's type as the dialect writes it: Short and Long as columnType() gives them by
// name; Text a varchar as long as its longest value in the unit the database counts (characters;
// SQL Server's nvarchar UTF-16 units, its varchar bytes in the code page), at least 150, and the
// database's large type beyond its longest varchar (MariaDB's text, mediumtext or longtext by
// the bytes, and text for the widest columns where the varchars would pass its row's 65,535
// bytes); the inferred types in the dialect's names, text where it has none.
std::vector<std::string> columnTypes(std::span<const TargetColumn> columns, bool unicode = false,
                                     Dialect dialect = Dialect::SqlServer);

// A delimited identifier as the dialect writes it: [name] (] doubled), "name" for PostgreSQL
// (" doubled), `name` for MariaDB (` doubled, as no ANSI_QUOTES mode is assumed).
std::string quoteIdentifier(Dialect dialect, std::string_view name);
// The names quoted for the dialect, each after `prefix`, separated by commas.
std::string QuotedNames(Dialect dialect, std::span<const std::string_view> names,
                        std::string_view prefix = {});

// Why the database would not keep a name as it is written, or "" when it would: PostgreSQL
// cuts identifiers beyond 63 bytes without a word (two long names can become one), MariaDB
// refuses more than 64 characters. `table` is without ZP_.
std::string identifierProblem(Dialect dialect, std::string_view table,
                              const std::vector<std::string_view>& columns);

// `table` is the table name (without ZP_); column names are as they stand in the keys. The
// last column, Talent_Id, is quoted as the others are in PostgreSQL and MariaDB (so that
// PostgreSQL keeps its case) and bare in SQL Server's statements.
std::string dropStatement(std::string_view table, Dialect dialect = Dialect::SqlServer);
std::string createStatement(std::string_view table, const std::vector<std::string_view>& columns,
                            bool unicode = false, Dialect dialect = Dialect::SqlServer);
// The same with each column's type as told (columnTypes()).
std::string createStatement(std::string_view table, std::span<const TargetColumn> columns,
                            bool unicode = false, Dialect dialect = Dialect::SqlServer);

// The table (with ZP_) a drop or create statement of the dialect names: its first delimited
// identifier, as quoteIdentifier() wrote it; empty when it holds none.
std::string statementTable(Dialect dialect, std::string_view statement);
// The table a drop or create names: the one the import told, else read from its text.
std::string statementTable(Dialect dialect, const Statement& statement);

// The statement that adds those of `columns` (and Talent_Id) that the table lacks, nullable,
// each of the type a create gives it, leaving the columns it has as they are: PostgreSQL's and
// MariaDB's "add column if not exists", SQL Server's test of col_length before each. SQLite
// has no such statement: addColumnStatement() adds one column, where the backend found it
// missing. `types` holds each column's type where the import's column policy chose it (as
// columnTypes() gives it); without it, or where one is empty, the type is the column's by name.
std::string addMissingColumnsStatement(std::string_view table,
                                       const std::vector<std::string_view>& columns,
                                       bool unicode = false, Dialect dialect = Dialect::SqlServer,
                                       std::span<const std::string_view> types = {});
std::string addColumnStatement(std::string_view table, std::string_view column,
                               Dialect dialect = Dialect::SQLite, std::string_view type = {});
// Every row of the table deleted, the table kept: "delete from", which every database runs
// inside the import's transaction and which needs no right beyond deleting rows.
std::string emptyStatement(std::string_view table, Dialect dialect = Dialect::SqlServer);

// The unique index an upsert's key needs, made with the table: ZP_<T>#KEY ("#" is in no
// element's name, so no table of an import has the index's name).
std::string keyIndexStatement(std::string_view table, std::span<const std::string_view> key,
                              Dialect dialect = Dialect::SqlServer);
// A statement that changes nothing and that the database refuses, in its own words, when the
// table has no unique index or key of exactly `key` for its upsert statement (PostgreSQL,
// SQLite); empty where the upsert needs none (SQL Server's merge) or the database cannot say
// so by a statement (MariaDB: its backend asks).
std::string keyProbeStatement(std::string_view table, std::span<const std::string_view> key,
                              Dialect dialect = Dialect::SqlServer);

// A row's statement around its values: `head` up to the first value, `tail` from after the
// last one (without the CR LF that ends a statement). Without a key an insert; with one the
// database's upsert: PostgreSQL's and SQLite's on conflict ... do update, MariaDB's on
// duplicate key update, SQL Server's merge. `updated`: the columns a row whose key is there
// gets (the key's own are left out).
struct RowStatement {
  std::string head, tail;
};
RowStatement rowStatement(Dialect dialect, std::string_view table,
                          std::span<const std::string_view> columns,
                          std::span<const std::string_view> key = {},
                          std::span<const std::string_view> updated = {});

// The beginning of an insert statement up to its first value, line breaks as CR LF:
// insert [ZP_T]([A],[B]) values(
std::string insertHead(Dialect dialect, std::string_view table,
                       std::span<const std::string_view> columns);
// Appends one value part as an insert statement writes it: NULL, or the quoted value with
// its line breaks as CR LF; with `unicode` the literal is N'...'.
void appendValuePart(std::string& out, std::string_view rawValue, bool null, bool unicode = false);

}  // namespace osmerin
