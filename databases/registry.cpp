/*
 * Holds one constant entry for each database and finds entries by kind, id, provider or URL
 * scheme, each time by going through the table from its start. References, pointers and the span
 * lead into that table, so they stay valid as long as the program runs and nobody frees them.
 * Lookups by a text from outside return nullptr when nothing fits, while those by kind and for the
 * default fall back to the first entry.
 */
#include "registry.h"

// The marker by which the translations find a text, without Qt here.
#ifndef QT_TRANSLATE_NOOP
#define QT_TRANSLATE_NOOP(context, text) text
#endif

namespace osmerin {

namespace {
// The order counts: it is the dialog's order, and the first entry is the fallback of the lookups
// below. Each list of providers and schemes must end in nullptr, as the loops stop only there,
// which leaves room for three providers and two schemes. A member left out of an entry compiles
// and becomes zero, false or null, so a new entry should name them all, in the order the struct
// declares them. MariaDB's varchar limit follows from its row: 65535 bytes at four a character
// give 16383.
constexpr DatabaseEntry kDatabases[] = {
    {.kind = DatabaseId::SqlServer, .id = "sqlserver", .name = "SQL Server", .provider = "SQLOLEDB.1",
     .providers = {"sqloledb", "sqlncli", "msoledbsql", nullptr}, .providerPrefixes = true,
     .schemes = {nullptr},
     .label = "SQL Server", .labelTranslated = false, .defaultPort = 1433,
     .login = true, .instances = true, .codePageKeys = true, .localhostSocket = false,
     .plainOdbc = true, .foldsNames = false,
     .quoteOpen = '[', .quoteClose = ']', .insert = "insert ", .quotesTalentId = false,
     .longText = "text", .createEnd = "",
     .varcharLimit = 8000, .largeText = "varchar(max)", .textBySize = false, .rowBytes = 0, .integer = "int", .bigInteger = "bigint",
     .decimal = "decimal", .decimalDigits = 38, .date = "date", .dateTime = "datetime2(0)",
     .dateTimeFraction = "datetime2(6)", .boolean = "bit",
     .nameBytesKept = 0, .nameCharactersAccepted = 0, .addColumn = DatabaseEntry::AddColumn::ColLength, .upsert = DatabaseEntry::Upsert::Merge,
     .scriptEnd = "GO\r\n"},
    {.kind = DatabaseId::PostgreSQL, .id = "postgresql", .name = "PostgreSQL", .provider = "PostgreSQL",
     .providers = {"postgresql", "postgres", nullptr}, .providerPrefixes = false,
     .schemes = {"postgresql", "postgres", nullptr},
     .label = "PostgreSQL", .labelTranslated = false, .defaultPort = 5432,
     .login = true, .instances = false, .codePageKeys = false, .localhostSocket = false,
     .plainOdbc = false, .foldsNames = true,
     .quoteOpen = '"', .quoteClose = '"', .insert = "insert into ", .quotesTalentId = true,
     .longText = "text", .createEnd = "",
     .varcharLimit = 10485760, .largeText = "text", .textBySize = false, .rowBytes = 0, .integer = "integer", .bigInteger = "bigint",
     .decimal = "numeric", .decimalDigits = 1000, .date = "date", .dateTime = "timestamp(0)",
     .dateTimeFraction = "timestamp(6)", .boolean = "boolean",
     .nameBytesKept = 63, .nameCharactersAccepted = 0,
     .addColumn = DatabaseEntry::AddColumn::IfNotExists, .upsert = DatabaseEntry::Upsert::OnConflict,
     .scriptEnd = ";\r\n"},
    {.kind = DatabaseId::MariaDB, .id = "mariadb", .name = "MariaDB", .provider = "MariaDB",
     .providers = {"mariadb", "mysql", nullptr}, .providerPrefixes = false,
     .schemes = {"mariadb", "mysql", nullptr},
     .label = "MariaDB/MySQL", .labelTranslated = false, .defaultPort = 3306,
     .login = true, .instances = false, .codePageKeys = false, .localhostSocket = true,
     .plainOdbc = false, .foldsNames = false,
     // No ANSI_QUOTES mode is assumed; the database's own default may be a one-byte character
     // set that cannot hold the values.
     .quoteOpen = '`', .quoteClose = '`', .insert = "insert into ", .quotesTalentId = true,
     .longText = "longtext", .createEnd = " default charset=utf8mb4",
     // utf8mb4: at most 65,535 bytes of four a character; its text types hold bytes (below).
     // Its boolean is a number, which refuses the text "true".
     .varcharLimit = 16383, .largeText = "longtext", .textBySize = true, .rowBytes = 65535, .integer = "int", .bigInteger = "bigint",
     .decimal = "decimal", .decimalDigits = 65, .date = "date", .dateTime = "datetime",
     .dateTimeFraction = "datetime(6)", .boolean = nullptr, .nameBytesKept = 0,
     .nameCharactersAccepted = 64, .addColumn = DatabaseEntry::AddColumn::IfNotExists, .upsert = DatabaseEntry::Upsert::OnDuplicateKey,
     .scriptEnd = ";\r\n"},
    {.kind = DatabaseId::SQLite, .id = "sqlite", .name = "SQLite", .provider = "SQLite",
     .providers = {"sqlite", nullptr}, .providerPrefixes = false, .schemes = {nullptr},
     .label = QT_TRANSLATE_NOOP("osmerin::TConnectionDialog", "SQLite file"), .labelTranslated = true,
     .defaultPort = 0,
     .login = false, .instances = false, .codePageKeys = false, .localhostSocket = false,
     .plainOdbc = false, .foldsNames = false,
     .quoteOpen = '[', .quoteClose = ']', .insert = "insert into ", .quotesTalentId = false,
     .longText = "text", .createEnd = "",
     // Its numeric keeps 15 digits of a number beyond an integer's, so a longer one stays text.
     .varcharLimit = 0, .largeText = "text", .textBySize = false, .rowBytes = 0, .integer = "integer", .bigInteger = "bigint",
     .decimal = "numeric", .decimalDigits = 15, .date = "date", .dateTime = "datetime",
     .dateTimeFraction = "datetime", .boolean = "boolean",
     .nameBytesKept = 0, .nameCharactersAccepted = 0, .addColumn = DatabaseEntry::AddColumn::AskFirst, .upsert = DatabaseEntry::Upsert::OnConflict,
     .scriptEnd = ";\r\n"},
};
}  // namespace

// The span takes its length from the array, so an entry added there shows up here without another
// change.
std::span<const DatabaseEntry> Databases() { return kDatabases; }

// Returns a reference, so callers have no null to check. The price is that a kind added to
// DatabaseId without an entry here is silently treated as SQL Server.
const DatabaseEntry& DatabaseOf(DatabaseId kind) {
  for (const DatabaseEntry& d : kDatabases)
    if (d.kind == kind) return d;
  return kDatabases[0];
}

// SQL Server is the one entry with plainOdbc set. Were a second one to set it, the earlier in the
// table would win.
const DatabaseEntry& DefaultDatabase() {
  for (const DatabaseEntry& d : kDatabases)
    if (d.plainOdbc) return d;
  return kDatabases[0];
}

// The comparison minds letter case, so the value must arrive in lower case: "sqloledb.1" finds SQL
// Server by its beginning, "SQLOLEDB.1" finds nothing. The other databases need the whole word:
// "postgres" fits, "postgres15" does not. An empty value matches no entry.
const DatabaseEntry* DatabaseByProvider(std::string_view provider) {
  for (const DatabaseEntry& d : kDatabases)
    for (const char* const* p = d.providers; *p; ++p)
      if (d.providerPrefixes ? provider.starts_with(*p) : provider == *p) return &d;
  // No fallback here, so the caller can tell an unknown provider from one that names SQL Server.
  return nullptr;
}

// Only whole schemes in lower case match, without "://": "mysql" gives MariaDB. SQL Server and
// SQLite have empty lists, whose loop ends at once, so no scheme leads to them.
const DatabaseEntry* DatabaseByScheme(std::string_view scheme) {
  for (const DatabaseEntry& d : kDatabases)
    for (const char* const* s = d.schemes; *s; ++s)
      if (scheme == *s) return &d;
  return nullptr;
}

// Only the id itself counts, not the other names a provider may have: "mariadb" is found, "mysql"
// is not.
const DatabaseEntry* DatabaseById(std::string_view id) {
  for (const DatabaseEntry& d : kDatabases)
    if (id == d.id) return &d;
  return nullptr;
}

}  // namespace osmerin
