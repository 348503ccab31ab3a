#include "postgresqldialect.h"

#include "statements.h"
#include "textrules.h"

namespace osmerin {

std::string copyStatement(std::string_view table, std::span<const std::string_view> columns) {
  std::string raw = "COPY " + quoteIdentifier(Dialect::PostgreSQL, "ZP_" + std::string(table)) + '(';
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (i) raw += ',';
    raw += quoteIdentifier(Dialect::PostgreSQL, columns[i]);
  }
  raw += ") FROM STDIN";
  std::string out;
  appendCrLf(out, raw);
  return out;
}

}  // namespace osmerin
