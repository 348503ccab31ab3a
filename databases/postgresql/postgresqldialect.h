// What PostgreSQL's statements hold beyond the shared ones (statements.h).
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace osmerin {

// PostgreSQL's COPY of rows into the table's columns, in its text format:
// COPY "ZP_T"("A","B") FROM STDIN
std::string copyStatement(std::string_view table, std::span<const std::string_view> columns);

// An upsert's chunk goes through a temporary table of the chunk's columns, their types as the
// table has them but none of its constraints or defaults (a default such as a sequence's
// would be drawn for nothing): made under the chunk's savepoint, so that a chunk undone takes
// it along, and gone with the transaction in any case.
std::string chunkTableStatement(std::string_view table,
                                std::span<const std::string_view> columns);
// COPY pg_temp."osmerin_chunk"("A","B") FROM STDIN
std::string chunkCopyStatement(std::span<const std::string_view> columns);
// The chunk's rows into the table by the upsert statement one row would get (rowStatement),
// then the temporary table dropped for the next chunk, which may have other columns.
std::string chunkUpsertStatement(std::string_view table,
                                 std::span<const std::string_view> columns,
                                 std::span<const std::string_view> key);

}  // namespace osmerin
