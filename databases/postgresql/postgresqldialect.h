// What PostgreSQL's statements hold beyond the shared ones (statements.h).
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace osmerin {

// PostgreSQL's COPY of rows into the table's columns, in its text format:
// COPY "ZP_T"("A","B") FROM STDIN
std::string copyStatement(std::string_view table, std::span<const std::string_view> columns);

}  // namespace osmerin
