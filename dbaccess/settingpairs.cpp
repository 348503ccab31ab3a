// What the two key=value forms of the setting share: their pairs, the program's own keys,
// and the masking of their secrets.
#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <utility>

#include "registry.h"
#include "settingforms.h"

namespace osmerin {

namespace {

std::string normalKey(std::string_view k) {
  std::string out;
  bool space = false;
  for (char c : TrimSpace(k)) {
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
SettingPairs split(std::string_view text, bool quotes) {
  SettingPairs pairs;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t eq = text.find('=', i);
    std::size_t semi = text.find(';', i);
    if (eq == std::string_view::npos || (semi != std::string_view::npos && semi < eq)) {
      const std::size_t stop = semi == std::string_view::npos ? text.size() : semi;
      if (!TrimSpace(text.substr(i, stop - i)).empty())
        pairs.push_back({"", TrimSpace(text.substr(i, stop - i)), i, "", i, stop});
      if (semi == std::string_view::npos) break;
      i = semi + 1;
      continue;
    }
    SettingPair p;
    p.keyBegin = i;
    p.rawKey = TrimSpace(text.substr(i, eq - i));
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
      if (!closed || !TrimSpace(text.substr(j, stop - j)).empty()) {
        p.unreadable = true;
        p.end = stop;
      }
      i = next == std::string_view::npos ? text.size() : next + 1;
    } else {
      std::size_t next = text.find(';', j);
      std::size_t stop = next == std::string_view::npos ? text.size() : next;
      p.value = TrimSpace(text.substr(j, stop - j));
      p.end = stop;
      i = next == std::string_view::npos ? text.size() : next + 1;
    }
    pairs.push_back(std::move(p));
  }
  return pairs;
}

bool isPasswordKey(const std::string& key) { return key == "password" || key == "pwd"; }

// A True or False value of one of the program's own keys; false when it is neither.
bool readSwitch(const SettingPair& p, bool& out) {
  const std::string v = LowerCase(p.value);
  if (v == "true" || v == "yes" || v == "1") {
    out = true;
    return true;
  }
  if (v == "false" || v == "no" || v == "0") {
    out = false;
    return true;
  }
  return false;
}

}  // namespace

std::string TrimSpace(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return std::string(s.substr(b, e - b));
}

std::string LowerCase(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool ParsePort(const std::string& text, int& port) {
  if (text.empty() || text.size() > 5 || !std::all_of(text.begin(), text.end(), ::isdigit))
    return false;
  port = std::stoi(text);
  return port > 0 && port < 65536;
}

void Describe(ConnectionTarget& t, std::string server, const std::string* database,
              const std::string* user, bool unicodeColumns) {
  t.place = TargetPlace{std::move(server), {},
                        database ? std::optional<std::string>(*database) : std::nullopt,
                        user ? std::optional<std::string>(*user) : std::nullopt, unicodeColumns};
  t.description = TargetPlaceText(t.place);
}

void DescribeServer(ConnectionTarget& t) {
  Describe(t,
           std::string(DatabaseOf(t.kind).name) + " " + t.host +
               (t.port ? "," + std::to_string(t.port) : ""),
           t.database.empty() ? nullptr : &t.database, t.user.empty() ? nullptr : &t.user);
}

const SettingPair* FindKey(const SettingPairs& pairs,
                           std::initializer_list<std::string_view> keys) {
  const SettingPair* found = nullptr;
  for (const SettingPair& p : pairs)
    for (std::string_view k : keys)
      if (p.key == k) found = &p;  // the last one counts, as with ODBC
  return found;
}

bool IsOdbcForm(const SettingPairs& pairs) {
  return !FindKey(pairs, {"provider"}) && FindKey(pairs, {"driver", "dsn", "filedsn"});
}

// The pairs as the reader of the setting's form sees them: a plain ODBC string goes to the
// driver as written, so it is read exactly as the driver reads it, without quotes.
SettingPairs SplitSetting(std::string_view text) {
  SettingPairs pairs = split(text, true);
  if (IsOdbcForm(pairs)) pairs = split(text, false);
  return pairs;
}

bool ReadCommonKeys(std::string_view text, const SettingPairs& pairs,
                    const std::optional<std::string>& envPassword, ParsedConnection& r) {
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    if (pairs[i].unreadable) {
      // Not echoed either: the driver would read this value on into the pairs after it.
      r.why = Reason(text[pairs[i].begin] == '{' ? Why::SettingBraceNotClosed
                                                 : Why::SettingQuoteNotClosed,
                     {}, {pairs[i].rawKey});
      return false;
    }
    if (pairs[i].key.empty()) {
      // Not echoed: a mistyped part may well be a password.
      r.why = Reason(Why::SettingPartWithoutEquals, {i + 1});
      return false;
    }
  }
  ConnectionTarget& t = r.target;
  // "Timeout" is the driver's statement time-out in an ODBC string, and stays the login's
  // in the OLE DB form, where it always was.
  const bool odbcForm = IsOdbcForm(pairs);
  auto seconds = [&](const SettingPair* p, const char* name, int& out, int least) {
    if (!p) return true;
    try {
      std::size_t used = 0;
      const int v = std::stoi(p->value, &used);
      if (used != p->value.size() || v < 0) throw std::invalid_argument("not seconds");
      out = std::max(least, v);
      return true;
    } catch (...) {
      r.why = Reason(Why::SettingNotSeconds, {}, {name, p->value});
      return false;
    }
  };
  const SettingPair* connectTimeout =
      odbcForm ? FindKey(pairs, {"connect timeout", "connection timeout"})
               : FindKey(pairs, {"connect timeout", "connection timeout", "timeout"});
  if (!seconds(connectTimeout, "Connect Timeout", t.connectTimeoutSeconds, 1)) return false;
  const SettingPair* driverTimeout = odbcForm ? FindKey(pairs, {"timeout"}) : nullptr;
  const SettingPair* commandTimeout = FindKey(pairs, {"command timeout"});
  if (!seconds(driverTimeout, "Timeout", t.commandTimeoutSeconds, 0)) return false;
  if (!seconds(commandTimeout, "Command Timeout", t.commandTimeoutSeconds, 0)) return false;
  if (const SettingPair* batch = FindKey(pairs, {"batch inserts"});
      batch && !readSwitch(*batch, t.batchInserts)) {
    r.why = Reason(Why::SettingNotTrueOrFalse, {}, {"Batch Inserts", batch->value});
    return false;
  }
  if (const SettingPair* unicode = FindKey(pairs, {"unicode columns"})) {
    bool on = false;
    if (!readSwitch(*unicode, on)) {
      r.why = Reason(Why::SettingNotTrueOrFalse, {}, {"Unicode Columns", unicode->value});
      return false;
    }
    if (on) t.unicodeColumns = true;
  }
  const SettingPair* pw = FindKey(pairs, {"password", "pwd"});
  t.password = pw ? pw->value : envPassword.value_or("");
  return true;
}

std::string MaskPairs(std::string_view text, const SettingPairs& pairs) {
  // Masked: every password value, every value that cannot be read, and every part without
  // '=' (a mistyped part may well be a password); parts without '=' right after a masked
  // value join its mask, so that a password cut short by a stray ';' shows no piece of it.
  std::vector<std::pair<std::size_t, std::size_t>> masks;
  bool joinable = false;
  for (const SettingPair& p : pairs) {
    const bool secret = isPasswordKey(p.key) || p.unreadable;
    if (p.key.empty() && joinable) {
      masks.back().second = p.end;
    } else if (secret || p.key.empty()) {
      masks.push_back({p.begin, p.end});
    }
    joinable = secret || (p.key.empty() && joinable);
  }
  std::string out(text);
  for (auto it = masks.rbegin(); it != masks.rend(); ++it)
    out.replace(it->first, it->second - it->first, "****");
  return out;
}

}  // namespace osmerin
