// MariaDB's line among the backends (backends.h).
#include "backends.h"
#include "mariadbdatabase.h"

namespace osmerin {

namespace {
// The client library's words.
constexpr DriverWords kConnectWords[] = {
    // No greeting within the time-out.
    {ConnectFailure::TimedOut, "at 'handshake"},
    {ConnectFailure::TimedOut, "reading initial communication packet"},
    {ConnectFailure::LoginRefused, "access denied for user"},  // 1045
    {ConnectFailure::HostUnreachable, "can't connect to"},     // 2002, 2003
    {ConnectFailure::HostUnreachable, "unknown server host"},  // 2005
    {ConnectFailure::DatabaseMissing, "unknown database '"},   // 1049, before the name
};
}  // namespace

extern const Backend kMariadbBackend{
    .kind = DatabaseId::MariaDB,
    .make = [](ParsedConnection parsed) -> std::unique_ptr<Database> {
      return std::make_unique<MariadbDatabase>(std::move(parsed));
    },
    .session = MariadbDatabase::sessionStatements,
    .connectWords = [] { return std::span<const DriverWords>(kConnectWords); },
};

}  // namespace osmerin
