#include "connectionprobe.h"

#include <QFileInfo>
#include <cctype>
#include <memory>
#include <vector>

#include "codepage.h"
#include "connectionstring.h"
#include "database.h"
#include "sentence.h"

namespace osmerin {

namespace {

struct Connection {
  Q_DECLARE_TR_FUNCTIONS(Connection)
};

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Words of the drivers, lower case, by what they mean; the first rule that matches wins, so
// the more telling ones come first: SQL Server's "cannot open database" ends with "the login
// failed", FreeTDS's time-out and refused login also say it could not connect, and every
// message of Qt's drivers ends with "Unable to connect", which tells nothing.
struct Rule {
  ConnectFailure kind;
  const char* words;
};
// Only the drivers' words: the import's own sentences carry their kind as a value.
constexpr Rule kRules[] = {
    // unixODBC's words for a driver library it cannot load or a driver it does not know.
    {ConnectFailure::DriverMissing, "can't open lib"},
    {ConnectFailure::DriverMissing, "data source name not found"},
    {ConnectFailure::TimedOut, "timeout expired"},  // ODBC HYT00, libpq
    {ConnectFailure::TimedOut, "timed out"},
    {ConnectFailure::TimedOut, "at 'handshake"},  // MariaDB: no greeting within the time-out
    {ConnectFailure::TimedOut, "reading initial communication packet"},
    {ConnectFailure::DatabaseMissing, "cannot open database"},  // SQL Server 4060
    {ConnectFailure::LoginRefused, "login failed"},             // SQL Server 18456
    {ConnectFailure::LoginRefused, "password authentication failed"},
    {ConnectFailure::LoginRefused, "no password supplied"},
    {ConnectFailure::LoginRefused, "access denied for user"},  // MariaDB 1045
    {ConnectFailure::HostUnreachable, "connection refused"},
    {ConnectFailure::HostUnreachable, "could not connect to server"},
    {ConnectFailure::HostUnreachable, "can't connect to"},  // MariaDB 2002, 2003
    {ConnectFailure::HostUnreachable, "server is unavailable or does not exist"},  // FreeTDS
    {ConnectFailure::HostUnreachable, "could not translate host name"},
    {ConnectFailure::HostUnreachable, "unknown server host"},  // MariaDB 2005
    {ConnectFailure::HostUnreachable, "name or service not known"},
    {ConnectFailure::HostUnreachable, "no route to host"},
    {ConnectFailure::HostUnreachable, "network is unreachable"},
    {ConnectFailure::DatabaseMissing, "does not exist"},                // PostgreSQL 3D000
    {ConnectFailure::DatabaseMissing, "unknown database"},              // MariaDB 1049
    {ConnectFailure::DatabaseMissing, "unable to open database file"},  // SQLite
};

// Chinese names, as the import's rows hold them: a code page that keeps these keeps the data.
constexpr const char* kChineseSample = "张伟王芳李娜刘洋陈静杨磊赵敏黄强";

}  // namespace

ClassifiedFailure ClassifyConnectionError(std::string_view driverText) {
  const std::string text = lower(driverText);
  ClassifiedFailure c;
  for (const Rule& r : kRules)
    if (text.find(r.words) != std::string::npos) {
      c.kind = r.kind;
      break;
    }
  // unixODBC's words mean the FreeTDS driver.
  if (c.kind == ConnectFailure::DriverMissing) c.package = "tdsodbc";
  return c;
}

ProbeReport ProbeConnection(const std::string& setting,
                            const std::optional<std::string>& password) {
  return ProbeConnection(ParseConnectionString(setting, password, FreeTdsDriver()));
}

ProbeReport ProbeConnection(ParsedConnection parsed) {
  ProbeReport r;
  if (!parsed.ok) {
    r.failure = ConnectFailure::InvalidSetting;
    r.driverText = parsed.error;
    return r;
  }
  const std::unique_ptr<Database> db = MakeDatabase(std::move(parsed));
  r.where = db->description();
  r.unicodeColumns = db->unicodeColumns();
  if (const std::vector<std::string> files = db->localFiles(); !files.empty()) {
    // Opening a file that is not there would make it: say what the import would do instead.
    const QFileInfo file(QString::fromStdString(files.front()));
    if (!file.exists()) {
      r.fileExists = false;
      r.database = files.front();
      const QFileInfo folder(file.absolutePath());
      if (!folder.isDir()) {
        r.failure = ConnectFailure::DatabaseMissing;
        r.driverText = Fill(Connection::tr("the folder %1 does not exist"), folder.filePath());
      } else if (!folder.isWritable()) {
        r.failure = ConnectFailure::Other;
        r.driverText = Fill(Connection::tr("the folder %1 cannot be written"), folder.filePath());
      }
      return r;
    }
  }
  const ServerFacts facts = db->serverFacts();
  if (!facts.result.ok) {
    r.failure = facts.result.connectFailure == ConnectFailure::None ? ConnectFailure::Other
                                                                    : facts.result.connectFailure;
    r.package = facts.result.driverPackage;
    r.driverText = facts.result.error;
    return r;
  }
  r.product = facts.product;
  r.version = facts.version;
  r.database = facts.database;
  if (!r.unicodeColumns) {
    // The import's own question about the code page, and the import's own check of what it
    // holds; a database that keeps every character answers without being asked.
    const CodePageAnswer cp = db->codePage();
    r.codePageAsked = cp.asked;
    if (!cp.asked) return r;
    if (cp.result.ok) {
      r.codePage = cp.codePage;
      CodePageFit fit(cp.codePage);
      r.codePageHoldsChinese = fit.fits(kChineseSample);
    } else {
      r.codePageError = cp.result.error;
      r.codePageHoldsChinese = false;
    }
  }
  return r;
}

}  // namespace osmerin
