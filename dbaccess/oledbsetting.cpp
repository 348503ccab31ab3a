// The OLE DB form: Provider=SQLOLEDB (SQL Server, read in its folder, sqlserversetting.cpp),
// Provider=SQLite, Provider=PostgreSQL or MariaDB, with Data Source, Initial Catalog, User ID
// and Password.

#include "registry.h"
#include "settingforms.h"

namespace osmerin {

namespace {

ParsedConnection file(const SettingPair* source, DatabaseId kind, ParsedConnection r) {
  ConnectionTarget& t = r.target;
  if (!source || source->value.empty()) {
    r.why = Reason(Why::SettingNeedsFile);
    return r;
  }
  t.kind = kind;
  t.sqliteFile = source->value;
  t.place = TargetPlace{{}, t.sqliteFile, std::nullopt, std::nullopt, false};
  t.description = TargetPlaceText(t.place);
  r.ok = true;
  return r;
}

ParsedConnection server(const SettingPairs& pairs, const SettingPair* source, DatabaseId kind,
                        ParsedConnection r) {
  ConnectionTarget& t = r.target;
  t.kind = kind;
  if (!source || source->value.empty()) {
    r.why = Reason(Why::SettingNoDataSource);
    return r;
  }
  // Data Source: host or host,port, as for SQL Server.
  t.host = source->value;
  if (std::size_t comma = t.host.find(','); comma != std::string::npos) {
    const std::string port = TrimSpace(t.host.substr(comma + 1));
    t.host = TrimSpace(t.host.substr(0, comma));
    if (!ParsePort(port, t.port)) {
      r.why = Reason(Why::SettingPortNotInRange, {}, {port});
      return r;
    }
  }
  if (const SettingPair* catalog = FindKey(pairs, {"initial catalog", "database"}))
    t.database = catalog->value;
  if (const SettingPair* user = FindKey(pairs, {"user id", "uid", "user"})) t.user = user->value;
  DescribeServer(t);
  r.ok = true;
  return r;
}

}  // namespace

ParsedConnection ReadOleDbSetting(const SettingPairs& pairs, std::string_view freetdsDriver,
                                  ParsedConnection r) {
  const SettingPair* provider = FindKey(pairs, {"provider"});
  const SettingPair* source = FindKey(pairs, {"data source", "server", "address", "addr"});
  // No Provider names the database of a plain ODBC string, in its OLE DB form.
  const DatabaseEntry* d =
      provider ? DatabaseByProvider(LowerCase(provider->value)) : &DefaultDatabase();
  if (!d) {
    r.why = Reason(Why::SettingUnsupportedProvider, {}, {provider->value});
    return r;
  }
  // A file, a server reached through ODBC (with named instances), or a server of its own.
  if (!d->login) return file(source, d->kind, std::move(r));
  if (d->instances) return ReadSqlServerOleDbSetting(pairs, source, freetdsDriver, std::move(r));
  return server(pairs, source, d->kind, std::move(r));
}

}  // namespace osmerin
