// SQLite's line among the backends (backends.h).
#include "backends.h"
#include "sqlitedatabase.h"

namespace osmerin {

namespace {
// SQLite's own English wording for a file it cannot open, so the text has to stay exactly as the
// library writes it.
constexpr DriverWords kConnectWords[] = {
    {ConnectFailure::DatabaseMissing, "unable to open database file"},
};
}  // namespace

// A const at namespace scope is private to its file unless declared extern.
extern const Backend kSqliteBackend{
    .kind = DatabaseId::SQLite,
    .make = [](ParsedConnection parsed) -> std::unique_ptr<Database> {
      return std::make_unique<SqliteDatabase>(std::move(parsed));
    },
    .session = [] { return std::span<const char* const>(); },
    .connectWords = [] { return std::span<const DriverWords>(kConnectWords); },
};

}  // namespace osmerin
