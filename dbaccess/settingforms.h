// The readers of the connection setting, one per form it may take, each producing the one
// ParsedConnection, with the masking of the secrets each form can hold beside it:
// - the OLE DB form (Provider=...;Data Source=...), oledbsetting.cpp
// - a plain ODBC string (Driver=... or DSN=...), which goes to the driver as written,
//   odbcsetting.cpp
// - a URL (postgresql://user:password@host/db), urlsetting.cpp
// The two key=value forms share their splitting into pairs and the program's own keys
// (time-outs, Batch Inserts, Unicode Columns, the password), settingpairs.cpp.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "connectionstring.h"

namespace osmerin {

struct SettingPair {
  std::string key;          // lower case, single spaces
  std::string rawKey;       // as written
  std::size_t keyBegin;     // where the pair starts in the text
  std::string value;        // unquoted
  std::size_t begin, end;   // where the value stands in the text
  bool unreadable = false;  // a braced value that does not end where the driver ends it
};
using SettingPairs = std::vector<SettingPair>;

// The key=value forms.
SettingPairs SplitSetting(std::string_view text);
// The last pair with one of `keys` (as with ODBC, the last one counts), or null.
const SettingPair* FindKey(const SettingPairs& pairs, std::initializer_list<std::string_view> keys);
bool IsOdbcForm(const SettingPairs& pairs);
// Reads what both key=value forms share into `r.target`: false with `r.error` set when a
// pair cannot be read or a value is wrong.
bool ReadCommonKeys(std::string_view text, const SettingPairs& pairs,
                    const std::optional<std::string>& envPassword, ParsedConnection& r);
// `text` with every password value, every unreadable value and every part without '='
// masked.
std::string MaskPairs(std::string_view text, const SettingPairs& pairs);

ParsedConnection ReadOleDbSetting(const SettingPairs& pairs, std::string_view freetdsDriver,
                                  ParsedConnection r);
// SQL Server's OLE DB form, Data Source `source` (null when it names none).
ParsedConnection ReadSqlServerOleDbSetting(const SettingPairs& pairs, const SettingPair* source,
                                           std::string_view freetdsDriver, ParsedConnection r);
ParsedConnection ReadOdbcSetting(std::string_view text, const SettingPairs& pairs,
                                 const std::optional<std::string>& envPassword, ParsedConnection r);

bool IsUrlSetting(std::string_view text);
ParsedConnection ReadUrlSetting(std::string_view text,
                                const std::optional<std::string>& envPassword);
std::string MaskUrlSetting(std::string_view url);

// Shared by the readers.
std::string TrimSpace(std::string_view s);
std::string LowerCase(std::string s);
bool ParsePort(const std::string& text, int& port);
// For PostgreSQL and MariaDB: "PostgreSQL host,port, database D, user U".
void DescribeServer(ConnectionTarget& t);
// Where `t` connects: `server` (the product and where it is), then the database, the user
// and the Unicode columns when given; as data and in the user's language.
void Describe(ConnectionTarget& t, std::string server, const std::string* database,
              const std::string* user, bool unicodeColumns = false);

}  // namespace osmerin
