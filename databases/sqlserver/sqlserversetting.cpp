// SQL Server's OLE DB form (Provider=SQLOLEDB, or none): the program reaches it through FreeTDS,
// or Microsoft's driver on Windows, with an ODBC string of its own making.
#include <algorithm>
#include <cctype>

#include "registry.h"
#include "settingforms.h"

namespace osmerin {

namespace {
// FreeTDS reads a braced value up to the first "}" that ends the value (followed by ';' or
// the end) and takes inner braces as they are, doubled or not: so no escaping, and a value
// holding "};" cannot be passed at all.
std::string braced(std::string_view v) { return "{" + std::string(v) + "}"; }
bool bracable(std::string_view v) { return v.find("};") == std::string_view::npos; }

// Microsoft's own drivers (on Windows): they take Windows authentication, the port after a
// comma in Server, and none of FreeTDS's own keys.
bool microsoftDriver(std::string_view driver) {
  return driver.rfind("ODBC Driver ", 0) == 0 || driver == "SQL Server";
}
}  // namespace

ParsedConnection ReadSqlServerOleDbSetting(const SettingPairs& pairs, const SettingPair* source,
                                           std::string_view freetdsDriver, ParsedConnection r) {
  ConnectionTarget& t = r.target;
  const bool microsoft = microsoftDriver(freetdsDriver);
  bool windowsLogin = false;
  if (const SettingPair* sspi = FindKey(pairs, {"integrated security", "trusted_connection"})) {
    const std::string v = LowerCase(sspi->value);
    windowsLogin = v == "sspi" || v == "true" || v == "yes";
    if (windowsLogin && !microsoft) {
      r.why = Reason(Why::SettingNoWindowsLogin);
      return r;
    }
  }
  if (!source || source->value.empty()) {
    r.why = Reason(Why::SettingNoDataSource);
    return r;
  }
  // Data Source: host, host,port or host\instance; tcp: prefix and (local) as SQL Server has them.
  std::string host = source->value;
  if (LowerCase(host.substr(0, 4)) == "tcp:") host = host.substr(4);
  std::string port;
  if (std::size_t comma = host.find(','); comma != std::string::npos) {
    port = TrimSpace(host.substr(comma + 1));
    host = TrimSpace(host.substr(0, comma));
    if (port.empty() || !std::all_of(port.begin(), port.end(), ::isdigit)) {
      r.why = Reason(Why::SettingPortNotANumber, {}, {port});
      return r;
    }
  }
  if (host == "." || LowerCase(host) == "(local)" || LowerCase(host) == "(localdb)")
    host = "localhost";
  if (host.rfind(".\\", 0) == 0 || LowerCase(host).rfind("(local)\\", 0) == 0)
    host = "localhost" + host.substr(host.find('\\'));

  const SettingPair* catalog = FindKey(pairs, {"initial catalog", "database"});
  const SettingPair* user = FindKey(pairs, {"user id", "uid", "user"});
  for (const SettingPair* p : {catalog, user, source})
    if (p && !bracable(p->value)) {
      r.why = Reason(Why::SettingHoldsBraceEnd, {}, {p->rawKey});
      return r;
    }
  if (!bracable(t.password)) {
    r.why = Reason(Why::SettingPasswordHoldsBraceEnd);
    return r;
  }

  t.kind = DefaultDatabase().kind;  // reached through ODBC
  std::string& o = t.odbc;
  if (microsoft) {
    o = "Driver=" + braced(freetdsDriver) + ";Server=" +
        braced(port.empty() ? host : host + "," + port);
    if (catalog && !catalog->value.empty()) o += ";Database=" + braced(catalog->value);
    if (windowsLogin) {
      o += ";Trusted_Connection=Yes";
    } else {
      if (user) o += ";UID=" + braced(user->value);
      if (!t.password.empty() || FindKey(pairs, {"password", "pwd"}))
        o += ";PWD=" + braced(t.password);
    }
    Describe(t, "SQL Server " + host + (port.empty() ? "" : "," + port),
             catalog ? &catalog->value : nullptr, user && !windowsLogin ? &user->value : nullptr,
             t.unicodeColumns);
    r.ok = true;
    return r;
  }
  o = "Driver=" + braced(freetdsDriver) + ";Server=" + braced(host);
  if (!port.empty())
    o += ";Port=" + port;
  else if (host.find('\\') == std::string::npos)
    o += ";Port=1433";
  if (catalog && !catalog->value.empty()) o += ";Database=" + braced(catalog->value);
  if (user) o += ";UID=" + braced(user->value);
  if (!t.password.empty() || FindKey(pairs, {"password", "pwd"})) o += ";PWD=" + braced(t.password);
  o += ";TDS_Version=7.4;ClientCharset=UTF-8";
  // FreeTDS bounds each statement's wait for an answer by its own Timeout key: the ODBC
  // statement attribute never reaches it through Qt.
  if (t.commandTimeoutSeconds > 0) o += ";Timeout=" + std::to_string(t.commandTimeoutSeconds);

  Describe(t, "SQL Server " + host + (port.empty() ? "" : "," + port),
           catalog ? &catalog->value : nullptr, user ? &user->value : nullptr, t.unicodeColumns);
  r.ok = true;
  return r;
}

}  // namespace osmerin
