// SQL Server's line among the backends (backends.h), and where its ODBC driver is.
#include <QFileInfo>

#include "backends.h"
#include "platform.h"
#include "sqlserverdatabase.h"

namespace osmerin {

namespace {
// unixODBC's and FreeTDS's words, in the order they are told apart (connectionprobe.cpp).
constexpr DriverWords kConnectWords[] = {
    // unixODBC's words for a driver library it cannot load or a driver it does not know: the
    // FreeTDS driver is missing.
    {ConnectFailure::DriverMissing, "can't open lib", false, "tdsodbc"},
    {ConnectFailure::DriverMissing, "data source name not found", false, "tdsodbc"},
    {ConnectFailure::TimedOut, "timeout expired"},  // HYT00
    // 4060 ends with "the login failed".
    {ConnectFailure::DatabaseMissing, "cannot open database", true},
    {ConnectFailure::LoginRefused, "login failed"},  // 18456
    {ConnectFailure::HostUnreachable, "server is unavailable or does not exist"},  // FreeTDS
};
}  // namespace

extern const Backend kSqlServerBackend{
    .kind = DatabaseId::SqlServer,
    .make = [](ParsedConnection parsed) -> std::unique_ptr<Database> {
      return std::make_unique<SqlServerDatabase>(std::move(parsed));
    },
    .session = [] { return std::span<const char* const>(); },
    .connectWords = [] { return std::span<const DriverWords>(kConnectWords); },
};

std::string FreeTdsDriver() {
  // On Windows Microsoft's own driver comes first, where one is installed.
  if (std::string microsoft = platform::MicrosoftSqlServerDriver(); !microsoft.empty())
    return microsoft;
  for (const char* path : {"/usr/lib/x86_64-linux-gnu/odbc/libtdsodbc.so",
                           "/usr/lib/aarch64-linux-gnu/odbc/libtdsodbc.so",
                           "/usr/lib/odbc/libtdsodbc.so", "/usr/local/lib/libtdsodbc.so"})
    if (QFileInfo::exists(QString::fromUtf8(path))) return path;
  return "FreeTDS";
}

}  // namespace osmerin
