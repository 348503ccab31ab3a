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

}  // namespace osmerin
