// What a table holds now, for a plan: asked on a connection of its own, so that the import's
// connection and its session stay as they are, in a read-only transaction that is rolled back.
#include <mysql.h>

#include <algorithm>
#include <string>

#include "mariadbdatabase.h"
#include "statements.h"
#include "textrules.h"

namespace osmerin {

ImportTarget::TableNow MariadbDatabase::describe(std::string_view table) {
  TableNow now;
  const ConnectionTarget& t = conn_.target();
  MYSQL* m = mysql_init(nullptr);
  auto fail = [&](const std::string& what) {
    now.asked = false;
    now.exists = false;
    now.columns.clear();
    now.error = conn_.scrub(what + (m ? mysql_error(m) : "out of memory"));
    if (m) mysql_close(m);
    return now;
  };
  if (!m) return fail({});
  const unsigned int wait = static_cast<unsigned int>(std::max(1, t.connectTimeoutSeconds));
  mysql_optionsv(m, MYSQL_OPT_CONNECT_TIMEOUT, &wait);
  if (t.commandTimeoutSeconds > 0) {
    const unsigned int bound = static_cast<unsigned int>(t.commandTimeoutSeconds);
    mysql_optionsv(m, MYSQL_OPT_READ_TIMEOUT, &bound);
    mysql_optionsv(m, MYSQL_OPT_WRITE_TIMEOUT, &bound);
  }
  // As the import's connection reaches it: "localhost" with a port is the loopback address.
  const std::string host = t.host == "localhost" && t.port ? "127.0.0.1" : t.host;
  if (!mysql_real_connect(m, host.empty() ? nullptr : host.c_str(), t.user.c_str(),
                          t.password.c_str(), t.database.empty() ? nullptr : t.database.c_str(),
                          static_cast<unsigned int>(t.port), nullptr, 0))
    return fail({});
  // The session's own statements (no backslash escapes among them), then nothing that writes.
  for (const char* s : sessionStatements())
    if (mysql_query(m, s)) return fail(std::string(s) + ": ");
  if (mysql_query(m, "start transaction read only")) return fail("start transaction: ");
  now.asked = true;
  const std::string name = "ZP_" + std::string(table);
  std::string ask =
      "select t.table_name, c.column_name from information_schema.tables t join "
      "information_schema.columns c on c.table_schema = t.table_schema and c.table_name = "
      "t.table_name where t.table_schema = database() and t.table_type = 'BASE TABLE' and "
      "t.table_name = ";
  appendEnclosed(ask, name, '\'', '\'');
  ask += " order by c.ordinal_position";
  if (mysql_query(m, ask.c_str())) return fail("information_schema: ");
  MYSQL_RES* res = mysql_store_result(m);
  if (!res) return fail("information_schema: ");
  std::string found;
  while (MYSQL_ROW row = mysql_fetch_row(res)) {
    if (found.empty() && row[0]) found = row[0];
    if (row[1]) now.columns.emplace_back(row[1]);
  }
  mysql_free_result(res);
  if (!found.empty()) {
    now.exists = true;
    std::string count = "select count(*) from ";
    appendEnclosed(count, found, '`', '`');
    if (mysql_query(m, count.c_str())) return fail(count + ": ");
    res = mysql_store_result(m);
    if (!res) return fail(count + ": ");
    if (MYSQL_ROW row = mysql_fetch_row(res); row && row[0]) now.rows = std::stoull(row[0]);
    mysql_free_result(res);
  }
  mysql_query(m, "rollback");
  mysql_close(m);
  return now;
}

}  // namespace osmerin
