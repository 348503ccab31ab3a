/*
 * Builds the texts that carry rows into PostgreSQL in bulk; nothing is sent from here. Plain
 * inserts need one COPY into the table itself. An upsert takes three texts in a fixed order within
 * one transaction: create the temporary table, COPY into it, then move its rows on and drop it.
 * All three must be given the same columns, since the temporary table has no others.
 */
#include "postgresqldialect.h"

#include "statements.h"
#include "textrules.h"

namespace osmerin {

namespace {
// In the session's own schema of temporary tables, whatever the search path holds.
constexpr std::string_view kChunkTable = "pg_temp.\"osmerin_chunk\"";

std::string names(std::span<const std::string_view> columns) {
  return QuotedNames(Dialect::PostgreSQL, columns);
}

std::string asSent(const std::string& raw) {
  std::string out;
  appendCrLf(out, raw);
  return out;
}
}  // namespace

std::string copyStatement(std::string_view table, std::span<const std::string_view> columns) {
  return asSent("COPY " + quoteIdentifier(Dialect::PostgreSQL, "ZP_" + std::string(table)) +
                '(' + names(columns) + ") FROM STDIN");
}

std::string chunkTableStatement(std::string_view table,
                                std::span<const std::string_view> columns) {
  // The table's name is the same for every chunk, so a second create in one transaction fails
  // until the first table was dropped or its savepoint rolled back.
  return asSent("create temporary table " + std::string(kChunkTable) + " on commit drop as select " +
                names(columns) + " from " +
                quoteIdentifier(Dialect::PostgreSQL, "ZP_" + std::string(table)) +
                " with no data");
}

std::string chunkCopyStatement(std::span<const std::string_view> columns) {
  return asSent("COPY " + std::string(kChunkTable) + '(' + names(columns) + ") FROM STDIN");
}

std::string chunkUpsertStatement(std::string_view table,
                                 std::span<const std::string_view> columns,
                                 std::span<const std::string_view> key) {
  // One row's statement around a select in place of its values: the same conflict target and
  // the same columns updated.
  const RowStatement row = rowStatement(Dialect::PostgreSQL, table, columns, key, columns);
  constexpr std::string_view kValues = "values(";
  std::string head = row.head;
  // A head ending in "values(" loses those 7 characters, and a tail starting with ")" loses that
  // one, so the select stands where the list of values was.
  if (head.ends_with(kValues)) head.resize(head.size() - kValues.size());
  std::string_view tail = row.tail;
  if (tail.starts_with(')')) tail.remove_prefix(1);
  // Two statements in one text: this needs libpq's simple query call, as prepared or parameterized
  // ones take a single statement. If the insert is refused, the drop does not run.
  return head + asSent("select " + names(columns) + " from " + std::string(kChunkTable)) +
         std::string(tail) + "; drop table " + std::string(kChunkTable);
}

}  // namespace osmerin
