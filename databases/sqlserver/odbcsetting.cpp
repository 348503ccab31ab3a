// A plain ODBC string (Driver=... or DSN=...): it goes to the driver manager as written, less
// the program's own keys, with the password from elsewhere and the statement time-out added
// when it names none.
#include "registry.h"
#include "settingforms.h"

namespace osmerin {

ParsedConnection ReadOdbcSetting(std::string_view text, const SettingPairs& pairs,
                                 const std::optional<std::string>& envPassword,
                                 ParsedConnection r) {
  ConnectionTarget& t = r.target;
  t.kind = DefaultDatabase().kind;
  t.odbc = std::string(text);
  // The program's own keys are no business of the driver's.
  for (auto it = pairs.rbegin(); it != pairs.rend(); ++it) {
    if (it->key != "unicode columns" && it->key != "batch inserts") continue;
    const std::size_t semi = t.odbc.find(';', it->end);
    t.odbc.erase(it->keyBegin,
                 semi == std::string::npos ? std::string::npos : semi + 1 - it->keyBegin);
  }
  if (!FindKey(pairs, {"password", "pwd"}) && envPassword) {
    if (!t.odbc.empty() && t.odbc.back() != ';') t.odbc += ';';
    // FreeTDS reads a braced value up to the first "}" that ends the value.
    t.odbc += "PWD={" + *envPassword + "}";
  }
  // The driver's own statement time-out, unless the string sets it itself.
  if (!FindKey(pairs, {"timeout"}) && t.commandTimeoutSeconds > 0) {
    if (!t.odbc.empty() && t.odbc.back() != ';') t.odbc += ';';
    t.odbc += "Timeout=" + std::to_string(t.commandTimeoutSeconds);
  }
  t.place = TargetPlace{"ODBC " + MaskPairs(text, pairs), {}, std::nullopt, std::nullopt, false};
  t.description = TargetPlaceText(t.place);
  r.ok = true;
  return r;
}

}  // namespace osmerin
