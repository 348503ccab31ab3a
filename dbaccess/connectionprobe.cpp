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
// The import's own sentences are in the user's language: only what they hold in every language
// is matched, the Debian package of a missing Qt driver and the name of the Command Timeout.
constexpr std::string_view kQtDriverPackage = "libqt6sql6-";
constexpr Rule kRules[] = {
    // The import's own words for a Qt driver that is missing, and unixODBC's for a driver
    // library it cannot load or a driver it does not know.
    {ConnectFailure::DriverMissing, "libqt6sql6-"},
    {ConnectFailure::DriverMissing, "can't open lib"},
    {ConnectFailure::DriverMissing, "data source name not found"},
    {ConnectFailure::TimedOut, "command timeout"},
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
  if (c.kind == ConnectFailure::DriverMissing) {
    // The import's own message names the package; unixODBC's means the FreeTDS driver.
    if (std::size_t at = driverText.find(kQtDriverPackage); at != std::string_view::npos) {
      std::size_t end = at;
      while (end < driverText.size() &&
             (std::isalnum(static_cast<unsigned char>(driverText[end])) || driverText[end] == '-'))
        ++end;
      c.package = std::string(driverText.substr(at, end - at));
    } else {
      c.package = "tdsodbc";
    }
  }
  return c;
}

ProbeReport ProbeConnection(const std::string& setting,
                            const std::optional<std::string>& password) {
  ProbeReport r;
  if (const ParsedConnection parsed = ParseConnectionString(setting, password); !parsed.ok) {
    r.failure = ConnectFailure::InvalidSetting;
    r.driverText = parsed.error;
    return r;
  }
  const std::unique_ptr<Database> db = MakeDatabase(setting, password);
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
    const ClassifiedFailure c = ClassifyConnectionError(facts.result.error);
    r.failure = c.kind;
    r.package = c.package;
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
