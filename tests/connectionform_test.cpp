// The connection setting as a form: fields from every form of the setting, the setting's
// text from the fields (password never in it), and refusals placed at the field they concern.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "connectionform.h"
#include "connectionstring.h"
#include "speaking.h"

namespace osmerin {
namespace {

// What the import would read from `text` with `password` as its stand-in: kind, server,
// database, user and password in one line, for comparing whole readings.
// With `anyOrder`, an ODBC string's parts are sorted, as the driver takes them in any order.
std::string importReads(const std::string& text, const std::string& password,
                        bool anyOrder = false) {
  // The given password goes to the parser as an argument of its own, so a line that no longer
  // holds its password can be read on equal terms with the setting it came from.
  const ParsedConnection p = ParseConnectionString(text, password, "FreeTDS");
  // A refusal becomes ordinary text starting with "error", so a comparison of two readings shows
  // the message, and the round-trip test below can detect a refusal by searching for that word.
  if (!p.ok) return "error: " + p.error;
  const ConnectionTarget& t = p.target;
  switch (t.kind) {
    case ConnectionTarget::Kind::SQLite:
      return "sqlite " + t.sqliteFile;
    case ConnectionTarget::Kind::Odbc: {
      // The unsorted string keeps every value in one piece, which the searches for fragments such
      // as "Database={a;b;}" depend on.
      if (!anyOrder) return "odbc " + t.odbc;
      std::vector<std::string> parts;
      std::string part;
      // The added semicolon closes the last part, which would otherwise be dropped. The split
      // ignores braces, so "Database={a;b}" becomes "Database={a" and "b}". That does no harm when
      // both strings being compared are cut the same way, but the result is only fit for
      // comparing, not for searching.
      for (char c : t.odbc + ";")
        if (c == ';') {
          parts.push_back(part);
          part.clear();
        } else {
          part += c;
        }
      // Sorting makes "UID=me;PWD={x}" and "PWD={x};UID=me" come out equal, so it does not matter
      // where the import puts a password that was handed over separately.
      std::sort(parts.begin(), parts.end());
      std::string out = "odbc";
      for (const std::string& p : parts) out += " " + p;
      return out;
    }
    default:
      // Every kind other than PostgreSQL that reaches this branch is labelled "maria". The
      // round-trip test searches for the " db=", " user=" and " pw=" run and for the host between
      // two spaces, so a change to this layout must be made there too.
      return std::string(t.kind == ConnectionTarget::Kind::PostgreSQL ? "pg " : "maria ") +
             t.host + " " + std::to_string(t.port) + " db=" + t.database + " user=" + t.user +
             " pw=" + t.password;
  }
}

// One setting with everything reading it should yield: the fields, whether the setting itself
// named a password, and the line written back.
struct ReadCase {
  const char* name;
  std::string setting;
  ConnectionFields fields;
  bool namedPassword;
  std::string text;  // what the line shows afterwards
  // GoogleTest finds this by argument-dependent lookup and prints the case's name on failure
  // instead of a dump of the object's bytes.
  friend void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }
};

// Builds expected fields from the defaults. What a case does not set keeps its default value, so
// comparing whole structs also proves that reading left the other fields alone.
ConnectionFields F(DatabaseKind kind, std::function<void(ConnectionFields&)> set = {}) {
  ConnectionFields f;
  f.kind = kind;
  // Calling an empty std::function throws, so the default argument has to be tested before use.
  if (set) set(f);
  return f;
}

const ReadCase kReadCases[] = {
    {"builtin_default", kDefaultConnectionString,
     F(DatabaseKind::SqlServer,
       [](auto& f) {
         f.host = "localhost";
         f.database = "VantrelHrDT";
         f.user = "sa";
       }),
     false, kDefaultConnectionString},
    {"oledb_with_password_instance_port",
     "Provider=SQLOLEDB.1;User ID=sa;Password=\"p;w\"\"d\";Initial Catalog=HR;"
     "Data Source=tcp:db1\\SQLEXPRESS,1500;Command Timeout=5;Unicode Columns=True",
     F(DatabaseKind::SqlServer,
       [](auto& f) {
         // "tcp:db1\SQLEXPRESS,1500" is taken apart into host, instance and port. The "tcp:"
         // prefix stays out of the host field but still stands in the expected text, as the
         // written line keeps it.
         f.host = "db1";
         f.instance = "SQLEXPRESS";
         f.port = "1500";
         f.database = "HR";
         f.user = "sa";
         // Inside double quotes a semicolon does not end the value and a doubled quote stands for
         // one, so "p;w""d" in quotes reads as p;w"d.
         f.password = "p;w\"d";
         f.commandTimeout = 5;
         f.unicodeColumns = true;
       }),
     true,
     "Provider=SQLOLEDB.1;User ID=sa;Initial Catalog=HR;Data Source=tcp:db1\\SQLEXPRESS,1500;"
     "Command Timeout=5;Unicode Columns=True"},
    {"odbc_string_kept_as_written",
     "Driver={FreeTDS};Server=db2;Port=2433;Database={a;b};UID=me;PWD={x};TDS_Version=7.4;"
     "Batch Inserts=False",
     F(DatabaseKind::SqlServer,
       [](auto& f) {
         f.host = "db2";
         f.port = "2433";
         // The braces belong to the ODBC notation, not to the name: {a;b} gives a;b, while the
         // line written back keeps them.
         f.database = "a;b";
         f.user = "me";
         f.password = "x";
         f.batchInserts = false;
       }),
     true,
     "Driver={FreeTDS};Server=db2;Port=2433;Database={a;b};UID=me;TDS_Version=7.4;"
     "Batch Inserts=False"},
    {"postgres_url_ipv6_escaped",
     "postgresql://us%40r:s%3Bcret@[::1]:5433/%E4%BA%BA%E4%BA%8B?connect_timeout=4",
     F(DatabaseKind::PostgreSQL,
       [](auto& f) {
         // The brackets only mark off an IPv6 address in a URL, so the field holds the bare
         // address and the text puts them back.
         f.host = "::1";
         f.port = "5433";
         // Percent escapes are decoded as UTF-8 bytes, three for each of these characters. In the
         // password %3B becomes a semicolon in the same way.
         f.database = "人事";
         f.user = "us@r";
         f.password = "s;cret";
       }),
     true, "postgresql://us%40r@[::1]:5433/%E4%BA%BA%E4%BA%8B?connect_timeout=4"},
    {"mariadb_keys_default_port", "Provider=MySQL;Data Source=10.0.0.5;Initial Catalog=hr;User ID=x",
     F(DatabaseKind::MariaDB,
       [](auto& f) {
         // The setting gives no port, so none is set here: the port field must stay at its default
         // and the line must not gain one.
         f.host = "10.0.0.5";
         f.database = "hr";
         f.user = "x";
       }),
     false, "Provider=MySQL;Data Source=10.0.0.5;Initial Catalog=hr;User ID=x"},
    {"sqlite_file", "Provider=SQLite;Data Source=\"/home/me/my;hr.db\";Command Timeout=0",
     F(DatabaseKind::SQLite,
       [](auto& f) {
         f.file = "/home/me/my;hr.db";
         // A timeout of zero is a value in its own right and has to survive in the line, not be
         // treated as absent.
         f.commandTimeout = 0;
       }),
     false, "Provider=SQLite;Data Source=\"/home/me/my;hr.db\";Command Timeout=0"},
};

class FormReading : public ::testing::TestWithParam<ReadCase> {};

TEST_P(FormReading, FieldsFromEveryFormAndTheLineWithoutPassword) {
  const ReadCase& c = GetParam();
  ConnectionForm form;
  std::string error;
  bool named = false;
  // The checks below mean nothing after a failed read, so this one ends the test and prints the
  // reader's message.
  ASSERT_TRUE(form.read(c.setting, &error, &named)) << error;
  EXPECT_EQ(form.fields(), c.fields);
  EXPECT_EQ(named, c.namedPassword);
  EXPECT_EQ(form.text(), c.text);
  EXPECT_TRUE(form.check().empty());
  // With its password handed over, the line connects exactly where the setting did.
  EXPECT_EQ(importReads(form.text(), form.fields().password, true),
            importReads(c.setting, form.fields().password, true));
}

// The case name becomes part of the test name, so it must be unique and made of letters, digits
// and underscores only.
INSTANTIATE_TEST_SUITE_P(Form, FormReading, ::testing::ValuesIn(kReadCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ConnectionForm, ALineWithoutPasswordKeepsThePasswordField) {
  ConnectionForm form;
  ConnectionFields f = form.fields();
  f.password = "kept";
  form.setFields(f);
  // Starting from true means that the false expected below can only have been written by the read.
  bool named = true;
  ASSERT_TRUE(form.read("Provider=PostgreSQL;Data Source=h;User ID=u", nullptr, &named));
  EXPECT_FALSE(named);
  EXPECT_EQ(form.fields().password, "kept");
}

TEST(ConnectionForm, ASettingTheImportRefusesLeavesTheFormAsItWas) {
  const testing::Speaking english(Language::English);  // the messages below are the code's
  const struct {
    const char* setting;
    const char* message;
  } cases[] = {
      {"Provider=Foo;Data Source=x", "unsupported Provider"},
      {"Provider=PostgreSQL;Data Source=h;Connect Timeout=soon", "Connect Timeout"},
      {"Provider=SQLOLEDB;Data Source=h;Password={abc", "brace"},
      {"ftp://h/x", "unsupported URL scheme"},
      // Never taken into the database name, shown in the fields or saved with the setting.
      {"postgresql://u@h/hr;Password=abc", "the URL holds \";Password=\""},
  };
  // Each case gets a new form, whose text is the default setting. A refused read must leave
  // exactly that text, with nothing half taken over.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting);
    ConnectionForm form;
    std::string error;
    EXPECT_FALSE(form.read(c.setting, &error));
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
    // Two of the settings carry "abc" as their password, and the message may name the key or the
    // fault but must not repeat the value.
    EXPECT_EQ(error.find("abc"), std::string::npos) << error;
    EXPECT_EQ(form.text(), kDefaultConnectionString);
  }
}

// Awkward values through every form: into the fields, out as the line, and read back by the
// form and by the import alike.
TEST(ConnectionForm, AwkwardValuesSurviveTheLineInEveryForm) {
  // The starts cover OLE DB keys, an ODBC string, provider keys for two kinds and URLs for two
  // kinds. Each is combined with all fifteen values below, which makes ninety round trips.
  const char* starts[] = {
      kDefaultConnectionString,
      "Driver={FreeTDS};Server=h;UID=u;TDS_Version=7.4",
      "Provider=PostgreSQL;Data Source=h;User ID=u",
      "Provider=MariaDB;Data Source=h;User ID=u",
      "postgresql://u@h/db",
      "mysql://u@h:3307/db",
  };
  struct Value {
    const char* name;
    std::function<void(ConnectionFields&)> set;
  } values[] = {
      {"braces", [](auto& f) { f.database = "{hr}"; }},
      {"brace_inside", [](auto& f) { f.user = "a{b}c"; }},
      {"double_quotes", [](auto& f) { f.database = "\"quoted\" db"; }},
      {"single_quote", [](auto& f) { f.user = "o'neil"; }},
      {"semicolons", [](auto& f) { f.database = "a;b;"; }},
      {"equals_sign", [](auto& f) { f.user = "x=y"; }},
      {"spaces_at_ends", [](auto& f) { f.database = " hr "; }},
      {"ipv6_host", [](auto& f) { f.host = "fe80::1"; }},
      {"ipv6_host_port", [](auto& f) {
         f.host = "::1";
         f.port = "1500";
       }},
      {"instance", [](auto& f) {
         // Only SQL Server is given an instance. For the other kinds this case changes nothing and
         // amounts to a plain round trip.
         if (f.kind == DatabaseKind::SqlServer) f.instance = "SQLEXPRESS";
       }},
      {"non_ascii_database", [](auto& f) { f.database = "人事库"; }},
      {"url_characters", [](auto& f) { f.database = "a/b?c#d@e%f"; }},
      {"awkward_password", [](auto& f) { f.password = "p;w\"'{}=@:/ 密"; }},
      {"empty_password", [](auto& f) { f.password = ""; }},
      {"command_timeout", [](auto& f) { f.commandTimeout = 7; }},
  };
  for (const char* start : starts)
    for (const Value& v : values) {
      SCOPED_TRACE(std::string(start) + " / " + v.name);
      ConnectionForm form;
      ASSERT_TRUE(form.read(start));
      ConnectionFields f = form.fields();
      v.set(f);
      form.setFields(f);
      const std::string line = form.text();
      // The streamed message is evaluated only when the expectation fails, that is when the list
      // is not empty, so front() is not called on an empty list.
      EXPECT_TRUE(form.check().empty()) << form.check().front().message;
      // Searching for an empty string succeeds at position 0, so an empty password has to be left
      // out of this check.
      if (!f.password.empty()) {
        EXPECT_EQ(line.find(f.password), std::string::npos) << line;
      }
      ConnectionForm back;
      ConnectionFields expected = f;
      // The line carries no password and the second form is new, so its password field is expected
      // to be empty while all other fields must match.
      expected.password = "";
      ASSERT_TRUE(back.read(line));
      EXPECT_EQ(back.fields(), expected) << line;
      // The import reads the line with the password handed over as the form's fields say.
      const std::string reads = importReads(line, f.password);
      EXPECT_EQ(reads.find("error"), std::string::npos) << reads;
      // SQL Server targets come back as one ODBC string, so values are looked for as key and value
      // pairs. For example, the database "a;b;" must appear as "Database={a;b;}".
      if (f.kind == DatabaseKind::SqlServer) {
        // In braces, or bare where a plain ODBC string needs none.
        EXPECT_TRUE(f.database.empty() ||
                    reads.find("Database={" + f.database + "}") != std::string::npos ||
                    reads.find("Database=" + f.database + ";") != std::string::npos)
            << reads;
        if (!f.password.empty()) {
          EXPECT_NE(reads.find("PWD={" + f.password + "}"), std::string::npos);
        }
      } else {
        EXPECT_NE(reads.find(" db=" + f.database + " user=" + f.user + " pw=" + f.password),
                  std::string::npos)
            << reads;
        // The spaces on both sides make this an exact match of the host: fe80::1 must arrive
        // without brackets and without a port attached.
        EXPECT_NE(reads.find(" " + f.host + " "), std::string::npos) << reads;
      }
    }
}

TEST(ConnectionForm, OnlyTheChangedPartsAreRewritten) {
  ConnectionForm form;
  ASSERT_TRUE(form.read("Driver={/opt/tds.so};Server={db};UID=u;Timeout=9;App=x"));
  ConnectionFields f = form.fields();
  EXPECT_EQ(f.commandTimeout, 9);
  // The setting has no Database key, so this value is expected as a new part at the end, while the
  // changed timeout stays in its old place.
  f.database = "hr";
  f.commandTimeout = 12;
  form.setFields(f);
  // The driver's own Timeout key takes the new value; the rest stands as written.
  EXPECT_EQ(form.text(), "Driver={/opt/tds.so};Server={db};UID=u;Timeout=12;App=x;Database=hr");
}

TEST(ConnectionForm, ANewKindWritesItsOwnForm) {
  const struct {
    const char* name;
    const char* start;
    DatabaseKind kind;
    const char* file;
    const char* text;
  } cases[] = {
      {"sqlserver_to_postgres_keeps_keys", kDefaultConnectionString, DatabaseKind::PostgreSQL, "",
       "Provider=PostgreSQL;Persist Security Info=True;User ID=sa;Initial Catalog=VantrelHrDT;"
       "Data Source=localhost"},
      {"default_port_follows_the_kind",
       "Provider=SQLOLEDB;Data Source=h\\I,1433;Unicode Columns=True;Batch Inserts=False",
       DatabaseKind::MariaDB, "", "Provider=MariaDB;Data Source=h"},
      {"url_changes_scheme", "postgresql://u@h:5432/db", DatabaseKind::MariaDB, "",
       "mariadb://u@h/db"},
      {"url_to_sqlserver", "mysql://u@h/db?connect_timeout=3", DatabaseKind::SqlServer, "",
       "Provider=SQLOLEDB.1;Data Source=h;Initial Catalog=db;User ID=u;Connect Timeout=3"},
      {"odbc_to_postgres", "Driver=FreeTDS;Server=h;Port=1433;Database=d;UID=u",
       DatabaseKind::PostgreSQL, "", "Provider=PostgreSQL;Data Source=h;Initial Catalog=d;User ID=u"},
      {"to_sqlite", kDefaultConnectionString, DatabaseKind::SQLite, "/tmp/a b.db",
       "Provider=SQLite;Data Source=/tmp/a b.db"},
      {"sqlite_to_sqlserver", "Provider=SQLite;Data Source=x.db;Command Timeout=4",
       DatabaseKind::SqlServer, "", "Provider=SQLOLEDB.1;Command Timeout=4"},
  };
  // The expected texts show what a change of kind carries over. Host, database, user and timeouts
  // move where the new kind has a place for them. An instance, the old kind's default port and the
  // SQL Server options are dropped: "h\I,1433" becomes just "h" for MariaDB.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ConnectionForm form;
    ASSERT_TRUE(form.read(c.start));
    ConnectionFields f = form.fields();
    f.kind = c.kind;
    // The file is replaced in every case, so "x.db" is cleared when leaving SQLite and does not
    // turn up as a server name.
    f.file = c.file;
    form.setFields(f);
    EXPECT_EQ(form.text(), c.text);
  }
}

