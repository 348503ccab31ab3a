// Which database it is: one fact, held in one value. Only the registry (registry.h) and the
// databases' own code ask it.
#pragma once

namespace osmerin {

enum class DatabaseId {
  SqlServer,
  PostgreSQL,
  MariaDB,
  SQLite,
  // SQL Server is reached through ODBC: a plain ODBC string names it so.
  Odbc = SqlServer,
};

}  // namespace osmerin
