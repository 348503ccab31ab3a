#include "registry.h"

namespace osmerin {

namespace {
constexpr DatabaseEntry kDatabases[] = {
    {DatabaseId::SqlServer, "sqlserver", "SQL Server", 1433, true, true, true, false},
    {DatabaseId::PostgreSQL, "postgresql", "PostgreSQL", 5432, true, false, false, false},
    {DatabaseId::MariaDB, "mariadb", "MariaDB", 3306, true, false, false, true},
    {DatabaseId::SQLite, "sqlite", "SQLite", 0, false, false, false, false},
};
}  // namespace

std::span<const DatabaseEntry> Databases() { return kDatabases; }

const DatabaseEntry& DatabaseOf(DatabaseId kind) {
  for (const DatabaseEntry& d : kDatabases)
    if (d.kind == kind) return d;
  return kDatabases[0];
}

const DatabaseEntry* DatabaseById(std::string_view id) {
  for (const DatabaseEntry& d : kDatabases)
    if (id == d.id) return &d;
  return nullptr;
}

}  // namespace osmerin
