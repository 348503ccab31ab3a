// What MariaDB's statements hold beyond the shared ones (statements.h).
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace osmerin {

// MariaDB's LOAD DATA of rows into the table's columns from the client, in the same text
// format (tab, backslash and line feed given in hexadecimal, so that the session's
// NO_BACKSLASH_ESCAPES does not matter):
// LOAD DATA LOCAL INFILE 'osmerin-rows' INTO TABLE `ZP_T` ... (`A`,`B`)
std::string loadDataStatement(std::string_view table, std::span<const std::string_view> columns);

// An upsert's chunk through LOAD DATA, which cannot upsert by itself (its REPLACE deletes the
// row and inserts it anew, firing delete triggers and losing the values of the columns the file
// lacks): the rows go into a temporary table of the chunk's columns, of the types the table
// gives them, none of its indexes, triggers or defaults; then one insert ... select ... on
// duplicate key update into the table, the same statement a row alone gets.
std::string mariaChunkTableStatement(std::string_view table,
                                std::span<const std::string_view> columns);
std::string mariaChunkLoadStatement(std::span<const std::string_view> columns);
std::string mariaChunkUpsertStatement(std::string_view table,
                                 std::span<const std::string_view> columns,
                                 std::span<const std::string_view> key);
// Drops the chunk's temporary table, where there is one: a rollback does not.
std::string mariaChunkDropStatement();

}  // namespace osmerin
