#include "mariadbdialect.h"

#include "statements.h"
#include "textrules.h"

namespace osmerin {

std::string loadDataStatement(std::string_view table, std::span<const std::string_view> columns) {
  std::string raw = "LOAD DATA LOCAL INFILE 'osmerin-rows' INTO TABLE " +
                    quoteIdentifier(Dialect::MariaDB, "ZP_" + std::string(table)) +
                    " CHARACTER SET utf8mb4 FIELDS TERMINATED BY X'09' ESCAPED BY X'5C' LINES "
                    "TERMINATED BY X'0A' (";
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (i) raw += ',';
    raw += quoteIdentifier(Dialect::MariaDB, columns[i]);
  }
  raw += ')';
  std::string out;
  appendCrLf(out, raw);
  return out;
}

}  // namespace osmerin
