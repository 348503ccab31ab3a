#include "connectionstring.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <utility>
#include <vector>

namespace osmerin {

namespace {

struct Pair {
  std::string key;          // lower case, single spaces
  std::string rawKey;       // as written
  std::size_t keyBegin;     // where the pair starts in the text
  std::string value;        // unquoted
  std::size_t begin, end;   // where the value stands in the text
  bool unreadable = false;  // a braced value that does not end where the driver ends it
};

std::string trim(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return std::string(s.substr(b, e - b));
}

std::string normalKey(std::string_view k) {
  std::string out;
  bool space = false;
  for (char c : trim(k)) {
    if (std::isspace(static_cast<unsigned char>(c))) {
      space = true;
      continue;
    }
    if (space && !out.empty()) out += ' ';
    space = false;
    out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return out;
}

// key=value pairs separated by ';'. A value braced {...} ends, as the FreeTDS driver reads
// it, at the first '}' that stands before ';' or the end of the text, and everything inside
// is taken as it is (braces doubled or not); a brace that never ends that way leaves the
// value unreadable (`unreadable`), since the driver would read on into the next pairs. With
// `quotes` (the OLE DB form, which never reaches the driver as written) a value may also be
// quoted with "..." or '...', the quote doubled inside.
std::vector<Pair> split(std::string_view text, bool quotes) {
  std::vector<Pair> pairs;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t eq = text.find('=', i);
    std::size_t semi = text.find(';', i);
    if (eq == std::string_view::npos || (semi != std::string_view::npos && semi < eq)) {
      const std::size_t stop = semi == std::string_view::npos ? text.size() : semi;
      if (!trim(text.substr(i, stop - i)).empty())
        pairs.push_back({"", trim(text.substr(i, stop - i)), i, "", i, stop});
      if (semi == std::string_view::npos) break;
      i = semi + 1;
      continue;
    }
    Pair p;
    p.keyBegin = i;
    p.rawKey = trim(text.substr(i, eq - i));
    p.key = normalKey(p.rawKey);
    std::size_t j = eq + 1;
    if (j < text.size() && text[j] == '{') {
      std::size_t close = j + 1;
      for (;; ++close) {
        close = text.find('}', close);
        if (close == std::string_view::npos || close + 1 == text.size() || text[close + 1] == ';')
          break;
      }
      p.begin = j;
      if (close == std::string_view::npos) {
        p.unreadable = true;
        p.end = text.size();
        pairs.push_back(std::move(p));
        break;
      }
      p.value = std::string(text.substr(j + 1, close - j - 1));
      p.end = close + 1;
      i = close + 2;
      pairs.push_back(std::move(p));
      continue;
    }
    while (j < text.size() && text[j] == ' ') ++j;
    p.begin = j;
    if (quotes && j < text.size() && (text[j] == '"' || text[j] == '\'')) {
      const char close = text[j];
      bool closed = false;
      ++j;
      while (j < text.size()) {
        if (text[j] == close) {
          if (j + 1 < text.size() && text[j + 1] == close) {
            p.value += close;
            j += 2;
            continue;
          }
          ++j;
          closed = true;
          break;
        }
        p.value += text[j++];
      }
      // Text after the closing quote, or a quote never closed, cannot be read as one value:
      // such a value is masked and refused whole rather than cut short without a word.
      std::size_t next = text.find(';', j);
      const std::size_t stop = next == std::string_view::npos ? text.size() : next;
      p.end = j;
      if (!closed || !trim(text.substr(j, stop - j)).empty()) {
        p.unreadable = true;
        p.end = stop;
      }
      i = next == std::string_view::npos ? text.size() : next + 1;
    } else {
      std::size_t next = text.find(';', j);
      std::size_t stop = next == std::string_view::npos ? text.size() : next;
      p.value = trim(text.substr(j, stop - j));
      p.end = stop;
      i = next == std::string_view::npos ? text.size() : next + 1;
    }
    pairs.push_back(std::move(p));
  }
  return pairs;
}

const Pair* find(const std::vector<Pair>& pairs, std::initializer_list<std::string_view> keys) {
  const Pair* found = nullptr;
  for (const Pair& p : pairs)
    for (std::string_view k : keys)
      if (p.key == k) found = &p;  // the last one counts, as with ODBC
  return found;
}

bool isPasswordKey(const std::string& key) { return key == "password" || key == "pwd"; }

bool isOdbcForm(const std::vector<Pair>& pairs) {
  return !find(pairs, {"provider"}) && find(pairs, {"driver", "dsn", "filedsn"});
}

// The pairs as the reader of the setting's form sees them: a plain ODBC string goes to the
// driver as written, so it is read exactly as the driver reads it, without quotes.
std::vector<Pair> pairsOf(std::string_view text) {
  std::vector<Pair> pairs = split(text, true);
  if (isOdbcForm(pairs)) pairs = split(text, false);
  return pairs;
}

// FreeTDS reads a braced value up to the first "}" that ends the value (followed by ';' or
// the end) and takes inner braces as they are, doubled or not: so no escaping, and a value
// holding "};" cannot be passed at all.
std::string braced(std::string_view v) { return "{" + std::string(v) + "}"; }
bool bracable(std::string_view v) { return v.find("};") == std::string_view::npos; }

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool isUrl(std::string_view text) {
  const std::size_t at = text.find("://");
  return at != std::string_view::npos && at > 0 &&
         std::all_of(text.begin(), text.begin() + at, [](char c) {
           return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
         });
}

// Where a URL's password stands: between the ':' after the user and the '@' before the host.
// Empty when the URL has none.
std::pair<std::size_t, std::size_t> urlPasswordSpan(std::string_view url) {
  const std::size_t start = url.find("://") + 3;
  // Wider than the parse below (the user part ends at the last '@' before the path): a
  // password with an unescaped '/' in it is masked too.
  std::size_t stop = url.find('?', start);
  if (stop == std::string_view::npos) stop = url.size();
  const std::size_t at = url.rfind('@', stop);
  if (at == std::string_view::npos || at < start) return {0, 0};
  const std::size_t colon = url.find(':', start);
  if (colon == std::string_view::npos || colon > at) return {0, 0};
  return {colon + 1, at};
}

bool percentDecode(std::string_view in, std::string& out) {
  out.clear();
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] != '%') {
      out += in[i];
      continue;
    }
    if (i + 2 >= in.size() || !std::isxdigit(static_cast<unsigned char>(in[i + 1])) ||
        !std::isxdigit(static_cast<unsigned char>(in[i + 2])))
      return false;
    out += static_cast<char>(std::stoi(std::string(in.substr(i + 1, 2)), nullptr, 16));
    i += 2;
  }
  return true;
}

