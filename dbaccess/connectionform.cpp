#include "connectionform.h"

#include <algorithm>
#include <cctype>
#include <span>

#include "registry.h"
#include "settingforms.h"

namespace osmerin {

namespace {

using Names = std::span<const std::string_view>;
// The keys the setting's reader takes for each field (it takes the last one present).
constexpr std::string_view kProvider[] = {"provider"};
constexpr std::string_view kSource[] = {"data source", "server", "address", "addr"};
constexpr std::string_view kDatabase[] = {"initial catalog", "database"};
constexpr std::string_view kUser[] = {"user id", "uid", "user"};
constexpr std::string_view kPassword[] = {"password", "pwd"};
constexpr std::string_view kCommandTimeout[] = {"command timeout"};
constexpr std::string_view kDriverTimeout[] = {"timeout"};  // the driver's own, in a plain ODBC string
constexpr std::string_view kPort[] = {"port"};
constexpr std::string_view kUnicode[] = {"unicode columns"};
constexpr std::string_view kBatch[] = {"batch inserts"};
// The parts that decide a setting's form and kind.
constexpr std::string_view kDefining[] = {"provider", "driver", "dsn", "filedsn"};

bool named(const SettingPart& p, Names names) {
  return std::find(names.begin(), names.end(), p.name) != names.end();
}

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string trim(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return std::string(s.substr(b, e - b));
}

const SettingPart* last(const std::vector<SettingPart>& parts, Names names) {
  const SettingPart* found = nullptr;
  for (const SettingPart& p : parts)
    if (named(p, names)) found = &p;
  return found;
}

// Gives the last part of `names` the value `value` and drops the others of those names
// (which it overrides); adds the part under `key` when none is there, if `add`. A field
// emptied keeps its part, empty, where it stands, so that typing it anew puts it back there.
void setPart(std::vector<SettingPart>& parts, Names names, std::string_view key,
             const std::string& value, bool add) {
  auto lastOne = parts.end();
  for (auto it = parts.begin(); it != parts.end(); ++it)
    if (named(*it, names)) lastOne = it;
  if (lastOne == parts.end()) {
    if (add) parts.push_back({std::string(key), lower(std::string(key)), value, {}});
    return;
  }
  if (lastOne->value != value) {
    lastOne->value = value;
    lastOne->written.clear();
  }
  const SettingPart* keep = &*lastOne;
  std::erase_if(parts, [&](const SettingPart& p) { return &p != keep && named(p, names); });
}

void erasePart(std::vector<SettingPart>& parts, Names names) {
  std::erase_if(parts, [&](const SettingPart& p) { return named(p, names); });
}

const char* trueFalse(bool b) { return b ? "True" : "False"; }

// How a value goes into each form so that the reader gets it back as it is.
std::string oleDbValue(const std::string& v) {
  const bool plain =
      v.find(';') == std::string::npos && (v.empty() || (v.front() != '{' && v.front() != '"' &&
                                                         v.front() != '\'' &&
                                                         !std::isspace((unsigned char)v.front()) &&
                                                         !std::isspace((unsigned char)v.back())));
  if (plain) return v;
  std::string q = "\"";
  for (char c : v) q += c == '"' ? std::string("\"\"") : std::string(1, c);
  return q + "\"";
}

std::string odbcValue(const std::string& v) {
  const bool plain = v.find(';') == std::string::npos &&
                     (v.empty() || (v.front() != '{' && !std::isspace((unsigned char)v.front()) &&
                                    !std::isspace((unsigned char)v.back())));
  // A value holding "};" cannot be given to the driver at all: the reader refuses it.
  return plain ? v : "{" + v + "}";
}

std::string percentEncoded(std::string_view v) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (char ch : v) {
    const auto c = static_cast<unsigned char>(ch);
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += ch;
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

const char* providerOf(DatabaseKind kind) { return DatabaseOf(kind).provider; }

bool isServer(DatabaseKind kind) { return DatabaseOf(kind).login; }

// host[\instance][,port] as SQL Server's Data Source holds it, host[,port] for the others.
void splitSource(const std::string& value, DatabaseKind kind, ConnectionFields& f) {
  std::string host = value;
  if (DatabaseOf(kind).instances && lower(host.substr(0, 4)) == "tcp:") host = host.substr(4);
  if (std::size_t comma = host.find(','); comma != std::string::npos) {
    f.port = trim(host.substr(comma + 1));
    host = trim(host.substr(0, comma));
  }
  if (DatabaseOf(kind).instances)
    if (std::size_t slash = host.find('\\'); slash != std::string::npos) {
      f.instance = host.substr(slash + 1);
      host = host.substr(0, slash);
    }
  f.host = host;
}

}  // namespace

int DefaultPort(DatabaseKind kind) { return DatabaseOf(kind).defaultPort; }

const char* KindName(DatabaseKind kind) { return DatabaseOf(kind).name; }

ConnectionForm::ConnectionForm() { read(kDefaultConnectionString); }

bool ConnectionForm::read(std::string_view setting, std::string* error, bool* namedPassword) {
  // Only what the import itself can read is taken, so that the fields never show a reading
  // of the text that the import would not share.
  const ParsedConnection parsed = ParseConnectionString(setting);
  if (!parsed.ok) {
    if (error) *error = parsed.error;
    return false;
  }
  const ConnectionTarget& t = parsed.target;
  ConnectionFields f;
  f.commandTimeout = t.commandTimeoutSeconds;
  f.unicodeColumns = t.unicodeColumns;
  f.batchInserts = t.batchInserts;
  f.password = fields_.password;
  bool hadPassword = false;
  std::vector<SettingPart> parts;
  std::string scheme;
  int urlConnectTimeout = 0;
  Style style = Style::OleDb;

  if (IsConnectionUrl(setting)) {
    style = Style::Url;
    scheme = lower(std::string(setting.substr(0, setting.find("://"))));
    f.kind = t.kind;  // the form and the setting name the database by one id
    f.host = t.host;
    f.port = t.port ? std::to_string(t.port) : "";
    f.database = t.database;
    f.user = t.user;
    // The reader tells no empty password from none; an empty one is no password to keep.
    hadPassword = !t.password.empty();
    if (hadPassword) f.password = t.password;
    if (t.connectTimeoutSeconds != kDefaultConnectTimeoutSeconds)
      urlConnectTimeout = t.connectTimeoutSeconds;
  } else {
    parts = SettingParts(setting);
    if (const SettingPart* pw = last(parts, kPassword)) {
      hadPassword = true;
      f.password = pw->value;
    }
    std::erase_if(parts, [](const SettingPart& p) { return named(p, kPassword); });
    const SettingPart* provider = last(parts, kProvider);
    const SettingPart* source = last(parts, kSource);
    if (!isServer(t.kind)) {
      f.kind = t.kind;
      f.file = t.sqliteFile;
    } else if (!provider && last(parts, kDefining)) {
      // A plain ODBC string: Server, Port, Database and UID are its own keys.
      style = Style::Odbc;
      f.kind = DefaultDatabase().kind;
      if (source) splitSource(source->value, f.kind, f);
      if (const SettingPart* port = last(parts, kPort)) f.port = port->value;
    } else {
      f.kind = t.kind;
      if (source) splitSource(source->value, f.kind, f);
    }
    if (isServer(f.kind)) {
      if (const SettingPart* db = last(parts, kDatabase)) f.database = db->value;
      if (const SettingPart* user = last(parts, kUser)) f.user = user->value;
    }
  }
  fields_ = std::move(f);
  style_ = style;
  parts_ = std::move(parts);
  scheme_ = std::move(scheme);
  urlConnectTimeout_ = urlConnectTimeout;
  if (namedPassword) *namedPassword = hadPassword;
  return true;
}

std::string ConnectionForm::source() const {
  const ConnectionFields& f = fields_;
  std::string s = f.host;
  if (DatabaseOf(f.kind).instances && !f.instance.empty()) s += "\\" + f.instance;
  if (!f.port.empty() && style_ != Style::Odbc) s += "," + f.port;
  return s;
}

void ConnectionForm::setFields(const ConnectionFields& fields) {
  const ConnectionFields before = fields_;
  fields_ = fields;
  ConnectionFields& f = fields_;
  if (!DatabaseOf(f.kind).instances) f.instance.clear();
  if (!DatabaseOf(f.kind).codePageKeys) {
    f.unicodeColumns = false;
    f.batchInserts = true;
  }
  if (f.kind != before.kind) {
    // The port a user left at the old kind's default means "the default".
    if (f.port == std::to_string(DefaultPort(before.kind))) f.port.clear();
    const bool bothServers = isServer(f.kind) && isServer(before.kind);
    if (style_ == Style::OleDb && bothServers) {
      setPart(parts_, kProvider, "Provider", providerOf(f.kind), true);
      if (DatabaseOf(before.kind).codePageKeys) {
        erasePart(parts_, kUnicode);
        erasePart(parts_, kBatch);
      }
      writeChanged(before);
      return;
    }
    const bool urlKinds = DatabaseOf(f.kind).schemes[0] && bothServers;
    if (style_ == Style::Url && urlKinds) {
      scheme_ = DatabaseOf(f.kind).schemes[0];
      return;
    }
    rebuild();
    return;
  }
  if (style_ == Style::Url) {
    // A URL carries no Command Timeout: the setting moves to the keys that do.
    if (f.commandTimeout != kDefaultCommandTimeoutSeconds) rebuild();
    return;
  }
  writeChanged(before);
}

void ConnectionForm::rebuild() {
  std::vector<SettingPart> parts;
  if (style_ == Style::Url && urlConnectTimeout_)
    parts.push_back(
        {"Connect Timeout", "connect timeout", std::to_string(urlConnectTimeout_), {}});
  style_ = Style::OleDb;
  scheme_.clear();
  urlConnectTimeout_ = 0;
  parts_ = {{"Provider", "provider", providerOf(fields_.kind), {}}};
  ConnectionFields blank;
  blank.kind = fields_.kind;
  blank.commandTimeout = -1;  // so that a Command Timeout of the default is not written
  writeChanged(blank);
  for (SettingPart& p : parts) parts_.push_back(std::move(p));
  if (fields_.commandTimeout == kDefaultCommandTimeoutSeconds) erasePart(parts_, kCommandTimeout);
}

void ConnectionForm::writeChanged(const ConnectionFields& before) {
  const ConnectionFields& f = fields_;
  const bool odbc = style_ == Style::Odbc;
  if (!isServer(f.kind)) {
    if (f.file != before.file) setPart(parts_, kSource, "Data Source", f.file, !f.file.empty());
  } else {
    if (f.host != before.host || f.instance != before.instance || f.port != before.port) {
      const std::string s = source();
      setPart(parts_, kSource, odbc ? "Server" : "Data Source", s, !s.empty());
      // An empty Port would reach the driver as it is.
      if (odbc && f.port.empty()) erasePart(parts_, kPort);
      if (odbc && !f.port.empty()) setPart(parts_, kPort, "Port", f.port, true);
    }
    if (f.database != before.database)
      setPart(parts_, kDatabase, odbc ? "Database" : "Initial Catalog", f.database,
              !f.database.empty());
    if (f.user != before.user)
      setPart(parts_, kUser, odbc ? "UID" : "User ID", f.user, !f.user.empty());
  }
  if (f.commandTimeout != before.commandTimeout) {
    // A plain ODBC string may give it as the driver's own Timeout: that key stays.
    const bool driverKey = odbc && !last(parts_, kCommandTimeout) && last(parts_, kDriverTimeout);
    setPart(parts_, driverKey ? kDriverTimeout : kCommandTimeout,
            driverKey ? "Timeout" : "Command Timeout", std::to_string(f.commandTimeout), true);
  }
  if (DatabaseOf(f.kind).codePageKeys) {
    if (f.unicodeColumns != before.unicodeColumns)
      setPart(parts_, kUnicode, "Unicode Columns", trueFalse(f.unicodeColumns), f.unicodeColumns);
    if (f.batchInserts != before.batchInserts)
      setPart(parts_, kBatch, "Batch Inserts", trueFalse(f.batchInserts), !f.batchInserts);
  }
}

std::string ConnectionForm::text() const {
  if (style_ == Style::Url) {
    const ConnectionFields& f = fields_;
    std::string s = scheme_ + "://";
    if (!f.user.empty()) s += percentEncoded(f.user) + "@";
    s += f.host.find(':') != std::string::npos ? "[" + f.host + "]" : f.host;
    if (!f.port.empty()) s += ":" + f.port;
    if (!f.database.empty()) s += "/" + percentEncoded(f.database);
    if (urlConnectTimeout_) s += "?connect_timeout=" + std::to_string(urlConnectTimeout_);
    return s;
  }
  std::string s;
  for (const SettingPart& p : parts_) {
    if (!s.empty()) s += ';';
    // A part the fields did not change stays as it was written.
    s += p.key + "=" +
         (!p.written.empty() ? p.written
          : style_ == Style::Odbc ? odbcValue(p.value)
                                  : oleDbValue(p.value));
  }
  return s;
}

std::vector<FieldError> ConnectionForm::check() const {
  using F = ConnectionField;
  const ConnectionFields& f = fields_;
  std::vector<F> shown;
  if (!isServer(f.kind))
    shown = {F::File};
  else if (DatabaseOf(f.kind).instances)
    shown = {F::Host, F::Port, F::Instance, F::Database, F::User, F::Password};
  else
    shown = {F::Host, F::Port, F::Database, F::User, F::Password};

  // Each field alone, in a setting of the same form whose other fields are harmless: the
  // reader's refusal then belongs to that field.
  std::vector<FieldError> errors;
  for (F field : shown) {
    ConnectionForm probe;
    probe.style_ = style_;
    probe.scheme_ = scheme_;
    probe.parts_.clear();
    for (const SettingPart& p : parts_)
      if (named(p, kDefining)) probe.parts_.push_back(p);
    ConnectionFields n;
    n.kind = f.kind;
    n.host = style_ == Style::Odbc && f.host.empty() ? "" : "localhost";
    n.file = "x.db";
    switch (field) {
      case F::Host:
        n.host = f.host;
        break;
      case F::Port:
        n.port = f.port;
        break;
      case F::Instance:
        n.instance = f.instance;
        break;
      case F::Database:
        n.database = f.database;
        break;
      case F::User:
        n.user = f.user;
        break;
      case F::Password:
        n.password = f.password;
        break;
      case F::File:
        n.file = f.file;
        break;
      case F::Setting:
        break;
    }
    if (style_ == Style::Odbc) {
      // A plain ODBC string carries a value in braces that end at the first "};": a value
      // holding one cannot be written into it at all.
      const std::pair<ConnectionField, std::pair<const char*, const std::string*>> keys[] = {
          {F::Host, {"Server", &f.host}},     {F::Port, {"Port", &f.port}},
          {F::Instance, {"Server", &f.instance}}, {F::Database, {"Database", &f.database}},
          {F::User, {"UID", &f.user}},        {F::Password, {"PWD", &f.password}}};
      bool unwritable = false;
      for (const auto& [k, key] : keys)
        if (k == field && key.second->find("};") != std::string::npos) {
          errors.push_back(
              {field,
               Fill(SettingText::tr("%1 holds \"};\", which the ODBC driver cannot be given"),
                    key.first)});
          unwritable = true;
        }
      if (unwritable) continue;
    }
    probe.fields_ = ConnectionFields();
    probe.fields_.kind = n.kind;
    probe.fields_.commandTimeout = -1;
    const ConnectionFields blank = probe.fields_;
    probe.fields_ = n;
    if (style_ != Style::Url) probe.writeChanged(blank);
    const ParsedConnection p = ParseConnectionString(probe.text(), n.password);
    if (!p.ok) errors.push_back({field, p.error});
  }
  if (errors.empty()) {
    const ParsedConnection p = ParseConnectionString(text(), f.password);
    if (!p.ok) errors.push_back({F::Setting, p.error});
  }
  return errors;
}

std::string ConnectionForm::passwordKey() const {
  const ConnectionFields& f = fields_;
  if (!isServer(f.kind)) return {};
  std::string key = std::string(KindName(f.kind)) + " " + f.user + "@";
  if (f.host.empty()) return key + text();  // a data source name of ODBC's own
  key += f.host;
  if (!f.instance.empty()) return key + "\\" + f.instance;
  return key + ":" + (f.port.empty() ? std::to_string(DefaultPort(f.kind)) : f.port);
}

}  // namespace osmerin
