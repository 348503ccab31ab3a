// osmerin-cli plan against real SQLite files: what it prints is what the import then makes,
// and it changes nothing.
#include <sqlite3.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "cli.h"
#include "speaking.h"
#include "testutil.h"

namespace osmerin {
namespace {

using testing::Speaking;
using testing::TempDir;

// One table as the plan shows it, or as the database holds it: its rows counted, each column
// "NAME type longest", and its first rows as the plan writes them.
struct Table {
  std::size_t rows = 0;
  std::vector<std::string> columns;
  std::vector<std::string> firstRows;
  bool operator==(const Table&) const = default;
};
using Tables = std::map<std::string, Table>;

std::string textOf(const Tables& tables) {
  std::ostringstream os;
  for (const auto& [name, t] : tables) {
    os << name << ": " << t.rows << " rows\n";
    for (const std::string& c : t.columns) os << "  " << c << "\n";
    for (const std::string& r : t.firstRows) os << "  > " << r << "\n";
  }
  return os.str();
}

// The tables of an English plan.
Tables parsePlan(const std::string& plan) {
  Tables tables;
  std::istringstream in(plan);
  std::string line;
  Table* t = nullptr;
  enum { None, Columns, Head, Rows } part = None;
  const std::regex head(R"(^ZP_(\S+): (\d+) rows?$)"), column(R"(^    (\S+)  (.+)  (\d+)$)");
  std::smatch m;
  while (std::getline(in, line)) {
    if (std::regex_match(line, m, head)) {
      t = &tables[m[1]];
      t->rows = std::stoul(m[2]);
      part = None;
    } else if (!t || line.empty() || line.rfind("Note", 0) == 0) {
      t = nullptr;
    } else if (line.rfind("  Columns", 0) == 0) {
      part = Columns;
    } else if (line.rfind("  First", 0) == 0) {
      part = Head;
    } else if (part == Columns && std::regex_match(line, m, column)) {
      t->columns.push_back(m[1].str() + " " + m[2].str() + " " + m[3].str());
    } else if (part == Head) {
      part = Rows;  // the column names again
    } else if (part == Rows) {
      t->firstRows.push_back(line.substr(4));
    }
  }
  return tables;
}

// The same tables as the database holds them.
Tables fromDatabase(const std::string& file, const Tables& named) {
  Tables tables;
  sqlite3* h = nullptr;
  EXPECT_EQ(sqlite3_open(file.c_str(), &h), SQLITE_OK);
  auto rows = [&](const std::string& query) {
    std::vector<std::vector<std::string>> out;
    sqlite3_stmt* st = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(h, query.c_str(), -1, &st, nullptr), SQLITE_OK) << query;
    while (st && sqlite3_step(st) == SQLITE_ROW) {
      std::vector<std::string> row;
      for (int c = 0; c < sqlite3_column_count(st); ++c) {
        const unsigned char* v = sqlite3_column_text(st, c);
        row.push_back(v ? reinterpret_cast<const char*>(v) : "NULL");
      }
      out.push_back(row);
    }
    sqlite3_finalize(st);
    return out;
  };
  for (const auto& [name, planned] : named) {
    const std::string table = "\"ZP_" + name + "\"";
    if (rows("select name from sqlite_master where name = 'ZP_" + name + "'").empty()) continue;
    Table& t = tables[name];
    t.rows = std::stoul(rows("select count(*) from " + table)[0][0]);
    std::string list;
    for (const auto& c : rows("select name, type from pragma_table_info('ZP_" + name + "')")) {
      if (c[0] == "Talent_Id") continue;
      const std::string longest =
          rows("select coalesce(max(length(\"" + c[0] + "\")), 0) from " + table)[0][0];
      // SQLite gives some declared types in capitals.
      std::string type = c[1];
      for (char& ch : type) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      t.columns.push_back(c[0] + " " + type + " " + longest);
      list += (list.empty() ? "" : ", ") + ("\"" + c[0] + "\"");
    }
    for (const auto& r : rows("select " + list + " from " + table + " order by rowid limit 5")) {
      std::string line;
      // The plan shows a line break (CR LF in the database) as a space.
      for (std::size_t i = 0; i < r.size(); ++i)
        line += (i ? " | " : "") + std::regex_replace(r[i], std::regex("\r\n"), " ");
      t.firstRows.push_back(line);
    }
  }
  sqlite3_close(h);
  return tables;
}

std::string bytesOf(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// For each set of options, into an empty and into a filled file: the plan leaves the file as
// it was, and names exactly the tables, columns (type, longest value), row counts and first
// rows that the import then makes.
TEST(Plan, SaysWhatTheImportThenMakesAndChangesNothing) {
  Speaking english(Language::English);
  TempDir dir;
  std::string xml = "<hr>";
  for (int i = 0; i < 8; ++i)
    xml += "<person id=\"" + std::to_string(i) + "\"><name>n" + std::string(i, 'x') +
           "</name><code>00" + std::to_string(i) + "</code><age>" + std::to_string(20 + i) +
           "</age>" + (i % 2 ? "<note>a\nb</note>" : "") + "</person>";
  xml += "<dept><title>Sales</title><url>http://example.org/s</url><team><lead>Li</lead>"
         "</team></dept><dept><title>中文名</title></dept></hr>";
  const std::string file = dir.write("hr.xml", xml);
  // What was there before: a table the files name too, and one they do not.
  const std::string before = dir.write(
      "before.xml", "<r><person><old>1</old></person><other><x>2</x></other></r>");
  struct Case {
    std::vector<std::string> options;
    bool filled;
  };
  const Case cases[] = {
      {{}, false},
      {{}, true},
      {{"--columns", "typed"}, false},
      {{"--columns", "fit", "--keep-slashes"}, true},
      {{"--attributes", "--nested"}, false},
      {{"--nested", "--columns=typed", "--attributes"}, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    std::string name;
    for (const std::string& o : c.options) name += o + " ";
    SCOPED_TRACE(name + (c.filled ? "(filled)" : "(empty)"));
    const std::string db = dir.path("t" + std::to_string(n++) + ".db");
    const std::string setting = "Provider=SQLite;Data Source=" + db;
    if (c.filled) {
      std::ostringstream out, err;
      ASSERT_EQ(RunCli({"import", before, "--connection", setting}, out, err), 0) << err.str();
    }
    const std::string was = bytesOf(db);
    std::vector<std::string> args = {"plan", file, "--connection", setting};
    args.insert(args.end(), c.options.begin(), c.options.end());
    std::ostringstream plan, err;
    ASSERT_EQ(RunCli(args, plan, err), 0) << err.str();
    EXPECT_EQ(std::filesystem::exists(db), c.filled);
    EXPECT_EQ(bytesOf(db), was);
    const Tables planned = parsePlan(plan.str());
    EXPECT_GE(planned.size(), 2u) << plan.str();
    // Each table says what the target holds of it now, and what the import does to that.
    const Tables there = c.filled ? fromDatabase(db, planned) : Tables();
    for (const auto& [table, t] : planned) {
      const auto now = there.find(table);
      const std::string line =
          now == there.end()
              ? "In the target: not there; the import creates it."
              : "In the target: there, with " + std::to_string(now->second.rows) +
                    (now->second.rows == 1 ? " row" : " rows") +
                    "; the import drops it and makes it anew, so they go.";
      EXPECT_NE(plan.str().find(": " + std::to_string(t.rows) + (t.rows == 1 ? " row" : " rows") +
                                "\n  " + line),
                std::string::npos)
          << table << ": " << line << "\n" << plan.str();
    }
    args[0] = "import";
    std::ostringstream out;
    ASSERT_EQ(RunCli(args, out, err), 0) << out.str() << err.str();
    EXPECT_EQ(textOf(fromDatabase(db, planned)), textOf(planned)) << plan.str();
    // The values no table takes are named as the import names them.
    const std::string leftOut = out.str().substr(std::min(out.str().find("\n\nNote"), out.str().size()));
    EXPECT_NE(plan.str().find(leftOut), std::string::npos) << plan.str() << "\n--\n" << out.str();
    if (std::find(c.options.begin(), c.options.end(), "--keep-slashes") == c.options.end()) {
      EXPECT_NE(leftOut.find("\"//\""), std::string::npos) << out.str();
    }
  }
}

// What no import would make is said as the import says it, and the exit status says so too.
TEST(Plan, FilesWithoutTablesAndWrongCommandLines) {
  TempDir dir;
  const std::string flat = dir.write("flat.xml", "<a>text</a>");
  const std::string file = dir.write("p.xml", "<r><p><a>1</a></p></r>");
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* says;
  };
  const Case cases[] = {
      {{"plan", flat}, 1, "没有"},
      {{"plan"}, 2, "plan"},
      {{"plan", file, "--columns", "wide"}, 2, "wide"},
      {{"plan", file, "--rejects", "x.csv"}, 2, "--rejects"},
      {{"plan", file, "--connection", "Provider=Nothing;"}, 1, ""},
  };
  for (const Case& c : cases) {
    std::ostringstream out, err;
    EXPECT_EQ(RunCli(c.args, out, err), c.status) << out.str() << err.str();
    EXPECT_NE((out.str() + err.str()).find(c.says), std::string::npos) << out.str() << err.str();
  }
}

// With --connection the plan says, per table, what the import's mode would do to the table there,
// asking the target without changing it; a database that cannot be asked so is not asked.
TEST(Plan, SaysWhatEachModeWouldDoToTheTablesThere) {
  Speaking english(Language::English);
  TempDir dir;
  const std::string file = dir.write("p.xml", "<r><p><a>1</a></p><q><b>2</b></q></r>");
  const std::string db = dir.path("there.db");
  const std::string setting = "Provider=SQLite;Data Source=" + db;
  {
    std::ostringstream out, err;
    ASSERT_EQ(RunCli({"import", file, file, "--tables", "p", "--connection", setting}, out, err), 0)
        << err.str();
  }
  const std::string was = bytesOf(db);
  struct Case {
    std::vector<std::string> args;
    std::string says;
  };
  const Case cases[] = {
      {{"--connection", setting}, "ZP_P: 1 row\n  In the target: there, with 2 rows; the import "
                                  "drops it and makes it anew, so they go."},
      {{"--connection", setting, "--mode", "append"},
       "there, with 2 rows; the import keeps them and adds its rows"},
      {{"--connection", setting, "--mode", "append"}, "In the target, its columns: A, Talent_Id."},
      {{"--connection", setting, "--mode=truncate"}, "there, with 2 rows; the import deletes them"},
      {{"--connection", setting, "--mode", "upsert", "--key", "A"},
       "there, with 2 rows; a row of a key that is there replaces that row"},
      {{"--connection", setting}, "ZP_Q: 1 row\n  In the target: not there; the import creates it."},
      {{"--connection", "Data Source=127.0.0.1,1;User ID=me;Connect Timeout=5"},
       "ZP_P: 1 row\n  In the target: cannot tell ("},
      {{"--connection", "postgresql://me@127.0.0.1:1/x"}, "ZP_P: 1 row\n  In the target: cannot tell ("},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says);
    std::vector<std::string> args = {"plan", file};
    args.insert(args.end(), c.args.begin(), c.args.end());
    std::ostringstream out, err;
    ASSERT_EQ(RunCli(args, out, err), 0) << err.str();
    EXPECT_NE(out.str().find(c.says), std::string::npos) << out.str();
    EXPECT_EQ(bytesOf(db), was);
  }
  // Without --connection nothing is asked.
  std::ostringstream out, err;
  ASSERT_EQ(RunCli({"plan", file}, out, err), 0) << err.str();
  EXPECT_EQ(out.str().find("In the target"), std::string::npos) << out.str();
}

// --tables and --skip-tables choose the tables sql prints, import writes and plan shows; a name
// the files have no table of stops the command before anything is sent.
TEST(TableChoice, OnlyTheChosenTablesAreWrittenAndAnUnknownNameChangesNothing) {
  Speaking english(Language::English);
  TempDir dir;
  // Beyond the 1 MiB after which an import into SQLite begins while it reads.
  std::string xml = "<r>";
  for (int i = 0; i < 12000; ++i)
    xml += "<a><x>" + std::to_string(i) + "</x></a><b><y>b" + std::to_string(i) + "</y></b>";
  xml += "<c><z>3</z></c><人><名>李</名></人></r>";
  const std::string file = dir.write("abc.xml", xml);
  struct Case {
    std::vector<std::string> choice;
    int status;
    std::string tables;  // the tables ZP_ the database then holds, or the error's words
  };
  const Case cases[] = {
      {{}, 0, "ZP_A ZP_B ZP_C ZP_人"},
      {{"--tables", "ZP_A,zp_c"}, 0, "ZP_A ZP_C"},
      {{"--tables=c", "--tables", "人"}, 0, "ZP_C ZP_人"},
      {{"--skip-tables", "ZP_B"}, 0, "ZP_A ZP_C ZP_人"},
      {{"--tables", "A,B", "--skip-tables=b"}, 0, "ZP_A"},
      {{"--tables", "ZP_A,ZP_Q"},
       2,
       "the files have no table ZP_Q; their tables are ZP_A, ZP_B, ZP_C, ZP_人."},
      {{"--skip-tables", "Q,W"}, 2, "have no tables Q, W;"},
      {{"--tables", "A,,B"}, 2, "\"A,,B\" holds an empty one"},
      {{"--skip-tables"}, 2, "needs the tables after it"},
  };
  int n = 0;
  for (const Case& c : cases) {
    std::string name;
    for (const std::string& o : c.choice) name += o + " ";
    SCOPED_TRACE(name);
    const std::string db = dir.path("t" + std::to_string(n++) + ".db");
    const std::string setting = "Provider=SQLite;Data Source=" + db;
    // What was there before stays when the command line is wrong.
    {
      std::ostringstream out, err;
      ASSERT_EQ(RunCli({"import", "--tables", "C", file, "--connection", setting}, out, err), 0)
          << err.str();
    }
    const std::string was = bytesOf(db);
    for (const char* command : {"sql", "plan", "import"}) {
      SCOPED_TRACE(command);
      std::vector<std::string> args = {command, file, "--connection", setting};
      args.insert(args.end(), c.choice.begin(), c.choice.end());
      std::ostringstream out, err;
      ASSERT_EQ(RunCli(args, out, err), c.status) << err.str();
      if (c.status != 0) {
        EXPECT_NE(err.str().find(c.tables), std::string::npos) << err.str();
        EXPECT_EQ(out.str(), "");
        EXPECT_EQ(bytesOf(db), was);
        continue;
      }
      // Each command names exactly the chosen tables.
      std::string named;
      const std::string printed = out.str();
      const std::regex table(std::string(command) == "sql" ? "create Table \\[(ZP_[^\\]]+)\\]"
                                                             : "\n\n(ZP_[^:]+): \\d+ rows?");
      for (std::sregex_iterator it(printed.begin(), printed.end(), table), end; it != end; ++it)
        named += (named.empty() ? "" : " ") + (*it)[1].str();
      if (std::string(command) != "import") EXPECT_EQ(named, c.tables) << out.str();
    }
    if (c.status != 0) continue;
    sqlite3* h = nullptr;
    ASSERT_EQ(sqlite3_open(db.c_str(), &h), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(h, "select name from sqlite_master order by rowid", -1, &st, nullptr),
              SQLITE_OK);
    std::string held;
    while (sqlite3_step(st) == SQLITE_ROW)
      held += (held.empty() ? "" : " ") + std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    sqlite3_close(h);
    // ZP_C of the import before is dropped and made anew only when chosen; it stays either way.
    std::string expected = c.tables;
    if (expected.find("ZP_C") == std::string::npos) expected = "ZP_C " + expected;
    std::vector<std::string> a, b;
    std::istringstream ia(held), ib(expected);
    for (std::string w; ia >> w;) a.push_back(w);
    for (std::string w; ib >> w;) b.push_back(w);
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    EXPECT_EQ(a, b) << held;
  }
}

}  // namespace
}  // namespace osmerin
