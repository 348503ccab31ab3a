// The half of the registry that needs the databases' client libraries: how each database's
// backend is made, the statements its sessions begin with, and its driver's words for why a
// connection failed. Each database's folder defines its line (<database>backend.cpp); the
// list is backends.cpp.
#pragma once

#include <memory>
#include <span>

#include "databaseid.h"
#include "target.h"

namespace osmerin {

class Database;
struct ParsedConnection;

// Words a driver writes when a connection fails, lower case, and the kind of failure they tell.
struct DriverWords {
  ConnectFailure kind;
  const char* words;
  // A text that names a missing database and also says the login failed (SQL Server's) is of
  // the missing database.
  bool outranksLogin = false;
  const char* package = "";  // DriverMissing: the Debian package that brings the driver
};

struct Backend {
  DatabaseId kind;
  std::unique_ptr<Database> (*make)(ParsedConnection parsed);
  std::span<const char* const> (*session)();  // before the import's statements; may be empty
  std::span<const DriverWords> (*connectWords)();
};

// Every database's backend, and the one of `kind`.
std::span<const Backend* const> Backends();
const Backend& BackendOf(DatabaseId kind);

}  // namespace osmerin
