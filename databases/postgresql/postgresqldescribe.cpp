// What a table holds now, for a plan: asked on a connection of its own, so that the import's
// connection and its session stay as they are, in a read-only transaction that is rolled back.
#include <libpq-fe.h>

#include <string>

#include "postgresqldatabase.h"
#include "statements.h"

namespace osmerin {

namespace {
// libpq ends its error texts with a line break; every CR and LF at the end is cut, so
// "timeout\r\n" becomes "timeout", and a text of nothing else comes back empty.
std::string withoutLineEnd(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}
}  // namespace

ImportTarget::TableNow PostgresqlDatabase::describe(std::string_view table) {
  TableNow now;
  const ConnectionTarget& t = conn_.target();
  // Port 0 becomes an empty value, which libpq treats as not given and replaces with its own
  // default.
  const std::string port = t.port ? std::to_string(t.port) : std::string();
  const std::string timeout = std::to_string(t.connectTimeoutSeconds);
  const char* keys[] = {"host", "port", "dbname", "user", "password", "connect_timeout",
                        "client_encoding", nullptr};
  const char* values[] = {t.host.c_str(), port.c_str(), t.database.c_str(), t.user.c_str(),
                          t.password.c_str(), timeout.c_str(), "UTF8", nullptr};
  // The last argument, 0, keeps libpq from expanding dbname as a connection string: it is taken as
  // a plain name.
  PGconn* pg = PQconnectdbParams(keys, values, 0);
  // The message is read before PQfinish frees the connection that owns it. What was gathered so
  // far is dropped, so that a failure halfway, at the count say, does not pass for a table with
  // columns. A null connection is allowed: PQfinish then does nothing.
  auto fail = [&](const std::string& what) {
    now.asked = false;
    now.exists = false;
    now.columns.clear();
    now.error = conn_.scrub(what + withoutLineEnd(pg ? PQerrorMessage(pg) : "out of memory"));
    PQfinish(pg);
    return now;
  };
  if (!pg || PQstatus(pg) != CONNECTION_OK) return fail({});
  auto run = [&](const char* sql) {
    PGresult* res = PQexec(pg, sql);
    const bool ok = PQresultStatus(res) == PGRES_COMMAND_OK;
    PQclear(res);
    return ok;
  };
  if (!run("begin transaction read only")) return fail("begin: ");
  if (t.commandTimeoutSeconds > 0) {
    // The server counts in milliseconds: 30 seconds become 30000. Being "set local", the limit
    // needs the transaction begun above; with a Command Timeout of 0 the server's own setting
    // stays.
    const std::string limit =
        "set local statement_timeout = " + std::to_string(t.commandTimeoutSeconds * 1000);
    if (!run(limit.c_str())) return fail("statement_timeout: ");
  }
  now.asked = true;
  // The import's create names no schema: its table is in the first of the search path.
  const std::string name = "ZP_" + std::string(table);
  const char* param[] = {name.c_str()};
  PGresult* res = PQexecParams(pg,
                               "select column_name from information_schema.columns c join "
                               "information_schema.tables t using (table_schema, table_name) "
                               "where table_schema = current_schema() and table_name = $1 and "
                               "table_type = 'BASE TABLE' order by ordinal_position",
                               1, nullptr, param, nullptr, nullptr, 0);
  if (PQresultStatus(res) != PGRES_TUPLES_OK) {
    // The result can go first: the text fail() reads belongs to the connection.
    PQclear(res);
    return fail("information_schema: ");
  }
  for (int i = 0; i < PQntuples(res); ++i) now.columns.emplace_back(PQgetvalue(res, i, 0));
  PQclear(res);
  // The columns decide whether the table exists: when none came back, the count, which would fail
  // on a missing table, is not asked.
  if (!now.columns.empty()) {
    now.exists = true;
    const std::string count = "select count(*) from " + quoteIdentifier(Dialect::PostgreSQL, name);
    res = PQexec(pg, count.c_str());
    if (PQresultStatus(res) != PGRES_TUPLES_OK || PQntuples(res) != 1) {
      PQclear(res);
      return fail(count + ": ");
    }
    now.rows = std::stoull(PQgetvalue(res, 0, 0));
    PQclear(res);
  }
  // The outcome does not matter: closing the connection would end the transaction as well.
  run("rollback");
  PQfinish(pg);
  return now;
}

}  // namespace osmerin