bool parsePort(const std::string& text, int& port) {
  if (text.empty() || text.size() > 5 || !std::all_of(text.begin(), text.end(), ::isdigit))
    return false;
  port = std::stoi(text);
  return port > 0 && port < 65536;
}

void describeServer(ConnectionTarget& t) {
  t.description = (t.kind == ConnectionTarget::Kind::PostgreSQL ? "PostgreSQL " : "MariaDB ") +
                  t.host + (t.port ? "," + std::to_string(t.port) : "");
  if (!t.database.empty()) t.description += ", database " + t.database;
  if (!t.user.empty()) t.description += ", user " + t.user;
}

// postgresql://user:password@host:port/database?connect_timeout=N (user, password and
// database percent-encoded; an IPv6 host in brackets).
ParsedConnection parseUrl(std::string_view text, const std::optional<std::string>& envPassword) {
  ParsedConnection r;
  ConnectionTarget& t = r.target;
  const std::size_t sep = text.find("://");
  const std::string scheme = lower(std::string(text.substr(0, sep)));
  if (scheme == "postgresql" || scheme == "postgres") {
    t.kind = ConnectionTarget::Kind::PostgreSQL;
  } else if (scheme == "mariadb" || scheme == "mysql") {
    t.kind = ConnectionTarget::Kind::MariaDB;
  } else {
    r.error =
        "unsupported URL scheme \"" + scheme + "\": use postgresql://, mariadb:// or mysql://";
    return r;
  }
  std::string_view rest = text.substr(sep + 3);
  std::string_view query;
  if (std::size_t q = rest.find('?'); q != std::string_view::npos) {
    query = rest.substr(q + 1);
    rest = rest.substr(0, q);
  }
  std::string_view path;
  if (std::size_t slash = rest.find('/'); slash != std::string_view::npos) {
    path = rest.substr(slash + 1);
    rest = rest.substr(0, slash);
  }
  bool hasPassword = false;
  if (std::size_t at = rest.rfind('@'); at != std::string_view::npos) {
    std::string_view userInfo = rest.substr(0, at);
    rest = rest.substr(at + 1);
    std::string_view userPart = userInfo;
    if (std::size_t colon = userInfo.find(':'); colon != std::string_view::npos) {
      userPart = userInfo.substr(0, colon);
      hasPassword = true;
      if (!percentDecode(userInfo.substr(colon + 1), t.password)) {
        r.error = "the password in the URL has a broken %-escape";
        return r;
      }
    }
    if (!percentDecode(userPart, t.user)) {
      r.error = "the user name in the URL has a broken %-escape";
      return r;
    }
  }
  if (!hasPassword) t.password = envPassword.value_or("");
  std::string_view hostPart = rest, portPart;
  if (!rest.empty() && rest.front() == '[') {
    const std::size_t close = rest.find(']');
    if (close == std::string_view::npos) {
      r.error = "the URL's host has '[' without ']'";
      return r;
    }
    hostPart = rest.substr(1, close - 1);
    std::string_view after = rest.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') {
        r.error = "the URL's host in brackets is followed by something other than :PORT";
        return r;
      }
      portPart = after.substr(1);
    }
  } else if (std::size_t colon = rest.rfind(':'); colon != std::string_view::npos) {
    hostPart = rest.substr(0, colon);
    portPart = rest.substr(colon + 1);
  }
  t.host = hostPart.empty() ? "localhost" : std::string(hostPart);
  if (!portPart.empty() && !parsePort(std::string(portPart), t.port)) {
    // Not echoed: with an unescaped '/' in it, a password ends up here.
    r.error = "the port in the URL must be a number from 1 to 65535";
    return r;
  }
  if (!percentDecode(path, t.database)) {
    r.error = "the database name in the URL has a broken %-escape";
    return r;
  }
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view item = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    const std::size_t eq = item.find('=');
    const std::string key = lower(std::string(item.substr(0, eq)));
    const std::string value = eq == std::string_view::npos ? "" : std::string(item.substr(eq + 1));
    if (key == "connect_timeout" || key == "connect-timeout") {
      int seconds = 0;
      if (!parsePort(value, seconds)) {
        r.error = "connect_timeout in the URL must be a number of seconds, not \"" + value + "\"";
        return r;
      }
      t.connectTimeoutSeconds = seconds;
    } else if (!key.empty()) {
      // Not echoed beyond its name: the value may be a secret.
      r.error = "the URL parameter \"" + key + "\" is not supported (only connect_timeout)";
      return r;
    }
  }
  describeServer(t);
  r.ok = true;
  return r;
}

}  // namespace