TEST(ConnectionForm, ACommandTimeoutMovesAUrlToKeys) {
  ConnectionForm form;
  ASSERT_TRUE(form.read("postgresql://u@h/db"));
  ConnectionFields f = form.fields();
  // The URL is given up as a whole: its host, database and user are rewritten as keys so that
  // Command Timeout can stand beside them.
  f.commandTimeout = 3;
  form.setFields(f);
  EXPECT_EQ(form.text(),
            "Provider=PostgreSQL;Data Source=h;Initial Catalog=db;User ID=u;Command Timeout=3");
}

// A value the import would refuse is shown at its own field, in the reader's words.
TEST(ConnectionForm, RefusalsBelongToTheirField) {
  const testing::Speaking english(Language::English);  // the messages below are the code's
  using CF = ConnectionField;
  // Each case spoils one field of a setting that reads well. The values meant for the driver all
  // contain "};", whereas the round-trip test shows that braces without that pair are accepted.
  const struct {
    const char* name;
    const char* start;
    std::function<void(ConnectionFields&)> set;
    CF field;
    const char* message;
  } cases[] = {
      {"no_host", kDefaultConnectionString, [](auto& f) { f.host = ""; }, CF::Host,
       "names no Data Source"},
      {"port_not_a_number", "Provider=PostgreSQL;Data Source=h", [](auto& f) { f.port = "54x"; },
       CF::Port, "must be a number from 1 to 65535"},
      {"port_out_of_range_in_url", "postgresql://h/db", [](auto& f) { f.port = "70000"; },
       CF::Port, "the port in the URL"},
      {"sqlserver_port", kDefaultConnectionString, [](auto& f) { f.port = "one"; }, CF::Port,
       "the port in Data Source must be a number"},
      {"database_the_driver_cannot_take", kDefaultConnectionString,
       [](auto& f) { f.database = "a};b"; }, CF::Database, "cannot be given"},
      {"instance_the_driver_cannot_take", kDefaultConnectionString,
       [](auto& f) { f.instance = "i};"; }, CF::Instance, "cannot be given"},
      {"password_the_driver_cannot_take", kDefaultConnectionString,
       [](auto& f) { f.password = "x};y"; }, CF::Password, "the password holds"},
      {"user_in_odbc_string", "Driver=FreeTDS;Server=h",
       [](auto& f) { f.user = "u};v"; }, CF::User, "UID holds"},
      {"password_in_odbc_string", "Driver=FreeTDS;Server=h",
       [](auto& f) { f.password = "x};y"; }, CF::Password, "PWD holds"},
      {"no_sqlite_file", "Provider=SQLite;Data Source=a.db", [](auto& f) { f.file = ""; },
       CF::File, "needs Data Source=FILE"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ConnectionForm form;
    ASSERT_TRUE(form.read(c.start));
    ConnectionFields f = form.fields();
    c.set(f);
    // Setting the fields does not refuse a bad value; the problem is reported by check(), which is
    // asked separately.
    form.setFields(f);
    const std::vector<FieldError> errors = form.check();
    // Exactly one error is required, so one bad value may not raise complaints at other fields.
    // Stopping here also keeps errors[0] below from reading an empty list.
    ASSERT_EQ(errors.size(), 1u) << form.text();
    EXPECT_EQ(errors[0].field, c.field);
    EXPECT_NE(errors[0].message.find(c.message), std::string::npos) << errors[0].message;
    // A refused password must not be echoed in the message that explains the refusal.
    EXPECT_EQ(errors[0].message.find("x};y"), std::string::npos);
  }
}

// The key is made of kind, user and server. A missing port is filled in with the kind's default,
// such as 5432, but a named instance stands in place of the port. The database does not appear,
// and SQLite, having no login, gives an empty key.
TEST(ConnectionForm, PasswordKeyNamesTheLoginNotThePassword) {
  const struct {
    const char* setting;
    const char* key;
  } cases[] = {
      {kDefaultConnectionString, "SQL Server sa@localhost:1433"},
      {"Provider=SQLOLEDB;Data Source=h\\INST;User ID=u;Password=secret", "SQL Server u@h\\INST"},
      {"postgresql://me:secret@[::1]/hr", "PostgreSQL me@::1:5432"},
      {"Provider=MariaDB;Data Source=db,3307;User ID=x;Initial Catalog=a", "MariaDB x@db:3307"},
      {"Provider=SQLite;Data Source=a.db", ""},
  };
  for (const auto& c : cases) {
    ConnectionForm form;
    ASSERT_TRUE(form.read(c.setting));
    EXPECT_EQ(form.passwordKey(), c.key);
  }
}

}  // namespace
}  // namespace osmerin
