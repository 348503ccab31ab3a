// The texts of the statements the import sends: every line, the last one too, ends CR LF.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace osmerin {

// SQL Server gets the statements as written; SQLite needs "insert into".
enum class Dialect { SqlServer, SQLite };

struct Statement {
  enum class Kind { Drop, Create, Insert };
  Kind kind;
  std::string text;
};

// The column type: text for FAMILY and INQUIRY (compared exactly), varchar(150) otherwise.
// With `unicode` (the setting's Unicode Columns key) nvarchar(max) and nvarchar(150), which
// hold every character whatever the database's collation.
std::string_view columnType(std::string_view columnName, bool unicode = false);

// `table` is the table name (without ZP_); column names are as they stand in the keys.
std::string dropStatement(std::string_view table);
std::string createStatement(std::string_view table, const std::vector<std::string_view>& columns,
                            bool unicode = false);

// The beginning of an insert statement up to its first value, line breaks as CR LF:
// insert [ZP_T]([A],[B]) values(
std::string insertHead(Dialect dialect, std::string_view table,
                       std::span<const std::string_view> columns);
// Appends one value part as an insert statement writes it: NULL, or the quoted value with
// its line breaks as CR LF; with `unicode` the literal is N'...'.
void appendValuePart(std::string& out, std::string_view rawValue, bool null, bool unicode = false);

}  // namespace osmerin