std::string ScrubSecret(std::string message, std::string_view secret) {
  if (secret.empty()) return message;
  // Only where the secret stands as a word of its own: masking it inside other words would
  // garble the message and show where the secret's letters are.
  auto wordByte = [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return std::isalnum(u) || u >= 0x80 || c == '_';
  };
  for (std::size_t at = message.find(secret); at != std::string::npos;) {
    const std::size_t end = at + secret.size();
    const bool standsAlone = (at == 0 || !wordByte(message[at - 1])) &&
                             (end >= message.size() || !wordByte(message[end]));
    if (standsAlone) {
      message.replace(at, secret.size(), "****");
      at = message.find(secret, at + 4);
    } else {
      at = message.find(secret, at + 1);
    }
  }
  return message;
}

std::string RedactConnectionString(std::string_view text) {
  // Masked: every password value, every value that cannot be read, and every part without
  // '=' (a mistyped part may well be a password); parts without '=' right after a masked
  // value join its mask, so that a password cut short by a stray ';' shows no piece of it.
  const std::vector<Pair> pairs = pairsOf(text);
  std::vector<std::pair<std::size_t, std::size_t>> masks;
  bool joinable = false;
  for (const Pair& p : pairs) {
    const bool secret = isPasswordKey(p.key) || p.unreadable;
    if (p.key.empty() && joinable) {
      masks.back().second = p.end;
    } else if (secret || p.key.empty()) {
      masks.push_back({p.begin, p.end});
    }
    joinable = secret || (p.key.empty() && joinable);
  }
  std::string out(text);
  if (isUrl(text)) {
    const auto [b, e] = urlPasswordSpan(text);
    if (e > b) out.replace(b, e - b, "****");
    return out;
  }
  for (auto it = masks.rbegin(); it != masks.rend(); ++it)
    out.replace(it->first, it->second - it->first, "****");
  return out;
}

