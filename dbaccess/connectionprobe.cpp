#include "connectionprobe.h"

#include <QFileInfo>
#include <cctype>
#include <memory>
#include <span>
#include <vector>

#include "backends.h"
#include "codepage.h"
#include "connectionstring.h"
#include "database.h"

namespace osmerin {

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Words that come from the system, whichever driver passes them on.
constexpr DriverWords kSystemWords[] = {
    {ConnectFailure::TimedOut, "timed out"},
    {ConnectFailure::HostUnreachable, "connection refused"},
    {ConnectFailure::HostUnreachable, "name or service not known"},
    {ConnectFailure::HostUnreachable, "no route to host"},
    {ConnectFailure::HostUnreachable, "network is unreachable"},
};

// A text may hold the words of several kinds: the more telling ones win. A driver's missing
// library or a time-out comes first (FreeTDS's time-out and refused login also say it could
// not connect), then a missing database the login names, a refused login, a host that cannot
// be reached (FreeTDS's "does not exist" is of the server), and last any other missing
// database. Every message of Qt's drivers ends with "Unable to connect", which tells nothing.
int rankOf(const DriverWords& w) {
  switch (w.kind) {
    case ConnectFailure::DriverMissing: return 0;
    case ConnectFailure::TimedOut: return 1;
    case ConnectFailure::DatabaseMissing: return w.outranksLogin ? 2 : 5;
    case ConnectFailure::LoginRefused: return 3;
    case ConnectFailure::HostUnreachable: return 4;
    default: return 6;
  }
}

// Chinese names, as the import's rows hold them: a code page that keeps these keeps the data.
constexpr const char* kChineseSample = "张伟王芳李娜刘洋陈静杨磊赵敏黄强";

}  // namespace

// Each database's driver words are its own (its line among the backends); the system's are
// here.
ClassifiedFailure ClassifyConnectionError(std::string_view driverText) {
  const std::string text = lower(driverText);
  const DriverWords* found = nullptr;
  auto look = [&](std::span<const DriverWords> words) {
    for (const DriverWords& w : words)
      if ((!found || rankOf(w) < rankOf(*found)) && text.find(w.words) != std::string::npos)
        found = &w;
  };
  for (const Backend* b : Backends()) look(b->connectWords());
  look(kSystemWords);
  ClassifiedFailure c;
  if (found) {
    c.kind = found->kind;
    c.package = found->package;
  }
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
        r.driverWhy = Reason(Why::FolderMissing, {}, {folder.filePath().toStdString()});
      } else if (!folder.isWritable()) {
        r.failure = ConnectFailure::Other;
        r.driverWhy = Reason(Why::FolderNotWritable, {}, {folder.filePath().toStdString()});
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
    r.driverWhy = facts.result.why;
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
      r.codePageWhy = cp.result.why;
      r.codePageHoldsChinese = false;
    }
  }
  return r;
}

}  // namespace osmerin
