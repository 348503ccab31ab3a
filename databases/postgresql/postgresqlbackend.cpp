// PostgreSQL's line among the backends (backends.h).
#include "backends.h"
#include "postgresqldatabase.h"

namespace osmerin {

namespace {
// libpq's words.
constexpr DriverWords kConnectWords[] = {
    {ConnectFailure::TimedOut, "timeout expired"},
    {ConnectFailure::LoginRefused, "password authentication failed"},
    {ConnectFailure::LoginRefused, "no password supplied"},
    {ConnectFailure::HostUnreachable, "could not connect to server"},
    {ConnectFailure::HostUnreachable, "could not translate host name"},
    {ConnectFailure::DatabaseMissing, "does not exist"},  // 3D000
};
}  // namespace

// A const at namespace scope is private to its file unless marked extern, so without that word no
// other file could link to this entry. The span from connectWords stays valid because
// kConnectWords lives as long as the program.
extern const Backend kPostgresqlBackend{
    .kind = DatabaseId::PostgreSQL,
    .make = [](ParsedConnection parsed) -> std::unique_ptr<Database> {
      // Connecting is left to ensureOpen(), which the first statement, row or serverFacts() call
      // reaches.
      return std::make_unique<PostgresqlDatabase>(std::move(parsed));
    },
    .session = PostgresqlDatabase::sessionStatements,
    .connectWords = [] { return std::span<const DriverWords>(kConnectWords); },
};

}  // namespace osmerin
