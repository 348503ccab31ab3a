#include "mariadbdialect.h"

#include "statements.h"
#include "textrules.h"

namespace osmerin {

namespace {
// A temporary table hides a table of the same name from the session that made it, and a
// drop of a temporary table drops no other.
constexpr std::string_view kChunkTable = "`osmerin_chunk`";

std::string names(std::span<const std::string_view> columns) {
  return QuotedNames(Dialect::MariaDB, columns);
}

std::string asSent(const std::string& raw) {
  std::string out;
  appendCrLf(out, raw);
  return out;
}

std::string loadInto(const std::string& into, std::span<const std::string_view> columns) {
  return asSent("LOAD DATA LOCAL INFILE 'osmerin-rows' INTO TABLE " + into +
                " CHARACTER SET utf8mb4 FIELDS TERMINATED BY X'09' ESCAPED BY X'5C' LINES "
                "TERMINATED BY X'0A' (" +
                names(columns) + ')');
}
}  // namespace

std::string mariaChunkTableStatement(std::string_view table,
                                std::span<const std::string_view> columns) {
  return asSent("create temporary table " + std::string(kChunkTable) + " select " +
                names(columns) + " from " +
                quoteIdentifier(Dialect::MariaDB, "ZP_" + std::string(table)) + " where 0");
}

std::string mariaChunkLoadStatement(std::span<const std::string_view> columns) {
  return loadInto(std::string(kChunkTable), columns);
}

std::string mariaChunkUpsertStatement(std::string_view table,
                                 std::span<const std::string_view> columns,
                                 std::span<const std::string_view> key) {
  // One row's statement around a select in place of its values: the same columns updated.
  const RowStatement row = rowStatement(Dialect::MariaDB, table, columns, key, columns);
  constexpr std::string_view kValues = "values(";
  std::string head = row.head;
  if (head.ends_with(kValues)) head.resize(head.size() - kValues.size());
  std::string_view tail = row.tail;
  if (tail.starts_with(')')) tail.remove_prefix(1);
  return head + asSent("select " + names(columns) + " from " + std::string(kChunkTable)) +
         std::string(tail);
}

std::string mariaChunkDropStatement() {
  return "drop temporary table if exists " + std::string(kChunkTable);
}

std::string loadDataStatement(std::string_view table, std::span<const std::string_view> columns) {
  return loadInto(quoteIdentifier(Dialect::MariaDB, "ZP_" + std::string(table)), columns);
}

}  // namespace osmerin