ParsedConnection ParseConnectionString(std::string_view text,
                                       const std::optional<std::string>& envPassword,
                                       std::string_view freetdsDriver) {
  if (isUrl(text)) return parseUrl(text, envPassword);
  ParsedConnection r;
  const std::vector<Pair> pairs = pairsOf(text);
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    if (pairs[i].unreadable) {
      // Not echoed either: the driver would read this value on into the pairs after it.
      r.error = "the value of " + pairs[i].rawKey +
                (text[pairs[i].begin] == '{'
                     ? " opens a brace '{' that is not closed by a '}' right before ';' or the end"
                     : " opens a quote that is not closed right before ';' or the end");
      return r;
    }
    if (pairs[i].key.empty()) {
      // Not echoed: a mistyped part may well be a password.
      r.error = "part " + std::to_string(i + 1) + " of the connection setting has no '='";
      return r;
    }
  }
  ConnectionTarget& t = r.target;
  // "Timeout" is the driver's statement time-out in an ODBC string, and stays the login's
  // in the OLE DB form, where it always was.
  const bool odbcForm = isOdbcForm(pairs);
  auto seconds = [&](const Pair* p, const char* name, int& out, int least) {
    if (!p) return true;
    try {
      std::size_t used = 0;
      const int v = std::stoi(p->value, &used);
      if (used != p->value.size() || v < 0) throw std::invalid_argument("not seconds");
      out = std::max(least, v);
      return true;
    } catch (...) {
      r.error = std::string(name) + " must be a whole number of seconds, not \"" + p->value + "\"";
      return false;
    }
  };
  const Pair* connectTimeout =
      odbcForm ? find(pairs, {"connect timeout", "connection timeout"})
               : find(pairs, {"connect timeout", "connection timeout", "timeout"});
  if (!seconds(connectTimeout, "Connect Timeout", t.connectTimeoutSeconds, 1)) return r;
  const Pair* driverTimeout = odbcForm ? find(pairs, {"timeout"}) : nullptr;
  const Pair* commandTimeout = find(pairs, {"command timeout"});
  if (!seconds(driverTimeout, "Timeout", t.commandTimeoutSeconds, 0)) return r;
  if (!seconds(commandTimeout, "Command Timeout", t.commandTimeoutSeconds, 0)) return r;
  if (const Pair* batch = find(pairs, {"batch inserts"})) {
    const std::string v = lower(batch->value);
    if (v == "true" || v == "yes" || v == "1") {
      t.batchInserts = true;
    } else if (v == "false" || v == "no" || v == "0") {
      t.batchInserts = false;
    } else {
      r.error = "Batch Inserts must be True or False, not \"" + batch->value + "\"";
      return r;
    }
  }
  if (const Pair* unicode = find(pairs, {"unicode columns"})) {
    const std::string v = lower(unicode->value);
    if (v == "true" || v == "yes" || v == "1") {
      t.unicodeColumns = true;
    } else if (v != "false" && v != "no" && v != "0") {
      r.error = "Unicode Columns must be True or False, not \"" + unicode->value + "\"";
      return r;
    }
  }
  const Pair* pw = find(pairs, {"password", "pwd"});
  t.password = pw ? pw->value : envPassword.value_or("");

  const Pair* provider = find(pairs, {"provider"});
  const Pair* source = find(pairs, {"data source", "server", "address", "addr"});
  const std::string prov = provider ? lower(provider->value) : "";

  if (prov == "sqlite") {
    if (!source || source->value.empty()) {
      r.error = "Provider=SQLite needs Data Source=FILE";
      return r;
    }
    t.kind = ConnectionTarget::Kind::SQLite;
    t.sqliteFile = source->value;
    t.description = "SQLite file " + t.sqliteFile;
    r.ok = true;
    return r;
  }

  if (!provider && find(pairs, {"driver", "dsn", "filedsn"})) {
    // A plain ODBC string goes to the driver manager as it is.
    t.kind = ConnectionTarget::Kind::Odbc;
    t.odbc = std::string(text);
    // The program's own keys are no business of the driver's.
    for (auto it = pairs.rbegin(); it != pairs.rend(); ++it) {
      if (it->key != "unicode columns" && it->key != "batch inserts") continue;
      const std::size_t semi = t.odbc.find(';', it->end);
      t.odbc.erase(it->keyBegin,
                   semi == std::string::npos ? std::string::npos : semi + 1 - it->keyBegin);
    }
    if (!pw && envPassword) {
      if (!t.odbc.empty() && t.odbc.back() != ';') t.odbc += ';';
      t.odbc += "PWD=" + braced(*envPassword);
    }
    // The driver's own statement time-out, unless the string sets it itself.
    if (!driverTimeout && t.commandTimeoutSeconds > 0) {
      if (!t.odbc.empty() && t.odbc.back() != ';') t.odbc += ';';
      t.odbc += "Timeout=" + std::to_string(t.commandTimeoutSeconds);
    }
    t.description = "ODBC " + RedactConnectionString(text);
    r.ok = true;
    return r;
  }

  if (prov == "postgresql" || prov == "postgres" || prov == "mariadb" || prov == "mysql") {
    t.kind = prov.rfind("postgres", 0) == 0 ? ConnectionTarget::Kind::PostgreSQL
                                            : ConnectionTarget::Kind::MariaDB;
    if (!source || source->value.empty()) {
      r.error = "the connection setting names no Data Source (the database server)";
      return r;
    }
    // Data Source: host or host,port, as for SQL Server.
    t.host = source->value;
    if (std::size_t comma = t.host.find(','); comma != std::string::npos) {
      const std::string port = trim(t.host.substr(comma + 1));
      t.host = trim(t.host.substr(0, comma));
      if (!parsePort(port, t.port)) {
        r.error = "the port in Data Source must be a number from 1 to 65535, not \"" + port + "\"";
        return r;
      }
    }
    if (const Pair* catalog = find(pairs, {"initial catalog", "database"}))
      t.database = catalog->value;
    if (const Pair* user = find(pairs, {"user id", "uid", "user"})) t.user = user->value;
    describeServer(t);
    r.ok = true;
    return r;
  }

  if (provider && prov.rfind("sqloledb", 0) != 0 && prov.rfind("sqlncli", 0) != 0 &&
      prov.rfind("msoledbsql", 0) != 0) {
    r.error = "unsupported Provider \"" + provider->value +
              "\": use SQLOLEDB (SQL Server), SQLite, PostgreSQL, MariaDB, or an ODBC string "
              "with Driver=";
    return r;
  }
  if (const Pair* sspi = find(pairs, {"integrated security", "trusted_connection"})) {
    const std::string v = lower(sspi->value);
    if (v == "sspi" || v == "true" || v == "yes") {
      r.error =
          "Windows authentication (Integrated Security) is not available here: "
          "give User ID and Password";
      return r;
    }
  }
  if (!source || source->value.empty()) {
    r.error = "the connection setting names no Data Source (the database server)";
    return r;
  }
  // Data Source: host, host,port or host\instance; tcp: prefix and (local) as SQL Server has them.
  std::string host = source->value;
  if (lower(host.substr(0, 4)) == "tcp:") host = host.substr(4);
  std::string port;
  if (std::size_t comma = host.find(','); comma != std::string::npos) {
    port = trim(host.substr(comma + 1));
    host = trim(host.substr(0, comma));
    if (port.empty() || !std::all_of(port.begin(), port.end(), ::isdigit)) {
      r.error = "the port in Data Source must be a number, not \"" + port + "\"";
      return r;
    }
  }
  if (host == "." || lower(host) == "(local)" || lower(host) == "(localdb)") host = "localhost";
  if (host.rfind(".\\", 0) == 0 || lower(host).rfind("(local)\\", 0) == 0)
    host = "localhost" + host.substr(host.find('\\'));

  const Pair* catalog = find(pairs, {"initial catalog", "database"});
  const Pair* user = find(pairs, {"user id", "uid", "user"});
  for (const Pair* p : {catalog, user, source})
    if (p && !bracable(p->value)) {
      r.error = p->rawKey + " holds \"};\", which the ODBC driver cannot be given";
      return r;
    }
  if (!bracable(t.password)) {
    r.error = "the password holds \"};\", which the ODBC driver cannot be given";
    return r;
  }

  t.kind = ConnectionTarget::Kind::Odbc;
  std::string& o = t.odbc;
  o = "Driver=" + braced(freetdsDriver) + ";Server=" + braced(host);
  if (!port.empty())
    o += ";Port=" + port;
  else if (host.find('\\') == std::string::npos)
    o += ";Port=1433";
  if (catalog && !catalog->value.empty()) o += ";Database=" + braced(catalog->value);
  if (user) o += ";UID=" + braced(user->value);
  if (!t.password.empty() || pw) o += ";PWD=" + braced(t.password);
  o += ";TDS_Version=7.4;ClientCharset=UTF-8";
  // FreeTDS bounds each statement's wait for an answer by its own Timeout key: the ODBC
  // statement attribute never reaches it through Qt.
  if (t.commandTimeoutSeconds > 0) o += ";Timeout=" + std::to_string(t.commandTimeoutSeconds);

  t.description = "SQL Server " + host + (port.empty() ? "" : "," + port);
  if (catalog) t.description += ", database " + catalog->value;
  if (user) t.description += ", user " + user->value;
  if (t.unicodeColumns) t.description += ", Unicode columns";
  r.ok = true;
  return r;
}

}  // namespace osmerin
