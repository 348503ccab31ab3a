// The URL form, for PostgreSQL and MariaDB: scheme://user:password@host:port/database.
#include <algorithm>
#include <cctype>

#include "registry.h"
#include "settingforms.h"

namespace osmerin {

namespace {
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

// Where a password written after the URL, as the key=value forms write one (";Password=S",
// ";PWD=S"), begins: its value's first byte, or npos when the URL holds none outside its own
// password. Such a key would be read as part of the database name (or the user, or a
// parameter), which messages and the settings file show.
std::size_t passwordKeyValue(std::string_view url, std::string* key = nullptr) {
  // The URL's own password as ReadUrlSetting reads it: in the part before the path and the
  // query, between the first ':' and the last '@'.
  const std::size_t start = url.find("://") + 3;
  const std::size_t restEnd = std::min(url.find('/', start), url.find('?', start));
  const std::size_t at = url.substr(0, std::min(restEnd, url.size())).rfind('@');
  const std::size_t colon = url.find(':', start);
  const bool ownPassword = at != std::string_view::npos && at >= start && colon < at;
  const std::size_t pwBegin = ownPassword ? colon + 1 : 0, pwEnd = ownPassword ? at : 0;
  for (std::size_t semi = url.find(';'); semi != std::string_view::npos;
       semi = url.find(';', semi + 1)) {
    if (semi >= pwBegin && semi < pwEnd) continue;
    std::size_t i = semi + 1;
    while (i < url.size() && std::isspace(static_cast<unsigned char>(url[i]))) ++i;
    const std::size_t keyBegin = i;
    while (i < url.size() && std::isalpha(static_cast<unsigned char>(url[i]))) ++i;
    const std::string word = LowerCase(std::string(url.substr(keyBegin, i - keyBegin)));
    while (i < url.size() && std::isspace(static_cast<unsigned char>(url[i]))) ++i;
    if ((word == "password" || word == "pwd") && i < url.size() && url[i] == '=') {
      if (key) *key = std::string(url.substr(keyBegin, word.size()));
      return i + 1;
    }
  }
  return std::string_view::npos;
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

}  // namespace

bool IsUrlSetting(std::string_view text) {
  const std::size_t at = text.find("://");
  return at != std::string_view::npos && at > 0 &&
         std::all_of(text.begin(), text.begin() + at, [](char c) {
           return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
         });
}

std::string MaskUrlSetting(std::string_view url) {
  std::string out(url);
  const auto [b, e] = urlPasswordSpan(url);
  const bool ownPassword = e > b;
  // A password key after the URL: everything from its value on, which may hold ';' (and the
  // URL's own password with it, where the two meet).
  if (const std::size_t after = passwordKeyValue(url); after != std::string_view::npos) {
    out.replace(ownPassword && b < after && e >= after ? b : after, std::string::npos, "****");
    if (ownPassword && e < after) out.replace(b, e - b, "****");
  } else if (ownPassword) {
    out.replace(b, e - b, "****");
  }
  return out;
}

// postgresql://user:password@host:port/database?connect_timeout=N (user, password and
// database percent-encoded; an IPv6 host in brackets).
ParsedConnection ReadUrlSetting(std::string_view text,
                                const std::optional<std::string>& envPassword) {
  ParsedConnection r;
  ConnectionTarget& t = r.target;
  const std::size_t sep = text.find("://");
  const std::string scheme = LowerCase(std::string(text.substr(0, sep)));
  if (const DatabaseEntry* d = DatabaseByScheme(scheme)) {
    t.kind = d->kind;
  } else {
    r.why = Reason(Why::SettingUnsupportedScheme, {}, {scheme});
    return r;
  }
  // Refused rather than read as the password: a URL has its own place for one, and a key of
  // the other forms after it is a mistake better shown than guessed at.
  if (std::string key; passwordKeyValue(text, &key) != std::string_view::npos) {
    r.why = Reason(Why::SettingUrlHoldsPasswordKey, {}, {key, scheme});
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
        r.why = Reason(Why::SettingUrlPasswordEscape);
        return r;
      }
    }
    if (!percentDecode(userPart, t.user)) {
      r.why = Reason(Why::SettingUrlUserEscape);
      return r;
    }
  }
  if (!hasPassword) t.password = envPassword.value_or("");
  std::string_view hostPart = rest, portPart;
  if (!rest.empty() && rest.front() == '[') {
    const std::size_t close = rest.find(']');
    if (close == std::string_view::npos) {
      r.why = Reason(Why::SettingUrlBracketOpen);
      return r;
    }
    hostPart = rest.substr(1, close - 1);
    std::string_view after = rest.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') {
        r.why = Reason(Why::SettingUrlAfterBracket);
        return r;
      }
      portPart = after.substr(1);
    }
  } else if (std::size_t colon = rest.rfind(':'); colon != std::string_view::npos) {
    hostPart = rest.substr(0, colon);
    portPart = rest.substr(colon + 1);
  }
  t.host = hostPart.empty() ? "localhost" : std::string(hostPart);
  if (!portPart.empty() && !ParsePort(std::string(portPart), t.port)) {
    // Not echoed: with an unescaped '/' in it, a password ends up here.
    r.why = Reason(Why::SettingUrlPort);
    return r;
  }
  if (!percentDecode(path, t.database)) {
    r.why = Reason(Why::SettingUrlDatabaseEscape);
    return r;
  }
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view item = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    const std::size_t eq = item.find('=');
    const std::string key = LowerCase(std::string(item.substr(0, eq)));
    const std::string value = eq == std::string_view::npos ? "" : std::string(item.substr(eq + 1));
    if (key == "connect_timeout" || key == "connect-timeout") {
      int seconds = 0;
      if (!ParsePort(value, seconds)) {
        r.why = Reason(Why::SettingUrlConnectTimeout, {}, {value});
        return r;
      }
      t.connectTimeoutSeconds = seconds;
    } else if (!key.empty()) {
      // Not echoed beyond its name: the value may be a secret.
      r.why = Reason(Why::SettingUrlParameter, {}, {key});
      return r;
    }
  }
  DescribeServer(t);
  r.ok = true;
  return r;
}

}  // namespace osmerin
